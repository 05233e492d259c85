#include "bridge/orders/Orders.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/ChainDeductions.h"
#include "bridge/user/User.h"
#include "db/TransactionScope.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "db/tables/orders.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

namespace {

const char *const kPay = "Orders::newOrderPay";

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

int statusOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// Two payment lines of one pay type would book the same money twice.
bool payTypesRepeat(const QJsonObject &pay)
{
    QSet<qint64> seen;
    for (int i = 0; i < pay.size(); ++i) {
        const qint64 type = JsonRead::integerOr(pay.value(QString::number(i)).toObject().value(QStringLiteral("type")), 0);
        if (seen.contains(type))
            return true;
        seen.insert(type);
    }
    return false;
}

QJsonObject refusal(const QString &message)
{
    const QJsonObject reply = BridgeReply::fail(message);
    QLOG_INFO() << compact(reply) << kPay;
    return reply;
}

} // namespace

void Orders::passCloseLoading()
{
    // Every object passes the deductions' outcome on; the page's is the one the shell hears.
    connect(&ChainDeductions::instance(), &ChainDeductions::closeLoading, this, &Orders::closeLoading);
}

QJsonObject Orders::newOrderPay(QJsonObject value)
{
    const QJsonObject received = value;
    const qint64 alreadySubBalance = JsonRead::integerOr(value.value(QStringLiteral("cloudMemberAlreadySubBalance")), 0);
    QLOG_ERROR() << "value" << compact(HttpMgr::RedactedForLog(value)) << kPay;

    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id <= 0)
        return refusal(QStringLiteral("支付失败，未查询到订单"));
    if (value.contains(QStringLiteral("pay")) && payTypesRepeat(value.value(QStringLiteral("pay")).toObject()))
        return refusal(QStringLiteral("支付失败，请重试"));

    // One unit with the payment it hands on to: a savepoint, so that a refusal inside the payment
    // client's own scope (an order completed after its payment by code) undoes only this.
    TransactionScope tx(kPay, TransactionScope::Savepoint);
    if (!tx.isActive())
        return refusal(QStringLiteral("支付失败，请重试"));
    int orderStatus = 0;
    int orderType = 0;
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select status, type from orders where id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return refusal(QStringLiteral("支付失败，未查询到订单"));
        orderStatus = q.value(0).toInt();
        orderType = q.value(1).toInt();
    }
    // A goods order's payment sent again under its own number answers as the first did, change
    // included, and moves nothing.
    if (orderType == 2)
        if (std::optional<QJsonObject> repeat = CheckoutMgr::repeatedGoodsPayment(value, id)) {
            if (statusOf(*repeat) != 200)
                return refusal(repeat->value(QStringLiteral("message")).toString());
            QLOG_INFO() << compact(*repeat) << kPay;
            return *repeat;
        }
    if (orderStatus == 1)
        return refusal(QStringLiteral("订单已支付成功"));
    // Only an order awaiting payment, a table's order whose session it still carries, or a
    // table's order reversed (its bill waits to be paid again) is paid: a cancelled or merged
    // one, or a reversed order whose goods or services went back or to an order of their own,
    // would take money for nothing.
    if (!tables::orders::payable(orderStatus, orderType))
        return refusal(QStringLiteral("当前订单状态不可支付"));

    // Whether the member's home venue has taken the cards' share comes from the order's own
    // deduction row, never from the request: a waiting deduction refuses a second payment (it
    // would ask the home venue again), one confirmed counts whatever the request says.
    const tables::multipleShopMemberDeduct::Newest deduction = tables::multipleShopMemberDeduct::newest(id);
    if (!deduction.read)
        return refusal(QStringLiteral("支付失败，请重试"));
    if (deduction.found && deduction.status == 0 && ChainDeductions::instance().isRunning(id))
        return refusal(QStringLiteral("正在扣除连锁店会员余额，请勿重复提交"));
    const bool deducted = deduction.found && deduction.status == 1;
    if (alreadySubBalance != 0 && !deducted)
        return refusal(QStringLiteral("连锁店会员扣款失败"));
    value.insert(QStringLiteral("cloudMemberAlreadySubBalance"), deducted ? 1 : 0);

    QJsonObject reply;
    bool chainStarted = false;
    QJsonObject tableWait; // a table bill's request waiting for its deduction
    {
        // The payment's own refusal undoes only its part: a chain-store wait is recorded after it.
        TransactionScope part("Orders::newOrderPay payment", TransactionScope::Savepoint);
        if (orderType == 1) {
            qint64 record = 0;
            QSqlQuery q(g_dbLocal);
            q.prepare(QStringLiteral("select id from billingRecord where type in (5,7) and order_id = ? order by id"));
            q.addBindValue(id);
            if (!q.exec() || !q.next())
                return refusal(QStringLiteral("支付失败，未查询到台费记录信息"));
            record = q.value(0).toLongLong();
            q.finish();
            value.insert(QStringLiteral("id"), record);
            reply = BillingRecord().pendingOrderPay(value);
            if (statusOf(reply) == 301) {
                // The bill's own pass undid itself; the wait is recorded once this part is gone.
                QJsonObject kept = received;
                kept.insert(QStringLiteral("cloudMemberAlreadySubBalance"), 0);
                reply.insert(QStringLiteral("oldValue"), kept);
                reply.insert(QStringLiteral("order_id"), id);
                // Recorded with what each home venue is asked for, which the bill must match
                // when it is settled.
                tableWait = kept;
                tableWait.insert(QStringLiteral("chainDeduction"), reply.value(QStringLiteral("data")).toObject());
                chainStarted = true;
            }
        } else {
            if (value.contains(QStringLiteral("message"))) {
                value.insert(QStringLiteral("remark"), JsonRead::textOr(value.value(QStringLiteral("message"))));
                value.remove(QStringLiteral("message"));
            }
            switch (orderType) {
            case 2:
            case 6: {
                value.insert(QStringLiteral("type"), orderType);
                const QJsonObject price = CheckoutMgr::GetInstance().calculateOrderPrice(value);
                qDebug() << price << kPay;
                if (statusOf(price) != 200)
                    return refusal(price.value(QStringLiteral("message")).toString());
                const QJsonObject data = price.value(QStringLiteral("data")).toObject();
                const double cardShare = JsonRead::moneyOr(data.value(QStringLiteral("deduction")), 0);
                const qint64 hasCloudMember = JsonRead::integerOr(data.value(QStringLiteral("has_cloud_member")), 0);
                if (hasCloudMember != 0 && cardShare > 0 && !deducted) {
                    reply = startChainStoreDeduction(value, price, QJsonObject());
                    if (statusOf(reply) == 301) {
                        chainStarted = true;
                        break;
                    }
                    if (!reply.isEmpty())
                        return refusal(reply.value(QStringLiteral("message")).toString());
                }
                // The home venues took what the order came to when they were asked: the cards pay
                // here exactly that, or the order changed meanwhile and is not paid this way.
                if (deducted
                    && CheckoutMgr::chainDeductionDiffers(deduction.data, data.value(QStringLiteral("member")).toObject(),
                        "card_pay", "origin_stadium"))
                    return refusal(CheckoutMgr::chainDeductionChangedText());
                // The cards and their shares are the price's, never the request's.
                value.insert(QStringLiteral("deduction"), cardShare);
                value.insert(QStringLiteral("has_member"), JsonRead::integerOr(data.value(QStringLiteral("has_member")), 0));
                value.insert(QStringLiteral("has_cloud_member"), hasCloudMember);
                value.insert(QStringLiteral("member"), data.value(QStringLiteral("member")).toObject());
                reply = orderType == 2 ? payTheBill(value) : BillingRecord().assistantPendingPay(value);
                break;
            }
            case 3:
                reply = User().memberPay(value);
                break;
            case 4:
                reply = User().refillMemberPay(value);
                break;
            case 5:
                reply = User().returnMemberPay(value);
                break;
            default:
                return refusal(QStringLiteral("支付失败，订单错误"));
            }
        }
        if (!chainStarted && statusOf(reply) != 200) {
            part.rollback();
            tx.rollback();
            QLOG_INFO() << compact(reply) << kPay;
            return reply;
        }
        // A table bill's pass has already undone itself; anything else is kept.
        if (tableWait.isEmpty() && !part.commit())
            return refusal(QStringLiteral("支付失败，请重试"));
    }
    if (!tableWait.isEmpty() && !recordChainDeduction(tableWait, id))
        return refusal(QStringLiteral("添加失败insertMultipleShopMemberDeduct"));
    if (chainStarted) {
        const QJsonObject started = reply;
        TransactionScope::afterCommit([started] { ChainDeductions::instance().start(started); });
    }
    if (!tx.commit())
        return refusal(chainStarted ? QStringLiteral("添加失败insertMultipleShopMemberDeduct")
                                    : QStringLiteral("支付失败，请重试"));
    return reply;
}

QJsonObject Orders::startChainStoreDeduction(QJsonObject request, QJsonObject priceResult, QJsonObject reply)
{
    const QJsonObject data = priceResult.value(QStringLiteral("data")).toObject();
    const qint64 orderId = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    const QJsonObject members = data.value(QStringLiteral("member")).toObject();
    QJsonObject list { { QStringLiteral("order_id"), orderId } };
    qint64 userId = 0;
    qint64 venue = 0;
    int n = 0;
    for (int i = 0; i < members.size(); ++i) {
        const QJsonObject card = members.value(QString::number(i)).toObject();
        const qint64 origin = JsonRead::integerOr(card.value(QStringLiteral("origin_stadium")), 0);
        if (origin == 0)
            continue;
        userId = JsonRead::integerOr(card.value(QStringLiteral("user_id")), 0);
        venue = origin;
        list.insert(QString::number(n++),
            CheckoutMgr::chainDeductionEntry(int(JsonRead::integerOr(card.value(QStringLiteral("member_id")), 0)),
                int(origin), JsonRead::moneyOr(card.value(QStringLiteral("card_pay")), 0)));
    }
    // A chain venue's own cards pay here as any card does.
    if (n == 0)
        return reply;
    // The home venue is asked only for a payment its cards complete.
    if (Money::isPositive(JsonRead::moneyOr(data.value(QStringLiteral("payable")), 0), Money::Precision::Cents)) {
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"), QStringLiteral("余额不足，请重新绑定"));
        qDebug() << reply << kPay;
        return reply;
    }
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select tel from userCloud where id = ? and stadium_id = ?"));
        q.addBindValue(userId);
        q.addBindValue(venue);
        if (q.exec() && q.next())
            list.insert(QStringLiteral("tel"), q.value(0).toString());
    }
    QJsonObject waiting = BridgeReply::fail(QStringLiteral("正在扣除连锁店会员余额"));
    waiting.insert(QStringLiteral("status"), 301);
    waiting.insert(QStringLiteral("data"), list);
    waiting.insert(QStringLiteral("oldValue"), request);
    waiting.insert(QStringLiteral("order_id"), orderId);
    // Recorded with what each home venue is asked for, which the payment must match afterwards.
    QJsonObject recorded = request;
    recorded.insert(QStringLiteral("chainDeduction"), list);
    if (!recordChainDeduction(recorded, orderId))
        return BridgeReply::fail(QStringLiteral("添加失败insertMultipleShopMemberDeduct"));
    return waiting;
}

bool Orders::recordChainDeduction(const QJsonObject &request, qint64 orderId)
{
    return statusOf(insertMultipleShopMemberDeduct(QJsonObject { { QStringLiteral("data"), compact(request) },
               { QStringLiteral("order_id"), orderId }, { QStringLiteral("type"), 2 } }))
        == 200;
}

void Orders::chainStores(QJsonObject data)
{
    ChainDeductions::instance().start(data);
}

QJsonObject Orders::multipleShopMemberDeductInfo(QJsonObject value)
{
    qint64 orderId = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("order_id")), &orderId) || orderId <= 0)
        return BridgeReply::fail(QStringLiteral("前端传参错误"));
    const tables::multipleShopMemberDeduct::Newest row = tables::multipleShopMemberDeduct::newest(orderId);
    if (!row.found)
        return BridgeReply::fail(QStringLiteral("未查询到连锁店卡扣信息"));
    if (row.status == 0) {
        QJsonObject waiting = BridgeReply::fail(QStringLiteral("正在卡扣中"));
        waiting.insert(QStringLiteral("status"), 301);
        return waiting;
    }
    if (row.status == 1)
        return BridgeReply::ok(QStringLiteral("卡扣成功"));
    return BridgeReply::fail(row.massage);
}
