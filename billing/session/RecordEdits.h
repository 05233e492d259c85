#pragma once

#include <QJsonObject>
#include <QString>

// Direct edits of a billing record: its remark, timed-ending settings, charge setting and bound
// member, and the set-meal or member time spread over a bill's records.
//
// Both run inside the caller's transaction scope; false or a reply other than status 200 means
// the caller must roll back.
namespace RecordEdits {

// updatebillingRecord. "id" (or "order_id", the record's order) names the record; the other keys
// are columns of an editable set ("message", "way_type", "way", "way_second", "total_way_second",
// "charge_id", "member_time" and the member columns); any other key is refused. A request whose
// member ids ("user_id", "user_cloud_id", "member_id", "user_member_cloud_id") are all 0 unbinds
// the whole bill; other member ids bind the record alone. The bill is re-priced; its purchases
// only when its member changed. Leaving a term card gives the card back the bill's seconds.
QJsonObject update(QJsonObject value);

// Gives term card `memberId` back the seconds of the records `ids` still on it (see update()),
// before they take another member. False when a read or the write failed.
bool giveBackTermCard(const QString &ids, qint64 memberId);

// upMemberTime: writes `set_meal_second` (what is left of the budget) and `member_time` on the
// records `ids`, the latest end first, each older record getting the budget less the newer ones'
// durations, until the budget is spent. False when `ids` is no id list or a write failed.
bool spreadMemberTime(int setMealSecond, const QString &ids, int memberTime);

} // namespace RecordEdits
