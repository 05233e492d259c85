/*
 * Manages the plans in memberCard from which cards are sold, their kinds in memberCardType and
 * their commission rates in divide_config. A plan row does not hold its rates: writing a plan is
 * followed by divideBoth, which calls divide once for the sale rate and once for the refill rate,
 * and listing a plan merges them back in through decorated. Renaming a plan also renames the cards
 * sold from it. Deleting only sets is_del, after a check that no active card depends on the plan
 * or kind. Write operations go through several statements, so a failed reply can leave earlier
 * ones done in the caller's transaction.
 */
#include "billing/members/MemberPlans.h"

#include "billing/charge/RequestSql.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Operation tags handed to each write, so that a failing statement can be traced to what was being
// done.
const char *const kAddCard = "MemberCard::addCard";
const char *const kUpCard = "MemberCard::upCard";
const char *const kDeCard = "MemberCard::deCard";
const char *const kAddType = "MemberCard::addCardType";
const char *const kUpType = "MemberCard::upCardType";
const char *const kDeType = "MemberCard::deCardType";
const char *const kDivide = "MemberCard::memberDivide";

// divide_config item types of a plan.
constexpr int kSaleRate = 4;
// In requests and lists "new_rate" belongs to type 4 and "rnew_rate" to type 5; the ids of plans
// are ItemId under both.
constexpr int kRefillRate = 5;

// The left join keeps plans whose level_id matches no level, with a null level_name. The text ends
// inside the where clause, so callers append further conditions with " and ".
const QString kListBase = QStringLiteral(
    "select memberCard.*,userMemberLevel.name as level_name from memberCard left join userMemberLevel on "
    "userMemberLevel.id = memberCard.level_id where memberCard.is_del = 0");

// The columns an edit of a plan may change; deletion goes through its own check.
const QStringList kPlanColumns { QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("price"),
    QStringLiteral("key"), QStringLiteral("value"), QStringLiteral("hour"), QStringLiteral("start"),
    QStringLiteral("end"), QStringLiteral("deadline"), QStringLiteral("level_id"),
    QStringLiteral("minRechargeAmount"), QStringLiteral("maxGiveAmount"), QStringLiteral("is_sold_out") };

using RequestSql::integer;
using RequestSql::money;
using RequestSql::text;

// Takes plain literals and converts them as UTF-8, because the log texts are Chinese; a Latin-1
// conversion would garble them.
void log(const char *level, const char *module, const char *title, const QString &detail)
{
    Database::operationLog(
        QString::fromUtf8(level), QString::fromUtf8(module), QString::fromUtf8(title), detail);
}

// Sums of a grouped read as key → value; the reads run once for the whole list.
QHash<qint64, qint64> countsBy(const QString &sql)
{
    // The first column is the key and the second the value. A repeated key overwrites the earlier
    // value, so the last row read wins, which makes the order of the select matter.
    QHash<qint64, qint64> out;
    Database::forEachRow(
        sql, [&](const QSqlQuery &q) { out.insert(q.value(0).toLongLong(), q.value(1).toLongLong()); });
    return out;
}

// Adds "number", "new_rate", "rnew_rate" (and "total_balance") to every plan row.
QJsonObject decorated(QJsonObject rows, bool withBalance)
{
    // Counts the cards ever sold from each plan, whatever their status, as there is no condition
    // on it.
    const QHash<qint64, qint64> cards
        = countsBy(QStringLiteral("select card_id, count(*) from userMember group by card_id"));
    // Sorted by id descending so that the oldest row is read last and wins in countsBy: with row 9
    // at rate 20 and row 3 at rate 10 for one plan, the list shows 10.
    const QHash<qint64, qint64> sale = countsBy(
        QStringLiteral("select ItemId, divideRate from divide_config where ItemType = %1 order by id desc")
            .arg(kSaleRate));
    const QHash<qint64, qint64> refill = countsBy(
        QStringLiteral("select ItemId, divideRate from divide_config where ItemType = %1 order by id desc")
            .arg(kRefillRate));
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue; // the failure text of a statement that did not run
        QJsonObject row = it->toObject();
        // Going through QVariant reads the id whether the row carries it as a number or as text;
        // toInt on the JSON value would turn text into 0.
        const qint64 id = row.value(QStringLiteral("id")).toVariant().toLongLong();
        if (withBalance)
            row.insert(QStringLiteral("total_balance"), QStringLiteral("0.00")); // plans hold no balance
        // A plan missing from a map gets 0 from QHash::value, so unsold plans and plans without a
        // rate still carry all three keys.
        row.insert(QStringLiteral("number"), cards.value(id));
        row.insert(QStringLiteral("new_rate"), sale.value(id));
        row.insert(QStringLiteral("rnew_rate"), refill.value(id));
        *it = row;
    }
    return rows;
}

// The table name is pasted into the statement, so pass fixed names only, as planDetail does; the
// id goes through SqlQuote.
QString nameOf(const QString &table, qint64 id)
{
    return Database::selectValue(
        QStringLiteral("select name from ") + table + QStringLiteral(" where id = ") + SqlQuote::integer(id),
        QStringLiteral("name"));
}

// Builds the log text from a stored row or from a request. Type and level are ids there, so their
// names are looked up, one query each.
QString planDetail(const QJsonObject &plan)
{
    return QStringLiteral("名称：") + plan.value(QStringLiteral("name")).toString()
        + QStringLiteral(";类型：")
        + nameOf(
            QStringLiteral("memberCardType"), plan.value(QStringLiteral("type")).toVariant().toLongLong())
        + QStringLiteral(";等级：")
        + nameOf(QStringLiteral("userMemberLevel"),
            plan.value(QStringLiteral("level_id")).toVariant().toLongLong())
        + QStringLiteral(";价格：") + money(plan, "price");
}

// Both rates of plan `id` from the request's "new_rate" and "rnew_rate".
bool divideBoth(qint64 id, const QString &name, const QJsonObject &request)
{
    // A rate left out of the request becomes 0 through toInt and is written as 0. Since "name" and
    // "rate" are both set, divide never takes its early exit and each call writes a row.
    QJsonObject item { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("rate"), request.value(QStringLiteral("new_rate")).toInt() },
        { QStringLiteral("ItemType"), kSaleRate } };
    if (!MemberPlans::divide(item))
        return false;
    // The same item is reused with the other rate and type; id and name stay as they are. It is
    // reached only when the sale rate was stored.
    item.insert(QStringLiteral("rate"), request.value(QStringLiteral("rnew_rate")).toInt());
    item.insert(QStringLiteral("ItemType"), kRefillRate);
    return MemberPlans::divide(item);
}

} // namespace

QJsonObject MemberPlans::list(int type)
{
    qDebug() << "接口开始"
             << "MemberCard::selCard";
    // Type 0 stands for every kind of plan and adds no condition.
    const QString sql = type == 0
        ? kListBase + QLatin1Char(';')
        : kListBase + QStringLiteral(" and memberCard.type = ") + SqlQuote::integer(type);
    return BridgeReply::ok(QStringLiteral("查询成功"), decorated(Database::selectList(sql), true));
}

QJsonObject MemberPlans::list(const QJsonObject &value)
{
    qDebug() << "接口开始"
             << "MemberCard::selCard";
    const int type = value.value(QStringLiteral("type")).toInt();
    const int soldOut = value.value(QStringLiteral("is_sold_out")).toInt();
    QString sql = kListBase;
    // A missing "is_sold_out" reads as 0 and lists only plans with state 0; a number other than 0
    // and 1 lists both states.
    if (soldOut == 0 || soldOut == 1)
        sql += QStringLiteral(" and memberCard.is_sold_out = ") + SqlQuote::integer(soldOut);
    if (type != 0)
        sql += QStringLiteral(" and memberCard.type = ") + SqlQuote::integer(type);
    // Unlike the overload by type, these rows come without "total_balance".
    return BridgeReply::ok(QStringLiteral("查询成功"), decorated(Database::selectList(sql), false));
}

QJsonObject MemberPlans::insert(const QJsonObject &value)
{
    const QString name = value.value(QStringLiteral("name")).toString();
    if (name.trimmed().isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    // Only type 4 has its hours checked. Start 22 with end 6 is refused, so a span across midnight
    // cannot be entered, while equal values pass.
    if (value.value(QStringLiteral("type")).toInt() == 4
        && value.value(QStringLiteral("start")).toDouble() > value.value(QStringLiteral("end")).toDouble())
        return BridgeReply::fail(QStringLiteral("添加失败，限制使用时段有误"));

    // Amounts with two fixed decimals: 1234567 stays 1234567, 12345.67 stays 12345.67.
    const QString sql
        = QStringLiteral("insert into memberCard "
                         "(is_sold_out,deadline,level_id,`start`,`end`,type,`key`,`value`,price,name,"
                         "hour,minRechargeAmount,maxGiveAmount) values(")
        + QStringList { integer(value, "is_sold_out"), text(value, "deadline"), integer(value, "level_id"),
              money(value, "start"), money(value, "end"), integer(value, "type"), money(value, "key"),
              money(value, "value"), money(value, "price"), SqlQuote::text(name), money(value, "hour"),
              money(value, "minRechargeAmount"), money(value, "maxGiveAmount") }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    // The new id is needed at once, as the two commission rows refer to the plan by ItemId.
    const std::optional<qint64> id = Write::insert(sql, QStringLiteral("memberCard"), kAddCard, __LINE__);
    // If the second part fails the plan row has already been inserted, so the failure reply has to
    // lead to a rollback.
    if (!id || !divideBoth(*id, name, value))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    log("一般", "设置", "新增卡类型", planDetail(value));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

// Serves two kinds of request: an edit of the plan, which also renames its cards and stores its
// rates, and a change of the sale state, which touches the plan row alone. The argument is taken
// by value because the rates are removed from it.
QJsonObject MemberPlans::update(QJsonObject value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    // The rates are not columns of memberCard, so they are taken out before the update statement
    // is built and kept aside for divideBoth.
    const QJsonObject rates { { QStringLiteral("new_rate"), value.take(QStringLiteral("new_rate")) },
        { QStringLiteral("rnew_rate"), value.take(QStringLiteral("rnew_rate")) } };
    const qint64 id = value.value(QStringLiteral("id")).toInt();
    // The mere presence of "is_sold_out" marks a change of the sale state: {"id": 5,
    // "is_sold_out": 1} needs no name and leaves cards and rates alone. Whatever else such a
    // request carries, the block for edits below is skipped.
    const bool edit = !value.contains(QStringLiteral("is_sold_out"));
    const QString name = value.value(QStringLiteral("name")).toString();
    // An edit without a name would blank the name of every card sold from the plan.
    if (edit && name.trimmed().isEmpty())
        return BridgeReply::fail(QStringLiteral("修改失败,请输入名称"));

    // An unknown plan would get commission rows of its own.
    if (!Database::selectExists(
            QStringLiteral("select id from memberCard where id = ") + SqlQuote::integer(id)))
        return failed;
    // Built from the columns in kPlanColumns; is_del is not among them, so a plan cannot be
    // deleted or restored through an edit.
    const QString sql = RequestSql::update(QStringLiteral("memberCard"), value, id, kPlanColumns);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpCard, __LINE__)) {
        log("一般", "设置", "修改卡类型", QStringLiteral("修改失败"));
        return failed;
    }
    if (edit) {
        // Cards keep their own copy of the plan's name, so it has to follow the plan. Retired
        // cards are renamed as well, as there is no condition on status.
        if (!Write::run(QStringLiteral("update userMember set name = ") + SqlQuote::text(name)
                    + QStringLiteral(" where card_id = ") + SqlQuote::integer(id),
                Mirror::Update, kUpCard, __LINE__))
            return failed;
        log("一般", "设置", "修改卡类型", planDetail(value));
        // Passing the name along keeps ItemName in divide_config equal to the plan's new name.
        if (!divideBoth(id, name, rates))
            return failed;
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject MemberPlans::remove(qint64 id)
{
    // Fetched up front for the log entry, which describes the plan by name, kind, level and price.
    const QJsonObject plan = Database::selectListOne(
        QStringLiteral("select * from memberCard where id=") + SqlQuote::integer(id));
    // Only active cards (status 1) stand in the way; a plan whose cards are all retired can go.
    // The row itself stays, so those cards still find their plan.
    if (Database::selectExists(QStringLiteral("select id from userMember where status = 1 and card_id = ")
            + SqlQuote::integer(id) + QStringLiteral(" limit 1")))
        return BridgeReply::fail(QStringLiteral("删除失败,已有用户使用此卡！"));
    if (!Write::run(QStringLiteral("update memberCard set is_del = 1 where id = ") + SqlQuote::integer(id),
            Mirror::Update, kDeCard, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    // Logged as important, where adding and editing a plan are logged as ordinary.
    log("重要", "设置", "删除卡类型", planDetail(plan));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}

// Updates the commission row of one item and type, or inserts it when there is none, so callers
// need not know whether it exists. False means a statement failed.
bool MemberPlans::divide(const QJsonObject &value)
{
    const bool hasRate = value.contains(QStringLiteral("rate"));
    const bool hasName = value.contains(QStringLiteral("name"));
    // With neither a rate nor a name there is nothing to store, which counts as success. It also
    // guarantees that the update further down has at least one column to set.
    if (!hasRate && !hasName)
        return true;
    const qint64 id = value.value(QStringLiteral("id")).toInt();
    const qint64 itemType = value.value(QStringLiteral("ItemType")).toInt();
    const qint64 rate = value.value(QStringLiteral("rate")).toInt();
    const QString name = value.value(QStringLiteral("name")).toString();

    // ItemId alone is not enough: a plan has one row per type, and rows of different types can
    // share the same ItemId.
    const QString where = QStringLiteral(" where ItemId = ") + SqlQuote::integer(id)
        + QStringLiteral(" and ItemType = ") + SqlQuote::integer(itemType);
    const QJsonObject row = Database::selectListOne(QStringLiteral("select id from divide_config") + where);
    // A new row takes both values, so a missing rate is stored as 0 and a missing name as empty.
    if (row.isEmpty())
        return Write::insert(
            QStringLiteral("insert into divide_config(ItemName,ItemType,ItemId,divideRate) values(")
                + SqlQuote::text(name) + QLatin1Char(',') + SqlQuote::integer(itemType) + QLatin1Char(',')
                + SqlQuote::integer(id) + QLatin1Char(',') + SqlQuote::integer(rate) + QStringLiteral(");"),
            QStringLiteral("divide_config"), kDivide, __LINE__)
            .has_value();
    // An existing row changes only in what was given: {"id": 5, "ItemType": 4, "name": "Gold"}
    // sets ItemName and leaves divideRate as it was.
    QStringList parts;
    if (hasRate)
        parts << QStringLiteral("divideRate = ") + SqlQuote::integer(rate);
    if (hasName)
        parts << QStringLiteral("ItemName = ") + SqlQuote::text(name);
    // Addressed by the row's own id, so exactly the row found above changes even if the item had a
    // second one of the same type.
    return Write::run(QStringLiteral("update divide_config set ") + parts.join(QStringLiteral(", "))
            + QStringLiteral(" where id = ")
            + SqlQuote::integer(row.value(QStringLiteral("id")).toVariant().toLongLong()),
        Mirror::Update, kDivide, __LINE__);
}

QJsonObject MemberPlans::types()
{
    return BridgeReply::ok(QStringLiteral("查询成功"),
        Database::selectList(QStringLiteral("select * from memberCardType where is_del = 0;")));
}

QJsonObject MemberPlans::insertType(const QJsonObject &value)
{
    const QString name = value.value(QStringLiteral("name")).toString();
    // Blank names are refused, but an accepted name is stored with its surrounding spaces.
    if (name.trimmed().isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    if (!Write::insert(QStringLiteral("insert into memberCardType (name) values(") + SqlQuote::text(name)
                + QStringLiteral(");"),
            QStringLiteral("memberCardType"), kAddType, __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    log("一般", "会员", "新增卡类型2", QStringLiteral("名称：") + name);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject MemberPlans::updateType(const QJsonObject &value)
{
    // Kept as a JSON value so that a name sent as a number or null can be told from text; toString
    // would turn both into an empty string.
    const QJsonValue name = value.value(QStringLiteral("name"));
    // A name that is present must be text with something in it. A request without the key passes
    // this check and depends on whether a statement can be built below.
    if (value.contains(QStringLiteral("name")) && (!name.isString() || name.toString().trimmed().isEmpty()))
        return BridgeReply::fail(QStringLiteral("修改失败,请输入名称"));
    const QString sql = RequestSql::update(QStringLiteral("memberCardType"), value,
        value.value(QStringLiteral("id")).toInt(), { QStringLiteral("name") });
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpType, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    log("一般", "会员", "修改卡类型", QStringLiteral("名称：") + name.toString());
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject MemberPlans::removeType(qint64 id)
{
    const QString kind = SqlQuote::integer(id);
    // Cards carry a type of their own, so they are checked apart from the plans: an active card
    // blocks the deletion even when its plan is already deleted.
    if (Database::selectExists(QStringLiteral("select id from memberCard where is_del = 0 and type = ") + kind
            + QStringLiteral(" limit 1"))
        || Database::selectExists(QStringLiteral("select id from userMember where status = 1 and type = ")
            + kind + QStringLiteral(" limit 1"))) {
        // Refused and failed attempts are logged here too, with the outcome as the detail, whereas
        // remove logs only a deletion that went through.
        log("一般", "设置", "删除卡类型", QStringLiteral("删除失败"));
        return BridgeReply::fail(QStringLiteral("删除失败,已有用户使用此卡！"));
    }
    // The kind is only flagged, so old plans and retired cards can still resolve its name through
    // nameOf.
    if (!Write::run(QStringLiteral("update memberCardType set is_del = 1 where id = ") + kind, Mirror::Update,
            kDeType, __LINE__)) {
        log("一般", "设置", "删除卡类型", QStringLiteral("删除失败"));
        return BridgeReply::fail(QStringLiteral("删除失败"));
    }
    log("一般", "设置", "删除卡类型", QStringLiteral("删除成功"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}
