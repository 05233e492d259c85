/*
 * Pauses, resumes and times assistant records in the local database. Both entry points take a JSON
 * request, load the record through readRecord, refuse it when it is not found or has ended, then
 * write a single update and return an Outcome with the reply. They share the record's timer
 * column: each successful call moves it to the current moment, and a resumption measures the pause
 * from it.
 */
#include "billing/assistants/AssistantRecords.h"
#include "billing/pass/AssistantTimes.h"

#include "app/state/globals.h"
#include "billing/pass/DividedTimeStops.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace AssistantRecords {

namespace {

    // Values of assistantRecord.status. InsiteRest::book inserts its records with 2, so a rest
    // counts as finished here and can be neither paused nor timed.
    constexpr int kInService = 0;
    constexpr int kPaid = 1;
    constexpr int kFinished = 2;
    constexpr int kPaused = 3;

    // A snapshot taken before any write. found stays false both when no row matches and when the
    // query fails, so callers answer the two alike.
    struct Serving
    {
        bool found = false;
        int status = 0;
        QString name;
        QString timer;
        QString startTime;
        qint64 stopped = 0;
    };

    // A record that is not removed (status 0 to 3).
    Serving readRecord(qint64 id)
    {
        Serving s;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(
                QStringLiteral("select status,assistant_user_name,timer,start_time,stop_billing_second from "
                               "assistantRecord where status in (0,1,2,3) and id = ")
                + SqlQuote::integer(id))
            || !q.next())
            return s;
        s.found = true;
        s.status = q.value(0).toInt();
        s.name = q.value(1).toString();
        s.timer = q.value(2).toString();
        s.startTime = q.value(3).toString();
        s.stopped = q.value(4).toLongLong();
        return s;
    }

} // namespace

// A non-zero status in the request asks for a pause, zero or none for a resumption. The state
// checks come before the first write, so a refused request changes nothing.
Outcome pauseOrResume(const QJsonObject &request)
{
    const char *const function = "PoolTable::assistantStop";
    qDebug() << request << function;
    Outcome out;
    qint64 id = 0;
    const Serving record
        = JsonRead::integer(request.value(QStringLiteral("id")), &id) ? readRecord(id) : Serving();
    if (!record.found) {
        out.reply = BridgeReply::fail(QStringLiteral("未查询到可暂停的助教"));
        return out;
    }
    const bool pause = JsonRead::integerOr(request.value(QStringLiteral("status")), 0) != 0;
    // Only a record in service pauses, only a paused one resumes: a resumption of a running
    // record would count its play as paused time.
    if (record.status == kPaid || record.status == kFinished) {
        out.reply = BridgeReply::fail(QStringLiteral("助教已经结束"));
        return out;
    }
    // Ended records have left by now, so only a paused record can fail here, and only one in
    // service at the next check.
    if (pause && record.status != kInService) {
        out.reply = BridgeReply::fail(QStringLiteral("助教已暂停"));
        return out;
    }
    if (!pause && record.status != kPaused) {
        out.reply = BridgeReply::fail(QStringLiteral("助教未暂停"));
        return out;
    }

    // The clock is read once, so the timer column, the time given to stopAssistant and the counted
    // seconds agree.
    const QDateTime moment = SystemClock::now();
    const QString now = AssistantTimes::text(moment);
    const QString key = SqlQuote::integer(id);
    QString sql;
    if (pause) {
        // The stop must answer 200 before the record may turn to paused; otherwise the record
        // stays in service.
        if (Database::stopRecord(0, 1, 0, static_cast<int>(id), record.name, QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200) {
            out.reply = BridgeReply::fail(QStringLiteral("修改失败"));
            return out;
        }
        sql = QStringLiteral("update assistantRecord set status = 3,timer = ") + SqlQuote::text(now)
            + QStringLiteral(" where id = ") + key;
    } else {
        // The pause since the last count (the last cost pass, or the pause itself).
        QDateTime since;
        // Falls back from timer to the start time, then to the present moment, which adds a pause
        // of zero seconds.
        if (!AssistantTimes::read(record.timer, &since) && !AssistantTimes::read(record.startTime, &since))
            since = moment;
        // With 120 seconds stored and timer at 10:00:00, a resumption at 10:05:00 stores 120 + 300
        // = 420. The floor of zero keeps a clock set back from shrinking the total.
        const qint64 stopped
            = record.stopped + std::max<qint64>(0, AssistantTimes::wallSeconds(since, moment));
        Database::stopRecord(1, 1, 0, static_cast<int>(id), record.name, QString());
        DividedTimeStops::stopAssistant(QString::number(id), now);
        sql = QStringLiteral("update assistantRecord set status = 0,timer = ") + SqlQuote::text(now)
            + QStringLiteral(",stop_billing_second = ") + QString::number(stopped)
            + QStringLiteral(" where id = ") + key;
    }
    if (!Write::run(sql, Mirror::Update, function, __LINE__)) {
        out.reply = BridgeReply::fail(QStringLiteral("修改失败"));
        return out;
    }
    out.reply = BridgeReply::ok(QStringLiteral("修改成功"));
    return out;
}

Outcome timing(const QJsonObject &request)
{
    const char *const function = "PoolTable::assistantTiming";
    qDebug() << request << function;
    Outcome out;
    const qint64 way = JsonRead::integerOr(request.value(QStringLiteral("way")), 0);
    const QString failed = way != 0 ? QStringLiteral("定时失败") : QStringLiteral("取消定时失败");
    qint64 id = 0;
    const Serving record
        = JsonRead::integer(request.value(QStringLiteral("id")), &id) ? readRecord(id) : Serving();
    if (record.found && (record.status == kPaid || record.status == kFinished)) {
        out.reply = BridgeReply::fail(QStringLiteral("助教已经结束"));
        return out;
    }
    // A removed record, or none, has nothing to time.
    if (!record.found) {
        out.reply = BridgeReply::fail(failed);
        return out;
    }

    const QDateTime moment = SystemClock::now();
    QDateTime start;
    const qint64 sinceStart
        = AssistantTimes::read(record.startTime, &start) ? AssistantTimes::wallSeconds(start, moment) : 0;
    qint64 served = 0;
    // Take way_second 7200, a start 1800 seconds ago and 300 seconds paused: a non-zero type
    // stores 7200 - 1500 - 1 = 5699, type zero stores 7199. Had the service begun 40 seconds ago
    // without a pause, both would store 7159.
    if (JsonRead::integerOr(request.value(QStringLiteral("type")), 0) != 0)
        served = sinceStart - record.stopped; // the whole service
    else
        served = sinceStart <= 60 ? sinceStart : 0; // from now; a service just begun keeps its first seconds

    qint64 wayType = JsonRead::integerOr(request.value(QStringLiteral("way_type")), 0);
    qint64 duration = JsonRead::integerOr(request.value(QStringLiteral("way_second")), 0) - served - 1;
    if (way == 0) {
        wayType = 0;
        duration = 0;
    }
    // The stored length is what is left as of this moment, so timer moves to the same moment in
    // the same update.
    const QString sql = QStringLiteral("update assistantRecord set way_type=") + SqlQuote::integer(wayType)
        + QStringLiteral(", way = ") + SqlQuote::integer(way) + QStringLiteral(",way_second = ")
        + SqlQuote::integer(duration) + QStringLiteral(",timer = ")
        + SqlQuote::text(AssistantTimes::text(moment)) + QStringLiteral(" where id = ")
        + SqlQuote::integer(id);
    if (!Write::run(sql, Mirror::Update, function, __LINE__)) {
        out.reply = BridgeReply::fail(failed);
        return out;
    }
    out.reply = BridgeReply::ok(way != 0 ? QStringLiteral("定时成功") : QStringLiteral("取消定时成功"));
    return out;
}

} // namespace AssistantRecords
