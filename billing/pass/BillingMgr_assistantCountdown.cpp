/*
 * Counts a timed booking down and carries out what follows when its time runs low or out.
 * updateAssistantCountdown only works the numbers out: the seconds left, an SQL fragment that
 * stores them, and flags for reminder and end. The pricing pass writes the fragment first and only
 * then calls the end handler and the reminder. The count rests on a pair, the seconds left and the
 * timer they were last counted to, so both have to be stored together or time is counted twice or
 * lost.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/TimedEndActions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/TimeText.h"
#include "services/notices/AlarmSound.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "billing/kernel/PassLog.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kNoticeIcon = QStringLiteral("://img/message.png");
// Five minutes, the figure spoken in the reminder text below; change both together.
constexpr int kRemindSeconds = 300;

} // namespace

AssistantCountdown BillingMgr::updateAssistantCountdown(
    const AssistantRecordInfo &info, AssistantDuration &duration, const QString &now)
{
    AssistantCountdown countdown;
    if (info.way == 0 || info.status != 0)
        return countdown;

    const QDateTime counted = TimeText::parse(info.timer);
    const QDateTime moment = TimeText::parse(now);
    if (!counted.isValid() || !moment.isValid()) {
        // Without the moment it was last counted to, the time left is unknown: the booking is not
        // counted down (and not ended) rather than counted from nowhere.
        qWarning().noquote() << "助教定时计时无效:" << info.id << info.timer;
        Database::recordError(QStringLiteral("assistantRecord %1 timed with unreadable timer '%2'")
                                  .arg(info.id)
                                  .arg(info.timer),
            QStringLiteral("BillingMgr::updateAssistantCountdown"), __LINE__);
        return countdown;
    }

    // With way_second 120 and a timer 200 seconds before now, left is 120 - 200 = -80. The
    // negative value is kept because it tells how long ago the end was.
    countdown.left = info.way_second - static_cast<int>(counted.secsTo(moment));
    // The trailing comma means the fragment can only stand ahead of another assignment in a SET
    // list; it stays empty when nothing is counted.
    countdown.fragment = QStringLiteral("way_second = %1,").arg(countdown.left);
    countdown.remind = countdown.left >= 0 && countdown.left <= kRemindSeconds;
    if (countdown.left <= 0 && (info.way_type == 1 || info.way_type == 2)) {
        countdown.ended = true;
        // Adding the negative left steps back to the true end: -80 at 12:00:00 gives 11:58:40.
        countdown.end = moment.addSecs(countdown.left).toString(TimeText::kDateTime);
        // A booking ended by its countdown is billed up to the countdown's end, not to now.
        if (info.way_type == 2)
            duration = calculateAssistantDuration(info, countdown.end, 0);
    }
    return countdown;
}

// Way type 1 pauses the booking by setting status 1 and does not use the end; type 2 finishes it
// at that moment. Other types need no action and count as success.
bool BillingMgr::handleAssistantCountdownEnd(const AssistantRecordInfo &info, const QString &end)
{
    if (info.way_type == 1)
        return TimedEndActions::carryOut(TimedEndActions::actions().pauseAssistant, "助教定时暂停",
            { { QStringLiteral("id"), info.id }, { QStringLiteral("status"), 1 } },
            "BillingMgr::handleAssistantCountdownEnd");
    if (info.way_type == 2)
        return finishAssistantAt(info.id, end);
    return true;
}

bool BillingMgr::finishAssistantAt(int id, const QString &end)
{
    // The end notice to the assistant (and to the foremen) goes out once the pass is stored: the
    // finish leaves it with the pass's transaction.
    return TimedEndActions::carryOut(TimedEndActions::actions().finishAssistant, "助教定时结束",
        { { QStringLiteral("assistant_id"), id }, { QStringLiteral("end_time"), end } },
        "BillingMgr::finishAssistantAt");
}

// Reminds once per booking: the id joins remindedAssistants after the notice is sent, and later
// passes stop at the check while it stays there.
void BillingMgr::remindAssistantCountdown(int id, const QString &poolNumber, const QString &name, int left)
{
    const QString key = QString::number(id);
    if (remindedAssistants.contains(key))
        return;

    const QString prefix = poolNumber.isEmpty() ? QString() : poolNumber + QStringLiteral("号台，");
    const QString body = prefix + name + QStringLiteral("定时不足5分钟");
    if (g_nCountdownVoice != 0)
        TTsMessageClass::instance()->speak(QStringLiteral("助教倒计时提醒:") + body);
    else
        AlarmSound::instance()->play();
    sendNotification(QStringLiteral("助教定时提醒"), body, kNoticeIcon, QString());

    remindedAssistants << key;
    qCDebug(passLog).noquote() << "已发送助教倒计时通知: " + name + " (ID:" + key + ") 剩余时间: " + QString::number(left)
            + "秒";
}

// A failed query and an absent row both give an empty text, for which the reminder drops the table
// prefix.
QString BillingMgr::getPoolNumber(int billingRecordId)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("SELECT poolNumber FROM billingRecord WHERE id = ") + SqlQuote::integer(billingRecordId))
        || !q.next())
        return QString();
    return q.value(0).toString();
}

void BillingMgr::sendNotification(const QString &title, const QString &body, const QString &icon, const QString &url)
{
    qCDebug(passLog).noquote() << "发送通知:" << title << "-" << body;
    NotifyManager::instance()->notify(title, body, icon, url);
}
