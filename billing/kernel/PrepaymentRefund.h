#pragma once

#include <QJsonArray>
#include <QString>
#include <QVector>

#include <optional>

// How a refund of prepaid money is spread over the bill's online payments that still hold
// refundable money, in the order they are given: payments the smart screen collected go to its
// own refund list, the others to the payment service's list. Amounts are cents in, cents out,
// so no fraction of a cent is lost or made up along the way.
namespace PrepaymentRefund {

struct OnlinePayment
{
    bool smartScreen = false; // collected by the smart screen (`source` non-zero)
    QString orderId; // the online order number
    qint64 transactionId = 0;
    qint64 ordersTbId = 0; // the orders row it paid
    double money = 0; // refundable: paid less refunded
};

struct Spread
{
    // {"money", "orders_tb_id", "transaction_id"} for the payment service.
    QJsonArray transaction;
    // {"amount", "order_id"} for the smart screen.
    QJsonArray orderList;
    // The price less what goes to the smart screen; it stays above what `transaction` holds
    // when the payments found do not cover the price.
    double amount = 0;
};

// Nothing when a smart-screen payment the refund reaches has an order number that is not a whole
// number: its refund could not name the order.
std::optional<Spread> spread(double price, const QVector<OnlinePayment> &payments);

} // namespace PrepaymentRefund
