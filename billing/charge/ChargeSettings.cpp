/*
 * Stores, changes, deletes and reads back charge settings, each spread over chargeSetting,
 * chargeRule, chargeServeCost, chargeMemberLevel and festivalList. Small readers turn the
 * request's JSON into whole numbers, cents and ordered lists; parent rows are then written before
 * the rows that need their ids. insert and update end by copying the setting into a snapshot, and
 * show returns such snapshots from the _copy1 tables beside the live setting. The writing
 * functions return at the first failing statement without undoing the earlier ones, so undoing
 * them is left to the caller.
 */
#include "billing/charge/ChargeSettings.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/ChargeSnapshot.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StartUpMaps.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace {

// These names go to the write helpers together with the source line. Reading has one as well,
// because showing a setting can add rows in fillMissingFestivalRows().
const char *const kInsert = "Charge::chargeInsert";
const char *const kUpdate = "Charge::chargeUpdate";
const char *const kDelete = "Charge::chargeDelete";
const char *const kShow = "Charge::chargeShow";

using Write::Statement;

// ---- Reading the request ----

// Whole numbers: anything that is not one reads as 0.
qint64 whole(const QJsonValue &value)
{
    return JsonRead::integerOr(value, 0);
}

// Money to the cent, as every amount is stored.
double money(const QJsonValue &value)
{
    // An amount that cannot be read counts as 0; what can be read is rounded to cents before it
    // goes into a statement.
    return Money::cents(JsonRead::moneyOr(value, 0), Money::Rounding::Binary);
}

// The members "0", "1", … of a list sent as an object, in that order.
QList<QJsonObject> entries(const QJsonObject &list)
{
    // The loop goes by the number of members, not by the keys present, so the keys must run from
    // "0" without a gap. With the keys "0" and "2" the size is 2: the result is entry "0" and an
    // empty object for "1", and "2" is not reached.
    QList<QJsonObject> found;
    for (int k = 0; k < list.size(); ++k)
        found << list.value(QString::number(k)).toObject();
    return found;
}

bool isTimeSegmentMode(qint64 mode)
{
    // These are the modes whose rules are clock periods: on insert they may have several rules,
    // and their hours go through clockHour().
    return mode == 3 || mode == 4;
}

// A clock hour of the next day ("次日", sent as 25 … 48) is stored as that hour; 24 stays midnight.
qint64 clockHour(qint64 hour)
{
    // 25 becomes 1 and 48 becomes 24, while 24 is not above the limit and stays. A period from 22
    // to 26 is therefore stored as 22 to 2, with an end smaller than its start.
    return hour > 24 ? hour - 24 : hour;
}

// ---- Reading the store ----

QList<qint64> ids(const Statement &statement)
{
    // Collects the first column of the result, with the values bound in the order of the question
    // marks. A query that fails gives the same empty list as one that finds nothing.
    QList<qint64> found;
    QSqlQuery q(g_dbLocal);
    q.prepare(statement.text);
    for (const QVariant &value : statement.values)
        q.addBindValue(value);
    if (q.exec())
        while (q.next())
            found << q.value(0).toLongLong();
    return found;
}

bool exists(const Statement &statement)
{
    // Because a failed query counts as not found, the ownership checks in update() refuse the
    // change in that case instead of letting it through.
    return !ids(statement).isEmpty();
}

int liveMemberLevelCount()
{
    // Has to count the same levels that liveMemberLevels() lists: the price entries are built from
    // that list, and this count is the block length by which ruleOfEntry() finds the rule of an
    // entry.
    return ids(Statement(QStringLiteral("select id from userMemberLevel where is_del = 0"))).size();
}

QList<qint64> rulesOf(qint64 setId)
{
    // Rules flagged as deleted are included on purpose of use: remove() calls this after flagging
    // them and must still find them to clear their festival rows. The order by id makes a position
    // in this list stable, which update() relies on when no rules are sent.
    return ids(Statement(QStringLiteral("select id from chargeRule where set_id = ? order by id"), {setId}));
}

// Declared type of every column of a table: 'i' integer, 'r' real, 't' anything else.
QHash<QString, char> columnTypes(const QString &table)
{
    QHash<QString, char> types;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");")))
        while (q.next()) {
            const QString type = q.value(2).toString().toLower();
            types.insert(q.value(1).toString(), type.startsWith(QLatin1String("int")) ? 'i'
                                                    : type == QLatin1String("real")  ? 'r'
                                                                                     : 't');
        }
    return types;
}

// The column assignments of an UPDATE from the members of `object` that are columns of `table`,
// each written as its column's type; the row's key and the setting it belongs to are never
// assigned. Members that are no column (names, nested lists the page keeps in the object) drop out.
QString assignments(const QString &table, const QJsonObject &object, const QStringList &only = {})
{
    static const QStringList kFixed {QStringLiteral("id"), QStringLiteral("set_id")};
    const QHash<QString, char> types = columnTypes(table);
    QStringList parts;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The member's name becomes part of the statement, so it has to be one of the column names
        // the table itself reported. An empty `only` sets no further limit.
        if (!types.contains(it.key()) || kFixed.contains(it.key()) || (!only.isEmpty() && !only.contains(it.key())))
            continue;
        QString value;
        // The column's declared type decides how the value is written, not the JSON type: a text
        // that is no whole number becomes 0 in an integer column.
        switch (types.value(it.key())) {
        case 'i':
            value = SqlQuote::integer(whole(it.value()));
            break;
        case 'r':
            value = SqlQuote::money(money(it.value()));
            break;
        default:
            value = SqlQuote::text(JsonRead::textOr(it.value()));
        }
        parts << QLatin1Char('`') + it.key() + QStringLiteral("` = ") + value;
    }
    return parts.join(QLatin1Char(','));
}

// Runs "update table set … where id = rowId" when there is anything to assign.
bool updateRow(const QString &table, const QString &set, qint64 rowId, const char *function, int line)
{
    // Nothing to assign counts as success, so an entry that carries just its id does not make the
    // whole change fail.
    if (set.isEmpty())
        return true;
    // The row is found by its id alone. The caller has to make sure beforehand that it belongs to
    // the setting being changed, as update() does for rules, member prices and service fees.
    return Write::run(QStringLiteral("update ") + table + QStringLiteral(" set ") + set + QStringLiteral(" where id = ")
                          + SqlQuote::integer(rowId) + QLatin1Char(';'),
                      Mirror::Update, function, line);
}

// ---- Weekday and holiday prices ----

const QStringList kFestivalPrices {"Monday",   "Tuesday", "Wednesday", "Thursday",  "Friday",
                                   "Saturday", "Sunday",  "festival1", "festival2", "festival3"};

// One festivalList row of a rule; without a date the row holds the weekday prices only. The
// table stays on this computer: the cloud keeps no mirror of it, and a statement it cannot run
// would hold up every upload queued behind it.
bool insertFestivalRow(qint64 ruleId, const QJsonObject &prices, std::optional<QString> date, qint64 festivalType,
                       const char *function)
{
    // Columns and values grow side by side, and each name added needs its value at the same
    // position.
    QStringList columns {QStringLiteral("ruleId")};
    QVariantList values {ruleId};
    // A row without a date names neither date nor festivalType and so takes the table's defaults
    // for both. What counts is whether a date was passed, not whether it has text: the change form
    // passes an empty one for weekday prices, and its rows name both columns.
    if (date) {
        columns << QStringLiteral("date");
        values << *date;
    }
    // A day missing from the prices is stored as 0. fillMissingFestivalRows() builds on this by
    // passing an object that holds nothing but the card type.
    for (const QString &day : kFestivalPrices) {
        columns << day;
        values << money(prices.value(day));
    }
    columns << QStringLiteral("cardtype");
    values << whole(prices.value(QStringLiteral("cardtype")));
    if (date) {
        columns << QStringLiteral("festivalType");
        values << festivalType;
    }
    // The marks are counted from the values because the row has two lengths: 12 values without a
    // date (rule, ten prices, card type) and 14 with date and festivalType.
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("insert into festivalList (") + columns.join(QLatin1Char(','))
                        + QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QStringLiteral(");");
    return Write::insert(Statement(sql, values), Mirror::None, function, __LINE__).has_value();
}

// The new setting's form: per customer kind one block of prices and its holiday dates, one row
// per date (each with the same prices), or one row without a date when no date is set.
bool insertNewFestivalRows(qint64 ruleId, const QJsonObject &weekendsholidays)
{
    // A rule sent without this block has no kinds, so it gets no rows and the function still
    // succeeds. A kind with two dates gives two rows that differ in date and festivalType but hold
    // the same prices.
    for (const QJsonObject &kind : entries(weekendsholidays)) {
        const QList<QJsonObject> dates = entries(kind.value(QStringLiteral("festivalList")).toObject());
        if (dates.isEmpty() && !insertFestivalRow(ruleId, kind, std::nullopt, 0, kInsert))
            return false;
        for (const QJsonObject &date : dates)
            if (!insertFestivalRow(ruleId, kind, JsonRead::textOr(date.value(QStringLiteral("date"))),
                                   whole(date.value(QStringLiteral("festivalType"))), kInsert))
                return false;
    }
    return true;
}

// The change form: one entry per row, each with its own date (empty for the weekday prices).
bool insertChangedFestivalRows(qint64 ruleId, const QJsonObject &weekendsholidays)
{
    // Rows are added without looking for existing ones, so the old rows of the rule must be gone
    // before this runs; update() deletes them first for a rule that already exists.
    const QList<QJsonObject> rows = entries(weekendsholidays);
    for (const QJsonObject &row : rows) {
        qDebug() << rows.size() << row;
        if (!insertFestivalRow(ruleId, row, JsonRead::textOr(row.value(QStringLiteral("date"))),
                               whole(row.value(QStringLiteral("festivalType"))), kUpdate))
            return false;
    }
    return true;
}

// ---- Service fee and member prices ----

const QStringList kServeColumns {"type", "start", "end", "price", "min_1", "min_2", "min_3", "is_allow_balance_deduct",
                                 "is_allow_discount"};

std::optional<qint64> insertServeCost(qint64 setId, const QJsonObject &serve, const char *function)
{
    // The setting id followed by the nine members of kServeColumns gives the ten values of the
    // statement below, matched by position, so the list and the statement must keep the same
    // order. The price is the one amount among them; the others are whole numbers, and a missing
    // one is stored as 0. The column end is quoted because END is an SQL keyword.
    QVariantList values {setId};
    for (const QString &column : kServeColumns)
        values << (column == QLatin1String("price") ? QVariant(money(serve.value(column)))
                                                    : QVariant(whole(serve.value(column))));
    return Write::insert(Statement(QStringLiteral("insert into chargeServeCost (set_id,type,start,\"end\",price,min_1,"
                                                  "min_2,min_3,is_allow_balance_deduct,is_allow_discount) "
                                                  "values (?,?,?,?,?,?,?,?,?,?);"),
                                   values),
                         QStringLiteral("chargeServeCost"), function, __LINE__);
}

bool insertMemberPrice(qint64 setId, qint64 ruleId, const QJsonObject &entry, const char *function)
{
    // The setting and the rule come from the caller; any set_id or rule_id inside the entry is not
    // used here. A missing status or price is stored as 0.
    return Write::insert(Statement(QStringLiteral("insert into chargeMemberLevel (member_level_id,set_id,status,price,"
                                                  "rule_id) values (?,?,?,?,?);"),
                                   {whole(entry.value(QStringLiteral("member_level_id"))), setId,
                                    whole(entry.value(QStringLiteral("status"))),
                                    money(entry.value(QStringLiteral("price"))), ruleId}),
                         QStringLiteral("chargeMemberLevel"), function, __LINE__)
        .has_value();
}

// The rule of member-price entry k: the entries come in one block per rule, one entry per live
// member level, so entry k belongs to rule k ÷ levels. Nothing when that rule does not exist.
std::optional<qint64> ruleOfEntry(int k, int levels, const QList<qint64> &rules)
{
    // With 3 levels and the rules 10 and 11, entries 0 to 2 belong to rule 10 and entries 3 to 5
    // to rule 11; entry 6 gives 6 / 3 = 2, which is past the last rule, so nothing is returned.
    // Testing the level count first also avoids a division by zero.
    if (levels <= 0 || k / levels >= rules.size())
        return std::nullopt;
    return rules.at(k / levels);
}

const QString kPricesMismatch = QStringLiteral("会员价格与会员等级不符，请刷新后重试");

QJsonObject failed(const QString &message)
{
    return BridgeReply::fail(message);
}

// ---- Reading settings back ----

QJsonObject firstRow(const QJsonObject &rows)
{
    // Row sets are objects keyed "0", "1" and so on. Without a first row the result is an empty
    // object.
    return rows.value(QStringLiteral("0")).toObject();
}

// One stored price of one member level. Live rows and snapshot rows are both read into it, so that
// memberPriceEntries() can treat them alike.
struct PriceRow
{
    qint64 id = 0;
    qint64 memberLevelId = 0;
    qint64 setId = 0;
    qint64 status = 0;
    qint64 ruleId = 0;
    double price = 0;
};

// The live member-level price rows of a setting (of one snapshot when snapshotId is given), in
// storage order, prices as stored.
QList<PriceRow> priceRows(qint64 setId, std::optional<qint64> snapshotId)
{
    QList<PriceRow> rows;
    QSqlQuery q(g_dbLocal);
    // Both statements name the six columns in the same order, because the one loop below reads
    // them by index. In the snapshot table set_id alone would match the rows of each copy ever
    // made of the setting, so setting_id picks out the one that is wanted.
    if (snapshotId) {
        q.prepare(QStringLiteral("select id,member_level_id,set_id,status,rule_id,price from chargeMemberLevel_copy1 "
                                 "where is_del = 0 and set_id = ? and setting_id = ? order by setting_ids"));
        q.addBindValue(setId);
        q.addBindValue(*snapshotId);
    } else {
        q.prepare(QStringLiteral("select id,member_level_id,set_id,status,rule_id,price from chargeMemberLevel "
                                 "where is_del = 0 and set_id = ? order by id"));
        q.addBindValue(setId);
    }
    if (q.exec())
        while (q.next())
            rows << PriceRow {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                              q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toDouble()};
    return rows;
}

struct MemberLevel
{
    qint64 id = 0;
    QString name;
};

QList<MemberLevel> liveMemberLevels()
{
    QList<MemberLevel> levels;
    Database::forEachRow(QStringLiteral("select id, name from userMemberLevel where is_del = 0;"),
                         [&](const QSqlQuery &q) { levels << MemberLevel {q.value(0).toLongLong(), q.value(1).toString()}; });
    return levels;
}

// The member-level price entries of a setting: per rule and level for time-segment settings
// (mode 4), per level otherwise. `light` turns 1 when a level is set to its own price of 0.
QJsonObject memberPriceEntries(qint64 setId, qint64 mode, const QJsonObject &rules, std::optional<qint64> snapshotId,
                               bool countLightInBothForms, int *light)
{
    const QList<MemberLevel> levels = liveMemberLevels();
    const QList<PriceRow> rows = priceRows(setId, snapshotId);
    // Mode 3 has clock periods too, but just mode 4 is shown with a price per period; in the other
    // modes a level has one entry for the whole setting.
    const bool perRule = mode == 4;
    // The first match in storage order wins. Without a rule the level alone decides, so where a
    // level has prices for several rules, the row stored first is the one shown.
    auto find = [&](qint64 level, std::optional<qint64> rule) -> const PriceRow * {
        for (const PriceRow &row : rows)
            if (row.memberLevelId == level && (!rule || row.ruleId == *rule))
                return &row;
        return nullptr;
    };
    auto entry = [&](const MemberLevel &level, std::optional<qint64> rule) {
        QJsonObject e;
        // The per-level form carries the level's id a second time under "ids"; the per-rule form
        // does not have that member.
        if (!perRule) {
            e.insert(QStringLiteral("ids"), double(level.id));
        }
        e.insert(QStringLiteral("name"), level.name);
        const PriceRow *row = find(level.id, rule);
        if (row) {
            e.insert(QStringLiteral("id"), row->id);
            e.insert(QStringLiteral("member_level_id"), row->memberLevelId);
            e.insert(QStringLiteral("set_id"), row->setId);
            e.insert(QStringLiteral("status"), row->status);
            e.insert(QStringLiteral("rule_id"), row->ruleId);
            e.insert(QStringLiteral("price"), row->price);
            // The price is compared in cents, not as an exact double. In the per-level form the
            // mark is set just when the caller asks for it, which list() does and show() does not;
            // snapshots pass no pointer and get no mark.
            if (light && row->status == 1 && Money::isZero(row->price, Money::Precision::Cents)
                && (perRule || countLightInBothForms))
                *light = 1;
        } else {
            // A level without a stored price, for example one created after the setting was saved,
            // still gets an entry. Its id of 0 tells update() to insert a row instead of changing
            // one. In mode 4 the entry names its rule; otherwise update() finds the rule by the
            // entry's position.
            e.insert(QStringLiteral("id"), 0);
            e.insert(QStringLiteral("member_level_id"), level.id);
            e.insert(QStringLiteral("set_id"), setId);
            e.insert(QStringLiteral("status"), 0);
            if (rule)
                e.insert(QStringLiteral("rule_id"), *rule);
            e.insert(QStringLiteral("price"), 0);
        }
        return e;
    };

    QJsonObject result;
    // The counter runs on across the rules. With 2 rules and 3 levels the keys "0" to "2" are the
    // first rule's and "3" to "5" the second's, which is the block layout that ruleOfEntry() takes
    // apart again on saving.
    int k = 0;
    if (perRule) {
        for (const QJsonObject &rule : entries(rules)) {
            const qint64 ruleId = whole(rule.value(QStringLiteral("id")));
            for (const MemberLevel &level : levels)
                result.insert(QString::number(k++), entry(level, ruleId));
        }
    } else {
        for (const MemberLevel &level : levels)
            result.insert(QString::number(k++), entry(level, std::nullopt));
    }
    return result;
}

QString number(qint64 value)
{
    return QString::number(value);
}

// Every live member level without weekday/holiday prices gets, for every rule that has such
// prices, the first level's holiday dates at price 0, so that the editor shows a row per date.
void fillMissingFestivalRows()
{
    const QList<qint64> levels = ids(Statement(QStringLiteral("select id from userMemberLevel where is_del = 0")));
    // Also guards levels.first() below, which needs a list that is not empty.
    if (levels.isEmpty())
        return;
    // Looks at the whole table, not at one rule: a level that has a row for any rule is not taken
    // as missing, even if other rules have none for it.
    const QList<qint64> kinds = ids(Statement(QStringLiteral("select DISTINCT cardtype from festivalList")));
    QList<qint64> missing;
    for (qint64 level : levels)
        if (!kinds.contains(level))
            missing << level;
    if (missing.isEmpty())
        return;
    const QList<qint64> rules = ids(Statement(QStringLiteral("select DISTINCT ruleId from festivalList")));
    // The scope makes the additions one unit: if a single row fails, those already added for other
    // levels and rules are taken back too. The caller is not told and goes on reading without
    // them.
    TransactionScope tx(kShow, TransactionScope::Savepoint);
    for (qint64 level : missing)
        for (qint64 rule : rules) {
            // The dates are read to the end before anything is inserted, so that the select is no
            // longer stepping through festivalList while rows are added to it.
            QList<QPair<QString, qint64>> dates;
            QSqlQuery q(g_dbLocal);
            q.prepare(QStringLiteral("select date,festivalType FROM festivalList where ruleId = ? and cardtype = ?"));
            q.addBindValue(rule);
            q.addBindValue(levels.first());
            if (q.exec())
                while (q.next())
                    dates << qMakePair(q.value(0).toString(), q.value(1).toLongLong());
            for (const auto &date : dates) {
                // With just the card type in the object, the ten prices are read as missing and
                // stored as 0. If the first level has two dated rows for a rule, the new level
                // gets two rows with the same dates and festivalType.
                QJsonObject zero {{QStringLiteral("cardtype"), level}};
                if (!insertFestivalRow(rule, zero, date.first, date.second, kShow)) {
                    tx.rollback();
                    return;
                }
            }
        }
    tx.commit();
}

// Completes a chargeSetting row with its rules, weekday and holiday prices, service fee, mode and
// member prices. The list and the single view share this; inList decides whether gaps in the
// festival rows are filled first and how freely is_light is set.
QJsonObject liveSetting(QJsonObject setting, bool inList)
{
    const qint64 id = whole(setting.value(QStringLiteral("id")));
    const qint64 mode = whole(setting.value(QStringLiteral("mode_id")));
    setting.insert(QStringLiteral("is_light"), 0);
    QJsonObject rules = Database::selectList(QStringLiteral("select * from chargeRule where set_id = ") + number(id));
    // Has to come before the festival rows are read in the loop below, or the rows it adds would
    // not be in this reply. The list leaves it out and so writes nothing.
    if (!inList)
        fillMissingFestivalRows();
    // The j-th id found here is used for the rule stored under key j, so this select must keep the
    // same condition and order as the one that read the rules.
    const QList<qint64> ruleIds = ids(Statement(QStringLiteral("select id from chargeRule where set_id = ?"), {id}));
    for (int j = 0; j < ruleIds.size(); ++j) {
        const QString key = QString::number(j);
        QJsonObject rule = rules.value(key).toObject();
        rule.insert(QStringLiteral("festivalList"),
                    Database::selectList(QStringLiteral("select * from festivalList where ruleId = ") + number(ruleIds.at(j))));
        rules.insert(key, rule);
    }
    setting.insert(QStringLiteral("rule"), rules);
    setting.insert(QStringLiteral("serves"),
                   Database::selectList(QStringLiteral("select * from chargeServeCost where set_id = ") + number(id)));
    setting.insert(QStringLiteral("model"), Database::selectList(QStringLiteral("select * from chargeMode where id =") + number(mode)));
    // Filled in by the call below through the pointer, which is why is_light is inserted again
    // after the member prices have been built.
    int light = 0;
    setting.insert(QStringLiteral("chargeMemberLevel"), memberPriceEntries(id, mode, rules, std::nullopt, inList, &light));
    setting.insert(QStringLiteral("is_light"), light);
    return setting;
}

// Builds the same kind of object from the _copy1 tables. The copied rows keep the setting's own
// id, and setting_id tells one snapshot of it from another. The rules carry no festival rows here,
// and is_light is not added.
QJsonObject snapshotSetting(QJsonObject snapshot)
{
    const qint64 id = whole(snapshot.value(QStringLiteral("id")));
    const qint64 snapshotId = whole(snapshot.value(QStringLiteral("setting_id")));
    const qint64 mode = whole(snapshot.value(QStringLiteral("mode_id")));
    // Completes the where clause begun in the two selects below: setting 5 in snapshot 12 gives "5
    // and setting_id = 12". With the id alone, the rows of the setting's other snapshots would be
    // mixed in.
    const QString condition = number(id) + QStringLiteral(" and setting_id = ") + number(snapshotId);
    const QJsonObject rules = Database::selectList(QStringLiteral("select * from chargeRule_copy1 where set_id = ") + condition);
    snapshot.insert(QStringLiteral("rule"), rules);
    snapshot.insert(QStringLiteral("serves"),
                    Database::selectList(QStringLiteral("select * from chargeServeCost_copy1 where set_id = ") + condition));
    // The mode is read from the live chargeMode table, so an old snapshot shows the mode's present
    // description.
    snapshot.insert(QStringLiteral("model"), Database::selectList(QStringLiteral("select * from chargeMode where id =") + number(mode)));
    snapshot.insert(QStringLiteral("chargeMemberLevel"), memberPriceEntries(id, mode, rules, snapshotId, false, nullptr));
    return snapshot;
}

} // namespace

// ---- Creating ----

QJsonObject ChargeSettings::insert(const QJsonObject &request)
{
    qDebug() << request;
    if (!request.contains(QStringLiteral("set")))
        return failed(QStringLiteral("缺少set数据！"));
    if (!request.contains(QStringLiteral("rule")))
        return failed(QStringLiteral("缺少rule数据！"));
    // Up to here the presence of the members is checked, not their shape. A "set" that is no
    // object turns into an empty one, which has no name and is refused just below, before anything
    // is written.
    const QJsonObject set = request.value(QStringLiteral("set")).toObject();
    const QString name = JsonRead::textOr(set.value(QStringLiteral("name")));
    if (name.isEmpty())
        return failed(QStringLiteral("添加失败,请输入名称"));

    const qint64 mode = whole(set.value(QStringLiteral("mode_id")));
    // A flag that is not sent counts as switched on; one that is sent but is no whole number reads
    // as 0.
    auto flag = [&](const char *key) {
        return set.contains(QLatin1String(key)) ? whole(set.value(QLatin1String(key))) : 1;
    };
    // The order is that of the column list in the statement below. Note the two sources: most
    // values come from "set", while serve, within_price, within_hour and section_type are members
    // of the request itself.
    const QVariantList values {
        whole(set.value(QStringLiteral("section_charge_type"))), name,
        whole(set.value(QStringLiteral("the_highest"))),         money(set.value(QStringLiteral("the_highest_price"))),
        money(set.value(QStringLiteral("starting_fare"))),       whole(set.value(QStringLiteral("starting_time"))),
        mode,                                                    whole(set.value(QStringLiteral("exceed_type"))),
        whole(set.value(QStringLiteral("exceed_min_1"))),        whole(set.value(QStringLiteral("exceed_min_2"))),
        whole(set.value(QStringLiteral("exceed_min_3"))),        money(set.value(QStringLiteral("exceed_price"))),
        whole(request.value(QStringLiteral("serve"))),           money(request.value(QStringLiteral("within_price"))),
        whole(request.value(QStringLiteral("within_hour"))),     whole(request.value(QStringLiteral("section_type"))),
        flag("member_card_deduct"),                              flag("member_card_discount")};
    const std::optional<qint64> setId = Write::insert(
        Statement(QStringLiteral("insert into chargeSetting (section_charge_type,name,the_highest,the_highest_price,"
                                 "starting_fare,starting_time,mode_id,exceed_type,exceed_min_1,exceed_min_2,exceed_min_3,"
                                 "exceed_price,serve,within_price,within_hour,section_type,member_card_deduct,"
                                 "member_card_discount) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);"),
                  values),
        QStringLiteral("chargeSetting"), kInsert, __LINE__);
    // The id is needed from here on, since the rules, the service fee and the member prices all
    // refer to the setting by it.
    if (!setId)
        return failed(QStringLiteral("添加数据失败set！"));

    // One rule for the single-price modes (further entries the page may send are not stored),
    // one per clock period for the time-segment modes.
    const QJsonObject sentRules = request.value(QStringLiteral("rule")).toObject();
    QList<QJsonObject> rules;
    if (mode == 1 || mode == 2 || mode == 5) {
        if (sentRules.contains(QStringLiteral("0")))
            rules << sentRules.value(QStringLiteral("0")).toObject();
    } else if (isTimeSegmentMode(mode)) {
        rules = entries(sentRules);
    }
    // A mode that neither branch knows ends here as well, so no setting is reported as added
    // without a rule. The chargeSetting row has been inserted by this time.
    if (rules.isEmpty())
        return failed(QStringLiteral("添加数据失败rule！"));
    QList<qint64> ruleIds;
    for (const QJsonObject &rule : rules) {
        qint64 start = whole(rule.value(QStringLiteral("start_time")));
        // For the single-price modes the end stays 0 and the start is stored as sent. Only clock
        // periods have hours of the next day to fold back.
        qint64 end = 0;
        if (isTimeSegmentMode(mode)) {
            start = clockHour(start);
            end = clockHour(whole(rule.value(QStringLiteral("end_time"))));
        }
        const std::optional<qint64> ruleId = Write::insert(
            Statement(QStringLiteral("insert into chargeRule (set_id,start_time,end_time,price,section_time) "
                                     "values (?,?,?,?,?);"),
                      {*setId, start, end, money(rule.value(QStringLiteral("price"))),
                       whole(rule.value(QStringLiteral("section_time")))}),
            QStringLiteral("chargeRule"), kInsert, __LINE__);
        // The festival rows refer to the rule by its new id, so they can be written only after the
        // rule itself.
        if (!ruleId || !insertNewFestivalRows(*ruleId, rule.value(QStringLiteral("weekendsholidays")).toObject()))
            return failed(QStringLiteral("添加数据失败rule！"));
        // Kept in the order sent, since the member prices below are assigned to the rules by
        // position.
        ruleIds << *ruleId;
    }

    if (request.contains(QStringLiteral("serves")) && whole(request.value(QStringLiteral("serve"))) != 0) {
        // The new setting's form sends the fee as entry "0" of a list, whereas update() reads the
        // members directly from "serves".
        const QJsonObject serve = request.value(QStringLiteral("serves")).toObject().value(QStringLiteral("0")).toObject();
        if (!insertServeCost(*setId, serve, kInsert))
            return failed(QStringLiteral("添加数据失败serve！"));
    }

    if (request.contains(QStringLiteral("chargeMemberLevel"))) {
        const QList<QJsonObject> prices = entries(request.value(QStringLiteral("chargeMemberLevel")).toObject());
        // Taken once for the whole loop, because a block length that changed between entries would
        // shift the later prices to other rules.
        const int levels = liveMemberLevelCount();
        for (int k = 0; k < prices.size(); ++k) {
            const std::optional<qint64> ruleId = ruleOfEntry(k, levels, ruleIds);
            // With one rule and 3 levels a fourth entry has no rule to go to, and the whole
            // request is refused. Fewer entries than levels are accepted; memberPriceEntries()
            // later shows the levels left out with status 0 and price 0.
            if (!ruleId)
                return failed(kPricesMismatch);
            if (!insertMemberPrice(*setId, *ruleId, prices.at(k), kInsert))
                return failed(QStringLiteral("添加数据失败chargeMemberLevel！"));
        }
    }

    // Comes last so that the rules, fees and member prices are in their tables when the copy is
    // made. A failed copy makes the whole operation fail, although the setting itself has been
    // written.
    if (!ChargeSnapshot::copy(int(*setId)))
        return failed(QStringLiteral("添加数据失败set！"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

// ---- Changing ----

QJsonObject ChargeSettings::update(const QJsonObject &request)
{
    qDebug() << request;
    qDebug() << request;
    qint64 id = 0;
    // The order of the tests matters: reading the member fills in id, and the lookup then uses it.
    // A missing, unreadable or unknown id is refused before the first write.
    if (!request.contains(QStringLiteral("id")) || !JsonRead::integer(request.value(QStringLiteral("id")), &id)
        || !exists(Statement(QStringLiteral("select id from chargeSetting where id = ?"), {id})))
        return failed(QStringLiteral("修改失败！"));

    // Just these columns can be changed by the request. Another column of the table, such as
    // is_del, stays as it is even if the request contains a member of that name.
    static const QStringList kSettingMembers {
        "name",        "the_highest",  "starting_time",     "mode_id",           "exceed_type",
        "exceed_min_1", "exceed_min_2", "exceed_min_3",      "serve",             "within_hour",
        "section_type", "member_card_deduct", "member_card_discount", "section_charge_type", "the_highest_price",
        "starting_fare", "exceed_price", "within_price"};
    if (!updateRow(QStringLiteral("chargeSetting"), assignments(QStringLiteral("chargeSetting"), request, kSettingMembers),
                   id, kUpdate, __LINE__))
        return failed(QStringLiteral("修改数据失败set！"));

    // The rules in the order sent, each by its id: the member prices of a rule added now are tied
    // to it by their position.
    QList<qint64> rulesByPosition;
    // A request without "rule" leaves the stored rules and their festival rows alone; deleteRule
    // is then not looked at either.
    const bool hasRules = request.contains(QStringLiteral("rule"));
    if (hasRules) {
        const QList<QJsonObject> rules = entries(request.value(QStringLiteral("rule")).toObject());
        // Read before the loop, so it holds the rules the setting had when the request arrived.
        const QList<qint64> own = rulesOf(id);
        for (int i = 0; i < rules.size(); ++i) {
            const QJsonObject &rule = rules.at(i);
            const QJsonObject festival = rule.value(QStringLiteral("weekendsholidays")).toObject();
            qint64 ruleId = 0;
            // An id marks a rule to change, and no id marks a rule to add.
            if (rule.contains(QStringLiteral("id"))) {
                ruleId = whole(rule.value(QStringLiteral("id")));
                // A rule of another setting is never changed through this one.
                if (!own.contains(ruleId)
                    || !Write::run(QStringLiteral("delete from festivalList where ruleId = ") + number(ruleId),
                                   Mirror::None, kUpdate, __LINE__)
                    || !updateRow(QStringLiteral("chargeRule"), assignments(QStringLiteral("chargeRule"), rule), ruleId,
                                  kUpdate, __LINE__))
                    return failed(QStringLiteral("修改数据失败set！") + QString::number(i));
                qDebug() << rule;
            } else {
                // The new rule takes its setting from the id checked above, not from anything in
                // the rule object.
                const std::optional<qint64> newId = Write::insert(
                    Statement(QStringLiteral("insert into chargeRule (set_id,start_time,end_time,price,section_time) "
                                             "values (?,?,?,?,?);"),
                              {id, clockHour(whole(rule.value(QStringLiteral("start_time")))),
                               clockHour(whole(rule.value(QStringLiteral("end_time")))),
                               money(rule.value(QStringLiteral("price"))),
                               whole(rule.value(QStringLiteral("section_time")))}),
                    QStringLiteral("chargeRule"), kUpdate, __LINE__);
                if (!newId)
                    return failed(QStringLiteral("添加数据失败rule！"));
                ruleId = *newId;
            }
            // Serves both branches: the old rows of a changed rule were deleted above, and a new
            // rule has none, so no date is stored twice. A changed rule sent without
            // weekendsholidays ends up with no festival rows.
            if (!insertChangedFestivalRows(ruleId, festival))
                return failed(QStringLiteral("修改数据失败set！") + QString::number(i));
            rulesByPosition << ruleId;
        }

        // Removed rules: their ids as integers, only rules of this setting, with their member prices.
        const QString removed = JsonRead::textOr(request.value(QStringLiteral("deleteRule"))).trimmed();
        if (!removed.isEmpty()) {
            QStringList list;
            // "3, 8," gives the ids 3 and 8, because blanks are trimmed and empty parts skipped. A
            // part that is no whole number refuses the whole change instead of being passed over.
            for (const QString &part : removed.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                qint64 ruleId = 0;
                if (!JsonRead::integer(part.trimmed(), &ruleId))
                    return failed(QStringLiteral("修改失败！"));
                list << SqlQuote::integer(ruleId);
            }
            const QString in = list.join(QLatin1Char(','));
            // A text made of commas alone leaves no ids. Both deletes are then skipped, so they
            // are not run with an empty list.
            if (!in.isEmpty()
                && (!Write::run(QStringLiteral("delete from chargeRule where set_id = ") + number(id)
                                    + QStringLiteral(" and id in (") + in + QStringLiteral(");"),
                                Mirror::Delete, kUpdate, __LINE__)
                    || !Write::run(QStringLiteral("delete from chargeMemberLevel where set_id = ") + number(id)
                                       + QStringLiteral(" and rule_id in (") + in + QStringLiteral(");"),
                                   Mirror::Delete, kUpdate, __LINE__)))
                return failed(QStringLiteral("修改失败！"));
        }
    } else {
        // Without sent rules, the stored ones in the order of their ids stand for the positions.
        rulesByPosition = rulesOf(id);
    }

    if (request.contains(QStringLiteral("chargeMemberLevel"))) {
        const QList<QJsonObject> prices = entries(request.value(QStringLiteral("chargeMemberLevel")).toObject());
        // Read again instead of reusing the list from above, since rules may have been added and
        // removed in between. A price entry that still names a removed rule is therefore not
        // matched by its rule_id.
        const QList<qint64> own = rulesOf(id);
        const int levels = liveMemberLevelCount();
        for (int k = 0; k < prices.size(); ++k) {
            const QJsonObject &entry = prices.at(k);
            const qint64 rowId = whole(entry.value(QStringLiteral("id")));
            // The id 0 is what memberPriceEntries() gives to a level without a stored price. Other
            // ids mean an existing row, which is changed only if it belongs to this setting.
            if (rowId != 0) {
                if (!exists(Statement(QStringLiteral("select id from chargeMemberLevel where id = ? and set_id = ?"),
                                      {rowId, id}))
                    || !updateRow(QStringLiteral("chargeMemberLevel"), assignments(QStringLiteral("chargeMemberLevel"), entry),
                                  rowId, kUpdate, __LINE__))
                    return failed(QStringLiteral("修改数据失败chargeMemberLevel！") + QString::number(k));
                continue;
            }
            // A rule_id that is one of this setting's rules is used as sent; otherwise the
            // position decides. With 2 levels and the rules 10 and 25, of which 25 was added just
            // now, entries 2 and 3 cannot name their rule yet: 2 / 2 and 3 / 2 both give position
            // 1, which is rule 25.
            std::optional<qint64> ruleId = whole(entry.value(QStringLiteral("rule_id")));
            if (!own.contains(*ruleId))
                ruleId = ruleOfEntry(k, levels, rulesByPosition);
            if (!ruleId)
                return failed(kPricesMismatch);
            if (!insertMemberPrice(id, *ruleId, entry, kUpdate))
                return failed(QStringLiteral("修改数据失败chargeMemberLevel！") + QString::number(k));
        }
    }

    // With serve sent as 0 or left out, a stored fee row is not touched.
    if (request.contains(QStringLiteral("serves")) && whole(request.value(QStringLiteral("serve"))) != 0) {
        const QJsonObject serve = request.value(QStringLiteral("serves")).toObject();
        if (serve.contains(QStringLiteral("id"))) {
            const qint64 serveId = whole(serve.value(QStringLiteral("id")));
            // The update below goes by the row's id alone, so the fee must first be shown to
            // belong to this setting.
            if (!exists(Statement(QStringLiteral("select id from chargeServeCost where id = ? and set_id = ?"), {serveId, id}))
                || !updateRow(QStringLiteral("chargeServeCost"), assignments(QStringLiteral("chargeServeCost"), serve),
                              serveId, kUpdate, __LINE__))
                return failed(QStringLiteral("修改数据失败serve！"));
        } else if (!insertServeCost(id, serve, kUpdate)) {
            return failed(QStringLiteral("添加数据失败serve！"));
        }
    }

    // Taken after the last change, so the newest snapshot holds the setting as it has just been
    // saved.
    if (!ChargeSnapshot::copy(int(id)))
        return failed(QStringLiteral("修改数据失败set！"));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

// ---- Deleting ----

QJsonObject ChargeSettings::remove(int id)
{
    // An open session (in play, paused or parked) names its table.
    {
        // The three checks down to the level check come before any write, so a refusal leaves the
        // setting as it was. One open session is enough to refuse, and the message names just that
        // table.
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select number, type from billingRecord where charge_id = ? and type in (0,4,5) limit 1;"));
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            const qint64 table = q.value(0).toLongLong();
            const qint64 type = q.value(1).toLongLong();
            QString typeName;
            QString alias;
            qint64 isAlias = 0;
            // The record's number is the id of its poolTable row. If that row or its type is not
            // found, the names stay empty and isAlias stays 0, so the message falls back to the
            // table's number.
            QSqlQuery t(g_dbLocal);
            t.prepare(QStringLiteral("select poolTableType.name, poolTable.alias, poolTable.is_alias from poolTable join "
                                     "poolTableType on poolTableType.id = poolTable.pool_table_type_id where poolTable.id = ?"));
            t.addBindValue(table);
            if (t.exec() && t.next()) {
                typeName = t.value(0).toString();
                alias = t.value(1).toString();
                isAlias = t.value(2).toLongLong();
            }
            const QString label = isAlias != 0 ? QStringLiteral("“") + alias + QStringLiteral("”")
                                               : QStringLiteral("“") + number(table) + QStringLiteral("号台”");
            // The query lets through the types 0, 4 and 5 alone, so what is neither 0 nor 4 here
            // is 5.
            const QString state = type == 0 ? QStringLiteral("“计费中”")
                                  : type == 4 ? QStringLiteral("“暂停中”")
                                              : QStringLiteral("“挂单中”");
            return failed(QStringLiteral("此计费规则正在使用，无法删除！") + QStringLiteral("“") + typeName
                          + QStringLiteral("”") + QStringLiteral("中的") + label + QStringLiteral("正在") + state);
        }
    }

    // Table types that offer it, as their default or as a choice.
    {
        QStringList defaults;
        QStringList optional;
        Database::forEachRow(QStringLiteral("select name, default_set, else_choose_set from poolTableType"),
                             [&](const QSqlQuery &q) {
                                 const QString name = q.value(0).toString();
                                 if (q.value(1).toLongLong() == id)
                                     defaults << name;
                                 // The choices are a comma-separated text of ids, compared part by
                                 // part as numbers: in "3,12" the id 12 is found, while the id 2
                                 // is not, as it would be in a plain text search.
                                 for (const QString &part : q.value(2).toString().split(QLatin1Char(',')))
                                     if (part.toInt() == id)
                                         optional << name;
                             });
        if (!defaults.isEmpty() || !optional.isEmpty()) {
            QString message = QStringLiteral(" ");
            if (!defaults.isEmpty())
                message += defaults.join(QStringLiteral("、")) + QStringLiteral("已选择为默认计费规则 ");
            if (!optional.isEmpty())
                message += optional.join(QStringLiteral("、")) + QStringLiteral("已选择为可选计费规则");
            return failed(message + QStringLiteral(" 无法删除"));
        }
    }

    // A live assistant or lease level priced by it.
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select type, name from assistantLevel where is_del = 0 and charge_id = ? limit 1"));
        q.addBindValue(id);
        if (q.exec() && q.next())
            return failed((q.value(0).toLongLong() != 0 ? QStringLiteral("租赁级别:") : QStringLiteral("助教级别:"))
                          + q.value(1).toString() + QStringLiteral(",正在使用此计费规则") + QStringLiteral(" 无法删除"));
    }

    // Each statement ends after the equals sign and is completed with the setting's id in the loop
    // below; the first table is matched by its own id, the other three by set_id. The rows are
    // flagged, not deleted, so show() can still read the setting.
    const struct
    {
        const char *statement;
        const char *message;
    } flags[] = {
        {"update chargeSetting set is_del = 1 where id = ", "删除数据失败set！"},
        {"update chargeRule set is_del = 1 where set_id = ", "删除数据失败rule！"},
        {"update chargeMemberLevel set is_del = 1 where set_id = ", "删除数据失败rule！"},
        {"update chargeServeCost set is_del = 1 where set_id = ", "删除数据失败serve！"},
    };
    for (const auto &flag : flags)
        if (!Write::run(QLatin1String(flag.statement) + number(id), Mirror::Update, kDelete, __LINE__))
            return failed(QString::fromUtf8(flag.message));

    // Festival rows refer to a rule and not to the setting, so they are cleared rule by rule.
    // Unlike the rows above they are deleted outright, and their prices cannot be read back
    // afterwards.
    for (qint64 ruleId : rulesOf(id))
        if (!Write::run(QStringLiteral("delete from festivalList where ruleId = ") + number(ruleId), Mirror::None,
                        kDelete, __LINE__))
            return failed(QStringLiteral("删除数据失败rule！"));
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

// ---- Reading ----

QJsonObject ChargeSettings::list()
{
    const QJsonObject rows = Database::selectList(QStringLiteral("select * from chargeSetting where is_del = 0;"));
    QJsonObject data;
    for (int k = 0; k < rows.size(); ++k) {
        const QString key = QString::number(k);
        // A row set can also hold a failure text instead of rows. Such a member is passed over,
        // and the reply is then a successful one with empty data.
        if (rows.value(key).isObject())
            data.insert(key, liveSetting(rows.value(key).toObject(), true));
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), data);
}

QJsonObject ChargeSettings::show(int id)
{
    // There is no test of is_del, so a deleted setting is shown as well. An unknown id gives empty
    // data, again with a successful reply.
    const QJsonObject rows = Database::selectList(QStringLiteral("select * from chargeSetting where id = ") + number(id));
    QJsonObject data;
    if (rows.value(QStringLiteral("0")).isObject())
        data.insert(QStringLiteral("0"), liveSetting(firstRow(rows), false));
    // Sorted by falling setting_id, so entry "0" of oldData is the snapshot with the highest
    // number. The keys of the result are the same as those of the rows read.
    const QJsonObject snapshots = Database::selectList(QStringLiteral("select * from chargeSetting_copy1 where id = ")
                                                       + number(id) + QStringLiteral(" order by setting_id desc"));
    QJsonObject oldData;
    for (int k = 0; k < snapshots.size(); ++k) {
        const QString key = QString::number(k);
        if (snapshots.value(key).isObject())
            oldData.insert(key, snapshotSetting(snapshots.value(key).toObject()));
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), data);
    reply.insert(QStringLiteral("oldData"), oldData);
    return reply;
}

void ChargeSettings::refreshCaches()
{
    // The functions above do not call this themselves, so the caller has to do it after a change
    // if the maps loaded at start-up are to show the new settings.
    StartUpMaps::loadChargeSettings();
}
