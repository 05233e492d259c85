/*
 * Rewrites the customer columns of one billing record from a JSON request. One entry point
 * replaces the member, card type and user columns together and then has the bill priced again; the
 * other sets just the user columns the request names and leaves pricing alone. Both check the
 * values and the record before their single update, so a refused request has written nothing,
 * while a pricing failure comes after the write and relies on the caller's rollback.
 */
#include "billing/session/SessionCustomer.h"

#include "billing/pass/BillingMgr.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlRecord>
#include <QStringList>

namespace SessionCustomer {

namespace {

    // Absent reads as 0; anything present must be a whole number.
    bool integerOrZero(const QJsonObject &value, const char *key, qint64 *out)
    {
        const QJsonValue v = value.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            *out = 0;
            return true;
        }
        return JsonRead::integer(v, out);
    }

    // An update whose where clause matches no row is no SQL error, so both callers look the record
    // up first to refuse an unknown id.
    bool recordExists(qint64 id, const char *function)
    {
        return firstRow(QStringLiteral("select id from billingRecord where id = ?"), { id }, function)
            .has_value();
    }

} // namespace

QJsonObject changeMember(const QJsonObject &value)
{
    const char *const function = "PoolTable::bindingMemberOne";
    qDebug() << value << function;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("更换会员失败"));
    qint64 id = 0, userId = 0, memberId = 0, memberType = 0, userCloudId = 0;
    // A missing id reads as 0 and is stopped by the id <= 0 test; the database is asked last, once
    // every value has parsed.
    if (!integerOrZero(value, "id", &id) || !integerOrZero(value, "user_id", &userId)
        || !integerOrZero(value, "member_id", &memberId) || !integerOrZero(value, "member_type", &memberType)
        || !integerOrZero(value, "user_cloud_id", &userCloudId) || id <= 0 || !recordExists(id, function))
        return failed;
    // The stored card outranks the request: with member_type 1 sent for a card of type 3, 3 is
    // written. Without a card row the requested type stays.
    if (memberId != 0)
        if (const auto card
            = firstRow(QStringLiteral("select type from userMember where id = ?"), { memberId }, function))
            memberType = card->value(0).toLongLong();
    // All four columns are written each time, so a key the request leaves out resets its column to
    // 0.
    if (!Write::run(QStringLiteral("update billingRecord set member_id = %1,member_type = %2,user_id = %3,"
                                   "user_cloud_id = %4 where id = %5")
                        .arg(SqlQuote::integer(memberId), SqlQuote::integer(memberType),
                            SqlQuote::integer(userId), SqlQuote::integer(userCloudId), SqlQuote::integer(id)),
            Mirror::Update, function, __LINE__))
        return failed;
    // The record and those merged or moved with it, at the new member's prices.
    if (!BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(id), 1))
        return failed;
    return BridgeReply::ok(QStringLiteral("更换会员成功"));
}

QJsonObject bindUser(const QJsonObject &value)
{
    const char *const function = "PoolTable::bindUser";
    qDebug() << value << function;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("球桌添加用户失败"));
    // The customer columns; the record's prices, state and card columns have operations of their own.
    static const QStringList kColumns { QStringLiteral("user_id"), QStringLiteral("user_cloud_id") };
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id <= 0)
        return failed;
    QStringList assignments;
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        if (it.key() == QLatin1String("id"))
            continue;
        qint64 number = 0;
        // The key becomes SQL text as a column name, so it must pass this list before it is
        // appended. One unknown key refuses the whole request.
        if (!kColumns.contains(it.key()) || !JsonRead::integer(it.value(), &number)) {
            qWarning().noquote() << function << "refused column" << it.key();
            return failed;
        }
        // For user_id 8 and user_cloud_id 31 the joined list is "user_cloud_id = 31,user_id = 8",
        // as QJsonObject iterates its keys in sorted order.
        assignments << it.key() + QStringLiteral(" = ") + SqlQuote::integer(number);
    }
    // A request with only an id would leave the set clause empty, which is invalid SQL.
    if (assignments.isEmpty() || !recordExists(id, function))
        return failed;
    if (!Write::run(QStringLiteral("update billingRecord set ") + assignments.join(QLatin1Char(','))
                + QStringLiteral(" where id = ") + SqlQuote::integer(id),
            Mirror::Update, function, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("球桌添加用户成功"));
}

} // namespace SessionCustomer
