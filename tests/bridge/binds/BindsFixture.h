#pragma once

#include "support/TableVenue.h"

// The pinned moment and a venue with table 1 (number 8, type 1, relay 10 of board 1), charged
// 60 an hour, and the order 101 of its session.
namespace BindsFixture {

using TableVenue::at;
using TableVenue::json;
using TableVenue::kNow;
using TableVenue::value;

inline bool seedVenue()
{
    return TableVenue::seedPricing({
        "insert into thirdPartyTicket (id,name,is_record_cost) values (1000,'美团',1)",
    });
}

// The session's tables as they are at the start of each case: table 1 and record 41 of order
// 101, of `type`, opened `played` seconds ago and priced just now.
inline bool resetSession(int type, qint64 played = 0)
{
    return LocalSql::runAll({
        "delete from billingRecord",
        "delete from billingCouponRecord",
        "delete from poolTable",
        "delete from orders",
        "delete from coupon",
        "delete from antiVerifyCoupon",
        "delete from statement",
        "delete from thirdPartyTicketStatementDate",
        "delete from thirdPartyTicketStatementValue",
        "delete from userMember",
        "delete from sql",
        "delete from error",
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel,is_free,fee_time) "
        "values "
        "(1,8,'',1,10,1,0,'')",
        "insert into orders (id,type,status) values (101,1,6)",
        QStringLiteral(
            "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
            "order_id,start,timer,\"end\",stop_billing_second,way,way_second,total_way_second,"
            "way_type) values (41,%1,0,1,0,1,'8',101,'%2','%3','',0,0,0,0,0)")
            .arg(type)
            .arg(at(-played), at(0)),
        "insert into statement (date,coupon) values ('2024-05-01',0)",
    });
}

} // namespace BindsFixture
