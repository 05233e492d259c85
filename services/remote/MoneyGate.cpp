#include "services/remote/MoneyGate.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/tables/billingRecord.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>
#include <QSqlQuery>

#include <cmath>

namespace {

// The whole id an argument holds, or the member of it; 0 when it holds none.
qint64 idOf(const Remote::MoneyOf &name, const QVariantList &args)
{
    if (name.argument < 0 || name.argument >= args.size())
        return 0;
    QJsonValue value = QJsonValue::fromVariant(args.at(name.argument));
    if (!name.member.isEmpty())
        value = value.toObject().value(name.member);
    double number = 0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return 0;
    } else
        return 0;
    if (!std::isfinite(number) || number <= 0 || number > 9e15 || std::trunc(number) != number)
        return 0;
    return qint64(number);
}

// The record of the session open on table `table` (0 when none; -1 when it cannot be read).
qint64 openOnTable(qint64 table)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral(
        "select id from billingRecord where number = ? and type in (0, 4, 7) and is_pay = 0 order by id desc limit 1"));
    q.addBindValue(table);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QStringLiteral("MoneyGate::ordersOf"), __LINE__);
        return -1;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The order a smart screen's service request was paid with and the bill it books onto (false when
// it cannot be read).
bool ofRequest(qint64 request, qint64 *order, qint64 *bill)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select order_id, billing_id from requestForOrder where id = ?"));
    q.addBindValue(request);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QStringLiteral("MoneyGate::ordersOf"), __LINE__);
        return false;
    }
    if (q.next()) {
        *order = q.value(0).toLongLong();
        *bill = q.value(1).toLongLong();
    }
    return true;
}

} // namespace

QList<qint64> MoneyGate::ordersOf(const QVector<Remote::MoneyOf> &names, const QVariantList &args)
{
    QList<qint64> orders;
    for (const Remote::MoneyOf &name : names) {
        const qint64 id = idOf(name, args);
        if (id <= 0)
            continue;
        QList<qint64> named;
        switch (name.kind) {
        case Remote::MoneyFor::Order:
            named = { id };
            break;
        case Remote::MoneyFor::Bill:
            // The bill's order, and the orders of the records merged or moved into it: paid with it.
            named = tables::billingRecord::ordersOfBill(id);
            break;
        case Remote::MoneyFor::Table: {
            // The session open on the table, and what is merged into it.
            const qint64 open = openOnTable(id);
            if (open < 0)
                named = { -1 };
            else if (open > 0)
                named = tables::billingRecord::ordersOfBill(open);
            break;
        }
        case Remote::MoneyFor::Request: {
            // Approving books onto the request's bill; refusing gives its order's money back.
            qint64 order = 0, bill = 0;
            if (!ofRequest(id, &order, &bill))
                named = { -1 };
            else {
                if (bill > 0)
                    named = tables::billingRecord::ordersOfBill(bill);
                if (order > 0 && !named.contains(order))
                    named << order;
            }
            break;
        }
        }
        // A read that failed (-1) counts as busy: nothing of the bill moves while the file cannot tell.
        for (const qint64 order : named)
            if (order != 0 && !orders.contains(order))
                orders << order;
    }
    return orders;
}

std::optional<QJsonObject> MoneyGate::refusal(
    const QString &channel, const QString &operation, const QVariantList &args)
{
    const QVector<Remote::MoneyOf> *names = Remote::CommandTable::instance().moneyOf(channel, operation);
    if (!names)
        return std::nullopt;
    QJsonArray pending;
    QList<tables::paymentAsk::Pending> told;
    bool busy = false;
    for (const qint64 order : ordersOf(*names, args)) {
        bool read = true;
        const QList<tables::paymentAsk::Pending> asks = order < 0
            ? QList<tables::paymentAsk::Pending>()
            : tables::paymentAsk::pending(order, "MoneyGate", &read);
        if (order < 0 || !read) {
            busy = true;
            continue;
        }
        for (const tables::paymentAsk::Pending &ask : asks) {
            // The command that asked, sent again once its answer was lost: its road sends the same
            // ask under its key (or refuses what is not the same ask).
            if (!ask.out && ask.road == operation)
                continue;
            busy = true;
            told << ask;
            pending.append(
                QJsonObject { { QStringLiteral("orders_id"), order }, { QStringLiteral("what"), ask.what },
                    { QStringLiteral("amount"), ask.amount }, { QStringLiteral("time"), ask.time } });
        }
    }
    if (!busy)
        return std::nullopt;
    qInfo().noquote() << "MoneyGate: refused" << channel + QLatin1Char('.') + operation
                      << "while money is in flight";
    QJsonObject reply = BridgeReply::fail(tables::paymentAsk::busyTextOf(told));
    reply.insert(QStringLiteral("pending"), pending);
    return reply;
}

QJsonObject MoneyGatePage::refusal(
    const QString &channel, const QString &operation, const QVariantList &args) const
{
    return MoneyGate::refusal(channel, operation, args).value_or(QJsonObject());
}
