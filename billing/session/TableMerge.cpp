/*
 * Joins one open billing record to another's bill and takes a joined record out again. Each
 * operation runs in stages that share one struct: the early stage fills in ids and tables, and the
 * after-commit stage relies on them, so the same struct must be passed through in order. The
 * row-writing functions do their refusals first and then chain writes, stopping at the first that
 * fails. Undoing a merge depends on what merging stored in the record, above all its end time and
 * merge_id.
 */
#include "billing/session/TableMerge.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/lights/TableLights.h"
#include "billing/lights/TableSwitch.h"
#include "billing/checkout/CheckoutFlash.h"
#include "billing/session/CostRefresh.h"
#include "billing/session/RecordEdits.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/orders.h"
#include "db/tables/timePauseByDivided.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Tags handed to the queries, writes and transactions, so that shared helpers act under the name
// of the operation that called them.
const char *const kMerge = "MySerialPort::merge";
const char *const kCancel = "MySerialPort::cancelMerge";
const char *const kSegments = "MySerialPort::cancelMergeChageMode4";

// A NULL, non-numeric or missing column reads as 0, so a mistyped column name raises no error and
// simply looks like "not set" in the tests against 0.
qint64 column(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

// As with column(), a missing or NULL value gives no error, only an empty string.
QString text(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toString();
}

// cancel() takes a result that is not above 0 as "no usable time" and counts no merged stretch
// from it.
qint64 secondsOf(const QString &time)
{
    return TimeText::parse(time).toSecsSinceEpoch();
}

// Only the presence of a row counts, so callers may select any column.
bool hasRow(const QString &sql, const QVariantList &values, const char *function)
{
    return firstRow(sql, values, function).has_value();
}

// The prepaid seconds a card's member time stands for: hours for an hours card, the card's
// minutes per use for a times card, none for other cards.
int memberSeconds(int memberType, int units, qint64 memberId, const char *function)
{
    // Two units of an hours card give 2 * 3600 = 7200 seconds.
    if (memberType == 3)
        return units * 3600;
    if (memberType != 2)
        return 0;
    // Three uses of a card whose hour column holds 30 give 3 * 30 * 60 = 5400 seconds; a fraction
    // of a second is cut off. A card that no longer exists gives 0.
    const auto card = firstRow(QStringLiteral("select hour from userMember where id = ?"), { memberId }, function);
    return card ? static_cast<int>(units * card->value(0).toDouble() * 60) : 0;
}

// "type name:table number" of a table, for the operation log.
QString tableLabel(qint64 table, const char *function)
{
    // The left join keeps a table whose type row is missing, so its number still reaches the log.
    const auto row = firstRow(QStringLiteral("select poolTableType.name,poolTable.number from poolTable "
                                             "left join poolTableType on poolTableType.id = "
                                             "poolTable.pool_table_type_id where poolTable.id = ?"),
        { table }, function);
    return row ? text(*row, "name") + QLatin1Char(':') + text(*row, "number") : QStringLiteral(":");
}

// Re-prices records in a transaction of their own, after the operation's commit.
void repriceNow(const QString &ids, const char *function)
{
    // An empty list returns before a transaction is opened, which lets callers pass on a group
    // that turned out empty.
    if (ids.isEmpty())
        return;
    // A failure here only leaves this transaction uncommitted. The merge or its undoing is already
    // stored and stands, and the caller is not told.
    TransactionScope tx(function);
    if (tx.isActive() && CostRefresh::refresh(ids))
        tx.commit();
}

} // namespace

QJsonObject TableMerge::read(const QJsonObject &value, Merge &m)
{
    QLOG_INFO() << kMerge << QJsonDocument(value).toJson(QJsonDocument::Compact);
    qDebug() << "接口开始" << kMerge;
    // Both ids must parse and be positive before the cost pass below is started for one of them.
    if (!JsonRead::integer(value.value(QStringLiteral("before")), &m.source)
        || !JsonRead::integer(value.value(QStringLiteral("after")), &m.target) || m.source <= 0 || m.target <= 0)
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    // This runs before the caller opens its transaction; write() then reads the record afresh and
    // so sees the fees this pass stored.
    BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(m.source), 0);
    return {};
}

QJsonObject TableMerge::write(Merge &m)
{
    const QJsonObject wrongRecord = BridgeReply::fail(QStringLiteral("参数错误，请退出重试"));
    // The source is read again here rather than carried over from read(), so the checks judge the
    // row as it stands now.
    const auto source = tables::billingRecord::row(m.source, kMerge);
    if (!source)
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    const qint64 sourceOrder = column(*source, "order_id");
    const QString sourceNumber = text(*source, "poolNumber");
    const int sourceType = static_cast<int>(column(*source, "type"));
    m.sourceTable = column(*source, "number");
    // Only a session not yet settled joins a bill: a paid or parked one would be billed twice.
    if (sourceType != 0 && sourceType != 4 && sourceType != 7)
        return wrongRecord;
    // A session awaiting checkout keeps the end it already has: ended at 20:00 and merged at
    // 20:15, it still ends at 20:00. One in play or paused ends now.
    const QString end
        = sourceType == 7 ? text(*source, "end") : SystemClock::now().toString(TimeText::kDateTime);
    if (column(*source, "set_meal_in_out") != 0)
        return BridgeReply::fail(
            QStringLiteral("当前") + sourceNumber + QStringLiteral("号球桌为套餐，不允许并台！"));
    // Any member binding on the source's order refuses the merge, whatever the card type; the
    // target is held to a narrower rule below.
    if (hasRow(
            QStringLiteral("select id from memberBindingOrder where order_id = ?"), { sourceOrder }, kMerge))
        return BridgeReply::fail(QStringLiteral("当前") + sourceNumber
            + QStringLiteral("号球桌为会员用户，不允许并台，请解除绑定后重试！"));

    // The target is a session in play, paused or awaiting checkout, of another bill.
    const auto target = tables::billingRecord::row(m.target, kMerge);
    if (!target)
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    const int targetType = static_cast<int>(column(*target, "type"));
    // The source's own group is read so that it cannot be merged into a record already on the same
    // bill. The source itself is compared separately, so the check does not depend on the list
    // containing it.
    const QList<qint64> group = IdList::read(Database::relatedBillingIds(QString::number(m.source)));
    if (m.target == m.source || group.contains(m.target)
        || (targetType != 0 && targetType != 4 && targetType != 7))
        return wrongRecord;
    const qint64 targetOrder = column(*target, "order_id");
    m.targetTable = column(*target, "number");
    if (column(*target, "set_meal_in_out") != 0)
        return BridgeReply::fail(
            QStringLiteral("当前") + text(*target, "poolNumber") + QStringLiteral("号球桌为套餐，不允许并台！"));
    // A target with another kind of member card is accepted; only member_type 4 is refused.
    if (hasRow(QStringLiteral("select id from memberBindingOrder where member_type = 4 and order_id = ?"),
            { targetOrder }, kMerge))
        return BridgeReply::fail(QStringLiteral("期限卡不允许并台账单"));

    const QJsonObject closeFailed = BridgeReply::fail(QStringLiteral("关台错误"));
    const QJsonObject mergeFailed = BridgeReply::fail(QStringLiteral("并台错误"));
    // The refusals end here. From this step on, a failure can leave earlier writes behind in the
    // transaction, and only the caller's rollback removes them.
    if (CheckoutFlash::enabled() && !CheckoutFlash::forget(m.source))
        return mergeFailed;
    if (!Write::run(QStringLiteral("update poolTable set use_type = 0,fee_time = '',is_free = 0 where id='")
                + SqlQuote::integer(m.sourceTable) + QStringLiteral("';"),
            Mirror::Update, kMerge, __LINE__))
        return closeFailed;
    // endTime is computed from the same string as end, so the two cannot disagree. cancel() later
    // reads this end as the moment of merging, and merge_id as the bill to leave.
    if (!Write::run(QStringLiteral("update billingRecord set merge_id = ") + SqlQuote::integer(m.target)
                + QStringLiteral(", type = 3, end = ") + SqlQuote::text(end) + QStringLiteral(", endTime = '")
                + QString::number(secondsOf(end)) + QStringLiteral("', end_admin_id = ")
                + SqlQuote::text(g_strOperatorName) + QStringLiteral(" where id = ") + SqlQuote::integer(m.source)
                + QLatin1Char(';'),
            Mirror::Update, kMerge, __LINE__))
        return closeFailed;
    // The target comes first and the source second. The source row already carries its merge_id
    // and type 3 when this runs.
    if (!Bill::Billing().mergeBegin(QString::number(m.target), QString::number(m.source)))
        return mergeFailed;
    // A paused source may still have an open pause row, which has to be closed because the record
    // no longer runs. Without such a row stopRecord() is not called, so its status cannot fail the
    // merge.
    if (sourceType == 4
        && hasRow(QStringLiteral("select id from stopRecord where switchType = 0 and type = 0 and parent_id = ?"),
            { m.source }, kMerge)
        && Database::stopRecord(1, 0, 0, static_cast<int>(m.source), QString(), QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200)
        return mergeFailed;

    // The commodities are re-priced for the target; the "member" flag is added only when its order
    // is bound to a real member, one with a non-zero member_id.
    QJsonObject reprice { { QStringLiteral("id"), QString::number(m.target) } };
    if (hasRow(QStringLiteral("select id from memberBindingOrder where order_id = ? and member_id != 0"),
            { targetOrder }, kMerge))
        reprice.insert(QStringLiteral("member"), 1);
    // The whole row for the mirror; its answer tells nothing of the queue.
    Database::updateAll(QStringLiteral("billingRecord"), QString::number(m.source));
    // The source's order gets status 7 only once the re-pricing has succeeded.
    if (!CommodityPrices::reprice(reprice)
        || !Write::run(QStringLiteral("update orders set status = 7 where id = ") + SqlQuote::integer(sourceOrder),
            Mirror::Update, kMerge, __LINE__))
        return mergeFailed;
    // The source's light goes off and its checkout flash stops before the notices of its
    // finished bookings go out.
    const qint64 mergedTable = m.sourceTable;
    // The ids are copied because the work below runs after the commit, when the caller's struct
    // may no longer exist.
    const qint64 merged = m.source;
    TransactionScope::afterCommit(
        [mergedTable, merged] {
            // The light command needs a non-zero g_nComStatus, but the flash is stopped in either
            // case.
            if (g_nComStatus != 0)
                TableLights::command(mergedTable, 0);
            CheckoutFlash::stop(merged);
        },
        TransactionScope::Stage::Lights);
    return BridgeReply::ok(QStringLiteral("并台成功"));
}

void TableMerge::afterMerge(const Merge &m)
{
    // The source was closed by write(), so this pricing works on its stored end and not on a
    // running clock.
    repriceNow(QString::number(m.source), kMerge);
    TableSwitch::pushTableBoard();
    // Both labels are built from the table ids that write() put into the struct; a Merge that went
    // only through read() would have zeros here.
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("并台"),
        QStringLiteral("从") + tableLabel(m.sourceTable, kMerge) + QStringLiteral("号台并到")
            + tableLabel(m.targetTable, kMerge) + QStringLiteral("号台"));
    qDebug() << "接口结束" << kMerge;
}

QJsonObject TableMerge::cancel(const QJsonObject &value, Cancel &c)
{
    QLOG_INFO() << kCancel << QJsonDocument(value).toJson(QJsonDocument::Compact);
    const QJsonObject wrongRecord = BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &c.record))
        return wrongRecord;
    // Any non-zero "type" means restore; a missing or unreadable one parks the record.
    c.restore = JsonRead::integerOr(value.value(QStringLiteral("type")), 0) != 0 ? 1 : 0;
    const auto row = tables::billingRecord::unpaidCombined(c.record, kCancel);
    if (!row)
        return wrongRecord;
    // Everything needed from the row is taken before the first write, because the updates below
    // clear merge_id, end or member_time in the table.
    const qint64 chargeId = column(*row, "charge_id");
    const qint64 settingId = column(*row, "setting_id");
    const qint64 order = column(*row, "order_id");
    c.formerTarget = column(*row, "merge_id");
    // The bill it joined must still be open: undoing a merge into a paid or parked bill would
    // bill the merged stretch twice.
    if (!hasRow(QStringLiteral("select id from billingRecord where id = ? and type in (0, 4, 7) and is_pay = 0"),
            { c.formerTarget }, kCancel))
        return wrongRecord;
    const int units = static_cast<int>(column(*row, "member_time"));
    c.memberType = static_cast<int>(column(*row, "member_type"));
    const qint64 memberId = column(*row, "member_id");
    c.table = column(*row, "number");
    const QString mergedAt = text(*row, "end");
    // One clock reading serves the whole operation, so the seconds added as pause and the stretch
    // booked for mode 4 end at the same moment.
    const QDateTime nowAt = SystemClock::now();
    const QString now = nowAt.toString(TimeText::kDateTime);
    // The mode the record is priced under (its snapshot's), which the booking must follow.
    const bool segments = tables::chargeSnapshot::modeId(chargeId, settingId) == 4;
    // Read while the record is still linked to the bill it joined; once merge_id is cleared this
    // group could no longer be obtained in the same form.
    const QString formerGroup = Database::relatedBillingIds(QString::number(c.formerTarget));
    const int prepaid = memberSeconds(c.memberType, units, memberId, kCancel);

    const QJsonObject failed = BridgeReply::fail(QStringLiteral("取消并台失败"));
    const QString record = SqlQuote::integer(c.record);
    if (c.restore) {
        // The table was freed by the merge and may have been taken since. This is tested before
        // any write, and only for a restore, since parking does not need the table.
        if (hasRow(QStringLiteral("select id from poolTable where use_type = 1 and id = ?"), { c.table }, kCancel))
            return BridgeReply::fail(QStringLiteral("台子已被占用，取消失败！"));
        // The merged stretch counts as paused time; the clock runs again from now.
        const qint64 merged = qMax<qint64>(0, secondsOf(mergedAt) > 0 ? nowAt.toSecsSinceEpoch() - secondsOf(mergedAt) : 0);
        // Merged at 20:00 and restored at 20:30, the record gets 1800 more seconds in
        // stop_billing_second and its timer set to 20:30. A clock that has gone back adds 0
        // instead of a negative pause. Records whose exchange_id names this one, the earlier
        // tables of a moved session, lose their merge_id too, so that they leave the bill together
        // with it.
        if (!Write::run(QStringLiteral("update billingRecord set end = '',endTime=0, type = 0, end_admin_id = '', "
                                       "merge_id = 0,timer= ")
                    + SqlQuote::text(now) + QStringLiteral(", stop_billing_second = stop_billing_second+ ")
                    + QString::number(merged) + QStringLiteral(",set_meal_second=0 where id = ") + record,
                Mirror::Update, kCancel, __LINE__)
            || !tables::orders::markRunning(order, kCancel, __LINE__)
            || !Write::run(QStringLiteral("update poolTable set use_type = 1 where id='") + SqlQuote::integer(c.table)
                    + QStringLiteral("';"),
                Mirror::Update, kCancel, __LINE__)
            || !Write::run(QStringLiteral("update billingRecord set merge_id = 0 where exchange_id = ") + record,
                Mirror::Update, kCancel, __LINE__)
            || !CommodityPrices::reprice(QJsonObject { { QStringLiteral("id"), QString::number(c.record) } }))
            return failed;
        // The card calculation gets the group as it was before the split, plus the id of the
        // record that has left it.
        if (c.memberType == 4
            && !Bill::Billing().cancelMergeCalculateDeadlineCardTime(
                QJsonObject { { QStringLiteral("billingRecordId"), formerGroup },
                    { QStringLiteral("memberId"), memberId }, { QStringLiteral("id"), c.record } }))
            return failed;
        // Asked again because the writes above have cut the link; this is the record's own group,
        // without relying on the former bill.
        const QString group = Database::relatedBillingIds(QString::number(c.record));
        // An empty group would produce "in ()", so that update is skipped. With member_time 0
        // there is no prepaid time to spread.
        if ((!group.isEmpty()
                && !Write::run(QStringLiteral("update billingRecord set set_meal_second=0 where id in (") + group
                        + QStringLiteral(");"),
                    Mirror::Update, kCancel, __LINE__))
            || (units != 0 && !RecordEdits::spreadMemberTime(prepaid, formerGroup, units)))
            return failed;
        // Mode 4 also needs the stretch booked by segments. It runs from the merge to now, the
        // same span that was added to stop_billing_second.
        if (segments
            && !bookMergedStretch(QJsonObject { { QStringLiteral("settingId"), settingId },
                { QStringLiteral("chargeId"), chargeId }, { QStringLiteral("timer"), mergedAt },
                { QStringLiteral("billingRecordId"), QString::number(c.record) },
                { QStringLiteral("m_currentDateTime"), now } }))
            return failed;
        // For member_type 4 the former target is priced again as well, because the card
        // calculation above covered its group.
        QList<qint64> reprice = IdList::read(group);
        if (c.memberType == 4)
            reprice.append(c.formerTarget);
        c.reprice = IdList::join(reprice);
        return BridgeReply::ok(QStringLiteral("取消并台成功"));
    }

    // Parked as a pending bill of its own.
    if (!Write::run(QStringLiteral("update billingRecord set type = 5,merge_id = 0,member_time=0,set_meal_second=0 "
                                   "where id = ")
                + record,
            Mirror::Update, kCancel, __LINE__)
        || !tables::orders::markUnpaid(order, now, kCancel, __LINE__))
        return failed;
    // A parked record has stopped, so the card is told the time it really used: from 18:00 to a
    // merge at 20:00 with 600 paused seconds gives 7200 - 600 = 6600.
    if (c.memberType == 4) {
        const qint64 used = secondsOf(mergedAt) - secondsOf(text(*row, "start")) - column(*row, "stop_billing_second");
        if (!Bill::Billing().cancelMergeCalculateDeadlineCardTime(
                QJsonObject { { QStringLiteral("billingRecordId"), formerGroup },
                    { QStringLiteral("memberId"), memberId }, { QStringLiteral("useTime"), used },
                    { QStringLiteral("id"), c.record } }))
            return failed;
    }
    const QString group = Database::relatedBillingIds(QString::number(c.record));
    // units still holds the member_time read at the start, although the column itself was set to 0
    // when the record was parked.
    if ((!group.isEmpty()
            && !Write::run(QStringLiteral("update billingRecord set set_meal_second=0 where id in (") + group
                    + QStringLiteral(");"),
                Mirror::Update, kCancel, __LINE__))
        || (units != 0 && !RecordEdits::spreadMemberTime(prepaid, group, units))
        || !CommodityPrices::reprice(QJsonObject { { QStringLiteral("id"), QString::number(c.record) } }))
        return failed;
    c.reprice = group;
    return BridgeReply::ok(QStringLiteral("取消并台成功"));
}

void TableMerge::afterCancel(const Cancel &c)
{
    // Only a restored record turns a light on. A parked one leaves its former table alone, which
    // may be serving another session by now.
    if (c.restore && g_nComStatus != 0)
        TableLights::command(c.table, 1);
    repriceNow(c.reprice, kCancel);
    TableSwitch::pushTableBoard();
}

bool TableMerge::bookMergedStretch(const QJsonObject &value)
{
    qint64 recordId = 0;
    // The record id is the one field that must be readable; unreadable setting ids fall back to 0.
    if (!JsonRead::integer(value.value(QStringLiteral("billingRecordId")), &recordId))
        return false;
    // An own scope keeps the booked pieces together: a return before the commit leaves none of
    // them committed.
    TransactionScope tx(kSegments);
    if (!tx.isActive())
        return false;
    // Half-open windows that carry their rule: the pieces add up to the merged stretch.
    if (!tables::timePauseByDivided::bookPausedSpan(0, recordId,
            JsonRead::integerOr(value.value(QStringLiteral("chargeId")), 0),
            JsonRead::integerOr(value.value(QStringLiteral("settingId")), 0),
            JsonRead::textOr(value.value(QStringLiteral("timer"))),
            JsonRead::textOr(value.value(QStringLiteral("m_currentDateTime"))), kSegments))
        return false;
    // A failed commit is reported as a failed booking, which makes cancel() answer with a failure
    // too.
    return tx.commit();
}
