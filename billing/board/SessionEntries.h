#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QVector>

// The session entries of the table views: every billing record of an open session (the open
// record and the records merged into it or exchanged with it) with its money, timing, sections,
// assistants, leases, purchases, payments, customers and coupons. The records of all sessions of
// one view are read together, one statement per kind, and shared out in memory.
namespace SessionEntries {

// What differs between the table detail and the boards.
enum class View { Detail, Board };

struct Session
{
    QStringList ids; // the session's records, decimal ids

    // Filled by build():
    QJsonObject entries; // keyed "0", "1", … in the order in play, paused, ended, …
    QJsonObject coupons; // the session's coupon records
    qint64 alreadyPayCents = 0; // what the records still hold (tables::billingRecord::heldCents)
    qint64 totalWaySecond = 0;
    int projectCount = 0;
    QJsonObject newMemberData; // the card summary of the last entry with a member
};

void build(QVector<Session> &sessions, View view);

// The name of a timed-end action.
QString wayTypeName(int wayType);

} // namespace SessionEntries
