#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>
#include <QString>

// The chain's members as the cloud service keeps them, and this venue's copy of them in the
// tables userCloud, userMemberCloud, userMemberLevelCloud and stadiumCloud. The copies are
// local only: nothing written here is queued for the cloud mirror.
namespace ChainMembers {

// The cloud's member reply for one phone number ("api/single/get_statium_member_info"); an
// empty number asks for every member of the chain. A failed request answers the failure
// (408 time-out, 401 network error) and a refusal of the cloud as it came.
QJsonObject fetch(const QString &tel);

// The venue's member code ("api/userCode") and the member who scanned the code of a scene
// ("api/getUserCode"): `next` gets the cloud's answer as it came (see PeerAsk::cloudGet).
PeerAsk memberCode(PeerAsk::CloudNext next);
PeerAsk scannedMember(const QString &scene, PeerAsk::CloudNext next);

// Days a term card has left: from yesterday to the date of its end, never below 0, so a card
// that ends today has 1.
qint64 daysLeft(const QString &endTime);

// Whether a reply may be stored: status 200 and a "data" object holding at least one of the
// four row arrays.
bool storable(const QJsonObject &reply);

enum class Store {
    Refresh, // replace the rows the reply brings (matched by "ids"), add franchise placeholders
    Replace, // empty the four tables first, then store the reply's rows
};

// Stores the rows of a reply's "data" in the caller's transaction; false when a statement
// failed (the caller rolls back). Only active stored-value and table-fee cards are kept.
bool store(const QJsonObject &data, Store how);

// Replaces the four tables with a download's "data" in the caller's transaction, as the venue's
// network form says: 1 (franchise) the members, each with a card "加盟店会员", and one level of
// that name at the venue's VIP discount; 2 (chain) members, usable cards, levels and venues;
// any other form the members only. False when a statement failed (the caller rolls back).
bool download(const QJsonObject &data, int form);

// Every stored venue's name into g_jsonChainStadium (entries added or replaced, never removed).
void loadVenueNames();

// The active chain cards of the active members with that number (every active chain card for
// an empty number), newest first, followed by this venue's own cards of that number: the page
// of "page" ({"page", "limit"}) of that combined list, "total" counting all of it. A number with
// no card at all is answered 400 with whether the chain knows the person; `fromWechat` words it
// for a member who showed the WeChat code.
QJsonObject listing(const QString &tel, const QJsonObject &page = {}, bool fromWechat = false);

} // namespace ChainMembers
