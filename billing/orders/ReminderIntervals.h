#pragma once

#include <QJsonObject>

// The venue's choice of interval for the spoken reminder of waiting smart-screen requests
// (table `voice_reminder_interval_setting`), inside the caller's transaction scope: every row
// changed or none.
namespace ReminderIntervals {

// {"restore_default": 1} puts the default intervals back (one minute chosen); otherwise "data"
// is an array of {"id", "is_select", "custom_interval" (at least 1), "custom_type" (0 seconds, 1
// minutes)}; an entry lacking a key is passed over. 200 "修改成功"; 400 "参数错误", "恢复默认失败",
// "修改失败" (the caller rolls back).
QJsonObject save(const QJsonObject &value);

} // namespace ReminderIntervals
