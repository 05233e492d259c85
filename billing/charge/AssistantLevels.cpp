/*
 * Keeps levels as rows of assistantLevel and their two commission rates as rows of divide_config,
 * tied together by level id and item type. The reading functions pass their rows through
 * withRates, which looks the rates up level by level; insert and update hand the sent rates to
 * writeRates, and that to divide, which chooses between changing a row and adding one. Nothing is
 * held in memory between calls. The writing functions stop at the first failing statement, and the
 * operation log is written after the statements have succeeded.
 */
#include "billing/charge/AssistantLevels.h"

#include "billing/charge/RequestSql.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"

#include <QStringList>

namespace {

const char *const kInsert = "Charge::assistantLevelInsert";
const char *const kUpdate = "Charge::assistantLevelUpdate";
const char *const kDelete = "Charge::assistantLevelDelete";
const char *const kDivide = "Charge::assistantLevelDivide";

// divide_config item types owned by a level.
constexpr int kClassRate = 2; // timed bookings
constexpr int kRestRate = 3; // single bookings

using RequestSql::integer;
using RequestSql::money;

QString priceText(const QJsonValue &price)
{
    return Money::fixed(price.toDouble());
}

int rate(qint64 levelId, int itemType)
{
    // The rate is fetched with the counting helper, under the same alias "count" that the counting
    // query in withRates uses, and so comes back as an int.
    return Database::selectCount(
        QStringLiteral("select divideRate as count from divide_config where ItemType = ")
        + SqlQuote::integer(itemType) + QStringLiteral(" and ItemId = ") + SqlQuote::integer(levelId));
}

// Adds the two rates to every row of a row set ("count" of live assistants too, when asked),
// and answers the sum of the counts.
int withRates(QJsonObject &rows, const QString *countedType)
{
    int total = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue; // the failure text of a statement that did not run
        // This is a copy; the additions reach the row set when it is assigned back at the end of
        // the loop.
        QJsonObject row = it->toObject();
        const qint64 id = row.value(QStringLiteral("id")).toVariant().toLongLong();
        // A null type means rates only, as show() asks for. Otherwise the type is pasted into the
        // SQL as it stands, so the caller has to pass text already made by integer(), as list()
        // does.
        if (countedType) {
            const int count = Database::selectCount(
                QStringLiteral("select count(*) as count from assistantUser where is_del = 0 and type = ")
                + *countedType + QStringLiteral(" and assistant_level_id = ") + SqlQuote::integer(id));
            row.insert(QStringLiteral("count"), count);
            total += count;
        }
        row.insert(QStringLiteral("class_rate"), rate(id, kClassRate));
        row.insert(QStringLiteral("rest_rate"), rate(id, kRestRate));
        *it = row;
    }
    return total;
}

bool writeRates(qint64 id, const QString &name, const QJsonObject &value)
{
    // Both rates are written each time: one that the request leaves out reads as 0 and replaces
    // the stored rate, so a change has to send both. The level's name goes along because
    // divide_config keeps its own copy in ItemName.
    for (const auto &[key, itemType] : { std::pair<const char *, int> { "class_rate", kClassRate },
             std::pair<const char *, int> { "rest_rate", kRestRate } })
        if (!AssistantLevels::divide(
                QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
                    { QStringLiteral("rate"), value.value(QLatin1String(key)).toInt() },
                    { QStringLiteral("ItemType"), itemType } }))
            return false;
    return true;
}

void log(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

} // namespace

QJsonObject AssistantLevels::list(const QJsonObject &value)
{
    const QString type = integer(value, "type");
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from assistantLevel where is_del = 0 and type = ") + type);
    // The same type text filters the levels and the people counted on them, so an assistant whose
    // own type differs from the level's is not counted.
    const int total = withRates(rows, &type);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    reply.insert(QStringLiteral("assistantCount"), total);
    return reply;
}

QJsonObject AssistantLevels::show(int id)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from assistantLevel where id = ") + SqlQuote::integer(id));
    withRates(rows, nullptr);
    return BridgeReply::ok(QStringLiteral("查询成功！"), rows);
}

QJsonObject AssistantLevels::insert(const QJsonObject &value)
{
    const QString name = value.value(QStringLiteral("name")).toString();
    // The values are matched to the column list below by position alone, so a column added or
    // moved there needs the same change here. Each item is already SQL text when the list is
    // joined.
    const QStringList values { integer(value, "super_award_type"), money(value, "super_award_value"),
        money(value, "super_award_total"), money(value, "award_total"), SqlQuote::text(name),
        integer(value, "award_type"), money(value, "award_value"), integer(value, "charge_id"),
        integer(value, "type"), money(value, "single_assistant_price") };
    const QString sql
        = QStringLiteral("insert into assistantLevel (super_award_type,super_award_value,super_award_total,"
                         "award_total,name,award_type,award_value,charge_id,type,single_assistant_price) "
                         "values(")
        + values.join(QLatin1Char(',')) + QStringLiteral(");");
    // The new id is needed before the rates can be stored, since their rows refer to it as ItemId.
    // If a rate then fails, the level row has already been inserted, which is why the failing
    // reply has to lead to a rollback.
    const std::optional<qint64> id = Write::insert(sql, QStringLiteral("assistantLevel"), kInsert, __LINE__);
    if (!id || !writeRates(*id, name, value))
        return BridgeReply::fail(QStringLiteral("添加数据失败"));

    // A type that is missing reads as 0 and is logged as an assistant level; types other than 0
    // and 1 are stored without a log entry.
    const int type = value.value(QStringLiteral("type")).toInt();
    if (type == 0)
        log(QStringLiteral("新增助教级别"),
            QStringLiteral("新增助教级别 ") + name + QStringLiteral(" 单点助教价格 ")
                + priceText(value.value(QStringLiteral("single_assistant_price"))));
    else if (type == 1)
        log(QStringLiteral("新增器材级别"), QStringLiteral("新增器材级别 ") + name);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject AssistantLevels::update(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    // Without a level's id the change would reach every level.
    const int id = value.value(QStringLiteral("id")).toInt();
    if (id <= 0)
        return failed;

    // The two rates live in divide_config, so they are taken out before the remaining members
    // become column assignments of assistantLevel.
    QJsonObject columns = value;
    columns.remove(QStringLiteral("class_rate"));
    columns.remove(QStringLiteral("rest_rate"));
    const QString sql = RequestSql::update(QStringLiteral("assistantLevel"), columns, id);
    // Checked before the rates are written, so that this refusal comes while nothing has been
    // changed yet.
    if (sql.isEmpty())
        return failed;

    // Read before the update runs, because the log entry below sets the old name and price beside
    // the new ones.
    const QJsonObject stored = Database::selectListOne(
        QStringLiteral("select * from assistantLevel where id = ") + SqlQuote::integer(id));
    const QString name = value.value(QStringLiteral("name")).toString();
    if (!writeRates(id, name, value))
        return failed;
    if (!Write::run(sql, Mirror::Update, kUpdate, __LINE__))
        return failed;

    // The kind of level is taken from the stored row, not from the request. A level that was not
    // found also reads as type 0, hence the extra test for an empty row there; type 1 cannot come
    // from an empty row.
    const int type = stored.value(QStringLiteral("type")).toInt();
    const QString oldName = stored.value(QStringLiteral("name")).toString();
    if (type == 0 && !stored.isEmpty())
        log(QStringLiteral("修改助教级别"),
            QStringLiteral("修改助教级别后 名称 ") + name + QStringLiteral(" 单点助教 ")
                + priceText(value.value(QStringLiteral("single_assistant_price")))
                + QStringLiteral("________修改助教级别后 名称 ") + oldName + QStringLiteral(" 单点助教 ")
                + priceText(stored.value(QStringLiteral("single_assistant_price"))));
    else if (type == 1)
        log(QStringLiteral("修改器材级别"),
            QStringLiteral("修改器材级别后 名称 ") + name + QStringLiteral("________修改助教级别后 名称 ")
                + oldName);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject AssistantLevels::remove(int id)
{
    const QString idText = SqlQuote::integer(id);
    // Name and type are fetched for the log entry at the end.
    const QJsonObject stored
        = Database::selectListOne(QStringLiteral("select name,type from assistantLevel where id =") + idText);
    if (Database::selectExists(
            QStringLiteral("select * from assistantUser where is_del = 0 and assistant_level_id =") + idText))
        return BridgeReply::fail(QStringLiteral("删除失败，请先修改此等级下的助教等级才可删除！"));
    // The row stays in the table with its flag set, and its rates in divide_config are left as
    // they are, so show() can still display a deleted level.
    if (!Write::run(QStringLiteral("update assistantLevel set is_del = 1 where id = ") + idText,
            Mirror::Update, kDelete, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));

    const QString name = stored.value(QStringLiteral("name")).toString();
    const int type = stored.value(QStringLiteral("type")).toInt();
    if (type == 0 && !stored.isEmpty())
        log(QStringLiteral("删除助教级别"), QStringLiteral("删除助教 ") + name);
    else if (type == 1)
        log(QStringLiteral("删除器材级别"), QStringLiteral("删除器材 ") + name);
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

bool AssistantLevels::divide(const QJsonObject &value)
{
    const QString id = integer(value, "id");
    const QString rate = integer(value, "rate");
    const QString itemType = integer(value, "ItemType");
    const QString name = SqlQuote::text(value.value(QStringLiteral("name")).toString());

    // Level id and item type together name one rate. For id 7, ItemType 2 and rate 30 the first
    // call finds nothing and inserts a row; a second call with rate 35 finds that row and changes
    // it, so no second row appears for the pair.
    const QJsonObject row
        = Database::selectListOne(QStringLiteral("select * from divide_config where ItemId = ") + id
            + QStringLiteral(" and ItemType = ") + itemType);
    // The update goes by the row's own id, and it refreshes ItemName too, so a renamed level
    // carries its new name here.
    if (!row.isEmpty())
        return Write::run(QStringLiteral("update divide_config set divideRate = ") + rate
                + QStringLiteral(", ItemName = ") + name + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(QStringLiteral("id")).toVariant().toLongLong()),
            Mirror::Update, kDivide, __LINE__);
    return Write::insert(
        QStringLiteral("insert into divide_config(ItemName,ItemType,ItemId,divideRate) values(") + name
            + QLatin1Char(',') + itemType + QLatin1Char(',') + id + QLatin1Char(',') + rate
            + QStringLiteral(");"),
        QStringLiteral("divide_config"), kDivide, __LINE__)
        .has_value();
}
