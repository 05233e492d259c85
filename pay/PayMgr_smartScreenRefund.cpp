// Refunds of payments taken at a table's smart screen: asked of the cloud, which answers at
// once and reports the final state later as a command.
#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/CloudAddress.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QJsonDocument>

#include <map>

namespace {

const QByteArray kRefundTable = "online_pay_refund_record";

// The local order a smart-screen refund belongs to: the order the request names, or the order
// of the billing record whose prepayment is refunded. 0 when none is found.
qint64 localOrderOf(const QJsonObject &request)
{
    for (const char *key : { "orders_id", "order_id" }) {
        const qint64 id = JsonRead::integerOr(request.value(QLatin1String(key)), 0);
        if (id > 0)
            return id;
    }
    const qint64 billing = JsonRead::integerOr(request.value(QStringLiteral("billing_id")), 0);
    if (billing <= 0)
        return 0;
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(
        "billingRecord", { "order_id" }, "id = " + SqlQuote::integer(billing).toUtf8());
    return rows.isEmpty() ? 0 : rows.first().value("order_id").toLongLong();
}

} // namespace

std::optional<QJsonObject> PayMgr::SmartScreenRefund(QJsonObject request, ReplyDone done)
{
    QLOG_INFO() << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))
                << "智慧屏聚合退款参数_oReqBody"
                << "PayMgr::SmartScreenRefund";
    if (m_account->accountState != 1)
        return BridgeReply::fail(QStringLiteral("账户状态未激活"));
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        qWarning() << "PayMgr::SmartScreenRefund refused inside an open transaction";
        return BridgeReply::fail(QStringLiteral("退款失败，请重试"));
    }
    const std::map<std::string, std::string> context { { "orders_tb_id",
        std::to_string(localOrderOf(request)) } };
    request.remove(QStringLiteral("billing_id"));
    const QString refused = checkedSmartScreenList(request);
    if (!refused.isEmpty())
        return BridgeReply::fail(refused);

    const std::string url
        = CloudAddress::join(g_strCloudUrl, QStringLiteral("/api/set_refund_order")).toStdString();
    askApart([this, url, request] { return PostPayToWeb(url, request); },
        [this, context, done](const QJsonObject &answer) {
            qDebug() << answer << "oWebResData"
                     << "PayMgr::SmartScreenRefund";
            QJsonObject reply;
            handleQprRefundResponse(answer, reply, context);
            done(reply);
        });
    return std::nullopt;
}

QString PayMgr::checkedSmartScreenList(QJsonObject &request)
{
    if (!request.contains(QStringLiteral("remark")))
        request.insert(QStringLiteral("remark"), QJsonValue());
    else if (request.value(QStringLiteral("remark")).toString().isEmpty()
        && request.value(QStringLiteral("remark")).isString())
        request.insert(QStringLiteral("remark"), QStringLiteral("聚合支付退款"));

    // Never beyond what a smart-screen payment has left.
    std::map<QString, double> asked;
    for (const QJsonValue &entry : request.value(QStringLiteral("order_list")).toArray()) {
        const QJsonObject line = entry.toObject();
        const QString orderId = JsonRead::textOr(line.value(QStringLiteral("order_id")));
        double money = 0;
        if (orderId.isEmpty() || !JsonRead::money(line.value(QStringLiteral("amount")), &money)
            || !Money::isPositive(money, Money::Precision::Cents) || !Money::hasAtMostTwoDecimals(money))
            return QStringLiteral("退款金额错误");
        asked[orderId] += money;
    }
    for (const auto &entry : asked) {
        const QString refused
            = refusedRefundLine("order_id = " + SqlQuote::text(entry.first).toUtf8() + " AND source <> 0",
                entry.second, "PayMgr::SmartScreenRefund");
        if (!refused.isEmpty())
            return refused;
    }
    return QString();
}

void PayMgr::handleQprRefundResponse(
    const QJsonObject &answer, QJsonObject &reply, const std::map<std::string, std::string> &context)
{
    handleRefundAnswer(answer, reply, context, "qpr_order_id", "PayMgr::handleQprRefundResponse");
}

bool PayMgr::SmartScreenRefundUpdate(const QJsonObject &result)
{
    // A result that names no refund of ours writes nothing: read as 0 it would reach every row
    // without an id.
    qint64 orderId = 0;
    qint64 state = 0;
    if (!JsonRead::integer(result.value(QStringLiteral("order_id")), &orderId)
        || !JsonRead::integer(result.value(QStringLiteral("status")), &state)) {
        qWarning() << "PayMgr::SmartScreenRefundUpdate ignored:" << result;
        return false;
    }
    const QByteArray condition = "id = " + SqlQuote::text(QString::number(orderId)).toUtf8();
    if (DBTableMgr::GetInstance().DbSelectCount(kRefundTable, condition) == 0) {
        qWarning() << "PayMgr::SmartScreenRefundUpdate: no such refund" << orderId;
        return false;
    }
    // The rows of one smart-screen payment share its order id: a result ends the refunds still
    // open, never one already refunded or failed.
    return setRefundState(condition + " AND status not in (8, 9)", int(state));
}
