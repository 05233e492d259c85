/*
 * Keeps a repeating timer that checks for customer orders still waiting and speaks a reminder when
 * there is one. The interval comes from the selected settings row; the timer is rebuilt when that
 * interval changes, and each run does its own database check.
 */
#include "billing/orders/OrderMgr.h"

#include "db/FirstRow.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/TimerMgr.h"
#include "services/notices/TTsMessageClass.h"

#include <QVariant>

namespace {
const char *const kTimer = "OrderVoiceRemind";
constexpr int kDefaultSeconds = 60;
} // namespace

void OrderMgr::initOrderVoiceRemind()
{
    int seconds = 0;
    if (const auto row = firstRow(QStringLiteral("select custom_interval,custom_type from "
                                                 "voice_reminder_interval_setting where is_select = 1"),
            {}, "OrderMgr::initOrderVoiceRemind")) {
        seconds = row->value(0).toInt();
        // A custom_type of 1 means the interval is in minutes: 5 becomes 300 seconds, then 300000
        // ms for the timer.
        if (row->value(1).toInt() == 1)
            seconds *= 60;
    }
    if (seconds <= 0) {
        QLOG_INFO() << "语音提醒设置时长为空，使用默认值";
        seconds = kDefaultSeconds;
    }
    TimerMgr &timers = TimerMgr::GetInstance();
    // Calling this again with an unchanged interval must not restart the timer, or its current
    // countdown would be lost.
    if (seconds == m_voiceRemindSeconds && timers.hasTimer(kTimer))
        return;
    timers.stopTimer(kTimer);
    timers.addTimer(kTimer, seconds * 1000,
        [this](const std::map<std::string, std::string> &params) { return onOrderVoiceRemind(params); }, {});
    timers.startTimer(kTimer);
    m_voiceRemindSeconds = seconds;
}

bool OrderMgr::onOrderVoiceRemind(const std::map<std::string, std::string> &)
{
    const QDateTime at = SystemClock::now();
    // A failed read counts as nothing waiting.
    if (firstRow(
            QStringLiteral(
                "select 1 from requestForOrder where status = 0 and create_time between ? and ? limit 1"),
            { at.addDays(-2).toString(TimeText::kDateTime), at.toString(TimeText::kDateTime) },
            "OrderMgr::onOrderVoiceRemind"))
        TTsMessageClass::instance()->speak(QStringLiteral("您有用户点单,等待处理"));
    return false;
}
