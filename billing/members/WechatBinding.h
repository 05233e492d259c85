#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// Binding members, assistants, coaches and assistant heads to the venue's WeChat official account:
// the person's openid for that account is stored in the person's row, found by telephone number.
// The cloud service owns the account: it makes the QR code of a scene ("<tel>,<venue id>"), tells
// whether the scene was scanned and binds a follower of another venue directly. Each stored or
// cleared openid is queued for the cloud mirror.
//
// The operations that ask the cloud answer a terminal's command later (PeerAsk); a cloud that does
// not answer in time is told as such (408) and nothing is written.
//
// Requests carry "telphone" (text) and "type": 0 member (`user`), 1 assistant (`assistantUser`),
// 2 coach (`coach`), 3 assistant head (`assistantheads`); the binding treats any other type as a
// member, the unbinding refuses it.
namespace WechatBinding {

// The cloud's QR code of the person's scene, as the cloud answers it; on a network failure
// {"message": the error number, "status": 400}.
QJsonObject qrCode(const QString &tel);
// Asks the cloud whether the scene was scanned. With an openid it is stored (and the person told
// by a binding notice) and the cloud's answer handed back; a follower of another venue (the
// cloud's status 400) is bound directly; otherwise 200 "未绑定". On a network failure
// {"mes": the error number, "status": 400} and nothing is written.
QJsonObject scanCode(const QJsonObject &request);
// Binds a follower of another venue of the system to this one; 400 "绑定失败" when the cloud
// gave no openid (its answer kept in the `error` table).
QJsonObject bindStadium(const QJsonObject &request);
// The page asked the cloud itself: `text` is the JSON of the cloud's answer with "telphone" and
// "type" added. 200 "绑定成功" once an openid was handed over.
QJsonObject scanCodeCallBack(const QString &text);
QJsonObject bindStadiumCallBack(const QString &text);
// Clears the person's openid and tells the cloud: 200 "解绑成功！" (the cloud's words of refusal, or
// "云端解绑失败" when it did not answer, in its place: the local unbinding stands), 400 "参数错误！"
// for a missing number or an unknown type, 400 "解绑失败！" when the row could not be changed.
QJsonObject relieve(const QJsonObject &request);
// The cloud pushed a binding: the openid goes to the first active member, the first assistant of
// type 0, the first assistant head and the first coach with that number, each told back to the
// cloud ("api/qt_bind_notice") without waiting.
void pushedBinding(const QString &openid, const QString &phone);
// Tells the cloud that the scene of `tel` is unbound; `reply` makes the reply from the cloud's
// words of refusal: empty when the cloud agreed, "云端解绑失败" when it did not answer. A
// terminal's command is answered later (PeerAsk).
PeerAsk tellCloudUnbound(const QString &tel, const std::function<QJsonObject(const QString &refusal)> &reply);

} // namespace WechatBinding
