#pragma once

#include <QJsonObject>
#include <QString>

// The money history of member cards, read only: a member's cards with what each was paid, used
// and exchanged; the card returns of a span with their refunds; the card sales or refills of a
// span with their payments. The spans come from the caller as "yyyy-MM-dd hh:mm:ss" texts (the
// business days of the request, see StatementPeriod); every sum covers the whole filtered list,
// not the page shown.
namespace MemberCardLists {

// {"user_id"}: the member's active cards, newest first, each with "rechargeRecord" (its sale's
// payments), "useRecord" (its uses here with their billing records), "integralExchangeRecord"
// and "userBuyRecord" (the purchases charged to it and not refunded).
QJsonObject rechargeRecord(const QJsonObject &value);

// {"page", "membercardType"}: the returns of the span, each with its member ("user", no payment
// password) and refund lines ("pay"); the refunds per pay type ("wx", "ali", "cash",
// "unionpay", as the lines stored them, below zero) and the amounts taken per card kind
// ("balance", "times", "hour", "day").
QJsonObject returnList(const QJsonObject &value, const QString &start, const QString &end);

// {"cardType" 1 sales or 2 refills, "page", "name" (operator), "membercardType"}: the records
// of the span with their payments ("payRecord"), the credited totals per card kind, "price"
// (the money their payments brought in) and "sum" (credited and given), and every operator of
// the span ("admin").
QJsonObject refillList(const QJsonObject &value, const QString &start, const QString &end);

} // namespace MemberCardLists
