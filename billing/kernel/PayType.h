#pragma once

#include <QtGlobal>

// The column `pay_type` of a payment line.
namespace PayType {

constexpr qint64 WeChat = 1;
constexpr qint64 Alipay = 2;
constexpr qint64 Cash = 3;
constexpr qint64 UnionPay = 4;
constexpr qint64 Aggregate = 5; // the online aggregate payment service
// The venue's printed fixed code of the same service: the customer pays it by scanning, and the
// cashier books the money by hand, as 微信 or 支付宝 by hand (a payment by code of a bill the
// cashier gave up books its later paid answer so too).
constexpr qint64 AggregateFixedCode = 6;

constexpr bool isKnown(qint64 type)
{
    return type >= WeChat && type <= AggregateFixedCode;
}

// Money the cashier takes and books by hand: cash, the card terminal, 微信 and 支付宝 by hand and
// the venue's fixed code. It is given back by hand too, as a line of its own channel, wherever
// money goes back; nothing but the bill's own lines stands behind it.
constexpr bool bookedByHand(qint64 type)
{
    return isKnown(type) && type != Aggregate;
}

// Money the aggregate payment service took by a transaction of its own: it exists only once the
// service confirmed that transaction, and only the service gives it back.
constexpr bool needsTransaction(qint64 type)
{
    return type == Aggregate;
}

} // namespace PayType
