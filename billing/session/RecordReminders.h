#pragma once

#include <QJsonObject>

// Reminders set on a billing record (table billingRegularlyRemind, mirrored to the cloud). Both
// run inside the caller's transaction scope; a refusal (status 400) means the caller rolls back.
namespace RecordReminders {

// {"id": the record, "type", "price", "time"}: 200 "定时提醒设置成功" or 400 "定时提醒设置失败".
QJsonObject add(const QJsonObject &data);

// {"id": the reminder}: 200 "删除定时提醒成功" (also for a row that is not there) or 400
// "删除定时提醒失败".
QJsonObject remove(const QJsonObject &data);

} // namespace RecordReminders
