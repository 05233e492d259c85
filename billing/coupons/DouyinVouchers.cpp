/*
 * Looks up Douyin coupon codes, uses them at the platform, records the uses under ticket kind 1001
 * and takes a use back. A verification gets a client token, prepares the code (a short link is
 * first turned into encrypted data), sends the verify and stores the returned certificates in one
 * transaction. Codes whose verify is not settled stay in a map in memory, and the next
 * verification of such a code starts from what the platform says of its certificates. The PeerAsk
 * functions chain these steps as continuations, while those returning a QJsonObject to the page
 * block until the reply is there.
 */
#include "billing/coupons/DouyinVouchers.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/coupons/CouponConditions.h"
#include "billing/coupons/DouyinCatalogue.h"
#include "billing/coupons/PlatformVouchers.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/PlatformRequest.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace {

// How far ahead a certificate's start time may lie and still be accepted; the expiry gets no such
// allowance.
constexpr qint64 kEarlyStartSeconds = 300;

// The common reply of the lookups, the verification and the reversal when the token step yields
// "-1"; its 408 differs from the statuses preparedOf gives, so a page can tell a missing token
// from a refused code.
QJsonObject noClientToken()
{
    return QJsonObject { { "message", QStringLiteral("网络请求超时，请检查网络") }, { "status", 408 } };
}

QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// Amounts arrive in cents, so 1990 stands for 19.90; one that is missing or unreadable counts as
// 0.
QString twoDecimals(const QJsonValue &cents)
{
    return Money::fixed(JsonRead::moneyOr(cents, 0) / 100);
}

// The hosts whose short links may be followed.
QStringList shortLinkHosts()
{
    // The setting is one comma-separated text. Entries are trimmed and lowercased because
    // shortLinkCall compares them with a lowercased host, and blank entries are dropped so that an
    // empty setting allows no host at all.
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    QStringList hosts;
    for (const QString &host : ini.value(QStringLiteral("DOUYIN"), QStringLiteral("shortLinkHosts"))
                                   .toString()
                                   .split(QLatin1Char(',')))
        if (!host.trimmed().isEmpty())
            hosts << host.trimmed().toLower();
    return hosts;
}

// Callers recognise a product without a coupon here by the missing "id" in the result, not by an
// error.
QJsonObject couponOfSku(const QString &skuId)
{
    return Database::selectListOne(
        QStringLiteral("select * from coupon where ticket_id = 1001 and sku_id = ") + SqlQuote::text(skuId));
}

} // namespace

// A plain substring test that respects case: a link in the middle of other text counts as a short
// link here, although shortLinkCall then has to parse the whole text as one URL.
bool isShortLink(const QString &code)
{
    return code.contains(QLatin1String("http://")) || code.contains(QLatin1String("https://"));
}

namespace {

// The GET of a short link of a configured platform host; false for a host of anyone else.
bool shortLinkCall(const QString &link, PlatformCall *call)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    // A port written in the link becomes part of the name to match: a link to port 8443 of a host
    // needs the entry "host:8443", and the bare host entry does not cover it. QUrl gives -1 when
    // no port is written, which leaves the host alone.
    const QString host = url.port() > 0
        ? url.host().toLower() + QLatin1Char(':') + QString::number(url.port())
        : url.host().toLower();
    // The match is on the whole entry, so a subdomain of a listed host is refused unless it is
    // listed itself. On refusal `call` is left untouched and must not be sent.
    if (!url.isValid() || !shortLinkHosts().contains(host)) {
        QLOG_ERROR() << "short link of another host refused " << url.host() << " getEncrypted_data";
        return false;
    }
    call->post = false;
    call->url = url.toString();
    call->forceAccessible = false;
    call->operation = QStringLiteral("getEncrypted_data");
    call->line = __LINE__;
    return true;
}

// Works on the raw text of the answer, which is an HTML page and not JSON. Gives "-1" when the
// request itself failed, and an empty text when the page has no matching anchor or its target has
// no object_id.
QString encryptedDataOf(const PlatformOutcome &outcome)
{
    if (outcome.kind == PlatformOutcome::TransportFailure)
        return QStringLiteral("-1");
    static const QRegularExpression anchor(QStringLiteral("<a\\s+href=[\"']([^\"']+)[\"']"));
    static const QRegularExpression objectId(QStringLiteral("object_id=([^&]+)"));
    // Two steps: the first anchor's target is cut out, then the value up to the next "&". A target
    // ending in "?object_id=abc&from=1" gives "abc". A failed match captures an empty text, so the
    // second match then fails quietly too.
    const QString target = anchor.match(outcome.text).captured(1);
    return objectId.match(target).captured(1);
}

// What the platform's answer to a prepare says of the code's certificates (see getPrepare).
QJsonObject preparedOf(const QString &code, const PlatformOutcome &outcome)
{
    // Without a parsed answer, the outcome's own reply is handed on as the failure reply, so
    // callers need only look at "status".
    if (!outcome.parsed())
        return outcome.reply;
    qDebug() << "jsonObject"
             << "getPrepare";
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    const QJsonArray certificates = data.value(QStringLiteral("certificates")).toArray();
    const QString ticketName = QStringLiteral("线上抖音");
    if (data.value(QStringLiteral("description")).toString() != QLatin1String("success")) {
        QLOG_ERROR() << "checkCoupon抖音券码：" << code;
        QLOG_ERROR() << outcome.text.left(2000) << "抖音验券失败返回结果"
                     << "getPrepare" << now();
        // The refusals are told apart for the caller: a code the platform does not know gives 400
        // with the ticket name, an answer without certificates gives 405, and any other refusal
        // gives 400 without the ticket name.
        if (data.value(QStringLiteral("description")).toString() == QStringLiteral("code非系统码"))
            return QJsonObject { { "status", 400 }, { "ticket_name", ticketName } };
        if (certificates.isEmpty())
            return QJsonObject { { "status", 405 }, { "ticket_name", ticketName } };
        return QJsonObject { { "status", 400 } };
    }
    // Runs parallel to `certificates`: entry i holds the validity times of certificate i. When it
    // is shorter or absent, at(i) yields an undefined value, the window becomes an empty object,
    // and that certificate is not checked for time.
    const QJsonArray windows = data.value(QStringLiteral("certificates_v2")).toArray();
    const qint64 seconds = SystemClock::currentSecsSinceEpoch();
    QJsonArray items;
    for (int i = 0; i < certificates.size(); ++i) {
        const QJsonObject window = windows.at(i).toObject();
        if (window.contains(QStringLiteral("start_time")) && window.contains(QStringLiteral("expire_time"))) {
            const qint64 start = JsonRead::integerOr(window.value(QStringLiteral("start_time")), 0);
            const qint64 expire = JsonRead::integerOr(window.value(QStringLiteral("expire_time")), 0);
            // One certificate outside its window refuses the whole code. With the clock at 10000,
            // a start of 10300 passes and 10301 gives 402; an expiry of 10000 still passes and
            // 9999 gives 402.
            if (start > seconds + kEarlyStartSeconds || seconds > expire) {
                QLOG_ERROR() << "当时获取时间" << seconds << "当时获取时间start_time" << start
                             << "当时获取时间expire_time" << expire << "402";
                return QJsonObject { { "status", 402 }, { "ticket_name", ticketName } };
            }
        }
        const QJsonObject certificate = certificates.at(i).toObject();
        const QJsonObject sku = certificate.value(QStringLiteral("sku")).toObject();
        const QJsonObject amount = certificate.value(QStringLiteral("amount")).toObject();
        // The verify token belongs to the whole answer but is copied into each item, because
        // verifyPrepared gets only the items and takes the token from there.
        items.append(QJsonObject { { "name", sku.value(QStringLiteral("title")).toString() },
            { "pay_amount", twoDecimals(amount.value(QStringLiteral("pay_amount"))) },
            { "original_amount", twoDecimals(amount.value(QStringLiteral("original_amount"))) },
            { "verify_token", data.value(QStringLiteral("verify_token")).toString() },
            { "encrypted_codes", certificate.value(QStringLiteral("encrypted_code")).toString() },
            { "sku_id", sku.value(QStringLiteral("sku_id")).toString() }, { "ticket_name", ticketName } });
    }
    return QJsonObject { { "status", 200 }, { "data", items }, { "ticket_name", ticketName } };
}

// The client token, then the prepare of the code (or of the short link's encrypted data).
PeerAsk tokenThenPrepare(const QString &code, const QUrlQuery &query, const PreparedNext &next)
{
    return clientTokenAsk([code, query, next](const QString &token) {
        if (token == QLatin1String("-1"))
            return next(noClientToken(), QString());
        // Shared with the rest of the program: the latest token obtained for a lookup replaces the
        // one kept before.
        g_strPlatformToken = token;
        PlatformCall call;
        call.post = false;
        call.url = PlatformRegistration::douyinApiUrl()
            + QStringLiteral("/goodlife/v1/fulfilment/certificate/prepare/?")
            + query.toString(QUrl::FullyEncoded);
        call.headers = PlatformHeaders::douyin(token);
        call.timeoutOnProcessLog = true;
        call.operation = QStringLiteral("getPrepare");
        call.line = __LINE__;
        return PeerAsk::platform(call, [code, token, next](const PlatformOutcome &outcome) {
            return next(preparedOf(code, outcome), token);
        });
    });
}

QUrlQuery encryptedDataQuery(const QString &encrypted)
{
    QUrlQuery query;
    // The value is percent-encoded before it goes in, since QUrlQuery leaves a "+" as it stands
    // and a server may read that as a space; sequences already encoded are kept by toString.
    query.addQueryItem(QStringLiteral("encrypted_data"), QString(QUrl::toPercentEncoding(encrypted)));
    return query;
}

} // namespace

// The blocking form for a link alone. "-1" means a refused host or a failed request; an empty text
// means the page was read but named no object.
QString getEncrypted_data(const QString &link)
{
    PlatformCall call;
    if (!shortLinkCall(link, &call))
        return QStringLiteral("-1");
    return encryptedDataOf(blockingRequest(call));
}

// Splits on the kind of code: a typed or scanned code goes straight to the token step, while a
// short link costs one more request first. `next` always runs at the end of the token step, so a
// caller sees the same reply shapes for both.
PeerAsk prepareAsk(const QString &code, PreparedNext next)
{
    if (!isShortLink(code)) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("code"), QString(QUrl::toPercentEncoding(code)));
        return tokenThenPrepare(code, query, next);
    }
    PlatformCall call;
    // A refused link is not fetched; the chain goes on with "-1" as its encrypted data, the same
    // value a failed fetch gives, so both cases end in the same way.
    if (!shortLinkCall(code, &call))
        return tokenThenPrepare(code, encryptedDataQuery(QStringLiteral("-1")), next);
    return PeerAsk::platform(call, [code, next](const PlatformOutcome &outcome) {
        return tokenThenPrepare(code, encryptedDataQuery(encryptedDataOf(outcome)), next);
    });
}

// Waits for the whole chain, so the pointer captured by the lambda is still valid when it is
// written. `clientToken` may be null, and it keeps its old value when no token was had.
QJsonObject getPrepare(const QString &code, QString *clientToken)
{
    return prepareAsk(code, [clientToken](const QJsonObject &prepared, const QString &token) {
        if (clientToken && !token.isEmpty())
            *clientToken = token;
        return PeerAsk::reply(prepared);
    }).wait();
}

namespace {

// Codes whose verify went out and got no answer, with the certificates it named. The next
// verification of such a code first asks the platform which of them it used.
QMap<QString, QStringList> &unsettledVerifies()
{
    // Lives as long as the process and is not stored on disk. An entry is added just before a
    // verify is sent; it goes when the platform refuses the verify, when the uses are recorded, or
    // when a later check finds none used.
    static QMap<QString, QStringList> unsettled;
    return unsettled;
}

// Kept apart from the sending because the request goes out in two ways: blocking in
// certificateUse, and as a step of a reply in askCertificates.
PlatformCall certificateCall(const QString &encryptedCode, const QString &token)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("encrypted_code"), QString(QUrl::toPercentEncoding(encryptedCode)));
    PlatformCall call;
    call.post = false;
    call.url = PlatformRegistration::douyinApiUrl()
        + QStringLiteral("/goodlife/v1/fulfilment/certificate/get/?") + query.toString(QUrl::FullyEncoded);
    call.headers = PlatformHeaders::douyin(token);
    call.operation = QStringLiteral("Orders::douyinverifyCoupon");
    call.line = __LINE__;
    return call;
}

// What the platform says of a certificate: {"verify_id" (empty while it is not used),
// "certificate_id"}; nothing when it cannot say.
std::optional<QJsonObject> certificateUseOf(const PlatformOutcome &outcome)
{
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    const QJsonObject certificate = data.value(QStringLiteral("certificate")).toObject();
    // A missing error_code is read as -1 and so counts as no answer. Keeping "cannot say" apart
    // from "not used" matters in douyinReverse, which marks a use reversed only on a definite
    // answer.
    if (!outcome.parsed() || JsonRead::integerOr(data.value(QStringLiteral("error_code")), -1) != 0
        || certificate.isEmpty())
        return std::nullopt;
    return QJsonObject { { "verify_id",
                             certificate.value(QStringLiteral("verify"))
                                 .toObject()
                                 .value(QStringLiteral("verify_id"))
                                 .toString() },
        { "certificate_id", certificate.value(QStringLiteral("certificate_id")).toString() } };
}

std::optional<QJsonObject> certificateUse(const QString &encryptedCode, const QString &token)
{
    return certificateUseOf(blockingRequest(certificateCall(encryptedCode, token)));
}

// Records the certificates the platform used for the request, each once: the answer to the page.
QJsonObject recordVerified(const QJsonObject &request, const QJsonArray &results)
{
    // May be an empty object when the product has no coupon here; the uses are then stored with
    // coupon id 0.
    const QJsonObject row = couponOfSku(request.value(QStringLiteral("sku_id")).toString());
    QJsonArray elements;
    // Every certificate used is stored or none is: the code stays unsettled, and the retry asks
    // the platform which it used.
    TransactionScope scope("Orders::douyinverifyCoupon");
    // Once false it stays false, so a later certificate that does get stored cannot hide an
    // earlier failure.
    bool stored = true;
    for (const QJsonValue &value : results) {
        const QJsonObject result = value.toObject();
        const QString verifyId = result.value(QStringLiteral("verify_id")).toString();
        const QString certificateId = result.value(QStringLiteral("certificate_id")).toString();
        // Looked up first so that a retry does not store a certificate twice: one already recorded
        // gives its id and is only added to the answer, while 0 means it is new and has to be
        // written.
        qint64 useId = recordedUse(verifyId, certificateId);
        if (useId == 0) {
            VoucherUse use;
            use.receiptCode = verifyId;
            use.dealId = certificateId;
            use.timestamp = QString::number(SystemClock::currentSecsSinceEpoch());
            use.tableId = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
            use.couponId = JsonRead::integerOr(row.value(QStringLiteral("id")), 0);
            use.ticketId = 1001;
            use.billingId = JsonRead::integerOr(request.value(QStringLiteral("billing_id")), 0);
            useId = recordUse(use, "Orders::douyinverifyCoupon", __LINE__);
            stored = stored && useId != 0;
        }
        elements.append(couponUseElement(row, useId));
    }
    if (!stored)
        scope.rollback();
    // The commit is tried only when each write succeeded, and a failed commit counts as a failed
    // write. The message tells the user that the platform has used the coupon and to verify again,
    // which leads to the recording of what was used.
    if (!stored || !scope.commit())
        return BridgeReply::fail(QStringLiteral("券已在平台核销，本地记录保存失败，请重新验券"));
    return QJsonObject { { "status", 200 }, { "message", QStringLiteral("验券成功") },
        { "id", JsonRead::integerOr(row.value(QStringLiteral("id")), 0) }, { "data", elements } };
}

// The certificates used are stored in the reply's work; the code is settled once they are. A
// product new here is pulled first (the account's products once), so that the use names it.
PeerAsk recordAsk(const QJsonObject &request, const QString &code, const QJsonArray &results)
{
    // Takes copies of its inputs, since it may run only after the product pull has finished.
    const auto record = [request, code, results] {
        const QJsonObject recorded = recordVerified(request, results);
        // The code is dropped from the map only after the commit went through; dropping it earlier
        // would make a retry send a new verify for certificates that are already used.
        if (recorded.value(QStringLiteral("status")).toInt() == 200)
            unsettledVerifies().remove(code);
        return recorded;
    };
    // The pull's own result is ignored on purpose of the flow: the platform has already used the
    // certificates, so the use is recorded even if the product could not be fetched.
    if (!results.isEmpty()
        && !couponOfSku(request.value(QStringLiteral("sku_id")).toString()).contains(QStringLiteral("id")))
        return pullDouyinProducts(g_strDouyinAccountId, [record](const QJsonObject &) { return record(); });
    return PeerAsk::done(record);
}

// Asks the platform about each of `encrypted` from `index` on; `then` gets those this venue used.
PeerAsk askCertificates(const QString &token, const QStringList &encrypted, int index, const QJsonArray &used,
    const std::function<PeerAsk(const QJsonArray &used)> &then)
{
    if (index >= encrypted.size())
        return then(used);
    return PeerAsk::platform(certificateCall(encrypted.at(index), token),
        [token, encrypted, index, used, then](const PlatformOutcome &outcome) {
            QJsonArray found = used;
            const std::optional<QJsonObject> use = certificateUseOf(outcome);
            if (use && !use->value(QStringLiteral("verify_id")).toString().isEmpty())
                found.append(*use);
            return askCertificates(token, encrypted, index + 1, found, then);
        });
}

// The verify of the certificates a prepare listed; without a readable answer the platform may
// have used them: the code stays unsettled and the next try asks first.
PeerAsk verifyPrepared(const QJsonObject &asked, const QString &code, qint64 count,
    const QJsonObject &prepared, const QString &token)
{
    // Nothing is sent without certificates to use: a refused lookup is the answer.
    if (prepared.value(QStringLiteral("status")).toInt() != 200) {
        QLOG_ERROR() << "抖音验券失败" << QJsonDocument(prepared).toJson(QJsonDocument::Compact)
                     << "Orders::douyinverifyCoupon" << now();
        return PeerAsk::reply(BridgeReply::fail(QStringLiteral("验券失败")));
    }
    QString verifyToken;
    QJsonArray codes;
    QStringList named;
    const QJsonArray items = prepared.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &item : items) {
        // A positive count is an upper limit, 0 takes all the certificates and a negative count
        // takes none. With three certificates, count 2 names the first two, and count 5 names all
        // three.
        if (count < 0 || (count > 0 && codes.size() >= count))
            break;
        verifyToken = item.toObject().value(QStringLiteral("verify_token")).toString();
        // The same codes are kept twice: as JSON for the request body and as a string list for the
        // map of unsettled codes.
        named << item.toObject().value(QStringLiteral("encrypted_codes")).toString();
        codes.append(named.last());
        QLOG_ERROR() << "抖音验券准备成功"
                     << "Orders::douyinverifyCoupon" << now();
    }
    // Reached with a negative count, or when the prepare succeeded but listed no certificates;
    // nothing has been sent or marked unsettled yet.
    if (codes.isEmpty())
        return PeerAsk::reply(BridgeReply::fail(QStringLiteral("验券失败")));
    // The staff app's use of a code Meituan does not take names no product: the lookup names it,
    // so that the use is stored under the venue's coupon of that product.
    QJsonObject request = asked;
    // The first certificate's product stands for the whole request, because recordVerified looks
    // up one coupon and uses it for all the results.
    if (request.value(QStringLiteral("sku_id")).toString().isEmpty())
        request.insert(QStringLiteral("sku_id"), items.first().toObject().value(QStringLiteral("sku_id")));

    const QJsonObject body { { "verify_token", verifyToken }, { "encrypted_codes", codes },
        { "poi_id", g_strDouyinPoiId } };
    PlatformCall call;
    call.url = PlatformRegistration::douyinApiUrl()
        + QStringLiteral("/goodlife/v1/fulfilment/certificate/verify/");
    call.headers = PlatformHeaders::douyin(token);
    call.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    call.timeoutOnProcessLog = true;
    call.operation = QStringLiteral("Orders::douyinverifyCoupon");
    call.line = __LINE__;
    // Must come before the request goes out: if the answer is lost, this entry is what makes the
    // next try ask about these certificates instead of verifying blindly.
    unsettledVerifies().insert(code, named);
    return PeerAsk::platform(call, [request, code](const PlatformOutcome &outcome) {
        // The entry in the map is left in place here, since an unreadable answer does not show
        // whether the certificates were used.
        if (!outcome.parsed()) {
            if (outcome.kind == PlatformOutcome::Unparsable)
                QLOG_ERROR() << "抖音验券返回结果为空" << now();
            return PeerAsk::reply(outcome.reply);
        }
        const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
        if (data.value(QStringLiteral("description")).toString() != QLatin1String("success")) {
            // A readable refusal settles the matter, so the next try may start again with a fresh
            // prepare.
            unsettledVerifies().remove(code);
            QLOG_ERROR() << "抖音验券失败" << outcome.text.left(2000) << "Orders::douyinverifyCoupon"
                         << now();
            return PeerAsk::reply(BridgeReply::fail(QStringLiteral("验券失败")));
        }
        // Used but not stored: the code stays unsettled for the retry.
        return recordAsk(request, code, data.value(QStringLiteral("verify_results")).toArray());
    });
}

} // namespace

PeerAsk douyinVerifyAsk(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("receipt_code")).toString();
    const QJsonValue countValue = request.value(QStringLiteral("count"));
    // A count that is missing or sent as text means one certificate.
    const qint64 count = countValue.isDouble() ? JsonRead::integerOr(countValue, 1) : 1;
    // Held as a function because it is needed at two points: at once for a code with nothing
    // pending, or after the check below has found no earlier use. It prepares again each time, so
    // the verify gets a new verify token.
    const auto verify = [request, code, count] {
        return prepareAsk(code, [request, code, count](const QJsonObject &prepared, const QString &token) {
            return verifyPrepared(request, code, count, prepared, token);
        });
    };
    if (!unsettledVerifies().contains(code))
        return verify();
    // A verify of the code whose answer was lost: what the platform did use is recorded now and is
    // the answer; when it used none, the code is verified afresh.
    return clientTokenAsk([request, code, verify](const QString &token) {
        if (token == QLatin1String("-1"))
            return PeerAsk::reply(noClientToken());
        // The list is handed over as a copy, so removing the map entry later does not disturb the
        // walk through it. When earlier uses are found they are the answer as they are, and the
        // request's count plays no part.
        return askCertificates(token, unsettledVerifies().value(code), 0, QJsonArray(),
            [request, code, verify](const QJsonArray &used) {
                if (used.isEmpty()) {
                    unsettledVerifies().remove(code);
                    return verify();
                }
                QLOG_ERROR() << "抖音验券补记 " << used.size() << " Orders::douyinverifyCoupon";
                return recordAsk(request, code, used);
            });
    });
}

// Refuses a second use of a code while the first is still waiting for the platform. Without it,
// two requests could both pass the unsettled check and both send a verify. douyinVerifyAsk does
// not take this guard itself, so a caller has to wrap it, as douyinVerify does.
PeerAsk oneUseAtATime(const QString &code, const std::function<PeerAsk()> &use)
{
    static QSet<QString> out;
    if (out.contains(code))
        return PeerAsk::reply(BridgeReply::fail(QStringLiteral("该券码正在核销，请稍后再试")));
    // Entered before `use` is called, so the code is already held when the first request starts;
    // the finally step releases it when the chain ends, whether it succeeded or not.
    out.insert(code);
    return use().finally([code] { out.remove(code); });
}

QJsonObject douyinVerify(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("receipt_code")).toString();
    return oneUseAtATime(code, [request] { return douyinVerifyAsk(request); }).run();
}

// Blocks for two steps, the token and then the product. A failed request gives the outcome's own
// reply, and a product that is not online gives 400.
QJsonObject getDouyinProductInfo(const QString &skuId)
{
    const QString token = getProduct();
    if (token == QLatin1String("-1"))
        return noClientToken();
    g_strPlatformToken = token;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("account_id"), QString(QUrl::toPercentEncoding(g_strDouyinAccountId)));
    query.addQueryItem(QStringLiteral("product_ids"), QString(QUrl::toPercentEncoding(skuId)));
    PlatformCall call;
    call.post = false;
    call.url = PlatformRegistration::douyinApiUrl()
        + QStringLiteral("/goodlife/v1/goods/product/online/get/?") + query.toString(QUrl::FullyEncoded);
    call.headers = PlatformHeaders::douyin(token);
    call.timeout = RequestTimeout::Fixed3000;
    call.timeoutOnProcessLog = true;
    call.operation = QStringLiteral("getDouyinProductInfo");
    call.line = __LINE__;
    const PlatformOutcome outcome = blockingRequest(call);
    if (!outcome.parsed())
        return outcome.reply;
    const QString ticketName = QStringLiteral("线上抖音");
    const QJsonArray products = outcome.reply.value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("product_onlines"))
                                    .toArray();
    if (products.isEmpty())
        return QJsonObject { { "ticket_name", ticketName }, { "status", 400 } };
    // Only the first product is read, as one id was asked for; the reply repeats the id that was
    // passed in instead of reading it from the answer.
    const QJsonObject sku = products.first().toObject().value(QStringLiteral("sku")).toObject();
    return QJsonObject { { "name", sku.value(QStringLiteral("sku_name")).toString() },
        { "pay_amount", twoDecimals(sku.value(QStringLiteral("actual_amount"))) },
        { "original_amount", twoDecimals(sku.value(QStringLiteral("origin_amount"))) }, { "sku_id", skuId },
        { "status", 200 }, { "ticket_name", ticketName } };
}

// Here receipt_code is the platform's verify_id and deal_id its certificate_id, the same pairing
// recordVerified stores, so both are needed to find the local use.
QJsonObject douyinReverse(const QJsonObject &request)
{
    const QString receiptCode = request.value(QStringLiteral("receipt_code")).toString();
    const QString dealId = request.value(QStringLiteral("deal_id")).toString();
    // Checked before any call to the platform: a refusal here must leave the certificate as it is
    // there, and a non-empty text is the reason shown to the user.
    const QString paid = paidBillRefusal(receiptCode);
    if (!paid.isEmpty())
        return BridgeReply::fail(paid);
    const QString token = getProduct();
    if (token == QLatin1String("-1"))
        return noClientToken();
    PlatformCall call;
    call.url = PlatformRegistration::douyinApiUrl()
        + QStringLiteral("/goodlife/v1/fulfilment/certificate/cancel/");
    call.headers = PlatformHeaders::douyin(token);
    call.body
        = QJsonDocument(QJsonObject { { "verify_id", receiptCode }, { "certificate_id", dealId } }).toJson();
    call.operation = QStringLiteral("Orders::antiVerifyCoupondouyin");
    call.line = __LINE__;
    const PlatformOutcome outcome = blockingRequest(call);
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    if (outcome.parsed()) {
        QLOG_ERROR() << outcome.text.left(2000) << "jsonObject抖音反核销"
                     << "Orders::antiVerifyCoupondouyin";
    }
    if (outcome.parsed() && data.value(QStringLiteral("description")).toString() == QLatin1String("success"))
        return markReversed(receiptCode, dealId, "Orders::antiVerifyCoupondouyin", __LINE__);
    // No answer, or a refusal of a certificate still in use here: an earlier cancel whose answer
    // was lost may have gone through. The platform says whether this use still stands.
    if (recordedUse(receiptCode, dealId) != 0) {
        const std::optional<QJsonObject> use = certificateUse(dealId, token);
        // Any definite answer that does not name this use, whether an empty verify_id or the id of
        // another use, means this one no longer stands, so it is marked reversed here too. When
        // the platform cannot say, the local record stays and the failure below is returned.
        if (use && use->value(QStringLiteral("verify_id")).toString() != receiptCode)
            return markReversed(receiptCode, dealId, "Orders::antiVerifyCoupondouyin", __LINE__);
    }
    if (!outcome.parsed())
        return outcome.reply;
    // The message table is keyed by the code as decimal text. A missing error_code becomes "0",
    // and a key without an entry falls back to the general message.
    const QString key = QString::number(JsonRead::integerOr(data.value(QStringLiteral("error_code")), 0));
    const QString message = g_jsonDouyinErrorMessage.value(key).toString();
    return BridgeReply::fail(message.isEmpty() ? QStringLiteral("未知错误，反核销失败") : message);
}
