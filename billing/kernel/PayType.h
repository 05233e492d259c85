#pragma once

#include <QtGlobal>

// The column `pay_type` of a payment line.
namespace PayType {

constexpr qint64 WeChat = 1;
constexpr qint64 Alipay = 2;
constexpr qint64 Cash = 3;
constexpr qint64 UnionPay = 4;
constexpr qint64 Aggregate = 5; // the online aggregate payment service
constexpr qint64 AggregateFixedCode = 6; // the same, by the venue's fixed code

constexpr bool isKnown(qint64 type)
{
    return type >= WeChat && type <= AggregateFixedCode;
}

// Money taken by the aggregate payment service: it exists only once the service confirmed it.
constexpr bool isOnline(qint64 type)
{
    return type == Aggregate || type == AggregateFixedCode;
}

} // namespace PayType
