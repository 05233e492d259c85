#pragma once

#include <QtGlobal>

// The discount context of a session's table in one pricing: the table's and its type's own
// discounts as set, and the discount the pricing applied, which the write-back stores
// (auto_entire_id and discount of the billing record).
struct TableDiscount
{
    qint32 table_is_discount = 0;
    double table_discount = 1.0;
    qint32 type_is_discount = 0;
    double type_discount = 1.0;
    // 4 the table's own discount, 3 the table type's, 1 a whole-bill entry of the day, 0 none.
    qint32 applied_kind = 0;
    qint32 is_virtual = 0;
    double applied_factor = 1.0;
};
