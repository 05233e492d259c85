#include "billing/orders/OrderEdits.h"

#include "app/state/globals.h"
#include "billing/kernel/PayType.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDate>
#include <QVariant>

namespace {

const QString kId = QStringLiteral("id");

QJsonObject badRequest()
{
    return BridgeReply::fail(QStringLiteral("参数错误"));
}

QJsonObject notChanged()
{
    return BridgeReply::fail(QStringLiteral("修改失败！"));
}

// The row id of an edit request: a positive whole number.
bool rowId(const QJsonObject &value, qint64 *id)
{
    return JsonRead::integer(value.value(kId), id) && *id > 0;
}

// The request names the row and exactly the one column that may be edited, and nothing else.
bool onlyColumn(const QJsonObject &value, const QString &column)
{
    return value.size() == 2 && value.contains(kId) && value.contains(column);
}

} // namespace

QJsonObject OrderEdits::updateOrder(QJsonObject value)
{
    const char *const function = "Orders::updateOrder";
    const QString remark = QStringLiteral("remark");
    qint64 id = 0;
    const QJsonValue text = value.value(remark);
    if (!rowId(value, &id) || !onlyColumn(value, remark) || !(text.isString() || text.isDouble()))
        return badRequest();
    if (!firstRow(QStringLiteral("select id from orders where id = ?"), { id }, function))
        return notChanged();
    const QJsonObject row { { kId, id }, { remark, JsonRead::textOr(text) } };
    if (!Write::run(
            Database::buildUpdateSql(QStringLiteral("orders"), row), Mirror::Update, function, __LINE__))
        return notChanged();
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject OrderEdits::updatePayRecord(QJsonObject value)
{
    const char *const function = "Orders::updatePayRecord";
    const QString payType = QStringLiteral("pay_type");
    value.remove(QStringLiteral("money"));
    qint64 id = 0;
    qint64 type = 0;
    // Money taken by the online payment service is booked by the service's own path, and a
    // reversal gives it back by that pay type: such a line is never rebooked, nor a counter line
    // made into one.
    if (!rowId(value, &id) || !onlyColumn(value, payType) || !JsonRead::integer(value.value(payType), &type)
        || !PayType::bookedByHand(type))
        return badRequest();
    const auto payment = firstRow(
        QStringLiteral("select date,is_online_pay,pay_type from payRecord where id = ?"), { id }, function);
    if (!payment || payment->value(1).toLongLong() == 1
        || PayType::needsTransaction(payment->value(2).toLongLong()))
        return notChanged();
    const QJsonObject row { { kId, id }, { payType, type } };
    if (!Write::run(
            Database::buildUpdateSql(QStringLiteral("payRecord"), row), Mirror::Update, function, __LINE__))
        return notChanged();

    // The payment counts on its own day's statement row; when the business day runs past
    // midnight it may count on the row of the day before, and a row of the day after may hold it
    // as well.
    const QString day = payment->value(0).toString().left(10);
    QStringList days { day };
    const QDate date = QDate::fromString(day, TimeText::kDate);
    if (g_strOpenTime != QLatin1String("00") && date.isValid())
        days << date.addDays(1).toString(TimeText::kDate) << date.addDays(-1).toString(TimeText::kDate);
    for (const QString &d : qAsConst(days))
        if (!Database::refreshStatementPayColumns(d))
            return notChanged();
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject OrderEdits::temporaryOrderPending(const QJsonObject &value)
{
    const char *const function = "Orders::temporaryOrderPending";
    qint64 id = 0;
    const auto order = rowId(value, &id)
        ? firstRow(QStringLiteral("select status from orders where id = ?"), { id }, function)
        : std::nullopt;
    if (!order)
        return BridgeReply::fail(QStringLiteral("未查到订单信息"));
    // Only an order still awaiting its payment is kept; a paid, cancelled or reversed one stays
    // as it is.
    if (order->value(0).toInt() != 0)
        return BridgeReply::fail(QStringLiteral("挂单失败"));
    // Nor one the customer is paying, or has paid, by code: its sale completes from that payment,
    // and a parked bill would be paid a second time at the counter.
    const tables::onlinePayOrderRecord::Outstanding payments
        = tables::onlinePayOrderRecord::outstanding(id, function);
    if (!payments.read || payments.inProgress || !payments.paidTransactions.isEmpty())
        return BridgeReply::fail(QStringLiteral("挂单失败"));
    if (!Write::run(QStringLiteral("update orders set is_temporary = 0,pending = 1 where id = ")
                + SqlQuote::integer(id),
            Mirror::Update, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("挂单失败"));
    return BridgeReply::ok(QStringLiteral("挂单成功"));
}
