/*
 * Spreads a refund over the payments first come, first served, counting in whole cents until the
 * parts are written out. Each part goes to one of two lists, and only smart-screen parts lower the
 * returned amount.
 */
#include "billing/kernel/PrepaymentRefund.h"

#include "billing/kernel/Money.h"

#include <QJsonObject>

#include <cmath>

namespace PrepaymentRefund {

namespace {

    double fromCents(qint64 cents)
    {
        return double(cents) / 100;
    }

} // namespace

std::optional<Spread> spread(double price, const QVector<OnlinePayment> &payments)
{
    Spread out;
    qint64 left = Money::wholeCents(price, Money::Rounding::Binary);
    // For a price of 100, a smart-screen payment of 30 and another of 50, the lists hold 30 and
    // 50, and amount ends at 70.
    qint64 amount = left;
    for (const OnlinePayment &p : payments) {
        if (left <= 0)
            break;
        const qint64 m = Money::wholeCents(p.money, Money::Rounding::Binary);
        if (m <= 0)
            continue;
        const qint64 part = std::min(m, left);
        if (p.smartScreen) {
            bool numeric = false;
            const qint64 orderId = p.orderId.trimmed().toLongLong(&numeric);
            // Parts already listed are given up too; payments after the price is used up are never
            // looked at.
            if (!numeric)
                return std::nullopt;
            out.orderList.append(QJsonObject {
                { QStringLiteral("amount"), fromCents(part) },
                { QStringLiteral("order_id"), QJsonValue(orderId) },
            });
            amount -= part;
        } else {
            out.transaction.append(QJsonObject {
                { QStringLiteral("money"), fromCents(part) },
                { QStringLiteral("orders_tb_id"), QJsonValue(p.ordersTbId) },
                { QStringLiteral("transaction_id"), QJsonValue(p.transactionId) },
            });
        }
        left -= part;
    }
    out.amount = fromCents(amount);
    return out;
}

} // namespace PrepaymentRefund
