#include "billing/session/RecordEdits.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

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
    // `total_way_second` and `member_time` are running totals of the billing: the edit only
    // clears them (timed ending off, member unbound), never sets them.
    static const QStringList columns { "way_type", "way", "way_second", "charge_id", "user_id", "member_id",
        "member_type", "user_cloud_id", "user_member_cloud_id", "origin_stadium" };
    return columns;
}
const QString kMemberTime = QStringLiteral("member_time");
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
    return TimeText::parse(text.toString());
}

// The seconds term card `memberId` gets back when the records `ids` leave it: the played
// stretches of those still on the card, up to now for one in play or paused. A parked bill gives
// them back only on the day its last record ended.
bool termCardCredit(const QString &ids, qint64 memberId, qint64 *seconds)
{
    *seconds = 0;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select type,start,\"end\" from billingRecord where id in (") + ids
        + QStringLiteral(") and member_id = ? and member_type = 4 order by id"));
    q.addBindValue(memberId);
    if (!q.exec()) {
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

// The records of the bill `group` an edit may change: checked-out records and AA parts keep
// their member.
bool editableRecords(const QString &group, QString *ids)
{
    QList<qint64> records;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select id from billingRecord where id in (") + group
            + QStringLiteral(") and type not in (1,6) order by id"))) {
        Database::recordError(q.lastQuery(), QLatin1String(kFunction), __LINE__);
        return false;
    }
    while (q.next())
        records.append(q.value(0).toLongLong());
    *ids = IdList::join(records);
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
    bool memberTimeSent = false;
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        if (it.key() == kRemark) {
            if (!it.value().isString() && !it.value().isDouble() && !it.value().isNull())
                return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
            columns.insert(it.key(), JsonRead::textOr(it.value()));
            continue;
        }
        qint64 number = 0;
        if (it.key() == kMemberTime && JsonRead::integer(it.value(), &number)) {
            memberTimeSent = true;
            continue;
        }
        if (!editableIntegerColumns().contains(it.key()) || !JsonRead::integer(it.value(), &number))
            return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
        columns.insert(it.key(), number);
    }
    // Member ids all 0 unbind the whole bill; any other ids bind the record alone.
    bool unbinding = false;
    if (columns.contains(QStringLiteral("user_id")) || columns.contains(QStringLiteral("user_cloud_id"))) {
        unbinding = true;
        for (const char *key : { "user_id", "user_cloud_id", "member_id", "user_member_cloud_id" })
            unbinding = unbinding && columns.value(QLatin1String(key)).toInt() == 0;
    }
    // The member time comes along with an unbinding, which clears it below; it is never set here.
    if (memberTimeSent && !unbinding)
        return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
    // The timed ending switched off also clears its running total.
    if (columns.contains(QStringLiteral("way_second"))
        && columns.value(QStringLiteral("way_second")).toInt() == 0)
        columns.insert(QStringLiteral("total_way_second"), 0);

    const auto record = id != 0
        ? firstRow(QStringLiteral("select * from billingRecord where type in (0,2,3,4,5,7) and id = ?"),
            { id }, kFunction)
        : tables::billingRecord::inPlayOfOrder(orderId, kFunction);
    if (!record)
        return BridgeReply::fail(QStringLiteral("未查询到相关信息"));
    const qint64 recordId = record->value(QStringLiteral("id")).toLongLong();
    const QString group = Database::relatedBillingIds(QString::number(recordId));
    QString editable;
    if (!editableRecords(group, &editable))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    // The records this statement changes: the bill's editable ones for an unbinding.
    const QString changed = unbinding && !editable.isEmpty() ? editable : QString::number(recordId);

    bool memberChanged = false;
    if (unbinding) {
        for (const char *key : { "user_id", "user_cloud_id", "member_time", "origin_stadium",
                 "user_member_cloud_id", "member_id" })
            columns.insert(QLatin1String(key), 0);
        memberChanged
            = Database::selectExists(QStringLiteral("select id from billingRecord where id in (") + changed
                + QStringLiteral(") and (user_id != 0 or member_id != 0 or user_cloud_id != 0 or "
                                 "user_member_cloud_id != 0)"));
    } else {
        for (const QString &column : memberColumns())
            if (columns.contains(column)
                && columns.value(column).toVariant().toLongLong() != record->value(column).toLongLong())
                memberChanged = true;
    }

    // A term card left behind gets back the seconds of the changed records still on it.
    const qint64 oldMemberType = record->value(QStringLiteral("member_type")).toLongLong();
    const qint64 oldMemberId = record->value(QStringLiteral("member_id")).toLongLong();
    if (memberChanged && oldMemberType == 4 && oldMemberId != 0
        && !RecordEdits::giveBackTermCard(changed, oldMemberId))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // The engine writes the played time afresh at the re-pricing below.
    columns.insert(QStringLiteral("billing_time"), QString());

    QStringList assignments;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        assignments << QLatin1Char('`') + it.key() + QStringLiteral("` = ")
                + (it.value().isString() ? SqlQuote::text(it.value().toString())
                                         : SqlQuote::integer(it.value().toVariant().toLongLong()));
    const QString sql = QStringLiteral("update billingRecord set ") + assignments.join(QLatin1Char(','))
        + QStringLiteral(" where id in (") + changed + QLatin1Char(')');
    if (!Write::run(sql, Mirror::Update, kFunction, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));

    // The purchases follow the member now bound (member prices), else the staff price; priced
    // before the records' totals are worked out from them.
    if (memberChanged && !editable.isEmpty()) {
        const auto now = firstRow(
            QStringLiteral(
                "select member_id,user_member_cloud_id,interior_id from billingRecord where id = ?"),
            { recordId }, kFunction);
        if (!now)
            return BridgeReply::fail(QStringLiteral("修改失败"));
        const bool member = now->value(0).toLongLong() != 0 || now->value(1).toLongLong() != 0;
        const QJsonObject reprice { { QStringLiteral("id"), editable }, { QStringLiteral("type"), 1 },
            { QStringLiteral("member"), member ? 1 : 0 },
            { QStringLiteral("interior"), now->value(2).toLongLong() != 0 ? 1 : 0 } };
        if (!CommodityPrices::reprice(reprice))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    if (!CostRefresh::refresh(group))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

bool RecordEdits::giveBackTermCard(const QString &ids, qint64 memberId)
{
    qint64 seconds = 0;
    if (!termCardCredit(ids, memberId, &seconds))
        return false;
    return seconds <= 0
        || Write::run(QStringLiteral("update userMember set second = second+%1 where id = %2")
                          .arg(SqlQuote::integer(seconds), SqlQuote::integer(memberId)),
            Mirror::Update, kFunction, __LINE__);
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
