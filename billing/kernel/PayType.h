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

// Money of the aggregate payment service's channels. Only the service gives it back: it is never
// refunded at the counter.
constexpr bool isOnline(qint64 type)
{
    return type == Aggregate || type == AggregateFixedCode;
}

} // namespace PayType
