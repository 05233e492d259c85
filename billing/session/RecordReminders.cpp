/*
 * Adds and deletes rows of billingRegularlyRemind, one statement per request. Values are checked
 * and quoted before they enter the SQL text, and failures of reading and of writing give the same
 * refusal.
 */
#include "billing/session/RecordReminders.h"

#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>

namespace RecordReminders {

QJsonObject add(const QJsonObject &data)
{
    qDebug() << data << "BillingRecord::regularlyRemind";
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("定时提醒设置失败"));
    qint64 id = 0;
    qint64 type = 0;
    double price = 0;
    // The id, type and price must all be readable before any SQL is built; the time is not checked
    // here and is stored as the text that was sent.
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(data.value(QStringLiteral("type")), &type)
        || !JsonRead::money(data.value(QStringLiteral("price")), &price))
        return failed;
    const QString sql
        = QStringLiteral("insert into billingRegularlyRemind (billing_id,type,time,price) values(")
        + SqlQuote::integer(id) + QStringLiteral(", ") + SqlQuote::integer(type) + QLatin1Char(',')
        + SqlQuote::text(JsonRead::textOr(data.value(QStringLiteral("time")))) + QLatin1Char(',')
        + Money::shortText(price) + QLatin1Char(')');
    if (!Write::insert(
            sql, QStringLiteral("billingRegularlyRemind"), "BillingRecord::regularlyRemind", __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("定时提醒设置成功"));
}

QJsonObject remove(const QJsonObject &data)
{
    qDebug() << data << "BillingRecord::delRegularlyRemind";
    qint64 id = 0;
    // The order of the two conditions matters: an id that cannot be read ends the test before the
    // delete, which would otherwise run with id 0.
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &id)
        || !Write::run(
            QStringLiteral("delete from billingRegularlyRemind where id = ") + SqlQuote::integer(id),
            Mirror::Delete, "BillingRecord::delRegularlyRemind", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除定时提醒失败"));
    return BridgeReply::ok(QStringLiteral("删除定时提醒成功"));
}

} // namespace RecordReminders
