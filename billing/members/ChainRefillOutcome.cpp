/*
 * Stores the cloud's replies to a chain-card refill as guarded updates of one
 * multipleShopMemberDeduct row, with the expected status repeated in each where clause. The
 * success paths check the reply's keys, merge its data over the stored request and save both; the
 * failure paths store a time, a status and the failure itself. A successful payment also updates
 * the card's userMemberCloud row and leaves a spoken text for after the commit. The row id links
 * the steps, since nothing is kept in memory between calls.
 */
#include "billing/members/ChainRefillOutcome.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberSale.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace ChainRefillOutcome {

namespace {

    QString compact(const QJsonObject &object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // The recorded line number is this helper's own, so the function name is what tells the
    // callers apart.
    void refuseReply(const char *function, const QJsonObject &reply)
    {
        qWarning() << function << "reply without the keys it needs" << reply;
        Database::recordError(QStringLiteral("连锁店会员续费回复缺少数据：") + compact(reply),
            QLatin1String(function), __LINE__);
    }

    // The row's stored request with the reply's keys merged in (the reply's values win); no
    // value when the row is not in `status`.
    std::optional<QJsonObject> mergedRow(
        qint64 rowId, int status, const QJsonObject &data, const char *function)
    {
        const auto row = firstRow(
            QStringLiteral("select data from multipleShopMemberDeduct where id = ? and status = ?"),
            { rowId, status }, function);
        if (!row)
            return std::nullopt;
        // Stored text that is not a JSON object parses to an empty one, so the result then holds
        // just the reply's keys.
        QJsonObject merged = QJsonDocument::fromJson(row->value(0).toString().toUtf8()).object();
        // The merge is one level deep: a nested object in the reply replaces the stored one whole.
        for (auto it = data.constBegin(); it != data.constEnd(); ++it)
            merged.insert(it.key(), it.value());
        return merged;
    }

} // namespace

// True also covers a refused reply and a row no longer at 0, because neither is a failed write
// that the caller must roll back.
bool pendingSucceeded(qint64 rowId, const QJsonObject &reply)
{
    const char *const function = "User::refillMemberCloudPendingSucceed";
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    qint64 orderId = 0;
    const QString time = data.value(QStringLiteral("time")).toString();
    // A missing or non-string time reads as empty, so it is refused together with an unreadable
    // order_id, before the row is touched.
    if (!JsonRead::integer(data.value(QStringLiteral("order_id")), &orderId) || time.isEmpty()) {
        refuseReply(function, reply);
        return true;
    }
    const auto merged = mergedRow(rowId, 0, data, function);
    if (!merged)
        return true;
    // data keeps the merged request while massage keeps the whole reply. The status is tested
    // again here so that the update itself cannot move a row that has left 0.
    return Write::run(
        Write::Statement(QStringLiteral("update multipleShopMemberDeduct set order_id = ?,utime = ?,"
                                        "status = 1,data = ?,massage = ? where status = 0 and id = ?"),
            { orderId, time, compact(*merged), compact(reply), rowId }),
        Mirror::None, function, __LINE__);
}

// The time comes from the caller, and data is left as stored because a failure brings nothing to
// merge.
bool pendingFailed(const QString &requestTime, qint64 rowId, const QJsonObject &failure)
{
    return Write::run(
        Write::Statement(QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = 2,"
                                        "massage = ? where status = 0 and id = ?"),
            { requestTime, compact(failure), rowId }),
        Mirror::None, "User::refillMemberCloudPendingFail", __LINE__);
}

// Unlike the pending failure, this one is stamped with the local clock.
bool payFailed(qint64 rowId, const QJsonObject &failure)
{
    return Write::run(
        Write::Statement(QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = 5,"
                                        "massage = ? where status = 3 and id = ?"),
            { SystemClock::now().toString(TimeText::kDateTime), compact(failure), rowId }),
        Mirror::None, "User::refillMemberCloudPayFail", __LINE__);
}

// The early returns differ in written: a refused reply or a row not at 3 leaves it true with
// changed false, a failed write sets it to false. For a reply delivered twice, the second call
// finds the row at 4, so the balance is not written and nothing is spoken.
Paid paySucceeded(qint64 venueId, const QJsonObject &request, qint64 rowId, const QJsonObject &reply)
{
    const char *const function = "User::refillMemberCloudPaySucceed";
    Paid out;
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    const QJsonObject card = data.value(QStringLiteral("userMember")).toObject();
    qint64 memberId = 0;
    qint64 userId = 0;
    double balance = 0;
    // All three values are read before the first write, so an incomplete reply changes neither
    // table.
    if (!JsonRead::integer(data.value(QStringLiteral("member_id")), &memberId)
        || !JsonRead::integer(data.value(QStringLiteral("user_id")), &userId)
        || !JsonRead::money(card.value(QStringLiteral("balance")), &balance)) {
        refuseReply(function, reply);
        return out;
    }

    // These two keys replace any status and message in the reply's data, and through the merge
    // those of the stored request too.
    QJsonObject outcome = data;
    outcome.insert(QStringLiteral("status"), 200);
    outcome.insert(QStringLiteral("message"), QStringLiteral("支付成功"));
    const auto merged = mergedRow(rowId, 3, outcome, function);
    if (!merged)
        return out;
    // The counted form tells a failed write (no value) from an update that matched no row (0).
    const std::optional<int> moved = Write::runCounted(
        Write::Statement(QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = 4,data = ?,"
                                        "massage = ? where status = 3 and id = ?"),
            { SystemClock::now().toString(TimeText::kDateTime), compact(*merged), compact(reply), rowId }),
        Mirror::None, function, __LINE__);
    if (!moved) {
        out.written = false;
        return out;
    }
    if (*moved == 0)
        return out;

    // Only the figures the cloud sent replace the copy's.
    QString set = QStringLiteral("balance = ?");
    // Values must be appended in the order of their placeholders. With end_time and times sent but
    // no integral, set becomes "balance = ?,end_time = ?,times = ?", and the three where values
    // follow.
    QVariantList values { Money::fixed(balance) };
    if (card.value(QStringLiteral("end_time")).isString()) {
        set += QStringLiteral(",end_time = ?");
        values << card.value(QStringLiteral("end_time")).toString();
    }
    for (const char *key : { "integral", "times" }) {
        qint64 number = 0;
        if (JsonRead::integer(card.value(QLatin1String(key)), &number)) {
            set += QStringLiteral(",") + QLatin1String(key) + QStringLiteral(" = ?");
            values << number;
        }
    }
    values << memberId << userId << venueId;
    const QString sql = QStringLiteral("update userMemberCloud set ") + set
        + QStringLiteral(" where id = ? and user_id = ? and stadium_id = ?");
    qDebug() << function << sql << values;
    // The deduct row is already at 4 here; reporting the failure lets the caller roll that back
    // with it, so no row stays paid beside an old balance.
    if (!Write::run(Write::Statement(sql, values), Mirror::None, function, __LINE__)) {
        out.written = false;
        return out;
    }
    out.changed = true;
    out.cardId = memberId;
    out.venueId = venueId;
    // The text is built now and captured by value, because the request and balance are gone when
    // the callback runs. The voice setting is read at that later moment.
    const QString spoken = spokenText(request, balance);
    TransactionScope::afterCommit([spoken] {
        if (g_nPayVoice != 0)
            TTsMessageClass::instance()->speak(spoken);
    });
    return out;
}

QList<qint64> openSessionsOf(qint64 cardId, qint64 venueId)
{
    QList<qint64> ids;
    eachRow(
        QStringLiteral("select id from billingRecord where user_member_cloud_id = ? and origin_stadium = ? "
                       "and is_pay = 0"),
        { cardId, venueId }, "User::refillMemberCloudPaySucceed",
        [&ids](const QSqlQuery &q) { ids << q.value(0).toLongLong(); });
    return ids;
}

// A missing entry reads as money 0 and is skipped, so gaps between "0" and "3" do no harm. An
// entry is also left out when its type has no spoken name; the balance closes the text in either
// case.
QString spokenText(const QJsonObject &request, double balance)
{
    QString text = QStringLiteral("连锁店会员卡续费");
    const QJsonObject payments = request.value(QStringLiteral("data")).toObject();
    for (int i = 0; i < 4; ++i) {
        const QJsonObject entry = payments.value(QString::number(i)).toObject();
        const double money = JsonRead::moneyOr(entry.value(QStringLiteral("money")), 0);
        const QString name = MemberSale::spokenPayName(
            static_cast<int>(JsonRead::integerOr(entry.value(QStringLiteral("type")), 0)));
        if (!name.isEmpty() && Money::isPositive(money, Money::Precision::Cents))
            text += name + Money::centsText(money) + QStringLiteral("元，");
    }
    return text + QStringLiteral("余额") + Money::centsText(balance);
}

} // namespace ChainRefillOutcome
