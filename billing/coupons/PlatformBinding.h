#pragma once

#include <QJsonObject>
#include <QString>

// The venue's binding to its shops on the coupon platforms: the Meituan merchant's tokens and
// their renewal, the Douyin shop and account, the status the counter shows and the revocation.
// Everything here runs on the GUI thread; the polling jobs hand their results over by a queued
// signal first. The program-wide copies and the venue's row change together, and every change
// of the row is queued for the cloud mirror. Tokens never reach a log, a URL or a reply.
namespace PlatformBinding {

// A Meituan authorisation result, or the data of a token refresh.
struct MeituanGrant
{
    QString accessToken;
    QString refreshToken;
    QString opBizCode;
    qint64 expireIn = 0; // seconds

    static MeituanGrant from(const QJsonObject &data);
    // Whole days of validity, the fraction dropped.
    qint64 days() const;
    // The day the authorisation ends, "yyyy-MM-dd": today plus days().
    QString endDate() const;
};

// The state of the Meituan authorisation in progress: "2_" + venue id + "qtMeituan" and a random
// part, so that nobody can read another venue's result off the relay. The same state serves
// every page URL until the authorisation is delivered or closed; then the next one is fresh.
QString meituanState();
// The relay key of the Douyin authorisation, made the same way ("qtDouyin").
QString douyinKey();
// Forgets the state or key, so that the next authorisation gets a new one.
void forgetMeituanState();
void forgetDouyinKey();

// The signed Meituan merchant authorisation page for `state`, stamped a second ago.
QString meituanAuthPageUrl(const QString &state);
// The relay's poll address of the Meituan result for `state`.
QString meituanRelayUrl(const QString &state);

// Stores a Meituan grant: the program-wide copies, then the venue's row (queued for the mirror).
// `function` names the caller in an error row. False when the row was not written (the copies
// are kept: the counter works with the new token until the next start).
bool storeMeituanGrant(const MeituanGrant &grant, bool authorisation, const char *function, int line);
// Passes the grant on to the other venues of the chain group (when the venue has one): a form
// POST to the cloud, the tokens in the body. Not retried; the outcome is not read.
void relayToChainGroup(const MeituanGrant &grant, const char *function);

// The platform's reply to the token refresh, or the failure reply of the request.
QJsonObject refreshSession();
// Refreshes the Meituan token and stores it, relaying it to the chain group; false when nothing
// was stored.
bool renewMeituanToken();

// Stores the Douyin shop and account of an authorisation result.
bool storeDouyinBinding(const QString &poiId, const QString &accountId, const char *function, int line);

// {"meituan", "douyin", "status": 200, "message": "查询成功"} or 400 "查询失败".
QJsonObject authorizationStatus();

enum class RevokeOutcome { Revoked, BadType, NotStored };
// Clears the relay's result and the binding of platform `type` (1 Meituan, 2 Douyin): the row,
// the program-wide copies.
RevokeOutcome revoke(int type);

// The Douyin shop claimed by the venue; the copy follows the row.
bool setDouyinShop(const QString &poiId);
// The Meituan shop of a chain store whose deals are synced; the copy follows the row.
bool setMeituanShop(const QString &openShopUuid);

} // namespace PlatformBinding
