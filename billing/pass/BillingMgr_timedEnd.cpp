#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/PassReads.h"
#include "billing/pass/TimedEndActions.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/TTsMessageClass.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Answer of an end action that could not be carried out (its operation is not there, or it
// was refused where the answer depends on it).
constexpr int kNotCarriedOut = -1;

int intOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInt();
}

// Actions 1, 2, 3 and 5 stop the session; 0 and 4 leave it running.
bool isStoppingAction(int wayType)
{
    return wayType != 0 && wayType != 4;
}

QJsonObject pauseRequest(qint64 id)
{
    return QJsonObject {
        { QStringLiteral("billing_id"), id },
        { QStringLiteral("type"), 0 },
        { QStringLiteral("timer_close_lights"), QStringLiteral("timer_close_lights") },
        { QStringLiteral("is_assistant_stop"), 1 },
        { QStringLiteral("stopRecordStatus"), 1 },
        { QStringLiteral("sysInt"), 1 },
    };
}

} // namespace

void BillingMgr::processWayCountdown(QJsonObject &record, BillingDuration &duration, PricingFor pricingFor)
{
    // Most sessions are not timed: nothing more of them is read.
    const int way = intOf(record, "way");
    if (way == 0 || intOf(record, "type") != 0)
        return;
    const int idValue = intOf(record, "id");
    if (TimedEndActions::Ending::running(idValue))
        return;
    const QString id = QString::number(idValue);
    const int wayType = intOf(record, "way_type");
    const QString timer = record.value(QStringLiteral("timer")).toString();
    const int poolNumber = intOf(record, "poolNumber");

    // Without a readable time of the previous count there is nothing sound to count down from:
    // the record keeps its countdown until a pass has written a timer again.
    const QDateTime previous = TimeText::parse(timer);
    if (!previous.isValid()) {
        qWarning().noquote() << "定时倒计时跳过，计时时间无效:" << id << timer;
        if (!countdownTimerErrors.contains(id)) {
            countdownTimerErrors.insert(id);
            Database::recordError(QStringLiteral("定时倒计时计时时间无效 id=%1 timer=%2").arg(id, timer),
                QStringLiteral("BillingMgr::processWayCountdown"), __LINE__);
        }
        return;
    }

    const qint64 now = moments().epochSeconds(SystemClock::now());
    const int waySecond = static_cast<int>(intOf(record, "way_second") + previous.toSecsSinceEpoch() - now);

    // The countdown is this computer's own: not queued for the cloud.
    const bool stored = Write::run(QStringLiteral("update billingRecord SET way_second = %1 WHERE id = %2")
                                       .arg(waySecond)
                                       .arg(idValue),
        Mirror::None, "BillingMgr::processWayCountdown", __LINE__);

    if (stored && waySecond <= 300 && !remindedTables.contains(id)) {
        if (g_nCountdownVoice != 0)
            TTsMessageClass::instance()->speak(
                QStringLiteral("倒计时提醒:%1号台5分钟之内定时结束").arg(poolNumber));
        sendNotification(QStringLiteral("倒计时提醒"), QStringLiteral("%1号台5分钟之内定时结束！").arg(poolNumber),
            QStringLiteral("://img/message.png"), QString());
        remindedTables.append(id);
    }

    if (waySecond <= 0) {
        // The checkout's own pricing counts and reminds but ends nothing.
        // Nor does the re-pricing of a session the cashier is ending.
        int answer = kNotCarriedOut;
        if (pricingFor == PricingFor::Pass && !heldTimedEnds.contains(id)) {
            // The end may close, park or settle the bill: what the pass read for every record
            // is read again from here on.
            if (m_passReads)
                m_passReads->forget();
            // What the action leaves for after the stored work (the light of a paused table)
            // waits for the commit of the transaction the pass runs in.
            answer = timer_close_lights(id, SystemClock::now().toString(TimeText::kDateTime), waySecond);
        }
        if (answer == 3) {
            record.insert(QStringLiteral("skip_billing"), true);
            return;
        }
        if (isStoppingAction(wayType)) {
            // A session timed to stop is billed up to its end, not beyond it, whether or not the
            // stop has taken place yet.
            duration.seconds = std::max(0, duration.seconds + waySecond);
            // Once stopped, its overrun joins its paused seconds (once), so the paused session
            // stays billed to its end. A session still in play is cut at each pass instead.
            if (answer != kNotCarriedOut && waySecond < 0 && !countdownAdjusted.contains(id)) {
                countdownAdjusted.insert(id, 1);
                Write::run(QStringLiteral("update billingRecord SET stop_billing_second = stop_billing_second+%1 "
                                          "WHERE id = %2")
                               .arg(-waySecond)
                               .arg(idValue),
                    Mirror::None, "BillingMgr::processWayCountdown", __LINE__);
            }
        }
    }
    record.insert(QStringLiteral("way_second"), waySecond);
}

void BillingMgr::holdTimedEnd(qint64 billingId)
{
    heldTimedEnds.insert(QString::number(billingId));
}

void BillingMgr::releaseTimedEnd(qint64 billingId)
{
    heldTimedEnds.remove(QString::number(billingId));
}

qint64 BillingMgr::timedOverrun(qint64 billingId, int way, int wayType, qint64 waySecond) const
{
    if (way == 0 || !isStoppingAction(wayType) || waySecond >= 0
        || countdownAdjusted.contains(QString::number(billingId)))
        return 0;
    return -waySecond;
}

void BillingMgr::overrunBooked(qint64 billingId)
{
    countdownAdjusted.insert(QString::number(billingId), 1);
}

int BillingMgr::timer_close_lights(QString id, QString time, int way_second)
{
    // A table closed by its timed end is switched off and announced once the pass has committed.
    return runTimedEndAction(id, time, way_second, remindedTables, "BillingMgr::timer_close_lights",
        [this](const QJsonObject &notice) { emit statementWindow(notice); });
}

int BillingMgr::runTimedEndAction(const QString &id, const QString &time, int way_second,
    QStringList &reminders, const char *function,
    const std::function<void(const QJsonObject &)> &raiseStatementWindow)
{
    qint64 recordId = 0;
    if (!JsonRead::integer(id, &recordId))
        return 0;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select * from billingRecord where id = ?"));
    q.addBindValue(recordId);
    if (!q.exec() || !q.next())
        return 0;
    const int wayType = q.value(QStringLiteral("way_type")).toInt();
    const int poolId = q.value(QStringLiteral("number")).toInt();
    const int poolNumber = q.value(QStringLiteral("poolNumber")).toInt();
    const int setMealInOut = q.value(QStringLiteral("set_meal_in_out")).toInt();
    q.finish();

    const QString key = QString::number(recordId);
    const TimedEndActions::Ending ending(recordId);

    const int answer = carryOutTimedEnd(recordId, time, way_second, wayType, poolId, poolNumber, setMealInOut,
        function, raiseStatementWindow);
    // A stopping end that took place may be reminded again once the session is timed anew; one
    // that could not take place stays reminded, so the counter is not told again at every pass.
    if (isStoppingAction(wayType) && answer != kNotCarriedOut)
        reminders.removeOne(key);
    return answer;
}

int BillingMgr::carryOutTimedEnd(qint64 recordId, const QString &time, int way_second, int wayType, int poolId,
    int poolNumber, int setMealInOut, const char *function,
    const std::function<void(const QJsonObject &)> &raiseStatementWindow)
{
    TimedEndActions::Registry &registry = TimedEndActions::actions();
    const QJsonObject pause = pauseRequest(recordId);
    const QJsonObject notice { { QStringLiteral("number"), poolId }, { QStringLiteral("id"), recordId } };

    switch (wayType) {
    case 0: {
        if (setMealInOut == 0)
            return 0;
        const QJsonObject move { { QStringLiteral("id"), recordId }, { QStringLiteral("number"), poolNumber },
            { QStringLiteral("pool_id"), poolId }, { QStringLiteral("light"), 0 },
            { QStringLiteral("timer_close_lights"), 1 } };
        return TimedEndActions::carryOut(registry.moveToOrdinary, "套餐转普通计费", move, function) ? 0 : kNotCarriedOut;
    }
    case 1:
        return TimedEndActions::carryOut(registry.pause, "暂停计费", pause, function) ? 1 : kNotCarriedOut;
    case 2: {
        QJsonObject keepLight = pause;
        keepLight.insert(QStringLiteral("light"), 1);
        if (!TimedEndActions::carryOut(registry.pause, "暂停计费", keepLight, function))
            return kNotCarriedOut;
        if (way_second >= -30)
            raiseStatementWindow(notice);
        return 2;
    }
    case 3: {
        if (!registry.settle && !registry.park) {
            TimedEndActions::carryOut(TimedEndActions::Action(), "自动结账", QJsonObject { { QStringLiteral("id"), poolId } },
                function);
            return kNotCarriedOut;
        }
        const QJsonObject request { { QStringLiteral("id"), recordId } };
        if (!registry.figures) {
            TimedEndActions::carryOut(TimedEndActions::Action(), "结账金额", request, function);
            return kNotCarriedOut;
        }

        // The end time, the figures and the settlement (or parking) stand or fall together.
        TransactionScope tx(function, TransactionScope::Savepoint);
        if (!tx.isActive())
            return kNotCarriedOut;
        const QDateTime end = TimeText::parse(time);
        if (!end.isValid()) {
            qWarning().noquote() << function << "结束时间无效:" << time;
            return kNotCarriedOut;
        }
        // The seconds past the timed end are not billed: they join the paused seconds with the end,
        // before the figures are asked for, so that a bill found late is judged by what it owes up
        // to its timed end.
        if (!Write::run(Write::Statement(QStringLiteral("update billingRecord set end='%1',endTime=%2,"
                                                        "end_admin_id = '系统定时',stop_billing_second = "
                                                        "stop_billing_second+%4 where id = %3")
                                             .arg(end.toString(TimeText::kDateTime))
                                             .arg(end.toSecsSinceEpoch())
                                             .arg(recordId)
                                             .arg(std::max(0, -way_second))),
                Mirror::Update, function, __LINE__)) {
            tx.rollback();
            return kNotCarriedOut;
        }

        // The bill's figures as the checkout gives them; only a bill with nothing left to pay is
        // settled, one with money left is parked. An unpaid bill is never settled.
        const QJsonObject figures = registry.figures(request);
        double stillPay = 0;
        if (figures.value(QStringLiteral("status")).toInt() != 200
            || !JsonRead::money(figures.value(QStringLiteral("stillPay")), &stillPay)) {
            qWarning().noquote() << function << "定时结账计算失败:"
                                 << figures.value(QStringLiteral("message")).toString();
            tx.rollback();
            return kNotCarriedOut;
        }
        qCDebug(passLog).noquote() << "stillPay" << QString::number(stillPay, 'g', 6) << function << __LINE__;
        const bool covered = !Money::exceeds(stillPay, 0, Money::Precision::Cents);
        const TimedEndActions::CloseAction &action = covered ? registry.settle : registry.park;
        const QJsonObject closeRequest = covered
            ? QJsonObject { { QStringLiteral("id"), poolId }, { QStringLiteral("number"), poolNumber } }
            : QJsonObject { { QStringLiteral("id"), recordId }, { QStringLiteral("number"), poolId },
                  { QStringLiteral("poolNumber"), poolNumber },
                  { QStringLiteral("stillPay"), Money::fixed(stillPay) } };
        if (!action) {
            TimedEndActions::carryOut(TimedEndActions::Action(), covered ? "自动结账" : "挂单", closeRequest, function);
            tx.rollback();
            return kNotCarriedOut;
        }

        // What the close leaves for later waits in this savepoint: it counts only once the end
        // itself is kept, in the enclosing transaction, in the order the timed ends took place.
        if (!action(closeRequest)) {
            qWarning().noquote() << function << (covered ? "自动结账失败" : "挂单失败") << recordId;
            tx.rollback();
            return kNotCarriedOut;
        }
        if (!tx.commit())
            return kNotCarriedOut;
        raiseStatementWindow(notice);
        return 3;
    }
    case 4:
        if (way_second >= -30)
            raiseStatementWindow(notice);
        return 4;
    case 5: {
        // However late, once paused; a session still in play is told of by the board.
        if (!TimedEndActions::carryOut(registry.pause, "暂停计费", pause, function))
            return kNotCarriedOut;
        raiseStatementWindow(notice);
        return 5;
    }
    default:
        return wayType;
    }
}
