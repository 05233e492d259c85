#pragma once

#include <QJsonObject>

// What happened on the venue's member cards in a report period: the card-use journal, the
// uses and refills a page at a time, card deductions with their display texts, and cancelled
// cards. Only reads. A list's further request keys filter by equality on the columns the list
// names below; any other key matches nothing. Money figures are text with two decimals.
namespace MemberCardJournal {

// Every use (type 1) of the period with the holder's "name" and "tel", the card's "memberName",
// "memberType" and "memberTypeName"; "balance" as text with two decimals.
QJsonObject runningTab(const QJsonObject &request);

// One page of card uses, oldest first, each with "stadiumName", the chain venue where the card
// was used (empty here). Filters: id, member_id, billing_id, type, status, is_our,
// gone_stadium, origin_stadium.
QJsonObject useRecords(QJsonObject request);

// One page of refills, oldest first. Filters: id, user_id, member_id, type, order_id, admin.
QJsonObject refillRecords(QJsonObject request);

// One page of deductions (uses of status 1, 2 and 4), newest first, each built as the page shows
// it, and "totalMoney" over every page. "cardType" keeps the active cards of one kind,
// "orderType" the uses of one type. Filters: member_id, billing_id.
QJsonObject deductions(QJsonObject request);

// Cancelled cards of the period: every one (`everyRow`, in the order cancelled) or one page,
// newest first (every one without a "limit"); "total", "logOff" (money left on the cards) and
// "refund" (card returns paid back in the period).
QJsonObject cancellations(const QJsonObject &request, bool everyRow);

} // namespace MemberCardJournal
