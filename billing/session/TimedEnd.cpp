/*
 * Stores a countdown on a billingRecord row: the moment it counts from, the seconds left and the
 * action at its end. The request's type decides how the seconds are worked out: a length of play
 * is reduced by what the bill's related records have used, a plain countdown starts from now.
 * Refusals come before the single update and leave the row as it was, but the record's entry in
 * the shared reminder list is dropped in either case.
 */
#include "billing/session/TimedEnd.h"

#include "app/state/globals.h"
#include "billing/kernel/BillingRecordType.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {

qint64 secondsOf(const QString &text)
{
    return TimeText::parse(text).toSecsSinceEpoch();
}

bool inPlayOrPaused(int type)
{
    return type == int(BillingRecordType::InPlay) || type == int(BillingRecordType::Paused);
}

// Seconds the bill has used: every related record from its start to now (running or paused) or
// to its end, less its closed pauses.
qint64 usedSeconds(const QString &billingId, qint64 now)
{
    const QString ids = Database::relatedBillingIds(billingId);
    // Without related ids there is nothing to put into the "in (...)" list, so the bill counts as
    // unused.
    if (ids.isEmpty())
        return 0;
    qint64 used = 0;
    Database::forEachRow(QStringLiteral("select type,start,end,stop_billing_second from billingRecord where id in (")
            + ids + QStringLiteral(")"),
        [&](const QSqlQuery &q) {
            const int type = q.value(0).toInt();
            const qint64 end = inPlayOrPaused(type) ? now : secondsOf(q.value(2).toString());
            // A record that started at second 1000, was paused for 100 seconds and ended at second
            // 1900 adds 800.
            used += end - q.value(3).toLongLong() - secondsOf(q.value(1).toString());
        });
    return used;
}

} // namespace

QJsonObject TimedEnd::arm(const QJsonObject &value)
{
    const qint64 billingId = JsonRead::integerOr(value.value(QStringLiteral("billing_id")), 0);
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    const qint64 waySecond = JsonRead::integerOr(value.value(QStringLiteral("way_second")), 0);
    const qint64 wayType = JsonRead::integerOr(value.value(QStringLiteral("way_type")), 0);
    const QString id = QString::number(billingId);

    // The new countdown gets its own reminder, whatever comes of the request.
    g_listTimedCloseTables.removeOne(id);

    QSqlQuery record(g_dbLocal);
    if (!record.exec(QStringLiteral("select type,start,way,way_second,total_way_second from billingRecord where id = ")
            + id)
        || !record.next()) {
        // No session to time: nothing would be armed.
        return BridgeReply::fail(QStringLiteral("定时失败"));
    }
    const int recordType = record.value(0).toInt();
    const QString start = record.value(1).toString();
    const qint64 way = record.value(2).toLongLong();
    const qint64 wayLeft = record.value(3).toLongLong();
    const qint64 totalWay = record.value(4).toLongLong();
    record.finish();

    const QDateTime nowMoment = SystemClock::now();
    const QString now = nowMoment.toString(TimeText::kDateTime);
    // Read back from the text that is stored as timer, so the arithmetic and the row use the same
    // moment.
    const qint64 nowSeconds = secondsOf(now);
    qint64 total = 0;
    qint64 deduction = 0;

    if (type != 0) {
        if (recordType != int(BillingRecordType::InPlay))
            return BridgeReply::fail(QStringLiteral("已结束，无法定时"));
        const qint64 used = usedSeconds(id, nowSeconds);
        total = waySecond;
        // More than ten seconds must remain: of 3600 asked, 3590 used is refused, while 3589 used
        // arms the last 11.
        if (waySecond - used <= 10)
            return BridgeReply::fail(QStringLiteral("定时失败，当前定时已经超过实际使用时间"));
        deduction = used;
    } else {
        // A session that has ended (or moved, merged, parked, was settled) has nothing to time.
        if (!inPlayOrPaused(recordType))
            return BridgeReply::fail(QStringLiteral("已结束，无法定时"));
        const qint64 sinceStart = nowSeconds - secondsOf(start);
        // Within the first minute the countdown is taken from the session's start: 1800 asked 40
        // seconds after it stores 1760, which ends 1800 seconds after the start. Later than that
        // nothing is deducted.
        if (sinceStart <= 60)
            deduction = sinceStart;
        // With an earlier countdown only the total carries over: 3600 in total, 600 left and 1800
        // asked give 3600 - 600 + 1800 + 1 = 4801. way_second itself is replaced, not added to.
        total = way != 0 ? totalWay - wayLeft + waySecond + 1 : waySecond;
    }

    const QString sql = QStringLiteral("update billingRecord set way_type=%1,way=-1,way_second=%2,timer='%3',"
                                       "total_way_second=%4 where id = %5")
                            .arg(wayType)
                            .arg(waySecond - deduction)
                            .arg(now)
                            .arg(total)
                            .arg(id);
    if (!Write::run(sql, Mirror::Update, "PoolTable::timingClose", __LINE__))
        return BridgeReply::fail(QStringLiteral("定时失败"));
    return BridgeReply::ok(QStringLiteral("定时成功"));
}
