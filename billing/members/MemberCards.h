#pragma once

#include <QJsonObject>
#include <QString>

// The cards members hold at this venue as the page and the remote terminals list, show and edit
// them. Search texts and ids are values, never statement text; member rows never carry the
// payment password (only "has_pay_password").
namespace MemberCards {

// The ten rates of a member level ("play_discount" … "zero_rent_out_discount") as numbers; empty
// when the level does not exist.
QJsonObject levelDiscounts(int levelId);

// Days left of a term or discount card ending at `endTime`, counted from the start of yesterday:
// a card ending today shows 1, one that ended yesterday 0, never below.
int daysLeft(const QString &endTime);

// The card list and the member search: {"page": {"page", "limit"}, "is_wx", "search_type" (1: the
// text searches the card's name), "tel" (the text; else telephone, name and member number),
// "level_id", "card_id", "type"}. 200 "查询成功" with "total" and "data"; a search that finds
// no card answers 400 with why (a member without cards, or no member at all).
QJsonObject select(QJsonObject data);

// One active card with its history: orders of the period `from`..`to` (empty: all) paged by
// "page", only of "order_type" when given; billing records, purchases, uses, payments and
// points. Orders kept with a price of 0 get their price back (written), so it runs inside the
// caller's transaction scope. With `storePrices` false nothing is written: the orders show the
// price they would get back (an export reads, never writes).
QJsonObject show(const QJsonObject &value, const QString &from, const QString &to, bool storePrices = true);

// Changes the card "id": a kind between stored value (1) and table fee (5), its name, level,
// remark, usable hours, or "status" 0 to retire it. Money, points and units change only by sale,
// refill and debit: any other key is refused. Runs inside the caller's transaction scope; a
// reply other than status 200 means the caller rolls back.
QJsonObject edit(const QJsonObject &value);

// The cards with the most points, with their members' "userName" and "tel": the first "number"
// (absent or 0: 20). 200 "列表查询成功" with the rows as "data".
QJsonObject pointsRanking(const QJsonObject &request);

} // namespace MemberCards
