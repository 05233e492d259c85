#pragma once

#include <QJsonObject>

// Member levels (table userMemberLevel): per fee kind a switch and a discount factor, once for a
// card with money on it and once ("zero_") for a card whose balance is 0. Each level has a member
// price row in every live charge setting (chargeMemberLevel) and in the setting's newest snapshot
// (chargeMemberLevel_copy1).
//
// The writes run inside the caller's transaction scope and answer the reply: status 200 only
// when every statement ran and was queued for the cloud mirror; a reply of 400 means the caller
// must roll back, nothing of the operation is to be kept.
namespace MemberLevels {

// Every live level.
QJsonObject list();
// Live levels by {"is_sold_out"}: 0 or 1 filters on the sale state, any other value lists both;
// a missing one lists the levels on sale.
QJsonObject list(const QJsonObject &value);

// The level with a member price of 0 in every live charge setting and its newest snapshot;
// "is_skip" 1 when some setting has its member prices switched on.
QJsonObject insert(const QJsonObject &value);
// Changes the request's columns of level "id". A change of a discount or a switch is refused
// while a table session bound to a card of the level is open: it would be priced wrongly.
QJsonObject update(const QJsonObject &value);
// Flags the level and its member prices deleted and takes it off the plans, unless a
// live plan or a usable card carries it.
QJsonObject remove(const QJsonObject &value);

} // namespace MemberLevels
