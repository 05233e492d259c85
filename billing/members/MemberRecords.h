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

// A member's billing records: "已支付" for a settled record, "未支付" for any other.
QJsonObject show(qint64 userId);
// Edits a member: "id" (an existing member) and any of "name", "tel", "birthday", "serialNumber",
// "keys", "remark"; an empty "openid" unbinds the member from WeChat, "sync_type" 1 marks the
// number registered with the cloud. The card password is not set by an edit: "pay_pwd" as the
// list shows it ("******", or empty) is passed over, any other value is refused, as is any
// other key. A telephone or member number another active member holds is refused, as when a
// member is added. `*unbound` tells whether the edit unbound WeChat.
QJsonObject upUser(const QJsonObject &value, bool *unbound);
// "id": member ids as text, comma-separated: marks their numbers registered with the cloud.
QJsonObject syncUser(const QJsonObject &value);
// Queues the stored balances of the active stored-value and table-fee cards again for the cloud
// mirror: of the member with "tel", or of every member. Nothing changes locally. False when the
// queue refused a statement.
bool syncMemeberBalance(const QJsonObject &value);

} // namespace MemberRecords
