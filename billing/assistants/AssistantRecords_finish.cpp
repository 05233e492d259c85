/*
 * Ends an assistant or lease record and settles what hangs on it. finish() reads the row, refuses
 * states that must not be ended, splits the stored money between assistant and venue and writes
 * status, times and shares in one update. It then sends the row to the cloud, closes an open
 * pause, prepares the notices and frees the assistant if nothing else is in service. The functions
 * at the end let the pricing pass pause or finish a record when its booked time is up, turning the
 * outcome into a plain yes or no.
 */
#include "billing/assistants/AssistantRecords.h"
#include "billing/pass/AssistantTimes.h"

#include "app/state/globals.h"
#include "billing/kernel/AssistantSplit.h"
#include "billing/kernel/Money.h"
#include "billing/pass/TimedEndActions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimerMgr.h"
#include "services/jobs/Construct.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace AssistantRecords {

// Whole minutes count and left-over seconds are dropped: 3900 seconds are 1 hour and 65 - 60 = 5
// minutes, giving "1:5", and 3959 seconds give the same.
QString durationText(qint64 seconds)
{
    const qint64 hours = seconds / 60 / 60;
    const qint64 minutes = seconds / 60 - hours * 60;
    return QString::number(hours) + QLatin1Char(':') + QString::number(minutes);
}

namespace {

    const char *const kFunction = "PoolTable::finishAssistant";

    // Expects a query whose first column is the table's number. A failed query or no row gives an
    // empty text, which goes into the notice as it is.
    QString poolNumberOf(const QString &sql)
    {
        QSqlQuery q(g_dbLocal);
        if (q.exec(sql) && q.next())
            return q.value(0).toString();
        return QString();
    }

    QJsonObject notice(const QString &tel, const QString &poolNumber, const QString &end, const QString &name,
        const QString &duration)
    {
        return { { QStringLiteral("tel"), tel }, { QStringLiteral("keyword1"), g_strStadiumName },
            { QStringLiteral("keyword2"), poolNumber }, { QStringLiteral("keyword3"), end },
            { QStringLiteral("keyword4"), name }, { QStringLiteral("keyword5"), duration } };
    }

} // namespace

// Refusals come before or with the update of the record. Once that row is written the answer is a
// success, and trouble with the pause row is just logged.
Outcome finish(const QJsonObject &request)
{
    qDebug() << request << kFunction;
    Outcome out;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));

    qint64 id = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("assistant_id")), &id) || id <= 0) {
        out.reply = failed;
        return out;
    }
    const QString poolNumber = poolNumberOf(
        QStringLiteral("select billingRecord.poolNumber from assistantRecord join billingRecord on "
                       "billingRecord.id = assistantRecord.billing_record_id where assistantRecord.id = ")
        + SqlQuote::integer(id));

    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select * from assistantRecord where id = ") + SqlQuote::integer(id))
        || !q.next()) {
        out.reply = failed;
        return out;
    }
    const QSqlRecord r = q.record();
    // Reads by column name from the current row. Everything needed later is copied out here,
    // because `q` is reused for the phone numbers.
    auto value = [&](const char *column) { return q.value(r.indexOf(QLatin1String(column))); };
    const int status = value("status").toInt();
    const int type = value("type").toInt();
    const bool inSetMeal = value("set_meal_in_out").toInt() != 0;
    const QString startText = value("start_time").toString();
    const qint64 stopped = value("stop_billing_second").toLongLong();
    const QString name = value("assistant_user_name").toString();
    const qint64 assistantUserId = value("assistant_user_id").toLongLong();
    const qint64 billingRecordId = value("billing_record_id").toLongLong();
    const double money = value("assistant_money").toDouble();
    const int awardType = value("award_type").toInt();
    const double awardTotal = value("award_total").toDouble();
    const double awardValue = value("award_value").toDouble();

    // statusInt lets a caller end an ended record again, as add() does to renew the split after
    // pricing. Such a call should repeat the end time: unless it pays, end_time is rewritten, and
    // without one in the request it becomes the present time.
    if (status == 2 && !request.contains(QStringLiteral("statusInt"))) {
        out.reply = BridgeReply::fail(QStringLiteral("已结束，请勿重复请求"));
        return out;
    }
    // A paid record is settled and a removed one is no service any more: ending either again
    // would bring it back into the bill.
    if (status == 1) {
        out.reply = BridgeReply::fail(QStringLiteral("助教已结账，无法结束"));
        return out;
    }
    if (status == 4) {
        out.reply = BridgeReply::fail(QStringLiteral("助教已移除，无法结束"));
        return out;
    }

    // Without an end_time the service ends now. One that is present but unreadable is refused, so
    // that a wrong end is not billed unnoticed.
    QDateTime end = SystemClock::now();
    if (request.contains(QStringLiteral("end_time"))
        && !AssistantTimes::read(JsonRead::textOr(request.value(QStringLiteral("end_time"))), &end)) {
        out.reply = failed;
        return out;
    }
    const QString endText = AssistantTimes::text(end);
    const bool isPay = JsonRead::integerOr(request.value(QStringLiteral("isPay")), 0) != 0;
    // Taken from the status before the update; the end time clause and the assistant's notice both
    // depend on whether this call is what ended the service.
    const bool serving = status == 0 || status == 3;
    const QString newStatus = isPay ? QStringLiteral("1") : QStringLiteral("2");
    // A paid record keeps the end of a service that had already ended.
    const QString endClause
        = (!isPay || serving) ? QStringLiteral(",end_time = ") + SqlQuote::text(endText) : QString();

    // Splits the money already stored in the record and writes that amount back unchanged. Nothing
    // is priced here, so the shares are as current as the last pricing.
    const AssistantSplit split = AssistantSplit::of(money, awardType, awardValue, awardTotal, inSetMeal);
    QString sql
        = QStringLiteral("update assistantRecord set assistant_pirce = ") + SqlQuote::money(split.assistant);
    // The payment time is stored twice, as text and as seconds since the epoch, both from `end`.
    // When a service that ended earlier is paid, these take the new time while end_time stays.
    if (isPay)
        sql += QStringLiteral(",pay_time = ") + SqlQuote::text(endText) + QStringLiteral(",payTime = ")
            + QString::number(static_cast<quint32>(end.toSecsSinceEpoch()));
    sql += QStringLiteral(",stadium_price = ") + SqlQuote::money(split.venue) + QStringLiteral(",status = ")
        + newStatus + endClause + QStringLiteral(",assistant_money = ") + SqlQuote::money(money)
        + QStringLiteral(" where id = ") + SqlQuote::integer(id);
    qDebug() << sql << kFunction;
    // The cloud receives the whole row once it is written.
    if (!Write::run(sql, Mirror::None, kFunction, __LINE__)) {
        out.reply = failed;
        return out;
    }
    Database::updateAll(QStringLiteral("assistantRecord"), QString::number(id));

    // `status` still holds the old value, so this finds an assistant that was paused until now and
    // closes its pause row. Lease items are left out, and a failure does not undo the end.
    if (type == 0 && status == 3
        && Database::stopRecord(1, 1, 0, static_cast<int>(id), name, QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200)
        qWarning() << "pause row of assistant record" << id << "not closed";

    QDateTime start;
    qint64 served = 0;
    // The time from start to end less the paused seconds: 14:00 to 15:30 is 5400, less 600 paused
    // is 4800, shown as "1:20". An unreadable start leaves 0, shown as "0:0".
    if (AssistantTimes::read(startText, &start))
        served = AssistantTimes::wallSeconds(start, end) - stopped;
    const QString duration = durationText(served);

    // Notices: the foremen hear of every end, the assistant only of the end of a service.
    QList<QJsonObject> foremen;
    if (q.exec(QStringLiteral("select tel from assistantheads;")))
        while (q.next())
            foremen << notice(q.value(0).toString(), poolNumber, endText, name, duration);
    QList<QJsonObject> notices = foremen;
    if (q.exec(
            QStringLiteral("select tel from assistantUser where id = ") + SqlQuote::integer(assistantUserId))
        && q.next()) {
        const QString tel = q.value(0).toString();
        // A repeated end of a finished record does not reach the assistant a second time, because
        // `serving` is false then. Lease items have no one to tell.
        if (serving && type == 0 && !tel.isEmpty()) {
            const QString tablePoolNumber
                = poolNumberOf(QStringLiteral("select poolNumber from billingRecord where id = ")
                    + SqlQuote::integer(billingRecordId));
            if (Database::selectExists(QStringLiteral("select id from billingRecord where id = ")
                    + SqlQuote::integer(billingRecordId)))
                notices << notice(tel, tablePoolNumber, endText, name, duration);
        }
    }
    // The callback owns a copy of the list, as finish() returns before the caller commits.
    TransactionScope::afterCommit([notices] {
        for (const QJsonObject &data : notices)
            Construct::runMessageNotification(7, data);
    });

    // The assistant is free again once nothing of it is serving any more.
    if (!Database::selectExists(QStringLiteral("select id from assistantRecord where assistant_user_id = ")
            + SqlQuote::integer(assistantUserId) + QStringLiteral(" and type = 0 and status in (0,3);"))) {
        const QString user = SqlQuote::integer(assistantUserId);
        if (Write::run(QStringLiteral("update assistantUser set status = 0 where id = ") + user,
                Mirror::Update, kFunction, __LINE__)) {
            // The stored leave timer goes with the transaction, but the one in memory cannot be
            // rolled back, so it is stopped after the commit.
            Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ") + user,
                Mirror::None, kFunction, __LINE__);
            TransactionScope::afterCommit([assistantUserId] {
                TimerMgr::GetInstance().stopTimer("AddAssistant" + std::to_string(assistantUserId));
            });
        }
    }

    out.reply = BridgeReply::ok(QStringLiteral("修改成功"));
    return out;
}

namespace {

// The outcome of a timed end: a refusal is logged under `failure` and answers false. What must
// follow the commit the operation left with the caller's transaction.
bool timedEndCarriedOut(const Outcome &outcome, const char *failure, int id)
{
    if (!outcome.succeeded()) {
        qWarning().noquote() << failure << id << outcome.reply.value(QStringLiteral("message")).toString();
        return false;
    }
    return true;
}

} // namespace

// The id is read here for the log line alone; pauseOrResume() takes its own from the request.
bool pauseOnTimedEnd(const QJsonObject &request)
{
    return timedEndCarriedOut(
        pauseOrResume(request), "助教定时结束暂停失败:", request.value(QStringLiteral("id")).toInt());
}

// If the service was ended by hand before its time was up and the request has no statusInt,
// finish() refuses it, which here means a log line and false.
bool finishOnTimedEnd(const QJsonObject &request)
{
    return timedEndCarriedOut(
        finish(request), "助教定时结束失败:", request.value(QStringLiteral("assistant_id")).toInt());
}

// The registry is taken by reference so that the assignments reach the one the pass uses. Calling
// this again sets the same two functions.
void connectTimedEnds()
{
    TimedEndActions::Registry &registry = TimedEndActions::actions();
    registry.pauseAssistant = pauseOnTimedEnd;
    registry.finishAssistant = finishOnTimedEnd;
}

} // namespace AssistantRecords
