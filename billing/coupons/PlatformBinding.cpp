/*
 * Keeps the shop's link to its Meituan and Douyin accounts, held both in globals that the running
 * program reads and in the `stadium` table, which outlives a restart. A binding starts with a
 * random state or key that marks the authorisation at the relay; the grant that comes back is
 * stored in both places. Renewal trades the refresh token for a new grant, stores it the same way
 * and then passes it to the chain group. Revoking undoes this: it clears the relay, then the
 * table, and the globals last.
 */
#include "billing/coupons/PlatformBinding.h"

#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/PlatformRequest.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace PlatformBinding {

namespace {

    constexpr qint64 kSecondsPerDay = 86400;
    // The status stays "bound" for ten days after the authorisation's end day.
    constexpr qint64 kStatusGraceSeconds = 864000;

    // Empty means that no state is current, and the next meituanState() call makes one;
    // s_douyinKey works the same way.
    QString s_meituanState;
    QString s_douyinKey;
    // Every state and key issued in this run, for the revocation to clear at the relay.
    QStringList s_meituanStatesIssued;
    QStringList s_douyinKeysIssued;

    QString randomPart()
    {
        // Four 32-bit words from the operating system's random source are 16 bytes, which become
        // 32 hex digits, so the result needs no escaping in a URL.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    }

    // Leaves `open_shop_uuid` alone, so a chosen Meituan shop survives a token renewal. The day
    // count is written as quoted text like the other values.
    QString bindingStatement(const QString &token, const QString &bid, const QString &refreshToken,
        qint64 days, const QString &end)
    {
        return QStringLiteral("update stadium set token = ") + SqlQuote::text(token)
            + QStringLiteral(",bid = ") + SqlQuote::text(bid) + QStringLiteral(",refresh_token = ")
            + SqlQuote::text(refreshToken) + QStringLiteral(",remain_refresh_count = ")
            + SqlQuote::text(QString::number(days)) + QStringLiteral(",timeoutDate = ") + SqlQuote::text(end)
            + QStringLiteral(" where id!=0");
    }

    QString cloudAddress(const QString &path)
    {
        return g_strCloudUrl + path;
    }

    // A GET of the relay that only clears it: its reply is not read.
    void clearRelay(const QString &url)
    {
        HttpMgr::CloudGet(url, QString());
    }

} // namespace

// A field that is missing becomes an empty string or 0 rather than an error, so the caller has to
// check accessToken before storing the grant. Going through a variant lets expireIn arrive as a
// number or as a numeric string.
MeituanGrant MeituanGrant::from(const QJsonObject &data)
{
    MeituanGrant grant;
    grant.accessToken = data.value(QStringLiteral("accessToken")).toString();
    grant.refreshToken = data.value(QStringLiteral("refreshToken")).toString();
    grant.opBizCode = data.value(QStringLiteral("opBizCode")).toString();
    grant.expireIn = data.value(QStringLiteral("expireIn")).toVariant().toLongLong();
    return grant;
}

// Whole days, rounded down: 2592000 seconds give 30, 90000 give 1 and 86399 give 0. Zero or a
// negative lifetime also gives 0.
qint64 MeituanGrant::days() const
{
    return expireIn > 0 ? expireIn / kSecondsPerDay : 0;
}

// Counts from the day of the call, not from the day the grant was issued, so it should be asked
// for right after the grant arrives. With 0 days the end date is today.
QString MeituanGrant::endDate() const
{
    return SystemClock::today().addDays(days()).toString(TimeText::kDate);
}

// Repeated calls return the same state until forgetMeituanState() or a revocation drops it, so the
// authorisation page and the relay query can be built separately and still match.
QString meituanState()
{
    if (s_meituanState.isEmpty()) {
        s_meituanState = QStringLiteral("2_") + g_strStadiumId + QStringLiteral("qtMeituan") + randomPart();
        s_meituanStatesIssued << s_meituanState;
    }
    return s_meituanState;
}

QString douyinKey()
{
    if (s_douyinKey.isEmpty()) {
        s_douyinKey = g_strStadiumId + QStringLiteral("qtDouyin") + randomPart();
        s_douyinKeysIssued << s_douyinKey;
    }
    return s_douyinKey;
}

// The state stays in the list of issued ones, so a later revocation still clears it at the relay.
void forgetMeituanState()
{
    s_meituanState.clear();
}

void forgetDouyinKey()
{
    s_douyinKey.clear();
}

QString meituanAuthPageUrl(const QString &state)
{
    const QString timestamp = QString::number(SystemClock::currentSecsSinceEpoch() - 1);
    QMap<QString, QString> params;
    params.insert(QStringLiteral("developerId"), PlatformRegistration::meituanDeveloperId());
    params.insert(QStringLiteral("businessId"), QStringLiteral("58"));
    params.insert(QStringLiteral("timestamp"), timestamp);
    params.insert(QStringLiteral("charset"), QStringLiteral("UTF-8"));
    params.insert(QStringLiteral("state"), state);
    params.insert(QStringLiteral("scope"), QStringLiteral("tuangou"));
    // Signed over the raw values, once all six parameters are in the map; one added after this
    // point would not be covered by the signature.
    const QString sign = meituanSign(params, PlatformRegistration::meituanSignKey());

    QUrlQuery query;
    // Values are encoded before they go in because QUrlQuery leaves a plain "+" as it is, and a
    // form decoder would read that as a space; encoded, it travels as %2B.
    for (const char *key : { "developerId", "timestamp", "charset", "businessId", "state" })
        query.addQueryItem(
            QLatin1String(key), QString(QUrl::toPercentEncoding(params.value(QLatin1String(key)))));
    query.addQueryItem(QStringLiteral("sign"), sign);
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("tuangou"));
    QUrl url(PlatformRegistration::meituanAuthUrl() + QStringLiteral("/general/auth"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString meituanRelayUrl(const QString &state)
{
    return g_strWebUrl + QStringLiteral("/api/meituanlife/token_info?state=")
        + QString::fromLatin1(QUrl::toPercentEncoding(state));
}

// The globals are set before the write, so the program works with the new token at once, and the
// result speaks only for the database. `function` and `line` name the caller to the write.
bool storeMeituanGrant(const MeituanGrant &grant, bool authorisation, const char *function, int line)
{
    // A renewal passes false and leaves these two as they are; the first may hold the Douyin
    // client token at that time.
    if (authorisation) {
        g_strPlatformToken = grant.accessToken;
        g_strMeituanChainToken = grant.accessToken;
    }
    g_strMeituanToken = grant.accessToken;
    g_strMeituanRefreshToken = grant.refreshToken;
    g_strMeituanBid = grant.opBizCode;
    g_strMeituanTimeoutDate = grant.endDate();
    return Write::run(bindingStatement(grant.accessToken, grant.opBizCode, grant.refreshToken, grant.days(),
                          grant.endDate()),
        Mirror::Update, function, line);
}

void relayToChainGroup(const MeituanGrant &grant, const char *function)
{
    // Group id 0 means there is no group to inform.
    if (g_nRefreshMeituanTokenGroupId == 0)
        return;
    HttpTextMap form;
    form["token"] = grant.accessToken.toStdString();
    form["bid"] = grant.opBizCode.toStdString();
    form["refresh_token"] = grant.refreshToken.toStdString();
    form["remain_refresh_count"] = std::to_string(grant.days());
    form["timeoutDate"] = grant.endDate().toStdString();
    form["stadium_id"] = g_strStadiumId.toStdString();
    form["refreshMeituanTokenGroupId"] = std::to_string(g_nRefreshMeituanTokenGroupId);
    PlatformCall call;
    call.url = cloudAddress(QStringLiteral("api/single/setCouponList"));
    call.headers = PlatformHeaders::form();
    call.body = HttpMgr::FormBody(form);
    call.operation = QLatin1String(function);
    call.line = __LINE__;
    qDebug() << call.url << "url" << function;
    // Blocks until the call ends. Its outcome is not read, so a failed relay does not undo the
    // grant already stored here.
    blockingRequest(call);
}

// Changes no stored token: it sends the refresh token and hands back the reply whether it
// succeeded or not, so the caller must check `code` itself.
QJsonObject refreshSession()
{
    QLOG_INFO() << "refreshSession is start";
    QMap<QString, QString> params;
    params.insert(QStringLiteral("developerId"), PlatformRegistration::meituanDeveloperId());
    params.insert(QStringLiteral("businessId"), QStringLiteral("58"));
    params.insert(QStringLiteral("charset"), QStringLiteral("UTF-8"));
    params.insert(QStringLiteral("timestamp"), QString::number(SystemClock::currentSecsSinceEpoch()));
    params.insert(QStringLiteral("scope"), QStringLiteral("all"));
    params.insert(QStringLiteral("grantType"), QStringLiteral("refresh_token"));
    params.insert(QStringLiteral("refreshToken"), g_strMeituanRefreshToken);
    // The signature is computed before the insert takes place, so it covers the seven other
    // parameters and not itself.
    params.insert(QStringLiteral("sign"), meituanSign(params, PlatformRegistration::meituanSignKey()));

    // The platform decodes the form: the values are encoded, the sign covers them raw.
    QByteArray body;
    // This list has to name every key in the map: one left out would be signed but not sent, and
    // one without a value would go out empty.
    for (const char *key : { "businessId", "charset", "developerId", "grantType", "scope", "refreshToken",
             "timestamp", "sign" }) {
        if (!body.isEmpty())
            body += '&';
        body += key;
        body += '=';
        body += QUrl::toPercentEncoding(params.value(QLatin1String(key)));
    }
    PlatformCall call;
    call.url = PlatformRegistration::meituanApiUrl() + QStringLiteral("/oauth/refresh");
    call.headers = PlatformHeaders::form();
    call.body = body;
    call.operation = QStringLiteral("refreshSession");
    call.line = __LINE__;
    const PlatformOutcome outcome = blockingRequest(call);
    if (outcome.kind == PlatformOutcome::TransportFailure) {
        QLOG_INFO() << "refreshSession is error " << outcome.networkError;
        return outcome.reply;
    }
    if (outcome.kind == PlatformOutcome::Unparsable) {
        QLOG_INFO() << "refreshSession jsonDocument is null ";
        return outcome.reply;
    }
    // A successful reply carries the new tokens, hence the redaction before it is logged.
    qDebug() << HttpMgr::RedactedForLog(outcome.reply) << "jsonObject";
    // The default of -1 makes a missing or non-numeric code count as a failure; a default of 0
    // would pass for success.
    if (outcome.reply.value(QStringLiteral("code")).toInt(-1) != 0)
        QLOG_INFO() << "refreshSession jsonDocument is fail ";
    return outcome.reply;
}

// Returns false without touching the stored grant when there is no refresh token, the platform
// refuses, or the reply has no access token.
bool renewMeituanToken()
{
    QLOG_INFO() << "sessiontimeout is start";
    // Nothing to renew before a binding.
    if (g_strMeituanRefreshToken.isEmpty())
        return false;
    const QJsonObject reply = refreshSession();
    const QJsonValue code = reply.value(QStringLiteral("code"));
    // The type is checked first because toInt() gives 0 for a missing or textual code, which would
    // look like success.
    if (!code.isDouble() || code.toInt() != 0)
        return false;
    QLOG_INFO() << "sessiontimeout code == 0 start";
    const MeituanGrant grant = MeituanGrant::from(reply.value(QStringLiteral("data")).toObject());
    // Storing an empty token would wipe out the one in use.
    if (grant.accessToken.isEmpty())
        return false;
    storeMeituanGrant(grant, false, "Orders::sessiontimeout", __LINE__);
    relayToChainGroup(grant, "Orders::sessiontimeout");
    QLOG_INFO() << "sessiontimeout is suceess  timeoutDate = " << grant.endDate();
    return true;
}

bool storeDouyinBinding(const QString &poiId, const QString &accountId, const char *function, int line)
{
    g_strDouyinPoiId = poiId;
    g_strDouyinAccountId = accountId;
    return Write::run(QStringLiteral("update stadium set poi_id = ") + SqlQuote::text(poiId)
            + QStringLiteral(",account_id = ") + SqlQuote::text(accountId) + QStringLiteral(" where id!=0"),
        Mirror::Update, function, line);
}

// Answers from the table, not from the globals. With no row, both platforms are reported as 0 with
// status 200; only a failed query gives 400.
QJsonObject authorizationStatus()
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select timeoutDate, poi_id from stadium where id!=0")))
        return QJsonObject { { "status", 400 }, { "message", QStringLiteral("查询失败") } };
    int meituan = 0;
    int douyin = 0;
    if (query.next()) {
        const QDate end = QDate::fromString(query.value(0).toString(), TimeText::kDate);
        // The grace runs from the start of the end day: with an end date of the 10th, the status
        // is 1 through the 19th and 0 from midnight of the 20th. An empty or malformed date gives
        // 0.
        if (end.isValid() && SystemClock::now() < QDateTime(end, QTime(0, 0)).addSecs(kStatusGraceSeconds))
            meituan = 1;
        // Douyin has no end date here: any stored shop id counts as bound.
        douyin = query.value(1).toString().isEmpty() ? 0 : 1;
    }
    const QJsonObject reply { { "meituan", meituan }, { "douyin", douyin }, { "status", 200 },
        { "message", QStringLiteral("查询成功") } };
    qDebug() << reply << "Orders::authorizationStatus";
    return reply;
}

// Type 1 is Meituan and 2 is Douyin; any other value changes nothing. The relay is cleared and
// polling stopped even if the write then fails, but the tokens in memory go only after the write
// succeeds, so on NotStored they still match the table.
RevokeOutcome revoke(int type)
{
    if (type == 1) {
        // Goes through every state issued in this run, not just the current one, since a forgotten
        // state may still have data at the relay.
        for (const QString &state : qAsConst(s_meituanStatesIssued))
            clearRelay(g_strWebUrl + QStringLiteral("/api/meituanlife/clear_token_info?state=")
                + QString::fromLatin1(QUrl::toPercentEncoding(state)));
        s_meituanStatesIssued.clear();
        forgetMeituanState();
        g_bMeituanAuthPolling = false;
        if (!Write::run(
                QStringLiteral("update stadium set open_shop_uuid = '',token = '',bid = '',"
                               "refresh_token = '',remain_refresh_count = '0',timeoutDate = '' where id!=0"),
                Mirror::Update, "Orders::revokeAuthorization", __LINE__))
            return RevokeOutcome::NotStored;
        // The Douyin voucher calls keep their own client token in the shared value.
        if (g_strPlatformToken == g_strMeituanToken)
            g_strPlatformToken.clear();
        // Must come after the comparison above, which needs the old token to tell whose value the
        // shared one is.
        g_strMeituanToken.clear();
        g_strMeituanChainToken.clear();
        g_strMeituanRefreshToken.clear();
        g_strMeituanBid.clear();
        g_strMeituanTimeoutDate.clear();
        g_strMeituanOpenShopUuid.clear();
        return RevokeOutcome::Revoked;
    }
    if (type == 2) {
        for (const QString &key : qAsConst(s_douyinKeysIssued))
            clearRelay(g_strWebUrl + QStringLiteral("/api/douyinlife/clear_callback_data?key=")
                + QString::fromLatin1(QUrl::toPercentEncoding(key)));
        s_douyinKeysIssued.clear();
        forgetDouyinKey();
        g_bDouyinAuthPolling = false;
        // Same order as for Meituan: a failed write leaves the shop and account ids in memory.
        if (!Write::run(QStringLiteral("update stadium set poi_id = '',account_id = '' where id!=0"),
                Mirror::Update, "Orders::revokeAuthorization", __LINE__))
            return RevokeOutcome::NotStored;
        g_strDouyinPoiId.clear();
        g_strDouyinAccountId.clear();
        return RevokeOutcome::Revoked;
    }
    return RevokeOutcome::BadType;
}

// Changes the shop only and keeps the account id. The global follows the write, so after a failure
// both still hold the former shop.
bool setDouyinShop(const QString &poiId)
{
    if (!Write::run(QStringLiteral("update stadium set poi_id = ") + SqlQuote::text(poiId)
                + QStringLiteral(" where id!=0"),
            Mirror::Update, "Orders::setShop", __LINE__))
        return false;
    g_strDouyinPoiId = poiId;
    return true;
}

// Writes first, as setDouyinShop() does; the token and its end date are not touched.
bool setMeituanShop(const QString &openShopUuid)
{
    if (!Write::run(QStringLiteral("update stadium set open_shop_uuid = ") + SqlQuote::text(openShopUuid)
                + QStringLiteral(" where id!=0"),
            Mirror::Update, "Orders::meituanChain", __LINE__))
        return false;
    g_strMeituanOpenShopUuid = openShopUuid;
    return true;
}

} // namespace PlatformBinding
