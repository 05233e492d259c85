/*
 * Pauses a table session and continues it by switching billingRecord.type between 0 and 4 and
 * restarting its timer at each switch. run reads the clock once, checks the request against the
 * stored record and hands over to pause or resume, which work out elapsed time from the old timer
 * before overwriting it. Asking the cashier about a fixed price is a separate step, confirm, which
 * run does not repeat, so it has to come before run. onTimedEnd puts run in a savepoint of its
 * own. Light commands are queued for after the commit.
 */
#include "billing/session/SessionPause.h"

#include "app/state/globals.h"
#include "billing/pass/DividedTimeStops.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/lights/TableLights.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

namespace SessionPause {

namespace {

    const char *const kFunction = "PoolTable::stopBilling";
    // Compared word for word with the message of Database::stopRecord, so the two texts have to
    // stay identical; otherwise closing a pause without an open row turns into a failure.
    const QString kNoOpenPause = QStringLiteral("未查询到可暂停的记录");

    constexpr int kInPlay = 0;
    // Shares the value 4 with kTermCard below but belongs to another column: this one is compared
    // with type, the other with member_type.
    constexpr int kPaused = 4;
    constexpr int kTermCard = 4;
    // The engine's answer when a timed end's action could not be carried out.
    constexpr int kTimedEndNotCarriedOut = -1;

    // Seconds of a wall-clock text, read the same way for every record (no daylight shifts).
    bool wallSeconds(const QString &text, qint64 *out)
    {
        // The digits of the clock are relabelled as UTC, so 01:30 to 03:30 counts 7200 seconds
        // even on a night when the local clock is changed.
        const QDateTime t = TimeText::parse(text);
        if (!t.isValid())
            return false;
        *out = QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch();
        return true;
    }

    // now − since in seconds; 0 when `since` cannot be read.
    qint64 secondsSince(const QString &since, const QString &now)
    {
        // Negative when `since` lies after `now`; the assistants' sums clamp that to 0 themselves.
        qint64 a = 0;
        qint64 b = 0;
        if (!wallSeconds(since, &a) || !wallSeconds(now, &b))
            return 0;
        return b - a;
    }

    // What the caller asked for. Type 0 pauses and any other value continues; light 0 means the
    // lamp is switched along; a non-zero temporary keeps no pause rows; cancelSuspend is the
    // number of paused seconds to be charged after all.
    struct Request
    {
        qint64 billingId = 0;
        qint64 type = 0;
        qint64 light = 0;
        qint64 assistantStop = 0;
        qint64 stopRecordStatus = 0;
        qint64 temporary = 0;
        qint64 cancelSuspend = 0;
        QList<qint64> assistantTemporaryStopIds;
        bool valid = true;

        bool continuing() const { return type != 0; }
    };

    // A missing or unreadable field counts as 0, which is a meaningful value here: without "type"
    // the request is a pause, and without "light" the lamp is switched.
    qint64 intOf(const QJsonObject &value, const char *key)
    {
        return JsonRead::integerOr(value.value(QLatin1String(key)), 0);
    }

    Request readRequest(const QJsonObject &value)
    {
        Request r;
        r.billingId = intOf(value, "billing_id");
        r.type = intOf(value, "type");
        r.light = intOf(value, "light");
        r.assistantStop = intOf(value, "is_assistant_stop");
        r.stopRecordStatus = intOf(value, "stopRecordStatus");
        r.temporary = intOf(value, "temporary");
        r.cancelSuspend = intOf(value, "cancelSuspend");
        // Charged seconds are never negative; the ids go into statements as numbers only.
        r.valid = r.cancelSuspend >= 0
            && IdList::parse(JsonRead::textOr(value.value(QStringLiteral("assistantTemporaryStopId"))),
                &r.assistantTemporaryStopIds);
        return r;
    }

    // The timer marks the start of the current stretch, in play or paused depending on type. The
    // stopped seconds are the sum of earlier pauses and do not yet contain a pause still going on.
    struct Record
    {
        bool found = false;
        int type = 0;
        QString timer;
        qint64 stopped = 0;
        qint64 way = 0;
        qint64 waySecond = 0;
        int memberType = 0;
        qint64 number = 0;
        QString poolNumber;
    };

    Record readRecord(qint64 id)
    {
        Record r;
        const auto row
            = firstRow(QStringLiteral("select type,timer,stop_billing_second,way,way_second,"
                                      "member_type,number,poolNumber from billingRecord where id = ?"),
                { id }, kFunction);
        if (!row)
            return r;
        r.found = true;
        r.type = row->value(0).toInt();
        r.timer = row->value(1).toString();
        r.stopped = row->value(2).toLongLong();
        r.way = row->value(3).toLongLong();
        r.waySecond = row->value(4).toLongLong();
        r.memberType = row->value(5).toInt();
        r.number = row->value(6).toLongLong();
        r.poolNumber = row->value(7).toString();
        return r;
    }

    // The refusal of step "state and card" for this request; an empty object when it may go on.
    QJsonObject refusal(const Request &request, const Record &record, Origin origin)
    {
        // Malformed input is refused first, then a repeated click (pausing what is paused,
        // continuing what runs), then states that are neither. The order gives a repeated click
        // its own message asking for a refresh.
        if (!request.valid)
            return BridgeReply::fail(QStringLiteral("参数错误"));
        if (record.type == kPaused && !request.continuing())
            return BridgeReply::fail(QStringLiteral("已暂停计费，请刷新界面"));
        if (record.type == kInPlay && request.continuing())
            return BridgeReply::fail(QStringLiteral("已继续计费，请刷新界面"));
        if (record.type != kInPlay && record.type != kPaused)
            return BridgeReply::fail(QStringLiteral("当前状态无法继续/暂停"));
        // A term card may leave a temporary pause, and a timed end may act on it; other pauses and
        // continues of such a card are refused. This needs type to be exactly 1, while
        // continuing() accepts any non-zero type.
        const bool temporaryContinue = request.type == 1 && request.temporary == 1;
        if (record.memberType == kTermCard && !temporaryContinue && origin != Origin::TimedEnd)
            return BridgeReply::fail(QStringLiteral("期限卡无法继续/暂停"));
        return QJsonObject();
    }

    bool write(const QString &sql, Mirror mirror, int line)
    {
        return Write::run(sql, mirror, kFunction, line);
    }

    // A pause row opened or closed; a close that finds no open row is no failure.
    bool pauseRow(int closing, int type, const Request &request, qint64 parentId, const QString &name)
    {
        // A closing of 0 opens a row and 1 closes it; a type of 0 stands for the table and 1 for
        // an assistant, with parentId taken from the matching table. The tolerated message counts
        // only when closing, so a failed opening is still reported.
        const QJsonObject answer = Database::stopRecord(closing, type,
            static_cast<int>(request.stopRecordStatus), static_cast<int>(parentId), name, QString());
        return answer.value(QStringLiteral("status")).toInt() == 200
            || (closing != 0 && answer.value(QStringLiteral("message")).toString() == kNoOpenPause);
    }

    // Timer and stopped seconds follow the same scheme as the table's record.
    struct Assistant
    {
        qint64 id = 0;
        QString name;
        QString timer;
        qint64 stopped = 0;
    };

    // `condition` holds numbers only.
    QList<Assistant> assistantsWhere(const QString &condition)
    {
        QList<Assistant> out;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(
                QStringLiteral("select id,assistant_user_name,timer,stop_billing_second from assistantRecord "
                               "where %1 order by id")
                    .arg(condition)))
            return out;
        while (q.next())
            out << Assistant { q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                q.value(3).toLongLong() };
        return out;
    }

    QList<Assistant> assistantsOf(const QString &relatedIds, int status)
    {
        if (relatedIds.isEmpty())
            return {};
        // Callers pass 0 for assistants at work and 3 for paused ones, the two values that pause
        // and resume write.
        return assistantsWhere(
            QStringLiteral("status = %1 and billing_record_id in (%2)").arg(status).arg(relatedIds));
    }

    // Joins the label and the text: name A, number 5 gives "A:5号台" followed by the result.
    void log(const QJsonObject &label, const QString &what)
    {
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("暂停计费"),
            label.value(QStringLiteral("pooltableName")).toString() + QLatin1Char(':')
                + label.value(QStringLiteral("pooltableNumber")).toString() + QStringLiteral("号台") + what);
    }

    Outcome failed(const QString &message)
    {
        Outcome out;
        out.reply = BridgeReply::fail(message);
        return out;
    }

    // Ends a pause along one of two paths: a countdown that has become due runs its preset action
    // and returns early; otherwise the session goes back into play and its assistants may follow.
    // A failing step leaves earlier writes in place for the surrounding transaction to undo.
    Outcome resume(const Request &request, const Record &record, const QString &now,
        const QString &relatedIds, const RunTimedEnd &runTimedEnd)
    {
        const QString failure = QStringLiteral("继续计费失败");
        const QString id = SqlQuote::integer(request.billingId);
        Outcome out;
        if (request.light == 0) {
            // Copied by value into the callback, which runs after this function has returned.
            const qint64 table = record.number;
            TransactionScope::afterCommit([table] { TableLights::command(table, 1); });
        }

        // With 300 seconds stopped before and this pause begun 600 seconds ago the total is 900.
        // Cancelling 200 leaves 700 paused seconds; asking to cancel 1000 is more than there is,
        // so nothing is cancelled and 900 stay.
        const qint64 total = record.stopped + secondsSince(record.timer, now);
        const qint64 cancelled = total >= request.cancelSuspend ? request.cancelSuspend : 0;
        const qint64 paused = total - cancelled;

        // A session charged by time of day books this pause per window while it is still paused.
        if (!DividedTimeStops::stopBilling(request.billingId, now))
            return failed(failure);

        // The countdown was due during a temporary pause once the cancelled seconds count: the
        // preset action is carried out at once.
        if (request.temporary != 0 && record.way != 0 && record.waySecond > 0
            && record.waySecond - request.cancelSuspend <= 0) {
            // With 120 seconds left and 180 cancelled, way_second becomes -60. The record is back
            // in play with a fresh timer before the action runs, so the action finds a running
            // session.
            if (!write(QStringLiteral("update billingRecord set way_second = %1,type = 0,timer = %2,"
                                      "stop_billing_second = %3 where id = %4")
                           .arg(record.waySecond - request.cancelSuspend)
                           .arg(SqlQuote::text(now))
                           .arg(paused)
                           .arg(id),
                    Mirror::Update, __LINE__))
                return failed(failure);
            // onTimedEnd passes an empty function, so a timed end cannot set off another one from
            // here.
            if (!runTimedEnd)
                return failed(failure);
            // What the action leaves for after the commit goes with this operation's commit, or
            // not at all; the continue's own steps (its light) come first.
            // A timed end that fails takes its own writes and follow-ups with it.
            TransactionScope timedEnd(kFunction, TransactionScope::Savepoint);
            if (!timedEnd.isActive())
                return failed(failure);
            const int answer = runTimedEnd(QString::number(request.billingId), now);
            // Only this answer counts as a failure; any other value is taken as the action having
            // been carried out.
            if (answer == kTimedEndNotCarriedOut) {
                timedEnd.rollback();
                return failed(failure);
            }
            if (!timedEnd.commit())
                return failed(failure);
            // Returns at once: clearing the fixed price and restarting the assistants further down
            // are not part of this path.
            out.reply = BridgeReply::ok(QStringLiteral("定时已到，已根据预设动作操作"));
            return out;
        }

        // Continuing ends a fixed price, on every record of the bill.
        if (!write(QStringLiteral("update billingRecord set is_quota = 0,quota_pirce = 0 where id in (%1)")
                       .arg(relatedIds),
                Mirror::Update, __LINE__))
            return failed(failure);
        // A temporary pause opened no row, so there is none to close on a temporary continue.
        if (request.temporary == 0 && !pauseRow(1, 0, request, request.billingId, record.poolNumber))
            return failed(failure);

        // A countdown stored at 0 or below is switched off, otherwise the session would go on with
        // an end already past. For example, 600 seconds left and 650 played at the moment of
        // pausing are stored as -50. A positive remainder is kept and counts on from the new
        // timer.
        const bool ranOut = record.way != 0 && record.waySecond <= 0;
        const QString countdown = ranOut
            ? QStringLiteral("way = 0,way_type = 0,way_second = 0,total_way_second = 0,")
            : QString();
        // Play starts a new stretch at `now`, and the finished pause moves into the stopped
        // seconds, less whatever was cancelled.
        if (!write(QStringLiteral("update billingRecord set type = 0,%1timer = %2,stop_billing_second = %3 "
                                  "where id = %4")
                       .arg(countdown, SqlQuote::text(now))
                       .arg(paused)
                       .arg(id),
                Mirror::Update, __LINE__))
            return failed(failure);

        // The assistants stay on this PC's database only.
        if (request.temporary != 0) {
            // The assistants' pause is not served time: it joins their paused seconds.
            const QList<Assistant> assistants = request.assistantTemporaryStopIds.isEmpty()
                ? QList<Assistant>()
                : assistantsWhere(QStringLiteral("status = 3 and id in (%1)")
                                      .arg(IdList::join(request.assistantTemporaryStopIds)));
            // The status is tested again in the update, so an assistant no longer paused is left
            // alone. One with 60 stopped seconds whose pause lasted 90 ends up with 150; cancelled
            // seconds are not taken off here.
            for (const Assistant &a : assistants)
                if (!write(QStringLiteral(
                               "update assistantRecord set status = 0,timer = %1,stop_billing_second = %2 "
                               "where status = 3 and id = %3")
                               .arg(SqlQuote::text(now))
                               .arg(a.stopped + std::max<qint64>(0, secondsSince(a.timer, now)))
                               .arg(a.id),
                        Mirror::None, __LINE__))
                    return failed(failure);
        } else if (request.assistantStop != 0) {
            // Without is_assistant_stop the paused assistants stay paused when the table
            // continues.
            const QList<Assistant> assistants = assistantsOf(relatedIds, 3);
            if (!assistants.isEmpty()) {
                QList<qint64> ids;
                for (const Assistant &a : assistants)
                    ids << a.id;
                // Called while the assistants still have status 3 and their old timers, just as
                // the table's own pause is booked before its record changes.
                if (!DividedTimeStops::stopAssistant(IdList::join(ids), now))
                    return failed(failure);
            }
            for (const Assistant &a : assistants) {
                if (!pauseRow(1, 1, request, a.id, a.name))
                    return failed(failure);
                // Seconds charged after all come off the assistant's paused seconds as they do
                // off the table's: only when it has that many.
                const qint64 total = a.stopped + std::max<qint64>(0, secondsSince(a.timer, now));
                // Worked out per assistant: with 200 seconds to cancel, one with 500 paused
                // seconds keeps 300, while one with only 120 keeps all 120.
                const qint64 paused = total >= request.cancelSuspend ? total - request.cancelSuspend : total;
                if (!write(QStringLiteral(
                               "update assistantRecord set status = 0,timer = %1,stop_billing_second = %2 "
                               "where id = %3")
                               .arg(SqlQuote::text(now))
                               .arg(paused)
                               .arg(a.id),
                        Mirror::None, __LINE__))
                    return failed(failure);
            }
        }
        out.reply = BridgeReply::ok(QStringLiteral("继续计费成功"));
        return out;
    }

    // Leaves stop_billing_second alone and only sets the timer to the start of the pause; resume
    // later adds the length of the pause from that timer.
    Outcome pause(const Request &request, const Record &record, const QString &now, const QString &relatedIds)
    {
        const QString failure = QStringLiteral("暂停计费失败");
        Outcome out;
        if (request.light == 0) {
            const qint64 table = record.number;
            TransactionScope::afterCommit([table] { TableLights::command(table, 0); });
        }

        // An armed countdown keeps what is left of it; it stands still while paused.
        QString countdown;
        // With 3600 seconds left and the timer 1500 seconds old, 2100 are stored. This has to be
        // worked out from the old timer, which the update below replaces. The result may drop
        // below 0, and a countdown already negative is not reduced further.
        if (record.way != 0 && record.waySecond >= 0)
            countdown
                = QStringLiteral(",way_second = %1").arg(record.waySecond - secondsSince(record.timer, now));
        if (request.temporary == 0 && !pauseRow(0, 0, request, request.billingId, record.poolNumber))
            return failed(failure);
        if (!write(QStringLiteral("update billingRecord set type = 4,timer = %1%2 where id = %3")
                       .arg(SqlQuote::text(now), countdown, SqlQuote::integer(request.billingId)),
                Mirror::Update, __LINE__))
            return failed(failure);

        // Read before any status changes, since afterwards these rows no longer match status 0 and
        // their ids and names would be lost to the steps below.
        const QList<Assistant> running = assistantsOf(relatedIds, 0);
        QList<qint64> ids;
        for (const Assistant &a : running)
            ids << a.id;
        // Ends in "and " because each branch adds its own condition. The test for status 0 keeps
        // an assistant already paused from getting a new timer, which would lose the start of its
        // pause.
        const QString pauseAssistants
            = QStringLiteral("update assistantRecord set status = 3,timer = %1 where status = 0 and ")
                  .arg(SqlQuote::text(now));
        // A temporary pause takes the running assistants along whatever is_assistant_stop says,
        // and opens no pause rows for them. The ids in the reply are the ones a later request
        // hands back as assistantTemporaryStopId.
        if (request.temporary != 0) {
            // The terminal resumes exactly these on its temporary continue.
            if (!ids.isEmpty()
                && !write(pauseAssistants + QStringLiteral("id in (%1)").arg(IdList::join(ids)), Mirror::None,
                    __LINE__))
                return failed(failure);
            out.reply = BridgeReply::ok(QStringLiteral("暂停计费成功"));
            out.reply.insert(QStringLiteral("assistantRecordStopId"), IdList::join(ids));
            return out;
        }
        if (request.assistantStop != 0 && !running.isEmpty()) {
            // Each assistant gets a pause row under its own id and name; a single update then
            // pauses them together.
            for (const Assistant &a : running)
                if (!pauseRow(0, 1, request, a.id, a.name))
                    return failed(failure);
            if (!write(pauseAssistants + QStringLiteral("billing_record_id in (%1)").arg(relatedIds),
                    Mirror::None, __LINE__))
                return failed(failure);
        }
        out.reply = BridgeReply::ok(QStringLiteral("暂停计费成功"));
        return out;
    }

} // namespace

// An empty object means the caller may go on to run; any other object is the final answer to the
// request. Pauses pass straight through, since only a continue cancels a fixed price.
QJsonObject confirm(const QJsonObject &value, Origin origin)
{
    const Request request = readRequest(value);
    if (!request.continuing())
        return QJsonObject();
    const Record record = readRecord(request.billingId);
    // An unknown record or a refused request is no reason to ask the cashier: run makes the same
    // checks and gives the answer.
    if (!record.found || !refusal(request, record, origin).isEmpty())
        return QJsonObject();

    // Only a bill with a fixed price can have reached it.
    const QString relatedIds = Database::relatedBillingIds(QString::number(request.billingId));
    // A simple count spares bills without a fixed price the full calculation below.
    if (Database::selectCount(
            QStringLiteral("select count(*) as count from billingRecord where is_quota != 0 and id in (%1)")
                .arg(relatedIds))
        == 0)
        return QJsonObject();
    // The bill's figures are worked out afresh for the question only: nothing of it is kept.
    QJsonObject figures;
    {
        TransactionScope figuresOnly(kFunction, TransactionScope::Savepoint);
        figures = CheckoutMgr::GetInstance().calculateCheckout(
            QJsonObject { { QStringLiteral("id"), request.billingId } });
        // Rolls back to the savepoint only, so the calculated figures stay in memory while the
        // caller's earlier writes remain.
        figuresOnly.rollback();
    }
    if (figures.value(QStringLiteral("is_quota")).toInt() == 0)
        return QJsonObject();
    const double quota = JsonRead::moneyOr(figures.value(QStringLiteral("quota_pirce")), 0);
    const double total = JsonRead::moneyOr(figures.value(QStringLiteral("orderTotal")), 0);
    // A bill of 80 against a fixed price of 100 has not reached it and goes on without a question.
    // Amounts equal to the cent count as reached, so a tiny floating-point difference does not
    // skip the question.
    if (total < quota && !Money::equal(total, quota, Money::Precision::Cents))
        return QJsonObject();
    // The question is shown to a cashier, so a request from elsewhere is turned down instead of
    // waiting for an answer.
    if (origin != Origin::Counter)
        return BridgeReply::fail(WebsocketC::counterOnlyMessage());
    const QString ok = QStringLiteral("确定");
    const QString answer = CashierQuestion::ask(QStringLiteral("塔维计费系统"),
        QStringLiteral(
            "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
            "300px;align-content: center;color: red'><b>继续计费将取消定额，是否继续？</b></text></body>"),
        { ok, QStringLiteral("取消") });
    // Cancelling is answered as a success, so the caller has to look at whether the object is
    // empty, not at its status, before going on to run.
    if (answer != ok)
        return BridgeReply::ok(QStringLiteral("取消操作"));
    return QJsonObject();
}

Outcome run(const QJsonObject &value, Origin origin, const RunTimedEnd &runTimedEnd)
{
    qDebug() << value << kFunction;
    // Taken once and passed down, so the new timers and the elapsed seconds of the table and its
    // assistants all refer to the same moment.
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const Request request = readRequest(value);
    // Read before the session is changed, and used only for the log after a success.
    const QJsonObject label = tableLabel(request.billingId);
    const Record record = readRecord(request.billingId);
    Outcome out;
    // The reply stays empty for an unknown record; onTimedEnd treats that as a failure because it
    // is not 200.
    if (!record.found)
        return out;
    out.reply = refusal(request, record, origin);
    if (!out.reply.isEmpty())
        return out;

    // The record and those merged into it or exchanged with it: their assistants go with it.
    const QString relatedIds = Database::relatedBillingIds(QString::number(request.billingId));
    if (request.continuing()) {
        out = resume(request, record, now, relatedIds, runTimedEnd);
        if (out.status() == 200)
            log(label, QStringLiteral("继续计费成功"));
    } else {
        out = pause(request, record, now, relatedIds);
        if (out.status() == 200)
            log(label, QStringLiteral("暂停计费成功"));
    }
    qDebug() << out.reply << kFunction;
    return out;
}

bool onTimedEnd(const QJsonObject &request)
{
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    // Without a transaction the light would switch before the pause is stored.
    if (!tx.isActive())
        return false;
    // Runs without the cashier's question, and the origin lets term cards through the refusal.
    const Outcome out = run(request, Origin::TimedEnd, RunTimedEnd());
    if (out.status() != 200) {
        tx.rollback();
        return false;
    }
    // A commit that fails is reported as false too, so true means the savepoint was completed.
    return tx.commit();
}

// billingRecord.number holds the id of the poolTable row, while poolTable.number is the number
// shown to people. The type's name is looked up separately, so the number is still returned when
// the type is missing; without a matching record both texts are empty.
QJsonObject tableLabel(qint64 billingId)
{
    QString name;
    QString number;
    if (const auto row
        = firstRow(QStringLiteral("select poolTable.pool_table_type_id,poolTable.number from "
                                  "billingRecord join poolTable on poolTable.id = billingRecord.number "
                                  "where billingRecord.id = ?"),
            { billingId }, kFunction)) {
        number = row->value(1).toString();
        if (const auto type = firstRow(
                QStringLiteral("select name from poolTableType where id = ?"), { row->value(0) }, kFunction))
            name = type->value(0).toString();
    }
    return QJsonObject { { QStringLiteral("pooltableName"), name },
        { QStringLiteral("pooltableNumber"), number } };
}

} // namespace SessionPause
