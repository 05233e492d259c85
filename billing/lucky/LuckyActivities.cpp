/*
 * Stores lucky-draw activities with their prizes and answers the list queries over them. Adding
 * and editing run the request through one table of columns with their checks and read the whole
 * prize list before a row is written; a failed write ends the call with a failed reply and undoes
 * nothing itself. An activity's state is worked out in two places, as SQL conditions for filtering
 * and in C++ for a single row, so a change to the rule has to be made in both. The listing gathers
 * one page of activities first and then joins their prizes and draw records from grouped queries.
 */
#include "billing/lucky/LuckyActivities.h"

#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QSqlQuery>
#include <QTime>
#include <QVariantList>

namespace {

// Zero-padded with the largest unit first, so comparing two days as plain text orders them as the
// calendar does.
const QString kDate = QStringLiteral("yyyy-MM-dd");
// The leading zero matters for text comparison: "09:05" sorts before "10:00", while "9:05" would
// sort after it.
const QString kMinute = QStringLiteral("HH:mm");
// The page size used when a request has no limit, or one that is zero or negative.
const int kDefaultLimit = 10;

// A missing key or a value that is not a string reads as the empty text.
QString textOf(const QJsonObject &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

// A whole JSON number; anything else counts as 0.
qint64 wholeOf(const QJsonObject &data, const char *key)
{
    return JsonRead::sentAsIntegerOr(data.value(QLatin1String(key)), 0);
}

// The length test keeps stored days in the padded form that the text comparisons rely on; the
// parse refuses days that do not exist, such as "2024-02-30".
bool isDay(const QJsonValue &value)
{
    const QString s = value.toString();
    return value.isString() && s.size() == 10 && QDate::fromString(s, kDate).isValid();
}

// The latest minute accepted is "23:59", as QTime has no "24:00". Since the end minute is
// exclusive, the last minute of the end day is then outside the period.
bool isMinute(const QJsonValue &value)
{
    const QString s = value.toString();
    return value.isString() && s.size() == 5 && QTime::fromString(s, kMinute).isValid();
}

// Both bounds are included, and `n` is compared only after the value was read successfully.
bool isWholeIn(const QJsonValue &value, qint64 low, qint64 high)
{
    qint64 n = 0;
    return JsonRead::sentAsInteger(value, &n) && n >= low && n <= high;
}

// The columns of an activity that the screen sets, each with its check. The counters and the
// creation time belong to the program.
struct Column
{
    // Goes into the SQL text unquoted, so it must stay a literal of this table and never come from
    // a request.
    const char *name;
    // Runs before the value is bound; a lambda used here must not capture anything, or it would
    // not convert to a plain function pointer.
    bool (*valid)(const QJsonValue &);
};
// Keys of a request that are not listed here are ignored, which is what keeps the counters out of
// reach of an edit. A column added here is optional in an edit, but insertActivity runs its check
// even when the key is missing.
const Column kColumns[] = {
    { "name", [](const QJsonValue &v) { return v.isString() && !v.toString().trimmed().isEmpty(); } },
    { "startTime", isDay },
    { "endTime", isDay },
    { "range", [](const QJsonValue &v) { return isWholeIn(v, 1, 3); } },
    { "raffleStart", isMinute },
    { "raffleEnd", isMinute },
    { "explain", [](const QJsonValue &v) { return v.isString(); } },
    { "checkPerson", [](const QJsonValue &v) { return v.isString(); } },
    { "isOnline", [](const QJsonValue &v) { return isWholeIn(v, 0, 1); } },
};

// To be called once the column's check has passed. A JSON number is bound as an integer and the
// rest as text, so a `range` of 2 is bound as 2 and not as "2".
QVariant bound(const QJsonValue &value)
{
    return value.isDouble() ? QVariant(JsonRead::sentAsIntegerOr(value, 0)) : QVariant(value.toString());
}

// One prize entry of the screen's list, checked.
bool validPrize(const QJsonObject &entry)
{
    // A missing key stands for 0 and passes when 0 lies within the bounds, matching wholeOf, which
    // later stores it as 0. An explicit null is not a missing key and goes through the number
    // check.
    const auto within = [&](const char *key, qint64 low, qint64 high) {
        const QJsonValue v = entry.value(QLatin1String(key));
        return v.isUndefined() ? low <= 0 && 0 <= high : isWholeIn(v, low, high);
    };
    // The prize type is tested without `within`, because its range starts at 1 and it has no
    // default.
    return isWholeIn(entry.value(QStringLiteral("prizeType")), 1, 5) && within("amount", 0, 1000000)
        && within("probability", 0, 100) && within("integral", 0, 100000000) && within("prizeID", 0, INT64_MAX)
        && within("commodityAmount", 0, 1000000) && entry.value(QStringLiteral("name")).toString().size() <= 200;
}

// The prize list "0" … "n-1" of a request; false when an entry is missing or not sound.
bool readPrizes(const QJsonValue &value, QList<QJsonObject> *prizes)
{
    // A missing list, or a value that is not an object, becomes an empty list and is accepted: an
    // activity may have no prizes.
    const QJsonObject list = value.toObject();
    for (int i = 0; i < list.size(); ++i) {
        // Looked up by number instead of walking the object, whose keys are sorted as text with
        // "10" ahead of "2". A gap shows up too: with keys "0" and "2" the size is 2, so "1" is
        // looked up, comes back empty and is refused.
        const QJsonObject entry = list.value(QString::number(i)).toObject();
        if (!validPrize(entry))
            return false;
        prizes->append(entry);
    }
    return true;
}

// Stops at the first row that fails and leaves the earlier ones in place. Rows go in by list
// order, which the list query shows again by sorting on id. `alreadyPrizeAmount` is not set here;
// the draw counts an empty one as 0.
bool insertPrizes(const QList<QJsonObject> &prizes, qint64 activityId, const char *function)
{
    for (const QJsonObject &p : prizes) {
        if (!Write::insert(Write::Statement(QStringLiteral("insert into prize(name,img,amount,probability,activityID,"
                                                           "prizeType,integral,prizeID,commodityAmount) "
                                                           "values(?,?,?,?,?,?,?,?,?)"),
                               { textOf(p, "name"), textOf(p, "img"), wholeOf(p, "amount"),
                                   wholeOf(p, "probability"), activityId, wholeOf(p, "prizeType"),
                                   wholeOf(p, "integral"), wholeOf(p, "prizeID"), wholeOf(p, "commodityAmount") }),
                Mirror::None, function, __LINE__))
            return false;
    }
    return true;
}

// Sets the screen's columns that `data` carries on activity `id`; a request with none of them
// changes nothing. Nothing when a value is not sound.
std::optional<bool> writeColumns(qint64 id, const QJsonObject &data, const char *function)
{
    QStringList sets;
    QVariantList values;
    for (const Column &c : kColumns) {
        const QJsonValue v = data.value(QLatin1String(c.name));
        // An absent key leaves its column alone. An explicit null is not absent and goes on to the
        // column's check.
        if (v.isUndefined())
            continue;
        // Leaves before the statement is built, so one unsound value means that none of the
        // columns is written.
        if (!c.valid(v))
            return std::nullopt;
        sets << QLatin1String(c.name) + QStringLiteral(" = ?");
        values << bound(v);
    }
    // Without this the statement would have nothing between "set" and "where".
    if (sets.isEmpty())
        return true;
    // The id is bound last because its placeholder follows those of the columns.
    values << id;
    const auto changed = Write::runCounted(
        Write::Statement(QStringLiteral("update activity set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where id = ?"),
            values),
        Mirror::None, function, __LINE__);
    // False means that the write failed or did not hit exactly one row, which callers report
    // differently from the empty result for an unsound value.
    return changed && *changed == 1;
}

// Asked before writing so that an unknown id gets its own message. It also covers a request that
// changes no column, where writeColumns returns true without looking at the table.
bool activityExists(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select id from activity where id = ?"), { id }, function).has_value();
}

// ---- State ----

// The state conditions of the lists, over the same texts that statusAt compares. An empty
// column reads as the empty text (before every day and minute), as statusAt reads it.
struct Condition
{
    // Either wrapped in parentheses or a single comparison, so it can be joined with others. The
    // two that get "not " put in front are the wrapped ones.
    QString sql;
    // One value for each placeholder of `sql`, in the same order.
    QVariantList values;
};

// The minute counts only on the first day. With a start of 2024-05-10 at 09:00, the second half
// matches on that day from 09:00 on, and the first half matches on 2024-05-11 at any time, even
// 08:00. So the two minutes frame the whole period, not a daily opening time.
Condition started(const QString &day, const QString &minute)
{
    return { QStringLiteral("(ifnull(startTime,'') < ? or (ifnull(startTime,'') = ? and ifnull(raffleStart,'') <= ?))"),
        { day, day, minute } };
}

// The end minute is already outside: with an end of 2024-05-12 at 18:00 the condition holds at
// 17:59 and no longer at 18:00. An empty end day counts as ended.
Condition notEnded(const QString &day, const QString &minute)
{
    return { QStringLiteral("(ifnull(endTime,'') > ? or (ifnull(endTime,'') = ? and ifnull(raffleEnd,'') > ?))"),
        { day, day, minute } };
}

// Joins texts and values in the same order, which keeps placeholders and values in step. The outer
// parentheses stop a later "and" or "or" from regrouping the parts; `join` brings its own spaces.
Condition both(const Condition &a, const QString &join, const Condition &b)
{
    return { QLatin1Char('(') + a.sql + join + b.sql + QLatin1Char(')'), a.values + b.values };
}

// Nothing for a status outside 1 to 4. That includes 0, which list passes when the request names
// no status, so such a request gets an empty page and not every activity.
std::optional<Condition> statusCondition(qint64 status, const QDateTime &now, bool online)
{
    const QString day = now.date().toString(kDate);
    // Seconds are cut off, not rounded: 09:00:59 still counts as "09:00".
    const QString minute = now.time().toString(kMinute);
    const Condition s = started(day, minute);
    const Condition open = notEnded(day, minute);
    const Condition isOn { QStringLiteral("ifnull(isOnline,0) <> 0"), {} };
    const Condition isOff { QStringLiteral("ifnull(isOnline,0) = 0"), {} };
    switch (status) {
    case int(LuckyActivities::ActivityStatus::All):
        return Condition { QStringLiteral("1=1"), {} };
    case int(LuckyActivities::ActivityStatus::NotStarted):
        // "not " covers the whole condition because started() returns it in parentheses.
        return Condition { QStringLiteral("not ") + s.sql, s.values };
    case int(LuckyActivities::ActivityStatus::Running):
        return online ? both(both(s, QStringLiteral(" and "), open), QStringLiteral(" and "), isOn)
                      : both(s, QStringLiteral(" and "), open);
    case int(LuckyActivities::ActivityStatus::Ended): {
        // With `online`, an activity that has started but is switched off is listed here even
        // inside its period, because it no longer counts as running. Having started is required in
        // both forms, so no activity matches this and NotStarted at once.
        const Condition closed { QStringLiteral("not ") + open.sql, open.values };
        return online ? both(s, QStringLiteral(" and "), both(closed, QStringLiteral(" or "), isOff))
                      : both(s, QStringLiteral(" and "), closed);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// The tests run in a fixed order: not started comes first, then running, and the rest has ended.
// An activity in the middle of its period with `isOnline` 0 is therefore Ended when `online` is
// true and Running when it is false.
LuckyActivities::ActivityStatus LuckyActivities::statusAt(const QJsonObject &a, const QDateTime &now, bool online)
{
    const QString day = now.date().toString(kDate);
    const QString minute = now.time().toString(kMinute);
    const QString startDay = RowSet::text(a, "startTime"), endDay = RowSet::text(a, "endTime");
    const bool isStarted = startDay < day || (startDay == day && RowSet::text(a, "raffleStart") <= minute);
    const bool isOpen = endDay > day || (endDay == day && RowSet::text(a, "raffleEnd") > minute);
    if (!isStarted)
        return ActivityStatus::NotStarted;
    if (isOpen && (!online || RowSet::integer(a, "isOnline") != 0))
        return ActivityStatus::Running;
    return ActivityStatus::Ended;
}

// Checks the columns and the prizes before the first insert, so a refused request has written
// nothing. The activity row has to go in first, because the prize rows need its new id.
QJsonObject LuckyActivities::insertActivity(const QJsonObject &data)
{
    const char *const fn = "Xprinter::insertActivity";
    QStringList names;
    QVariantList values;
    for (const Column &c : kColumns) {
        // Any switch sent with a new activity is ignored; 0 is stored below, so the activity does
        // not run for draws until it is switched on.
        if (qstrcmp(c.name, "isOnline") == 0)
            continue;
        const QJsonValue v = data.value(QLatin1String(c.name));
        if (!c.valid(v))
            return BridgeReply::fail(QStringLiteral("参数错误"));
        names << QLatin1String(c.name);
        values << bound(v);
    }
    QList<QJsonObject> prizes;
    if (!readPrizes(data.value(QStringLiteral("prize")), &prizes))
        return BridgeReply::fail(QStringLiteral("奖品参数错误"));
    // Names and values must be appended in the same order, as the placeholders are matched by
    // position alone.
    names << QStringLiteral("foundDate") << QStringLiteral("isOnline");
    values << SystemClock::now().toString(TimeText::kDateTime) << 0;
    // The placeholders follow from the number of names: the eight columns of the screen and these
    // two give ten times "?,", and chopped(1) drops the last comma.
    const auto id = Write::insert(Write::Statement(QStringLiteral("insert into activity(") + names.join(QLatin1Char(','))
                                          + QStringLiteral(") values(") + QStringLiteral("?,").repeated(names.size()).chopped(1)
                                          + QLatin1Char(')'),
                                      values),
        Mirror::None, fn, __LINE__);
    if (!id)
        return BridgeReply::fail(QStringLiteral("新增失败"));
    if (!insertPrizes(prizes, *id, fn))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

// Takes the request by value because the prize list is moved out of it. Everything that can be
// checked for the prizes is checked before the first write.
QJsonObject LuckyActivities::updateActivity(QJsonObject data)
{
    const char *const fn = "Xprinter::updateActivity";
    qint64 id = 0;
    if (!JsonRead::sentAsInteger(data.value(QStringLiteral("id")), &id) || id <= 0)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    const bool hasPrizes = data.contains(QStringLiteral("prize"));
    QList<QJsonObject> prizes;
    if (hasPrizes && !readPrizes(data.take(QStringLiteral("prize")), &prizes))
        return BridgeReply::fail(QStringLiteral("奖品参数错误"));
    if (!activityExists(id, fn))
        return BridgeReply::fail(QStringLiteral("修改失败，活动不存在"));
    const auto written = writeColumns(id, data, fn);
    if (!written)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    if (!*written)
        return BridgeReply::fail(QStringLiteral("修改失败"));
    // Without a "prize" key the prizes stay as they are, even when "startTime" is sent. With the
    // key but without "startTime", the sent prizes are added to those already stored.
    if (hasPrizes) {
        // A full edit replaces the prize list; the draw records and the counters stay.
        if (data.contains(QStringLiteral("startTime"))
            && !Write::run(Write::Statement(QStringLiteral("delete from prize where activityID = ?"), { id }),
                Mirror::None, fn, __LINE__))
            return BridgeReply::fail(QStringLiteral("修改失败"));
        if (!insertPrizes(prizes, id, fn))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject LuckyActivities::updateOnline(const QJsonObject &data)
{
    const char *const fn = "Xprinter::updateisOnline";
    qint64 id = 0;
    // The switch must be present, as writeColumns would report success for a request that changes
    // nothing.
    if (!JsonRead::sentAsInteger(data.value(QStringLiteral("id")), &id) || id <= 0
        || !data.contains(QStringLiteral("isOnline")))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    if (!activityExists(id, fn))
        return BridgeReply::fail(QStringLiteral("修改失败，活动不存在"));
    // The whole request is passed on, so other known columns sent along with the switch are
    // checked and stored as well.
    const auto written = writeColumns(id, data, fn);
    if (!written)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    return *written ? BridgeReply::ok(QStringLiteral("修改成功")) : BridgeReply::fail(QStringLiteral("修改失败"));
}

// Unlike an edit, this removes the draw records together with the activity and its prizes. It
// stops at the first statement that fails.
QJsonObject LuckyActivities::deleteActivity(qint64 id)
{
    const char *const fn = "Xprinter::deleteActivity";
    for (const char *sql : { "delete from activity where id = ?", "delete from prize where activityID = ?",
             "delete from prizeOrder where activityID = ?" })
        if (!Write::run(Write::Statement(QString::fromLatin1(sql), { id }), Mirror::None, fn, __LINE__))
            return BridgeReply::fail(QStringLiteral("删除失败"));
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

QJsonObject LuckyActivities::list(const QJsonObject &value, bool full)
{
    const char *const fn = full ? "Xprinter::selectActivity" : "Xprinter::selectActivityById";
    // Read once, so the filter and the state shown on each row use the same minute; with two
    // readings a row listed as running could be labelled ended.
    const QDateTime now = SystemClock::now();
    // Built complete with empty data and a total of 0, so the early return for an unknown status
    // has the same shape as a full answer.
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), QJsonObject());
    reply.insert(QStringLiteral("total"), 0);
    const auto condition = statusCondition(wholeOf(value, "activityStatus"), now, full);
    if (!condition)
        return reply;

    QString where = QStringLiteral(" where ") + condition->sql;
    QVariantList values = condition->values;
    // The key's presence decides, not its content: with `full` false, an empty name still filters
    // and matches only activities whose name is empty.
    if (value.contains(QStringLiteral("activityName"))) {
        const QString name = textOf(value, "activityName");
        if (full) {
            where += QStringLiteral(" and name like ?") + QLatin1String(SqlQuote::kLikeEscape);
            values << SqlQuote::likeContaining(name);
        } else {
            where += QStringLiteral(" and name = ?");
            values << name;
        }
    }
    const QJsonObject page = value.value(QStringLiteral("page")).toObject();
    qint64 limit = wholeOf(page, "limit");
    if (limit <= 0)
        limit = kDefaultLimit;
    // Pages count from 1, and lower or missing numbers mean the first page.
    const qint64 pageNo = qMax<qint64>(1, wholeOf(page, "page"));

    // Counts all matches regardless of the page, which is why the page values go into a copy of
    // `values` below.
    if (const auto count = firstRow(QStringLiteral("select count(*) from activity") + where, values, fn))
        reply.insert(QStringLiteral("total"), count->value(0).toLongLong());

    QList<QJsonObject> rows;
    QVariantList pageValues = values;
    // Page 3 with a limit of 10 skips 20 rows.
    pageValues << limit << (pageNo - 1) * limit;
    // The id settles equal creation times, so the order is fixed and rows do not wander between
    // pages.
    eachRow(QStringLiteral("select * from activity") + where
            + (full ? QStringLiteral(" order by foundDate desc, id desc") : QStringLiteral(" order by id"))
            + QStringLiteral(" limit ? offset ?"),
        pageValues, fn, [&](const QSqlQuery &q) { rows.append(RowSet::row(q, q.record())); });

    QList<qint64> ids;
    for (const QJsonObject &r : rows)
        ids << RowSet::integer(r, "id");
    QHash<qint64, QJsonObject> prizes, orders;
    // An empty page skips both queries, which would otherwise have no ids to search for.
    if (!ids.isEmpty()) {
        const QString in = SqlQuote::integers(ids);
        prizes = RowSet::grouped(
            QStringLiteral("select * from prize where activityID in (") + in + QStringLiteral(") order by id"),
            QStringLiteral("activityID"), fn);
        if (full)
            orders = RowSet::grouped(QStringLiteral("select * from prizeOrder where activityID in (") + in
                    + QStringLiteral(") order by id"),
                QStringLiteral("activityID"), fn);
    }

    QJsonObject data;
    for (const QJsonObject &r : rows) {
        const qint64 id = RowSet::integer(r, "id");
        QJsonObject out;
        for (const char *key : { "id", "name", "startTime", "endTime", "range", "raffleStart", "raffleEnd",
                 "checkPerson", "explain", "foundDate" })
            out.insert(QLatin1String(key), r.value(QLatin1String(key)));
        // Adds up what is still to be won, not the original number, because each draw takes one
        // from the prize's amount.
        qint64 available = 0;
        const QJsonObject prizeRows = prizes.value(id);
        for (auto it = prizeRows.begin(); it != prizeRows.end(); ++it)
            available += RowSet::integer(it.value().toObject(), "amount");
        out.insert(QStringLiteral("allAmount"), available);
        out.insert(QStringLiteral("alreadyPrizeAmount"), RowSet::integer(r, "alreadyPrizeAmount"));
        out.insert(QStringLiteral("activityStatus"), int(statusAt(r, now, full)));
        // The key is left out when there are no prizes, so a reader must not count on it.
        if (!prizeRows.isEmpty())
            out.insert(QStringLiteral("prize"), prizeRows);
        if (full) {
            out.insert(QStringLiteral("todayPrizeAmount"), RowSet::integer(r, "todayPrizeAmount"));
            out.insert(QStringLiteral("isOnline"), RowSet::integer(r, "isOnline"));
            if (!orders.value(id).isEmpty())
                out.insert(QStringLiteral("prizeOrder"), orders.value(id));
        }
        RowSet::append(data, out);
    }
    reply.insert(QStringLiteral("data"), data);
    return reply;
}

// Adds one prize outside the activity screen's list. Missing numbers pass the check and are stored
// as 0.
QJsonObject LuckyActivities::insertPrize(const QJsonObject &data)
{
    const auto within = [&](const char *key, qint64 low, qint64 high) {
        const QJsonValue v = data.value(QLatin1String(key));
        return v.isUndefined() || isWholeIn(v, low, high);
    };
    if (!within("amount", 0, 1000000) || !within("probability", 0, 100))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    const bool stored = Write::insert(Write::Statement(QStringLiteral("insert into prize(name,img,amount,probability,"
                                                                      "activityID) values(?,?,?,?,?)"),
                                          { textOf(data, "name"), textOf(data, "img"), wholeOf(data, "amount"),
                                              wholeOf(data, "probability"), wholeOf(data, "activityID") }),
        Mirror::None, "Xprinter::insertPrize", __LINE__)
                            .has_value();
    return stored ? BridgeReply::ok(QStringLiteral("添加成功")) : BridgeReply::fail(QStringLiteral("添加失败"));
}

// Removes the prize alone; its draw records stay and keep the prize's name in their own column.
QJsonObject LuckyActivities::deletePrize(qint64 id)
{
    return Write::run(Write::Statement(QStringLiteral("delete from prize where id = ?"), { id }), Mirror::None,
               "Xprinter::deletePrize", __LINE__)
        ? BridgeReply::ok(QStringLiteral("删除成功"))
        : BridgeReply::fail(QStringLiteral("删除失败"));
}

// Returns the prizes of all activities together, without paging.
QJsonObject LuckyActivities::selectPrize()
{
    return BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(QStringLiteral("select * from prize order by id")));
}
