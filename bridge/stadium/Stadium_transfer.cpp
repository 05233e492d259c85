/*
 * Hands the venue over to a new owner in two stages, backed by codes that the cloud texts to both
 * sides. makeOverSendCode runs once for the old owner and once for the new one, and each success
 * leaves a TransferCode in its own member of the Stadium object. makeOverConfirm relies on both
 * members, so it has to be called on that same object; it checks the codes locally, has the cloud
 * record the change, and only then updates the local venue and admin rows. Both stages reach the
 * cloud through postForm.
 */
#include "bridge/stadium/Stadium.h"

#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// A cloud form POST of the transfer, waited for a bounded time; `failure` is the reply when the
// request did not come back.
QJsonObject postForm(const char *path, const HttpTextMap &form, std::optional<QJsonObject> *failure)
{
    QNetworkRequest request(QUrl(g_strCloudUrl + QLatin1String(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = HttpMgr::FormBody(form);
    HttpOutcome outcome;
    const QJsonObject answer = HttpMgr::BlockingRequest(request, &body, Stadium::kTransferTimeoutMs, outcome);
    // An error that still came with an HTTP status counts as an answer: with status 500, failure
    // stays empty and the caller judges the body by its own status field. Callers therefore test
    // failure before they read the answer.
    if (outcome.timedOut || (outcome.networkError != 0 && outcome.httpStatus == 0)) {
        qDebug() << path << outcome.networkError << "reply->error()";
        // A wait that ran out is an operation cancelled (5).
        *failure = QJsonObject { { "message", outcome.networkError != 0 ? outcome.networkError : 5 }, { "status", 400 } };
    }
    return answer;
}

} // namespace

QJsonObject Stadium::makeOverSendCode(QJsonObject value)
{
    const QString tel = JsonRead::textOr(value.value(QStringLiteral("tel"))).trimmed();
    if (tel.isEmpty())
        return BridgeReply::fail(QStringLiteral("手机号不能为空"));
    // Only type 0 means the old owner; a missing type falls back to 1 and is kept as the new
    // owner's code.
    const bool owner = JsonRead::integerOr(value.value(QStringLiteral("type")), 1) == 0;
    std::optional<QJsonObject> failure;
    const QJsonObject answer = postForm("api/register/yzverify", { { "phone", tel.toStdString() } }, &failure);
    if (failure)
        return *failure;
    if (answer.value(QStringLiteral("status")).toInt() != 200)
        return BridgeReply::fail(QStringLiteral("验证码发送失败：") + answer.value(QStringLiteral("msg")).toString());
    // The cloud reports the code it texted; the confirm compares it here. A send that names no
    // code could never be confirmed.
    qint64 texted = 0;
    if (!JsonRead::integer(
            answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("code")), &texted)
        || texted <= 0)
        return BridgeReply::fail(
            QStringLiteral("验证码发送失败：") + answer.value(QStringLiteral("msg")).toString());
    // The send is remembered, so that a confirm without one, too late or tried too often is
    // refused without asking the cloud.
    TransferCode &code = owner ? m_ownerCode : m_newOwnerCode;
    // A new send replaces phone, code, time and tries together, so the former code stops working
    // and the tries start again at 0. The early returns above leave an earlier code as it was.
    code = TransferCode { tel, texted, SystemClock::now(), 0 };
    return BridgeReply::ok(QStringLiteral("验证码发送成功"));
}

QJsonObject Stadium::makeOverConfirm(QJsonObject value)
{
    if (const auto refusal = RootConsent::refuse(QStringLiteral("leadingIn")))
        return *refusal;
    const QString tel = JsonRead::textOr(value.value(QStringLiteral("tel"))).trimmed();
    const QString linkMan = JsonRead::textOr(value.value(QStringLiteral("linkMan"))).trimmed();
    qint64 code1 = 0, code2 = 0, venue = 0;
    // The id may be left out, but one that is given must be this venue's own.
    if (tel.isEmpty() || linkMan.isEmpty() || !JsonRead::integer(value.value(QStringLiteral("code1")), &code1)
        || !JsonRead::integer(value.value(QStringLiteral("code2")), &code2)
        || (value.contains(QStringLiteral("id"))
            && (!JsonRead::integer(value.value(QStringLiteral("id")), &venue) || QString::number(venue) != g_strStadiumId)))
        return BridgeReply::fail(QStringLiteral("参数错误"));

    const QDateTime now = SystemClock::now();
    // The age limit is inclusive and the tries limit is not: a code is still usable at exactly
    // kTransferCodeLifeSeconds, and no longer once kTransferCodeTries confirms have been counted.
    auto usable = [&](const TransferCode &code) {
        return !code.phone.isEmpty() && code.sentAt.isValid() && code.sentAt.secsTo(now) <= kTransferCodeLifeSeconds
            && code.tries < kTransferCodeTries;
    };
    if (!usable(m_ownerCode))
        return BridgeReply::fail(QStringLiteral("原老板验证码已失效，请重新获取"));
    // The new owner's code also has to belong to the phone being stored, otherwise a code sent to
    // one number could confirm another.
    if (!usable(m_newOwnerCode) || m_newOwnerCode.phone != tel)
        return BridgeReply::fail(QStringLiteral("新老板验证码已失效，请重新获取"));
    // Counted before the comparison and on both codes, so one wrong code, or a cloud call that
    // fails later, uses up a try of each.
    ++m_ownerCode.tries;
    ++m_newOwnerCode.tries;
    if (code1 != m_ownerCode.code)
        return BridgeReply::fail(QStringLiteral("原老板验证码错误"));
    if (code2 != m_newOwnerCode.code)
        return BridgeReply::fail(QStringLiteral("新老板验证码错误"));

    // Nothing local is open while the cloud is asked: it records the new owner first.
    std::optional<QJsonObject> failure;
    const QJsonObject answer = postForm("api/up_venue",
        { { "phone", tel.toStdString() }, { "venue_id", g_strStadiumId.toStdString() },
            { "linkMan", linkMan.toStdString() }, { "old_phone", m_ownerCode.phone.toStdString() },
            { "code1", QString::number(code1).toStdString() }, { "code2", QString::number(code2).toStdString() } },
        &failure);
    if (failure)
        return *failure;
    if (answer.value(QStringLiteral("status")).toInt() != 200)
        return BridgeReply::fail(QStringLiteral("转让失败：") + answer.value(QStringLiteral("msg")).toString());
    // The codes are dropped only after the cloud has accepted, so a refused or timed-out call can
    // be repeated with them while tries and time remain.
    m_ownerCode = TransferCode();
    m_newOwnerCode = TransferCode();

    // Only the owner's phone and name change, on the venue row and on the owner's account.
    const char *const function = "Stadium::makeOverConfirm";
    TransactionScope tx(function);
    // The admin row is written only if the venue row was, and both share one commit.
    const bool stored = Write::run(QStringLiteral("update stadium set tel = ") + SqlQuote::text(tel)
                                       + QStringLiteral(", linkMan = ") + SqlQuote::text(linkMan)
                                       + QStringLiteral(" where id = ") + SqlQuote::integer(g_strStadiumId.toLongLong()),
                                   Mirror::Update, function, __LINE__)
        && Write::run(QStringLiteral("update admin set name = ") + SqlQuote::text(linkMan) + QStringLiteral(",tel=")
                          + SqlQuote::text(tel) + QStringLiteral(" where id = 1"),
                      Mirror::Update, function, __LINE__);
    // The cloud already names the new owner at this point, so the reply says that only the local
    // save failed.
    if (!stored || !tx.commit())
        return BridgeReply::fail(QStringLiteral("转让已在云端完成，本机保存失败，请重新登录后核对门店信息"));
    return BridgeReply::ok(QStringLiteral("转让成功"));
}
