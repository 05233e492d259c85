#pragma once

#include <QJsonObject>

// Ending a table session to await payment (the record becomes type 7, its order status 0) and
// continuing an ended one (type 0 again, order status 6, the ended stretch counted as stopped
// time).
//
// Both run inside the caller's transaction scope and write nothing they have to undo by hand:
// any reply other than 200 (or 201 for a session already ended) means the caller rolls back.
// The light, the flash timer and the notices wait for the stored work: they are left with the
// caller's transaction (TransactionScope::afterCommit) and go with its rollback.
namespace SessionEnd {

struct Outcome
{
    QJsonObject reply;

    int status() const { return reply.value(QStringLiteral("status")).toInt(); }
};

// The request names the record by "id" or by its order's "order_id": the refusal when it names
// neither; otherwise an empty object and the two ids (0 where not given).
QJsonObject checkRequest(const QJsonObject &data, qint64 *id, qint64 *orderId);

// {"id" | "order_id", "server"}: stops the clock of a running or paused session, re-prices it,
// finishes its assistants and the assistants of the records merged into it.
Outcome finish(const QJsonObject &data);

// {"id" | "order_id"}: lets an ended session run again and ends its checkout flash.
Outcome resume(const QJsonObject &data);

} // namespace SessionEnd
