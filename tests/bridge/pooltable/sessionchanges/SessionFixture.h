#pragma once

#include "support/TableVenue.h"

// What the tests of this folder share: the pinned moment, and a venue with table 1 (number 8,
// type "中式", relay 10 of board 1), charged 60 an hour, and the order 101 of its session.
namespace SessionFixture {

using TableVenue::at;
using TableVenue::json;
using TableVenue::kNow;
using TableVenue::value;

// Call once the test's database is built.
inline bool seedVenue()
{
    return TableVenue::seedPricing({
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel) values "
        "(1,8,'',1,10,1)",
        "insert into orders (id,type,status) values (101,1,6)",
    });
}

} // namespace SessionFixture
