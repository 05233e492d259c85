#pragma once

#include <QStringList>

// The charge most tests price a table by: setting 1 ("标准计费", 60.00 an hour, no starting fare)
// with its snapshot 11, and table type 1 ("中式八球") on it.
inline QStringList hourlyCharge()
{
    return {
        "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
        "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, 0, "
        "60, 0)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
        "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
        "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
    };
}
