#pragma once

#include <QJsonObject>

// The reports on members' points: rankings of cards by points held, earned in a period and
// exchanged, the list of exchange rows, and a period's journal merged with its exchanges. Read
// only. "page" is {"page", "limit"} (no limit: every row); a period is "type", "startTime" and
// "endTime" turned into business days. Sums and totals always run over the whole list, never
// over the page shown.
namespace PointsReports {

// Active cards by points held, with the holder's "userName" and "tel"; every other key of the
// request but "page" is a condition on the card's column of that name.
QJsonObject integralDesc(QJsonObject value);
// The exchange and return rows as stored, newest first; keys but "page" are conditions.
QJsonObject integralExchangeRecord(QJsonObject value);
// Cards by points spent on exchanges that stand (status 1), each card row with its holder and
// the sum as "subtract_integral".
QJsonObject exchangeDesc(const QJsonObject &value);
// Cards by the sum of their journal's points in the period, with the holder, the card's kind
// ("typeName") and name ("cardName"); paged only when the request has "page".
QJsonObject integralBetweenDesc(const QJsonObject &value);
// The period's exchange rows followed by its journal rows, one page of them newest first within
// the page; with the top "number" cards by points ("memberIntegralDesc") and the period's
// exchange ranking by points spent ("integralExchangeRecord", "integrals").
QJsonObject memberIntegralRecord(const QJsonObject &value);

} // namespace PointsReports
