#pragma once

#include <QString>

// The state of a table session, column `type` of `billingRecord`.
enum class BillingRecordType {
    InPlay = 0, // opened, or the continuation of an un-merged or moved session
    CheckedOut = 1,
    Transferred = 2, // the session goes on in the record named by exchange_id
    Merged = 3, // merged into the record named by merge_id
    Paused = 4,
    Pending = 5, // parked, unpaid
    Split = 6, // split between players (AA)
    Ended = 7, // ended, awaiting checkout
};

// The name of a record type in the engine's log lines: "(进行中)", "(已结账)" …, "(其他)".
inline QString billingRecordTypeLogName(int type)
{
    switch (type) {
    case 0:
        return QStringLiteral("(进行中)");
    case 1:
        return QStringLiteral("(已结账)");
    case 2:
        return QStringLiteral("(转台)");
    case 3:
        return QStringLiteral("(并台)");
    case 4:
        return QStringLiteral("(暂停)");
    case 5:
        return QStringLiteral("(挂单)");
    case 7:
        return QStringLiteral("(结束)");
    default:
        return QStringLiteral("(其他)");
    }
}
