#include "billing/coupons/MeituanVouchers.h"

#include "app/state/globals.h"
#include "billing/coupons/CouponConditions.h"
#include "billing/coupons/DouyinCatalogue.h"
#include "billing/coupons/DouyinVouchers.h"
#include "billing/coupons/MeituanCatalogue.h"
#include "billing/coupons/PlatformBinding.h"
#include "billing/coupons/PlatformVouchers.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The consume's request id: the same for every attempt until a use of the code is recorded, a
// new one once it is (a reversed code used again).
QString consumeRequestId(const QString &code, qint64 count)
{
    const QString uses = Database::selectListOne(
        QStringLiteral("select count(*) as n from antiVerifyCoupon where receipt_code = ")
        + SqlQuote::text(code))
                             .value(QStringLiteral("n"))
                             .toVariant()
                             .toString();
    const QString key = g_strStadiumId + QLatin1Char('|') + code + QLatin1Char('|') + uses + QLatin1Char('|')
        + QString::number(count);
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QJsonObject dealCoupon(qint64 dealId, qint64 dealGroupId, bool stockedOnly)
{
    return Database::selectListOne(QStringLiteral("select * from coupon where ")
        + (stockedOnly ? QStringLiteral("is_online = 1 and page!=0 and ") : QString())
        + QStringLiteral("ticket_id = 1000 and deal_id = ") + SqlQuote::integer(dealId)
        + QStringLiteral(" and dealgroup_id = ") + SqlQuote::integer(dealGroupId));
}

QString meituanError(const QJsonObject &reply)
{
    const QJsonValue code = reply.value(QStringLiteral("code"));
    const QString key = code.isString() ? code.toString() : QString::number(code.toInt());
    const QString listed = g_jsonMeituanErrorMessage.value(key).toString();
    return listed.isEmpty() ? reply.value(QStringLiteral("msg")).toString() : listed;
}

// Whether the platform reports the unit `code` as no longer used up (its use was reversed);
// false when it is still used or the platform cannot say.
bool meituanUnitReversed(const QString &code)
{
    const PlatformOutcome outcome
        = MeituanApiRequest::make(g_strMeituanToken,
            QJsonObject { { "receiptCode", code },
                { "appShopAccountName", g_strOperatorName + g_strLoginAccount },
                { "appShopAccount", g_strStadiumId + g_strLoginAccount } })
              .send(QStringLiteral("/ddzh/tuangou/receipt/getconsumed"), RequestTimeout::Program,
                  QStringLiteral("Orders::antiVerifyCouponmeituan"), __LINE__);
    if (!outcome.parsed()
        || outcome.reply.value(QStringLiteral("code")).toString() != QLatin1String("OP_SUCCESS"))
        return false;
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    QLOG_ERROR() << compact(outcome.reply) << "美团券码核销状态"
                 << "Orders::antiVerifyCouponmeituan";
    return data.value(QStringLiteral("receiptCode")).toString() == code
        && JsonRead::integerOr(data.value(QStringLiteral("status")), 0) == 2;
}

// No local coupon for the platform's deal or product: the refusal once the catalogue was pulled
// again (`synced` what the pull answered).
QJsonObject notConfigured(int platform, const QJsonObject &synced)
{
    const bool pulled
        = platform == 1 ? synced.value(QStringLiteral("status")).toInt() == 200 : synced.isEmpty();
    return BridgeReply::fail(pulled
            ? QStringLiteral("请先配置优惠券团购定时")
            : QStringLiteral("本地没有此券，请到设置-》优惠券-》券分类中进行同步优惠券数据"));
}

// The catalogue of the platform pulled as the ask's last steps, then the refusal.
PeerAsk pullThenRefuse(int platform)
{
    const auto refuse = [platform](const QJsonObject &synced) { return notConfigured(platform, synced); };
    return platform == 1 ? pullMeituanDeals(g_strMeituanToken, refuse)
                         : pullDouyinProducts(g_strDouyinAccountId, refuse);
}

// The offered row of a matched coupon, or the refusal.
std::optional<QJsonObject> offeredRow(
    const QJsonObject &row, qint64 tableId, const QString &ticketName, QJsonObject *refusal)
{
    const QJsonObject verdict = CouponConditions::verify(QJsonObject {
        { "id", JsonRead::integerOr(row.value(QStringLiteral("id")), 0) }, { "table_id", tableId } });
    if (verdict.value(QStringLiteral("status")).toInt() != 200) {
        *refusal = verdict;
        return std::nullopt;
    }
    if (row.value(QStringLiteral("conditions")).toString().isEmpty()) {
        QLOG_ERROR() << "请先配置优惠券信息"
                     << " Orders::antiVerifyCouponPrepare";
        *refusal = BridgeReply::fail(QStringLiteral("请先配置优惠券信息"));
        return std::nullopt;
    }
    QJsonObject offered = row;
    offered.insert(QStringLiteral("ticketName"), ticketName);
    return CouponConditions::parseCouponRow(offered);
}

QJsonObject douyinCouponOf(const QJsonValue &item)
{
    return Database::selectListOne(
        QStringLiteral(
            "select * from coupon where is_online = 1 and ticket_id =1001 and page!=0 and sku_id =")
        + SqlQuote::text(item.toObject().value(QStringLiteral("sku_id")).toString()));
}

// A code's lookup on Douyin: the platform asked in turn (see prepareAsk), what it offers at the
// table made in the reply's work; a product not stored here pulls the catalogue first.
PeerAsk prepareDouyinAsk(const QString &code, qint64 tableId)
{
    return prepareAsk(code, [tableId](const QJsonObject &prepared, const QString &) {
        // The lookup carries the one-time verify token: logged masked.
        QLOG_ERROR() << compact(HttpMgr::RedactedForLog(prepared)) << "抖音验券返回结果" << now();
        const int status = prepared.value(QStringLiteral("status")).toInt();
        if (status != 200)
            return PeerAsk::reply(
                BridgeReply::fail(g_jsonDouyinErrorMessage.value(QString::number(status)).toString()));
        const QJsonArray items = prepared.value(QStringLiteral("data")).toArray();
        for (const QJsonValue &item : items)
            if (!douyinCouponOf(item).contains(QStringLiteral("id")))
                return pullThenRefuse(2);
        return PeerAsk::done([items, tableId] {
            QJsonArray offered;
            for (const QJsonValue &item : items) {
                const QJsonObject row = douyinCouponOf(item);
                if (!row.contains(QStringLiteral("id")))
                    return notConfigured(2, BridgeReply::fail(QString()));
                QJsonObject refusal;
                const std::optional<QJsonObject> one
                    = offeredRow(row, tableId, QStringLiteral("线上抖音"), &refusal);
                if (!one)
                    return refusal;
                offered.append(*one);
            }
            return BridgeReply::ok(QStringLiteral("查询成功"), offered);
        });
    });
}

// What the platform's answer to a consume makes of the request: the units stored, or the refusal
// (a code Meituan does not take went to Douyin before, see meituanVerifyAsk).
QJsonObject consumed(const QJsonObject &request, const QString &timestamp, const PlatformOutcome &outcome)
{
    const qint64 type = JsonRead::integerOr(request.value(QStringLiteral("type")), 0);
    const qint64 dealId = JsonRead::integerOr(request.value(QStringLiteral("deal_id")), 0);
    const qint64 dealGroupId = JsonRead::integerOr(request.value(QStringLiteral("dealgroup_id")), 0);
    const qint64 tableId = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    const qint64 billingId
        = type == 0 ? JsonRead::integerOr(request.value(QStringLiteral("billing_id")), 0) : 0;
    if (!outcome.parsed()) {
        if (outcome.kind == PlatformOutcome::Unparsable)
            QLOG_ERROR() << "美团验券返回结果为空";
        return outcome.reply;
    }
    QLOG_ERROR() << "美团验券成功";

    const QJsonObject row = dealCoupon(dealId, dealGroupId, false);
    QJsonArray elements;
    const QJsonArray result
        = outcome.reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    // Every unit used is stored or none is: the retry's consume, with the same request id, gets
    // the same answer from the platform and stores them then.
    TransactionScope scope("Orders::meituanverifyCoupon");
    bool stored = true;
    for (const QJsonValue &value : result) {
        const QJsonObject receipt = value.toObject();
        const QString unit = receipt.value(QStringLiteral("receiptCode")).toString();
        QLOG_ERROR() << receipt.value(QStringLiteral("dealId")).toVariant().toString() << " " << unit;
        // A repeated answer of a consume already recorded adds nothing.
        qint64 useId = recordedUse(unit);
        if (useId == 0) {
            VoucherUse use;
            use.receiptCode = unit;
            use.dealId = receipt.value(QStringLiteral("dealId")).toVariant().toString();
            use.timestamp = timestamp;
            use.tableId = tableId;
            use.couponId = JsonRead::integerOr(row.value(QStringLiteral("id")), 0);
            use.ticketId = 1000;
            if (type == 0)
                use.billingId = billingId;
            useId = recordUse(use, "Orders::meituanverifyCoupon", __LINE__);
            stored = stored && useId != 0;
        }
        elements.append(couponUseElement(row, useId));
    }
    if (!stored)
        scope.rollback();
    if (!stored || !scope.commit())
        return BridgeReply::fail(QStringLiteral("券已在平台核销，本地记录保存失败，请重新验券"));
    const QJsonObject reply { { "status", 200 }, { "message", QStringLiteral("核销成功") },
        { "data", elements } };
    qDebug() << reply;
    return reply;
}

// A lookup's answer that is Meituan's refusal of the code: looked up on Douyin where it is
// authorised.
bool refusedByMeituan(const PlatformOutcome &outcome)
{
    const QJsonValue answerCode = outcome.reply.value(QStringLiteral("code"));
    return outcome.parsed() && !(answerCode.isDouble() && answerCode.toInt() == 1141)
        && answerCode.toString() != QLatin1String("OP_UNIAUTH_FAILED")
        && answerCode.toString() != QLatin1String("OP_SUCCESS");
}

// What the platform's answer to a code's lookup offers at the table, or the refusal. `pulled`:
// the deal was not stored here and the catalogue was pulled again (its answer).
QJsonObject prepared(const QString &code, qint64 tableId, const PlatformOutcome &outcome,
    const std::optional<QJsonObject> &pulled)
{
    if (!outcome.parsed()) {
        if (outcome.kind == PlatformOutcome::Unparsable)
            QLOG_ERROR() << "美团验券准备返回结果为空" << now();
        return outcome.reply;
    }
    const QJsonValue answerCode = outcome.reply.value(QStringLiteral("code"));
    if (answerCode.isDouble() && answerCode.toInt() == 1141)
        return BridgeReply::fail(QStringLiteral("该券码已使用"));
    if (answerCode.toString() == QLatin1String("OP_UNIAUTH_FAILED")) {
        PlatformBinding::revoke(1);
        return BridgeReply::fail(QStringLiteral("美团授权已过期，请重新授权，若是抖音券请重新验券。"));
    }
    if (answerCode.toString() != QLatin1String("OP_SUCCESS")) {
        QLOG_ERROR() << compact(outcome.reply) << "美团验券返回结果";
        return BridgeReply::fail(meituanError(outcome.reply));
    }

    // A code reversed since its use may be used again; one still in use may not.
    if (recordedUse(code) != 0) {
        QLOG_ERROR() << "券码已使用 " << code;
        return BridgeReply::fail(QStringLiteral("券码已使用"));
    }
    if (pulled)
        return notConfigured(1, *pulled);
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    const QJsonObject row = dealCoupon(JsonRead::integerOr(data.value(QStringLiteral("dealId")), 0),
        JsonRead::integerOr(data.value(QStringLiteral("dealGroupId")), 0), true);
    if (!row.contains(QStringLiteral("id")))
        return notConfigured(1, QJsonObject());
    QJsonObject refusal;
    const std::optional<QJsonObject> one = offeredRow(row, tableId, QStringLiteral("线上美团"), &refusal);
    if (!one)
        return refusal;
    QJsonArray offered;
    for (qint64 i = 0; i < JsonRead::integerOr(data.value(QStringLiteral("count")), 0); ++i)
        offered.append(*one);
    return BridgeReply::ok(QStringLiteral("查询成功"), offered);
}

} // namespace

PeerAsk meituanVerifyAsk(const QJsonObject &request)
{
    QLOG_ERROR() << "验券券码信息：" << compact(request) << " Orders::meituanverifyCoupon " << now();
    const qint64 type = JsonRead::integerOr(request.value(QStringLiteral("type")), 0);
    const QString code = request.value(QStringLiteral("receipt_code")).toString();
    const QJsonValue countValue = request.value(QStringLiteral("count"));
    const qint64 count = countValue.isDouble() ? JsonRead::integerOr(countValue, 1) : 1;
    const qint64 tableId = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    const qint64 billingId
        = type == 0 ? JsonRead::integerOr(request.value(QStringLiteral("billing_id")), 0) : 0;

    if (type == 1
        && Database::selectListOne(
            QStringLiteral("select id from billingRecord where type in (0,4) and number = ")
            + SqlQuote::integer(tableId))
               .contains(QStringLiteral("id")))
        return PeerAsk::reply(
            BridgeReply::fail(QStringLiteral("验券失败，请刷新球桌列表进入球桌详情中进行验券，或联系客服")));
    if (type == 0 && billingId == 0)
        return PeerAsk::reply(BridgeReply::fail(QStringLiteral("验券失败，内部错误，请刷新重试")));
    // Refused before anything is sent: the platform would use a further unit of the order.
    if (recordedUse(code) != 0)
        return PeerAsk::reply(BridgeReply::fail(QStringLiteral("券码已使用")));

    const MeituanApiRequest consume = MeituanApiRequest::make(g_strMeituanToken,
        QJsonObject { { "receiptCode", code }, { "count", count },
            { "requestId", consumeRequestId(code, count) },
            { "appShopAccountName", g_strOperatorName + g_strLoginAccount },
            { "appShopAccount", g_strStadiumId + g_strLoginAccount } });
    const QString timestamp = consume.timestamp;
    return oneUseAtATime(code, [consume, request, timestamp] {
        return PeerAsk::platform(
            consume.call(QStringLiteral("/ddzh/tuangou/receipt/consume"), RequestTimeout::Program,
                QStringLiteral("Orders::meituanverifyCoupon"), __LINE__),
            [request, timestamp](const PlatformOutcome &outcome) {
                // A code Meituan does not take is used on Douyin.
                if (outcome.parsed()
                    && outcome.reply.value(QStringLiteral("code")).toString() != QLatin1String("OP_SUCCESS"))
                    return douyinVerifyAsk(request);
                // The units used are stored in the reply's turn: a consume never answered stores none.
                const auto store
                    = [request, timestamp, outcome] { return consumed(request, timestamp, outcome); };
                const QJsonArray result = outcome.reply.value(QStringLiteral("data"))
                                              .toObject()
                                              .value(QStringLiteral("result"))
                                              .toArray();
                // A deal new here: the shop's deals are pulled first, so that the use names its coupon.
                if (outcome.parsed() && !result.isEmpty()
                    && !dealCoupon(JsonRead::integerOr(request.value(QStringLiteral("deal_id")), 0),
                        JsonRead::integerOr(request.value(QStringLiteral("dealgroup_id")), 0), false)
                            .contains(QStringLiteral("id")))
                    return pullMeituanDeals(
                        g_strMeituanToken, [store](const QJsonObject &) { return store(); });
                return PeerAsk::done(store);
            });
    });
}

QJsonObject meituanVerify(const QJsonObject &request)
{
    return meituanVerifyAsk(request).run();
}

PeerAsk prepareVoucherAsk(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("code")).toString();
    const qint64 tableId = JsonRead::integerOr(request.value(QStringLiteral("table_id")), 0);
    QLOG_ERROR() << "验券准备券码：" << compact(request) << " Orders::antiVerifyCouponPrepare " << now();
    const QJsonObject status = PlatformBinding::authorizationStatus();
    const bool meituan = status.value(QStringLiteral("meituan")).toInt() == 1;
    const bool douyin = status.value(QStringLiteral("douyin")).toInt() == 1;
    if (!meituan) {
        if (!douyin)
            return PeerAsk::reply(BridgeReply::fail(QStringLiteral("未查询到美团或抖音在线验券功能")));
        QLOG_ERROR() << "checkCoupon美团无授权：" << code;
        return prepareDouyinAsk(code, tableId);
    }

    const PlatformCall call
        = MeituanApiRequest::make(g_strMeituanToken, QJsonObject { { "receiptCode", code } })
              .call(QStringLiteral("/ddzh/tuangou/receipt/prepare"), RequestTimeout::Program,
                  QStringLiteral("Orders::antiVerifyCouponPrepare"), __LINE__);
    return PeerAsk::platform(call, [code, tableId, douyin](const PlatformOutcome &outcome) {
        if (douyin && refusedByMeituan(outcome)) {
            QLOG_ERROR() << compact(outcome.reply) << "美团验券返回结果";
            QLOG_ERROR() << "checkCoupon美团券码失败，开始验证抖音：" << code;
            return prepareDouyinAsk(code, tableId);
        }
        // A deal not stored here: the shop's deals are pulled again before the refusal.
        const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
        if (outcome.parsed()
            && outcome.reply.value(QStringLiteral("code")).toString() == QLatin1String("OP_SUCCESS")
            && recordedUse(code) == 0
            && !dealCoupon(JsonRead::integerOr(data.value(QStringLiteral("dealId")), 0),
                JsonRead::integerOr(data.value(QStringLiteral("dealGroupId")), 0), true)
                    .contains(QStringLiteral("id")))
            return pullMeituanDeals(g_strMeituanToken, [code, tableId, outcome](const QJsonObject &pulled) {
                return prepared(code, tableId, outcome, pulled);
            });
        return PeerAsk::done(
            [code, tableId, outcome] { return prepared(code, tableId, outcome, std::nullopt); });
    });
}

QJsonObject prepareVoucher(const QJsonObject &request)
{
    return prepareVoucherAsk(request).run();
}

QJsonObject onlineCouponInfo(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("code")).toString();
    const QString skuId = request.value(QStringLiteral("sku_id")).toString();
    const qint64 type = JsonRead::integerOr(request.value(QStringLiteral("type")), 0);
    const QJsonObject status = PlatformBinding::authorizationStatus();
    const bool meituan = status.value(QStringLiteral("meituan")).toInt() == 1;
    const bool douyin = status.value(QStringLiteral("douyin")).toInt() == 1;
    const auto info = [](const QString &name, bool fromMeituan, const QJsonObject &ids, double payPrice,
                          double price, const QString &sku) {
        return QJsonObject { { "name", name }, { "ticket_id", fromMeituan ? 1000 : 1001 },
            { "ticket_name", fromMeituan ? QStringLiteral("线上美团") : QStringLiteral("线上抖音") },
            { "deal_id", ids.value(QStringLiteral("dealId")).toInt() },
            { "dealgroup_id", ids.value(QStringLiteral("dealGroupId")).toInt() }, { "pay_price", payPrice },
            { "price", price }, { "sku_id", sku } };
    };
    if (!code.isEmpty()) {
        if (type == 1) {
            if (!meituan)
                return BridgeReply::fail(QStringLiteral("未授权美团，请先授权"));
            const PlatformOutcome outcome
                = MeituanApiRequest::make(g_strMeituanToken, QJsonObject { { "receiptCode", code } })
                      .send(QStringLiteral("/ddzh/tuangou/receipt/prepare"), RequestTimeout::Fixed3000,
                          QStringLiteral("Orders::getOnlineCouponInfo"), __LINE__);
            if (!outcome.parsed())
                return outcome.reply;
            const QJsonValue answer = outcome.reply.value(QStringLiteral("code"));
            if (answer.toString() == QLatin1String("OP_SUCCESS")) {
                const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
                return BridgeReply::ok(QStringLiteral("请求成功"),
                    info(data.value(QStringLiteral("dealTitle")).toString(), true, data,
                        JsonRead::moneyOr(data.value(QStringLiteral("dealPrice")), 0),
                        JsonRead::moneyOr(data.value(QStringLiteral("dealMarketPrice")), 0), QString()));
            }
            if (answer.toString() == QLatin1String("OP_UNIAUTH_FAILED")) {
                PlatformBinding::revoke(1);
                return BridgeReply::fail(
                    QStringLiteral("美团授权已过期，请重新授权，若是抖音券请重新验券。"));
            }
            if (answer.isDouble() && answer.toInt() == 1141) {
                QLOG_ERROR() << compact(outcome.reply) << " Orders::getOnlineCouponInfo";
                return BridgeReply::fail(QStringLiteral("该券码已使用"));
            }
            return BridgeReply::fail(QStringLiteral("未查询到美团或抖音在线券"));
        }
        if (type == 2) {
            if (!douyin)
                return BridgeReply::fail(QStringLiteral("未授权抖音，请先授权"));
            const QJsonObject prepared = getPrepare(code);
            const QJsonArray items = prepared.value(QStringLiteral("data")).toArray();
            if (prepared.value(QStringLiteral("status")).toInt() != 200 || items.isEmpty())
                return prepared;
            const QJsonObject first = items.first().toObject();
            return BridgeReply::ok(QStringLiteral("请求成功"),
                info(first.value(QStringLiteral("name")).toString(), false, QJsonObject(),
                    JsonRead::moneyOr(first.value(QStringLiteral("pay_amount")), 0),
                    JsonRead::moneyOr(first.value(QStringLiteral("original_amount")), 0),
                    first.value(QStringLiteral("sku_id")).toString()));
        }
        return BridgeReply::fail(QStringLiteral("参数错误: type"));
    }
    if (!skuId.isEmpty()) {
        if (!douyin)
            return BridgeReply::fail(QStringLiteral("未授权抖音，请先授权"));
        const QJsonObject product = getDouyinProductInfo(skuId);
        if (product.value(QStringLiteral("status")).toInt() != 200)
            return product;
        return BridgeReply::ok(QStringLiteral("请求成功"),
            info(product.value(QStringLiteral("name")).toString(), false, QJsonObject(),
                JsonRead::moneyOr(product.value(QStringLiteral("pay_amount")), 0),
                JsonRead::moneyOr(product.value(QStringLiteral("original_amount")), 0), skuId));
    }
    return BridgeReply::fail(QStringLiteral("参数错误: code 或 sku_id"));
}

QJsonObject selectVoucherUses()
{
    QSqlQuery probe(g_dbLocal);
    if (!probe.exec(QStringLiteral("select id from antiVerifyCoupon limit 1")))
        return BridgeReply::fail(QStringLiteral("查询失败"));
    return BridgeReply::ok(
        QStringLiteral("查询成功"), Database::selectList(QStringLiteral("select * from antiVerifyCoupon")));
}

QJsonObject reverseVoucher(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("receipt_code")).toString();
    const QJsonObject row = Database::selectListOne(
        QStringLiteral("select * from antiVerifyCoupon where receipt_code = ") + SqlQuote::text(code));
    if (!row.contains(QStringLiteral("id")))
        return BridgeReply::fail(QStringLiteral("反核销失败，未查询到已核销的券码"));
    const qint64 kind = JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0);
    if (kind == 1000)
        return meituanReverse(request);
    if (kind == 1001)
        return douyinReverse(request);
    return BridgeReply::fail(QStringLiteral("反核销失败，当前券码不支付反核销"));
}

QJsonObject meituanReverse(const QJsonObject &request)
{
    const QString code = request.value(QStringLiteral("receipt_code")).toString();
    const QString paid = paidBillRefusal(code);
    if (!paid.isEmpty())
        return BridgeReply::fail(paid);
    const PlatformOutcome outcome
        = MeituanApiRequest::make(g_strMeituanToken,
            QJsonObject { { "receiptCode", code },
                { "dealId", request.value(QStringLiteral("deal_id")).toVariant().toString() },
                { "appShopAccountName", g_strOperatorName + g_strLoginAccount },
                { "appShopAccount", g_strStadiumId + g_strLoginAccount } })
              .send(QStringLiteral("/ddzh/tuangou/receipt/reverseconsume"), RequestTimeout::Program,
                  QStringLiteral("Orders::antiVerifyCouponmeituan"), __LINE__);
    if (outcome.parsed()) {
        QLOG_ERROR() << compact(outcome.reply) << "jsonObject美团反核销"
                     << "Orders::antiVerifyCouponmeituan";
    }
    if (outcome.parsed()
        && outcome.reply.value(QStringLiteral("code")).toString() == QLatin1String("OP_SUCCESS"))
        return markReversed(code, QString(), "Orders::antiVerifyCouponmeituan", __LINE__);
    // No answer, or a refusal of a unit still in use here: an earlier reversal whose answer was
    // lost may have gone through. The platform says whether the unit is still used.
    if (recordedUse(code) != 0 && meituanUnitReversed(code))
        return markReversed(code, QString(), "Orders::antiVerifyCouponmeituan", __LINE__);
    if (!outcome.parsed())
        return outcome.reply;
    const QString message = meituanError(outcome.reply);
    return BridgeReply::fail(message.isEmpty() ? QStringLiteral("未知错误，反核销失败") : message);
}
