#include "billing/session/RecordEdits.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kFunction = "BillingRecord::updatebillingRecord";

// The columns an edit may write; every one but the remark holds a whole number.
const QStringList &editableIntegerColumns()
{
    static const QStringList columns { "way_type", "way", "way_second", "total_way_second", "charge_id",
        "user_id", "member_id", "member_type", "user_cloud_id", "user_member_cloud_id", "origin_stadium",
        "member_time" };
    return columns;
}
const QString kRemark = QStringLiteral("message");

// The member columns compared to tell whether the bill's member changes.
const QStringList &memberColumns()
{
    static const QStringList columns { "user_id", "member_id", "member_type", "user_cloud_id",
        "user_member_cloud_id", "origin_stadium" };
    return columns;
}

// An id of the request: absent or null is 0; anything else must be a whole number.
bool readId(const QJsonObject &value, const QString &key, qint64 *out)
{
    const QJsonValue v = value.value(key);
    *out = 0;
    return v.isUndefined() || v.isNull() || JsonRead::integer(v, out);
}

// Seconds between two "yyyy-MM-dd HH:mm:ss" texts on the wall clock; 0 when either is no time.
qint64 wallSeconds(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return QDateTime(from.date(), from.time(), Qt::UTC).secsTo(QDateTime(to.date(), to.time(), Qt::UTC));
}

QDateTime timeOf(const QVariant &text)
{
    return QDateTime::fromString(text.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The seconds a term card gets back when the bill `group` leaves it: the records' played
// stretches, up to now for one in play or paused. A parked bill gives them back only on the day
// its last record ended.
bool termCardCredit(const QString &group, qint64 *seconds)
{
    *seconds = 0;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select type,start,\"end\" from billingRecord where id in (") + group
            + QStringLiteral(") order by id"))) {
        Database::recordError(q.lastQuery(), QLatin1String(kFunction), __LINE__);
        return false;
    }
    const QDateTime now = SystemClock::now();
    qint64 lastType = -1;
    QDateTime lastEnd;
    while (q.next()) {
        lastType = q.value(0).toLongLong();
        lastEnd = timeOf(q.value(2));
        const bool running = lastType == 0 || lastType == 4;
        *seconds += wallSeconds(timeOf(q.value(1)), running ? now : lastEnd);
    }
    if (lastType == 5 && (!lastEnd.isValid() || lastEnd.date() != now.date()))
        *seconds = 0;
    return true;
}

} // namespace

QJsonObject RecordEdits::update(QJsonObject value)
{
    qDebug() << value << kFunction;
    if (!value.contains(QStringLiteral("id")) && !value.contains(QStringLiteral("order_id")))
        return BridgeReply::fail(QStringLiteral("修改失败，未传id"));
    qint64 id = 0;
    qint64 orderId = 0;
    if (!readId(value, QStringLiteral("id"), &id) || !readId(value, QStringLiteral("order_id"), &orderId)
        || (id == 0 && orderId == 0))
        return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
    value.remove(QStringLiteral("id"));
    value.remove(QStringLiteral("order_id"));

    // Only the editable columns, each with a value of its kind; nothing else reaches the record.
    QJsonObject columns;
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        if (it.key() == kRemark) {
            if (!it.value().isString() && !it.value().isDouble() && !it.value().isNull())
                return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
            columns.insert(it.key(), JsonRead::textOr(it.value()));
            continue;
        }
        qint64 number = 0;
        if (!editableIntegerColumns().contains(it.key()) || !JsonRead::integer(it.value(), &number))
            return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
        columns.insert(it.key(), number);
    }
    // The timed ending switched off also clears its running total.
    if (columns.contains(QStringLiteral("way_second"))
        && columns.value(QStringLiteral("way_second")).toInt() == 0)
        columns.insert(QStringLiteral("total_way_second"), 0);

    const auto record = id != 0
        ? firstRow(QStringLiteral("select * from billingRecord where type in (0,2,3,4,5,7) and id = ?"),
            { id }, kFunction)
        : firstRow(QStringLiteral(
                       "select * from billingRecord where type in (0,4,5,7) and order_id = ? order by id"),
            { orderId }, kFunction);
    if (!record)
        return BridgeReply::fail(QStringLiteral("未查询到相关信息"));
    const qint64 recordId = record->value(QStringLiteral("id")).toLongLong();
    const QString group = Database::relatedBillingIds(QString::number(recordId));

    // A member change: ids all 0 unbind the whole bill, any other ids bind this record.
    bool unbinding = false;
    bool memberChanged = false;
    const qint64 oldMemberType = record->value(QStringLiteral("member_type")).toLongLong();
    const qint64 oldMemberId = record->value(QStringLiteral("member_id")).toLongLong();
    if (columns.contains(QStringLiteral("user_id")) || columns.contains(QStringLiteral("user_cloud_id"))) {
        unbinding = true;
        for (const char *key : { "user_id", "user_cloud_id", "member_id", "user_member_cloud_id" })
            unbinding = unbinding && columns.value(QLatin1String(key)).toInt() == 0;
        if (unbinding) {
            for (const char *key : { "user_id", "user_cloud_id", "member_time", "origin_stadium",
                     "user_member_cloud_id", "member_id" })
                columns.insert(QLatin1String(key), 0);
            memberChanged
                = Database::selectExists(QStringLiteral("select id from billingRecord where id in (") + group
                    + QStringLiteral(") and (user_id != 0 or member_id != 0 or user_cloud_id != 0 or "
                                     "user_member_cloud_id != 0)"));
        } else {
            for (const QString &column : memberColumns())
                if (columns.contains(column)
                    && columns.value(column).toVariant().toLongLong() != record->value(column).toLongLong())
                    memberChanged = true;
        }
    }
    // The engine writes the played time afresh at the re-pricing below.
    columns.insert(QStringLiteral("billing_time"), QString());

    QStringList assignments;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        assignments << QLatin1Char('`') + it.key() + QStringLiteral("` = ")
                + (it.value().isString() ? SqlQuote::text(it.value().toString())
                                         : SqlQuote::integer(it.value().toVariant().toLongLong()));
    const QString where = unbinding && !group.isEmpty()
        ? QStringLiteral(" where id in (") + group + QLatin1Char(')')
        : QStringLiteral(" where id = ") + SqlQuote::integer(recordId);
    const QString sql
        = QStringLiteral("update billingRecord set ") + assignments.join(QLatin1Char(',')) + where;
    if (!Write::run(sql, Mirror::Update, kFunction, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // A term card left behind gets back the seconds the bill used of it.
    if (memberChanged && oldMemberType == 4 && oldMemberId != 0) {
        qint64 seconds = 0;
        if (!termCardCredit(group, &seconds))
            return BridgeReply::fail(QStringLiteral("修改失败"));
        if (seconds > 0
            && !Write::run(QStringLiteral("update userMember set second = second+%1 where id = %2")
                               .arg(SqlQuote::integer(seconds), SqlQuote::integer(oldMemberId)),
                Mirror::Update, kFunction, __LINE__))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }

    if (!CostRefresh::refresh(group))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    if (memberChanged) {
        // The purchases follow the member now bound (member prices), else the staff price.
        const auto now = firstRow(
            QStringLiteral(
                "select member_id,user_member_cloud_id,interior_id from billingRecord where id = ?"),
            { recordId }, kFunction);
        if (!now)
            return BridgeReply::fail(QStringLiteral("修改失败"));
        const bool member = now->value(0).toLongLong() != 0 || now->value(1).toLongLong() != 0;
        const QJsonObject reprice { { QStringLiteral("id"), group }, { QStringLiteral("type"), 1 },
            { QStringLiteral("member"), member ? 1 : 0 },
            { QStringLiteral("interior"), now->value(2).toLongLong() != 0 ? 1 : 0 } };
        if (!CommodityPrices::reprice(reprice))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

bool RecordEdits::spreadMemberTime(int setMealSecond, const QString &ids, int memberTime)
{
    QList<qint64> records;
    if (!IdList::parse(ids, &records))
        return false;
    if (records.isEmpty())
        return true;
    struct Stretch
    {
        qint64 id;
        qint64 seconds;
    };
    QList<Stretch> stretches;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("select id,start,\"end\" from billingRecord where id in (")
                + IdList::join(records) + QStringLiteral(") order by \"end\" desc,id desc"))) {
            Database::recordError(q.lastQuery(), QStringLiteral("BillingRecord::upMemberTime"), __LINE__);
            return false;
        }
        while (q.next())
            stretches.append(
                { q.value(0).toLongLong(), wallSeconds(timeOf(q.value(1)), timeOf(q.value(2))) });
    }
    qint64 budget = setMealSecond;
    for (const Stretch &s : qAsConst(stretches)) {
        if (budget < 0)
            break;
        const QString sql
            = QStringLiteral("update billingRecord set set_meal_second = %1,member_time = %2 where id = %3")
                  .arg(SqlQuote::integer(budget), SqlQuote::integer(memberTime), SqlQuote::integer(s.id));
        if (!Write::run(sql, Mirror::Update, "BillingRecord::upMemberTime", __LINE__))
            return false;
        budget -= s.seconds;
    }
    return true;
}
