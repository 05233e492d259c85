#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// Douyin vouchers at the counter: the certificates a code holds, their use for a table and the
// reversal of a use. Every certificate used is recorded once in `antiVerifyCoupon`.

// Whether the code is a short link ("http://" or "https://" anywhere in it).
bool isShortLink(const QString &code);
// The encrypted data behind a short link of a configured platform host ([DOUYIN] shortLinkHosts):
// empty text when the page holds none, "-1" on a network failure or a host of anyone else, which
// is never asked.
QString getEncrypted_data(const QString &link);

// The certificates of a code, not used: {"status": 200, "data": [{"name", "pay_amount",
// "original_amount", "verify_token", "encrypted_codes", "sku_id", "ticket_name"}], "ticket_name"};
// 402 outside a certificate's validity window, 405 none left, 400 unknown, 408 no client token.
// `clientToken` receives the token the lookup used.
QJsonObject getPrepare(const QString &code, QString *clientToken = nullptr);
// The same lookup as steps of an operation's reply (see PeerAsk): the short link's page, the
// client token and the prepare each asked in turn; `next` gets the lookup as above and the client
// token it used (empty when none came).
using PreparedNext = std::function<PeerAsk(const QJsonObject &prepared, const QString &token)>;
PeerAsk prepareAsk(const QString &code, PreparedNext next);

// Uses `count` certificates of the code (0: all) for the table: {"status": 200, "message":
// "验券成功", "id": the venue coupon of the sku (0 when none), "data": one element per use}.
// A terminal's command is answered later: the certificates used are stored in the reply's turn,
// so a verify never answered stores nothing (the code stays unsettled for the next try).
QJsonObject douyinVerify(const QJsonObject &request);
PeerAsk douyinVerifyAsk(const QJsonObject &request);

// A use of a voucher code out on a platform (asked, its reply not made yet): another use of the
// same code meanwhile is refused ("该券码正在核销，请稍后再试"), so that two terminals are never both
// told that the one code was used for them. `use` is the use's ask; the code is out until its
// reply has been made.
PeerAsk oneUseAtATime(const QString &code, const std::function<PeerAsk()> &use);

// The sale data of one online product of the venue's account: {"status": 200, "name",
// "pay_amount", "original_amount", "sku_id", "ticket_name"} (amounts as two-decimal texts), or a
// failure reply.
QJsonObject getDouyinProductInfo(const QString &skuId);

// Gives back the use {"receipt_code": verify id, "deal_id": certificate id}.
QJsonObject douyinReverse(const QJsonObject &request);
