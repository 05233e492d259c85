#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// Lucky-draw activities and their prizes, kept in the local database only (never mirrored).
// The writes run inside the caller's transaction scope: any reply but status 200 leaves the
// caller to roll back, so an activity is never left half written.
namespace LuckyActivities {

// Who takes part in an activity's draw (`activity.range`).
enum class ActivityRange { Anonymous = 1, Members = 2, OpenedTables = 3 };
// The kind of a prize (`prize.prizeType`).
enum class PrizeType { Custom = 1, MemberCard = 2, Coupon = 3, Points = 4, Commodity = 5 };
// An activity's state, worked out from its period, its online switch and the clock; never
// stored. `All` is a list filter only.
enum class ActivityStatus { All = 1, NotStarted = 2, Running = 3, Ended = 4 };

// The state of one activity row at `now`. Dates are "yyyy-MM-dd" and times "HH:mm", compared as
// texts exactly as the list filters compare them, so a row's state and the filter that lists it
// always agree: running from the start minute inclusive to the end minute exclusive. With
// `online` an activity inside its period counts as running only while `isOnline` is not 0 (an
// empty value counts as 0).
ActivityStatus statusAt(const QJsonObject &activity, const QDateTime &now, bool online = true);

QJsonObject insertActivity(const QJsonObject &data);
// A full edit (the request carries "startTime") replaces the prizes with the request's list; an
// edit of a running activity changes only what it carries. Only the activity's own settings
// are written, never its counters.
QJsonObject updateActivity(QJsonObject data);
QJsonObject updateOnline(const QJsonObject &data);
QJsonObject deleteActivity(qint64 id);

// The activities in state "activityStatus", optionally by "activityName", one page of
// "page" {"page", "limit"}. `full` adds the day counter, the online switch and the draw records
// and matches the name as a part of it; otherwise the name must match whole and the state
// ignores the online switch.
QJsonObject list(const QJsonObject &value, bool full);

QJsonObject insertPrize(const QJsonObject &data);
QJsonObject deletePrize(qint64 id);
QJsonObject selectPrize();

} // namespace LuckyActivities
