#pragma once

#include <QString>

// Payments asked under a request's own number (table `paymentRequest`, local only): the first
// one answers its repeats, which book nothing.
namespace tables::paymentRequest {

enum Kind { Prepayment = 1, GoodsOrder = 2 };

struct Asked
{
    int kind = 0;
    qint64 ownerId = 0; // the billing record, the order
    qint64 cents = 0; // the money sent
};

struct First
{
    bool read = false; // false: the read failed
    bool found = false; // a payment was made under the number
    bool same = false; // for the same owner and money as this one
    qint64 changeCents = 0; // what the first gave back in cash
};

// The payment first made under `key` (none: nothing found), against the one asked now.
First first(const QString &key, const Asked &asked, const char *function);
// Keeps the number with the payment it made, inside the caller's transaction.
bool keep(const QString &key, const Asked &asked, qint64 changeCents, const QString &time,
    const char *function, int line);

} // namespace tables::paymentRequest
