#pragma once

#include "billing/lights/TableSwitch.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Moving a session to another table ("换台" / "转台"): a new billing record for the same order
// runs on the target table, the old one ends as moved (type 2) pointing at it, the tables and
// lights follow and the bookings move with the session. Everything about the target is checked,
// and the cashier asked which charge rule applies, before any write; the rows are written in the
// caller's transaction and the lights switched only after its commit.
//
//     TableMove::Move m;
//     if (auto reply = TableMove::read(request, m)) …             // ids; the record re-priced
//     if (auto reply = TableMove::check(m, Asking::Ask)) …        // checks and the question
//     TransactionScope tx(…);
//     if (auto reply = TableMove::check(m, Asking::Replay)) …     // again on what is stored now
//     reply = TableMove::write(m);
//     … commit, then TableMove::afterMove(m)
namespace TableMove {

struct Move
{
    qint64 record = 0; // "id"
    qint64 targetTable = 0; // "pool_id"
    int timed = 0; // "timer_close_lights": a timed end moves a set meal onto its own table
    bool keepLights = false; // "light" present: no light is switched
    QString now;
    qint64 nowSeconds = 0;

    // The record as it moves.
    int type = 0;
    qint64 orderId = 0;
    qint64 sourceTable = 0;
    qint64 oldCharge = 0;
    qint64 oldSetting = 0;
    QString timer;
    int way = 0;
    int waySecond = 0;
    int wayType = 0;
    int setMealInOut = 0;
    qint64 setMealSecond = 0;
    int memberTime = 0;
    qint64 interiorId = 0;

    // What the new record takes.
    QString targetNumber;
    int targetVirtual = 0;
    qint64 chargeId = 0;
    qint64 settingId = 0;
    int continuous = 0; // 1: the old record's time belongs to the new record's stretch
    int mode = 0; // of the old charge setting

    // The cashier's choice of rule; not asked: the old rule.
    std::optional<bool> newRule;

    qint64 newRecord = 0;
};

// The ids of the request; a reply ends the operation. Unless a timed end moves, the record is
// re-priced first.
TableSwitch::Reply read(const QJsonObject &value, Move &m);

// Reads only: the record, the target table (there, enabled, free), the charge setting and
// snapshot of the new record, the continuity. The rule question is asked (Ask) or its answer
// replayed (Replay); a remote request that needs it is refused.
TableSwitch::Reply check(Move &m, TableSwitch::Asking asking);

// Inside the caller's transaction: the new record, the old one ended as moved, the tables, the
// paused stretch, the bookings and the day's counter. Status 200 only when all was written.
QJsonObject write(Move &m);

// After the commit: the lights, the re-pricing of the new record, the board and the log.
void afterMove(const Move &m);

} // namespace TableMove
