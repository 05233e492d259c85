#include "billing/charge/SetMeals.h"

#include "app/state/globals.h"
#include "billing/charge/RequestSql.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kInsert = "Charge::setMealInsert";
const char *const kUpdate = "Charge::setMealUpdate";
const char *const kDelete = "Charge::setMealDelete";

// setMealServe.type
constexpr int kAssistant = 0;
constexpr int kLease = 1;

using RequestSql::integer;
using RequestSql::money;
using RequestSql::text;

// The rows of a request list keyed "0", "1", … up to its number of members less one; a
// missing row reads as an empty one.
QList<QJsonObject> rowsOf(const QJsonObject &value, const char *key)
{
    const QJsonObject rows = value.value(QLatin1String(key)).toObject();
    QList<QJsonObject> out;
    for (int i = 0; i < rows.size(); ++i)
        out << rows.value(QString::number(i)).toObject();
    return out;
}

// ---- Reading ----

// The table types named by a stored id list ("1,3"). Only whole ids reach the statement.
QJsonObject tableTypes(const QString &idList)
{
    QStringList ids;
    for (const QString &part : idList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qint64 id = 0;
        if (JsonRead::integer(part, &id))
            ids << SqlQuote::integer(id);
    }
    if (ids.isEmpty())
        return {};
    return Database::selectList(QStringLiteral("select id,name from poolTableType where id in (")
        + ids.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// One assistant (type 0) or lease item (type 1) of each level named by the set meal's service rows.
QJsonObject oneOfEachLevel(const QJsonObject &serves, int type, bool liveOnly)
{
    QStringList levels;
    for (int i = 0; i < serves.size(); ++i) {
        const QJsonValue row = serves.value(QString::number(i));
        if (row.isObject())
            levels << SqlQuote::integer(
                row.toObject().value(QStringLiteral("assistant_type_id")).toVariant().toLongLong());
    }
    if (levels.isEmpty())
        return {};
    const QString kind = SqlQuote::integer(type);
    return Database::selectList(
        QStringLiteral(
            "select assistantUser.*,assistantLevel.name as levelName from assistantUser join assistantLevel "
            "on assistantLevel.id = assistantUser.assistant_level_id where assistantUser.type = ")
        + kind + QStringLiteral(" and assistantLevel.type = ") + kind
        + QStringLiteral(" and assistantUser.assistant_level_id in (") + levels.join(QLatin1Char(','))
        + (liveOnly ? QStringLiteral(") and assistantUser.is_del = 0 GROUP BY assistant_level_id;")
                    : QStringLiteral(") GROUP BY assistant_level_id;")));
}

// A price row for every member level: the set meal's own row for the level, or zeros. The
// price comes exactly as stored.
QJsonObject memberLevelPrices(QJsonObject levels, qint64 setMealId)
{
    for (auto it = levels.begin(); it != levels.end(); ++it) {
        if (!it->isObject())
            continue; // the failure text of a statement that did not run
        QJsonObject level = it->toObject();
        const qint64 levelId = level.value(QStringLiteral("ids")).toVariant().toLongLong();
        QSqlQuery q(g_dbLocal);
        const bool found = q.exec(QStringLiteral("select * from setMealMemberLevel where set_meal_id = ")
                               + SqlQuote::integer(setMealId) + QStringLiteral(" and member_level_id = ")
                               + SqlQuote::integer(levelId))
            && q.next();
        level.insert(QStringLiteral("id"), found ? q.value(QStringLiteral("id")).toLongLong() : 0);
        level.insert(QStringLiteral("member_level_id"),
            found ? q.value(QStringLiteral("member_level_id")).toLongLong() : levelId);
        level.insert(QStringLiteral("set_meal_id"),
            found ? q.value(QStringLiteral("set_meal_id")).toLongLong() : setMealId);
        level.insert(QStringLiteral("status"), found ? q.value(QStringLiteral("status")).toLongLong() : 0);
        level.insert(QStringLiteral("price"), found ? q.value(QStringLiteral("price")).toDouble() : 0.0);
        *it = level;
    }
    return levels;
}

QJsonObject widened(QJsonObject setMeals, bool liveAssistantsOnly)
{
    const QJsonObject levels
        = Database::selectList(QStringLiteral("select id as ids, name from userMemberLevel;"));
    for (auto it = setMeals.begin(); it != setMeals.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject row = it->toObject();
        const qint64 id = row.value(QStringLiteral("id")).toVariant().toLongLong();
        const QString s = SqlQuote::integer(id);
        const QJsonObject assistants = Database::selectList(
            QStringLiteral("select * from setMealServe where type = 0 and set_meal_id = ") + s);
        const QJsonObject leases = Database::selectList(
            QStringLiteral("select * from setMealServe where type = 1 and set_meal_id = ") + s);
        row.insert(QStringLiteral("poolTableType"),
            tableTypes(row.value(QStringLiteral("poolTable_type_id")).toString()));
        row.insert(QStringLiteral("setMealServeAssistant"), assistants);
        row.insert(QStringLiteral("setMealServeLease"), leases);
        row.insert(QStringLiteral("setMealCommodity"),
            Database::selectList(QStringLiteral("select * from setMealCommodity where set_meal_id = ") + s));
        row.insert(
            QStringLiteral("setMealServe"), oneOfEachLevel(assistants, kAssistant, liveAssistantsOnly));
        // Lease items of deleted rows stay in, as the table-opening dialog has always had them.
        row.insert(QStringLiteral("setMealLease"), oneOfEachLevel(leases, kLease, false));
        row.insert(QStringLiteral("setMealMemberLevel"), memberLevelPrices(levels, id));
        *it = row;
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), setMeals);
}

// ---- Writing ----

bool writeCommodities(qint64 setMealId, const QJsonObject &value, const char *function)
{
    for (const QJsonObject &row : rowsOf(value, "setMealCommodity")) {
        const QString sql
            = QStringLiteral("insert into setMealCommodity "
                             "(unit_price,set_meal_id,commodity_id,number,commodity_name,area_id) values(")
            + QStringList { money(row, "unit_price"), SqlQuote::integer(setMealId),
                  integer(row, "commodity_id"), integer(row, "number"), text(row, "commodity_name"),
                  integer(row, "area_id") }
                  .join(QLatin1Char(','))
            + QStringLiteral(");");
        if (!Write::insert(sql, QStringLiteral("setMealCommodity"), function, __LINE__))
            return false;
    }
    return true;
}

bool writeServes(qint64 setMealId, const QJsonObject &value, int type, const char *function)
{
    for (const QJsonObject &row :
        rowsOf(value, type == kLease ? "setMealServeLease" : "setMealServeAssistant")) {
        const QString sql
            = QStringLiteral(
                  "insert into setMealServe (set_meal_id,type,name,number,assistant_type_id) values(")
            + QStringList { SqlQuote::integer(setMealId), SqlQuote::integer(type), text(row, "name"),
                  integer(row, "number"), integer(row, "assistant_type_id") }
                  .join(QLatin1Char(','))
            + QStringLiteral(");");
        if (!Write::insert(sql, QStringLiteral("setMealServe"), function, __LINE__))
            return false;
    }
    return true;
}

bool insertMemberLevel(qint64 setMealId, const QJsonObject &row, const char *function)
{
    const QString sql
        = QStringLiteral("insert into setMealMemberLevel (member_level_id,set_meal_id,status,price) values(")
        + QStringList { integer(row, "member_level_id"), SqlQuote::integer(setMealId), integer(row, "status"),
              money(row, "price") }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    return Write::insert(sql, QStringLiteral("setMealMemberLevel"), function, __LINE__).has_value();
}

QString describe(const QJsonValue &name, const QJsonValue &price, const QJsonValue &second)
{
    return QStringLiteral(" 名称 ") + name.toString() + QStringLiteral(" 价格 ")
        + Money::fixed(price.toDouble()) + QStringLiteral(" 时长 ") + QString::number(second.toInt() / 60)
        + QStringLiteral("分钟");
}

void log(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

bool ownsMemberPrice(qint64 setMealId, qint64 rowId)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id from setMealMemberLevel where id = ? and set_meal_id = ?"));
    q.addBindValue(rowId);
    q.addBindValue(setMealId);
    return q.exec() && q.next();
}

} // namespace

QJsonObject SetMeals::list()
{
    return widened(Database::selectList(QStringLiteral("select * from setMeal where is_del = 0;")), true);
}

QJsonObject SetMeals::show(int id)
{
    return widened(
        Database::selectList(QStringLiteral("select * from setMeal where id = ") + SqlQuote::integer(id)),
        false);
}

QJsonObject SetMeals::insert(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加数据失败"));
    const QJsonObject meal = value.value(QStringLiteral("setMeal")).toObject();
    const QString sql
        = QStringLiteral("insert into setMeal "
                         "(name,price,second,poolTable_type_id,time_limit_use,week,time_section_start,"
                         "time_section_end,allow_mumber_card_pay,member_card_discount) values(")
        + QStringList { text(meal, "name"), money(meal, "price"), integer(meal, "second"),
              text(meal, "poolTable_type_id"), integer(meal, "time_limit_use"), text(meal, "week"),
              text(meal, "time_section_start"), text(meal, "time_section_end"),
              integer(meal, "allow_mumber_card_pay"), integer(meal, "member_card_discount") }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    const std::optional<qint64> id = Write::insert(sql, QStringLiteral("setMeal"), kInsert, __LINE__);
    if (!id || !writeCommodities(*id, value, kInsert) || !writeServes(*id, value, kLease, kInsert)
        || !writeServes(*id, value, kAssistant, kInsert))
        return failed;
    if (value.contains(QStringLiteral("setMealMemberLevel")))
        for (const QJsonObject &row : rowsOf(value, "setMealMemberLevel"))
            if (!insertMemberLevel(*id, row, kInsert))
                return failed;

    log(QStringLiteral("新增套餐"),
        QStringLiteral("新增套餐id ") + SqlQuote::integer(*id)
            + describe(meal.value(QStringLiteral("name")), meal.value(QStringLiteral("price")),
                meal.value(QStringLiteral("second"))));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject SetMeals::update(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    const QJsonObject meal = value.value(QStringLiteral("setMeal")).toObject();
    const qint64 id = meal.value(QStringLiteral("id")).toInt();
    const QString s = SqlQuote::integer(id);
    // Only an existing set meal is changed: children are never written under an id of none.
    const QJsonObject stored = Database::selectListOne(QStringLiteral("select * from setMeal where id=") + s);
    if (id <= 0 || stored.isEmpty())
        return failed;

    const QString sql = RequestSql::update(QStringLiteral("setMeal"), meal, id);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpdate, __LINE__))
        return failed;
    if (!Write::run(QStringLiteral("delete from setMealCommodity where set_meal_id = ") + s, Mirror::Delete,
            kUpdate, __LINE__)
        || !writeCommodities(id, value, kUpdate))
        return failed;
    for (int type : { kLease, kAssistant })
        if (!Write::run(QStringLiteral("delete from setMealServe where type = ") + SqlQuote::integer(type)
                    + QStringLiteral(" and set_meal_id = ") + s,
                Mirror::Delete, kUpdate, __LINE__)
            || !writeServes(id, value, type, kUpdate))
            return failed;

    if (value.contains(QStringLiteral("setMealMemberLevel"))) {
        const QList<QJsonObject> rows = rowsOf(value, "setMealMemberLevel");
        for (int i = 0; i < rows.size(); ++i) {
            const qint64 rowId = rows[i].value(QStringLiteral("id")).toInt();
            bool written = false;
            if (rowId != 0) {
                // Only a member price of this set meal, which stays with it.
                QJsonObject values = rows[i];
                values.remove(QStringLiteral("set_meal_id"));
                const QString change = ownsMemberPrice(id, rowId)
                    ? RequestSql::update(QStringLiteral("setMealMemberLevel"), values, rowId)
                    : QString();
                written = !change.isEmpty() && Write::run(change, Mirror::Update, kUpdate, __LINE__);
            } else {
                written = insertMemberLevel(id, rows[i], kUpdate);
            }
            if (!written)
                return BridgeReply::fail(
                    QStringLiteral("修改数据失败setMealMemberLevel！") + QString::number(i));
        }
    }

    log(QStringLiteral("修改套餐"),
        QStringLiteral("修改套餐后 ")
            + describe(meal.value(QStringLiteral("name")), meal.value(QStringLiteral("price")),
                meal.value(QStringLiteral("second")))
            + QStringLiteral("________修改套餐前 ")
            + describe(stored.value(QStringLiteral("name")), stored.value(QStringLiteral("price")),
                stored.value(QStringLiteral("second"))));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject SetMeals::remove(int id)
{
    const QString s = SqlQuote::integer(id);
    const QJsonObject stored = Database::selectListOne(QStringLiteral("select * from setMeal where id=") + s);
    // A table in play (0), paused (4) or pending (5) still uses it.
    if (Database::selectExists(
            QStringLiteral("select * from billingRecord where type in (0,4,5) and set_meal_in_out =") + s))
        return BridgeReply::fail(QStringLiteral("删除失败，正在使用此套餐！"));
    if (!Write::run(QStringLiteral("update setMeal set is_del = 1 where id = ") + s, Mirror::Update, kDelete,
            __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    if (!stored.isEmpty())
        log(QStringLiteral("删除套餐"),
            QStringLiteral("删除套餐id ") + s + QLatin1Char(' ')
                + describe(stored.value(QStringLiteral("name")), stored.value(QStringLiteral("price")),
                    stored.value(QStringLiteral("second"))));
    return BridgeReply::ok(QStringLiteral("删除成功"));
}
