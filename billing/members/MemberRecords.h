#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Members as persons (table user): registration, deletion and the check that a telephone number
// is free. The card password ("pay_pwd") is kept only as a salted hash: it is never stored,
// mirrored, logged or answered in the clear. The fingerprint template ("keys") stays on this PC:
// it is never mirrored.
//
// The writes run inside the caller's transaction scope and answer the reply: status 200 only
// when every statement ran and was queued for the cloud mirror; a reply of 400 means the caller
// must roll back, nothing of the operation is to be kept.
namespace MemberRecords {

// {"name", "tel", "pay_pwd", "birthday", "serialNumber", "keys", "remark"}: 200 "添加成功" with
// the new member under "id" and "user_id".
QJsonObject addUser(const QJsonObject &value);
// Refused while the member has a usable card; a member with retired cards only is flagged
// deleted (status 0), one without any card is removed.
QJsonObject delUser(qint64 id);
// {"type": 0 member, 1 assistant, 2 coach, 3 assistant head; "telphone"; "id": the row being
// edited}: 400 "手机号已存在" when another row holds the number.
QJsonObject checkTelExist(const QJsonObject &value);

} // namespace MemberRecords
