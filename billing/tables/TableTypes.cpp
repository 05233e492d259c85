#include "billing/tables/TableTypes.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityAreas.h"
#include "billing/tables/TableCatalogue.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/usageRate.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

using Write::Statement;

// Every new table of a type is switched on this light channel, its light number being the
// table's number.
constexpr qint64 kNewTableChannel = 10;

qint64 whole(const QJsonObject &request, const char *key)
{
    return JsonRead::integerOr(request.value(QLatin1String(key)), 0);
}

QString text(const QJsonObject &request, const char *key)
{
    return JsonRead::textOr(request.value(QLatin1String(key)));
}

// The type's discount factor: none sent is 1 (no discount); anything but a number from 0 to 1
// is refused.
bool readDiscount(const QJsonObject &request, double *discount)
{
    *discount = 1;
    const QJsonValue value = request.value(QStringLiteral("discount"));
    if (value.isUndefined() || value.isNull())
        return true;
    return JsonRead::money(value, discount) && *discount >= 0 && *discount <= 1;
}

QString kindName(qint64 kind)
{
    static const char *const names[] = { "台球", "斯诺克", "羽毛球", "自习室", "棋牌", "足球", "篮球" };
    return kind >= 1 && kind <= 7 ? QString::fromUtf8(names[kind - 1]) : QString();
}

QString settingName(qint64 id)
{
    return Database::selectValue(
        QStringLiteral("select name from chargeSetting where id=") + SqlQuote::integer(id),
        QStringLiteral("name"));
}

void logOperation(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

QList<QJsonObject> rowsOf(const QJsonObject &rowSet)
{
    QList<QJsonObject> rows;
    for (int k = 0; rowSet.contains(QString::number(k)); ++k)
        rows << rowSet.value(QString::number(k)).toObject();
    return rows;
}

QList<QJsonObject> liveAreas()
{
    return rowsOf(CommodityAreas::list(QString()).value(QStringLiteral("data")).toObject());
}

// Area 0 serves every type while it is the only area: its list follows the types. `others`
// names the areas that end that (the live ones on add, all on delete).
bool keepDefaultArea(qint64 typeId, bool adding, const QString &others, const char *function)
{
    if (Database::selectExists(QStringLiteral("select id from commodityArea where id != 0") + others
            + QStringLiteral(" limit 1")))
        return true;
    QSqlQuery area(g_dbLocal);
    if (!area.exec(QStringLiteral("select pool_type from commodityArea where id = 0")) || !area.next())
        return true;
    QList<qint64> types = IdList::read(area.value(0).toString());
    if (adding)
        types << typeId;
    else
        types.removeAll(typeId);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    const QString list = IdList::join(types);
    if (list == area.value(0).toString())
        return true;
    return Write::run(QStringLiteral("update commodityArea set pool_type = ") + SqlQuote::text(list)
            + QStringLiteral(" where id = 0"),
        Mirror::Update, function, __LINE__);
}

// Stores an area row with its new list of types; the area's own refusal is the answer.
QJsonObject storeArea(QJsonObject area, const QList<qint64> &types)
{
    area.insert(QStringLiteral("pool_type"), IdList::join(types));
    return CommodityAreas::update(area);
}

bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

} // namespace

QJsonObject TableTypes::add(const QJsonObject &request, const QString &businessDate, bool *tablesCreated)
{
    qDebug() << request;
    *tablesCreated = false;
    const QString failed = QStringLiteral("添加失败");
    const QString name = text(request, "name");
    if (name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    if (!request.contains(QStringLiteral("default_set")))
        return BridgeReply::fail(QStringLiteral("添加失败,请选择默认计费规则"));
    double discount = 1;
    if (!readDiscount(request, &discount))
        return BridgeReply::fail(QStringLiteral("添加失败！折扣为0~1之间"));
    const qint64 defaultSet = whole(request, "default_set");
    QList<qint64> choices;
    QList<qint64> chosenAreas;
    if (!IdList::parse(text(request, "else_choose_set"), &choices)
        || !IdList::parse(text(request, "area_ids"), &chosenAreas))
        return BridgeReply::fail(failed);
    if (choices.isEmpty())
        choices << defaultSet;

    const qint64 weight = whole(request, "weight");
    const qint64 count = whole(request, "number");
    const qint64 first = whole(request, "start_number");
    // Each new table takes the light (10, its number): none of them may be taken.
    if (count > 0
        && Database::selectExists(QStringLiteral("select id from poolTable where comChannel = ")
            + SqlQuote::integer(kNewTableChannel) + QStringLiteral(" and comNumber between ")
            + SqlQuote::integer(first) + QStringLiteral(" and ") + SqlQuote::integer(first + count - 1)
            + QStringLiteral(" limit 1")))
        return BridgeReply::fail(QStringLiteral("添加失败,当前设备串口号已被占用！"));

    const std::optional<qint64> typeId = Write::insert(
        Statement(QStringLiteral("insert into poolTableType "
                                 "(name,default_set,else_choose_set,discount,is_discount,type,weight) "
                                 "values (?,?,?,?,?,?,?)"),
            { name, defaultSet, IdList::join(choices), discount, whole(request, "is_discount"),
                whole(request, "type"), weight }),
        QStringLiteral("poolTableType"), "PoolTable::addPoolTableType", __LINE__);
    if (!typeId)
        return BridgeReply::fail(failed);

    if (count > 0) {
        for (qint64 number = first; number < first + count; ++number)
            if (!Write::insert(
                    Statement(QStringLiteral(
                                  "insert into poolTable (number,pool_table_type_id,comNumber,comChannel,"
                                  "weight) values (?,?,?,?,?)"),
                        { number, *typeId, number, kNewTableChannel, weight }),
                    QStringLiteral("poolTable"), "PoolTable::addPoolTableType", __LINE__))
                return BridgeReply::fail(failed);
        // The day's usage rows of every real table, the new ones among them.
        bool complete = true;
        Database::forEachRow(
            QStringLiteral("select number, pool_table_type_id from poolTable where is_virtual = 0;"),
            [&](const QSqlQuery &q) {
                complete = complete
                    && tables::usageRate::ensureRow(q.value(0).toLongLong(), q.value(1).toLongLong(),
                        businessDate, "PoolTable::addPoolTableType", __LINE__);
            });
        if (!complete)
            return BridgeReply::fail(failed);
        *tablesCreated = true;
    }

    if (!keepDefaultArea(*typeId, true, QStringLiteral(" and is_del = 0"), "PoolTable::addPoolTableType"))
        return BridgeReply::fail(failed);
    for (const QJsonObject &area : liveAreas()) {
        if (!chosenAreas.contains(JsonRead::integerOr(area.value(QStringLiteral("id")), -1)))
            continue;
        QList<qint64> types = IdList::read(JsonRead::textOr(area.value(QStringLiteral("pool_type"))));
        if (types.contains(*typeId))
            continue;
        const QJsonObject stored = storeArea(area, types << *typeId);
        if (!succeeded(stored))
            return stored;
    }

    logOperation(QStringLiteral("新增桌台类型"),
        QStringLiteral("新增桌台类型  ") + kindName(whole(request, "type")) + QStringLiteral(" 名字 ") + name
            + QStringLiteral(" 默认计费规则为 ") + settingName(defaultSet));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject TableTypes::update(const QJsonObject &request)
{
    qDebug() << request;
    const QString failed = QStringLiteral("修改失败");
    qint64 id = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(failed);
    double discount = 1;
    if (!readDiscount(request, &discount))
        return BridgeReply::fail(QStringLiteral("修改失败！折扣为0~1之间"));

    QSqlQuery stored(g_dbLocal);
    stored.exec(QStringLiteral("select name, default_set, type from poolTableType where id=")
        + SqlQuote::integer(id));
    const bool found = stored.next();

    QStringList assignments;
    const auto assign = [&](const char *column, const QString &value) {
        assignments << QLatin1Char('`') + QLatin1String(column) + QStringLiteral("` = ") + value;
    };
    if (request.contains(QStringLiteral("name")))
        assign("name", SqlQuote::text(text(request, "name")));
    for (const char *column : { "default_set", "is_discount", "type", "weight" })
        if (request.contains(QLatin1String(column)))
            assign(column, SqlQuote::integer(whole(request, column)));
    if (request.contains(QStringLiteral("else_choose_set"))) {
        QList<qint64> choices;
        if (!IdList::parse(text(request, "else_choose_set"), &choices))
            return BridgeReply::fail(failed);
        // No choice offers the default setting alone: the one sent, else the one stored.
        if (choices.isEmpty())
            choices << (request.contains(QStringLiteral("default_set")) ? whole(request, "default_set")
                                                                        : stored.value(1).toLongLong());
        assign("else_choose_set", SqlQuote::text(IdList::join(choices)));
    }
    if (request.contains(QStringLiteral("discount")))
        assign("discount", TableCatalogue::factorText(discount));
    const bool withAreas = request.contains(QStringLiteral("area_ids"));
    QList<qint64> chosenAreas;
    if (withAreas) {
        if (!IdList::parse(text(request, "area_ids"), &chosenAreas))
            return BridgeReply::fail(failed);
        assign("area_ids", SqlQuote::text(IdList::join(chosenAreas)));
    }

    // The areas first: one that refuses to give the type up refuses the whole change.
    if (withAreas)
        for (const QJsonObject &area : liveAreas()) {
            QList<qint64> types = IdList::read(JsonRead::textOr(area.value(QStringLiteral("pool_type"))));
            const bool lists = types.contains(id);
            const bool chosen
                = chosenAreas.contains(JsonRead::integerOr(area.value(QStringLiteral("id")), -1));
            if (lists == chosen)
                continue;
            if (chosen)
                types << id;
            else
                types.removeAll(id);
            const QJsonObject reply = storeArea(area, types);
            if (!succeeded(reply))
                return reply;
        }

    if (!assignments.isEmpty()
        && !Write::run(QStringLiteral("update poolTableType set ") + assignments.join(QLatin1Char(','))
                + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';'),
            Mirror::Update, "PoolTable::updatePoolTableType", __LINE__))
        return BridgeReply::fail(failed);
    // Tables sort with their type.
    if (request.contains(QStringLiteral("weight"))
        && !Write::run(QStringLiteral("update poolTable set weight = ")
                + SqlQuote::integer(whole(request, "weight")) + QStringLiteral(" where pool_table_type_id = ")
                + SqlQuote::integer(id),
            Mirror::Update, "PoolTable::updatePoolTableType", __LINE__))
        return BridgeReply::fail(failed);

    const qint64 storedKind = found ? stored.value(2).toLongLong() : 0;
    const qint64 kind = request.contains(QStringLiteral("type")) ? whole(request, "type") : storedKind;
    logOperation(QStringLiteral("修改桌台类型"),
        QStringLiteral("修改桌台类型后  ")
            + (kindName(kind).isEmpty() ? kindName(storedKind) : kindName(kind)) + QStringLiteral(" 名字 ")
            + text(request, "name") + QStringLiteral(" 默认计费规则为 ")
            + settingName(whole(request, "default_set")) + QStringLiteral("_______")
            + QStringLiteral("修改桌台类型前  ") + kindName(storedKind) + QStringLiteral(" 名字 ")
            + (found ? stored.value(0).toString() : QString()) + QStringLiteral(" 默认计费规则为 ")
            + (found ? settingName(stored.value(1).toLongLong()) : QString()));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject TableTypes::remove(const QJsonObject &request)
{
    qDebug() << request;
    const qint64 id = whole(request, "id");
    const QString name = Database::selectValue(
        QStringLiteral("select name from poolTableType where id=") + SqlQuote::integer(id),
        QStringLiteral("name"));
    if (Database::selectExists(QStringLiteral("select id from poolTable where pool_table_type_id = ")
            + SqlQuote::integer(id) + QStringLiteral(" limit 1")))
        return BridgeReply::fail(QStringLiteral("删除失败，分类下不为空"));
    if (!Write::run(QStringLiteral("delete from poolTableType where id = ") + SqlQuote::integer(id),
            Mirror::Delete, "PoolTable::deletePoolTableType", __LINE__)
        || !keepDefaultArea(id, false, QString(), "PoolTable::deletePoolTableType"))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    logOperation(QStringLiteral("删除桌台类型"), QStringLiteral("删除桌台类型 ") + name);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), QJsonValue(id));
    return reply;
}

void TableTypes::refreshTypeMap()
{
    Database::forEachRow(QStringLiteral("select id, name from poolTableType"), [](const QSqlQuery &q) {
        g_jsonPoolTableTypeById.insert(QString::number(q.value(0).toLongLong()), q.value(1).toString());
    });
}

// ---- Views ----

QJsonObject TableTypes::list()
{
    const QList<QJsonObject> areas = liveAreas();
    QJsonObject types
        = Database::selectList(QStringLiteral("select * from poolTableType order by weight asc"));
    for (int k = 0; types.contains(QString::number(k)); ++k) {
        QJsonObject type = types.value(QString::number(k)).toObject();
        const qint64 id = JsonRead::integerOr(type.value(QStringLiteral("id")), 0);
        type.insert(QStringLiteral("number"),
            Database::countWhere(int(id), QStringLiteral("poolTable"), QStringLiteral("pool_table_type_id")));
        QList<qint64> areaIds;
        for (const QJsonObject &area : areas)
            if (IdList::read(JsonRead::textOr(area.value(QStringLiteral("pool_type")))).contains(id))
                areaIds << JsonRead::integerOr(area.value(QStringLiteral("id")), 0);
        type.insert(QStringLiteral("area_ids"), IdList::join(areaIds));
        types.insert(QString::number(k), type);
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), types);
    reply.insert(QStringLiteral("com_type"), g_nComType);
    return reply;
}

QJsonObject TableTypes::show(int id)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from poolTableType where id = ") + SqlQuote::integer(id));
    if (rows.contains(QStringLiteral("0"))) {
        QJsonObject type = rows.value(QStringLiteral("0")).toObject();
        type.insert(QStringLiteral("number"),
            Database::countWhere(id, QStringLiteral("poolTable"), QStringLiteral("pool_table_type_id")));
        type.insert(QStringLiteral("poolTable"),
            Database::selectList(QStringLiteral("select * from poolTable where pool_table_type_id = ")
                + SqlQuote::integer(id)));
        type.insert(QStringLiteral("chargeSetting"),
            Database::selectList(QStringLiteral("select * from chargeSetting")));
        rows.insert(QStringLiteral("0"), type);
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), rows);
    qDebug() << reply;
    return reply;
}

QJsonObject TableTypes::chargeSettings(int typeId)
{
    QJsonObject data;
    QSqlQuery type(g_dbLocal);
    if (type.exec(QStringLiteral("select else_choose_set, default_set from poolTableType where id = ")
            + SqlQuote::integer(typeId))
        && type.next()) {
        const qint64 defaultSet = type.value(1).toLongLong();
        // Only the ids of the stored list reach the statement.
        QList<qint64> choices = IdList::read(type.value(0).toString());
        if (choices.isEmpty())
            choices << defaultSet;
        data = Database::selectList(QStringLiteral("select * from chargeSetting where id in (")
            + IdList::join(choices) + QStringLiteral(") or id = ") + SqlQuote::integer(defaultSet)
            + QLatin1Char(';'));
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), data);
    qDebug() << reply;
    return reply;
}

QJsonObject TableTypes::tablesOfUse(int useType)
{
    QJsonObject data;
    int k = 0;
    Database::forEachRow(
        QStringLiteral(
            "select id, number, status, use_type, pool_table_type_id from poolTable where use_type = ")
            + SqlQuote::integer(useType),
        [&](const QSqlQuery &q) {
            const int typeId = q.value(4).toInt();
            data.insert(QString::number(k++),
                QJsonObject { { QStringLiteral("id"), q.value(0).toInt() },
                    { QStringLiteral("number"), q.value(1).toInt() },
                    { QStringLiteral("status"), q.value(2).toInt() },
                    { QStringLiteral("use_type"), q.value(3).toInt() },
                    { QStringLiteral("pool_table_type_id"), typeId },
                    { QStringLiteral("pool_table_type"),
                        Database::selectValueById(
                            QStringLiteral("poolTableType"), typeId, QStringLiteral("name")) } });
        });
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), data);
    reply.insert(QStringLiteral("com_type"), g_nComType);
    return reply;
}

QJsonObject TableTypes::todayEntireDiscount()
{
    // The business day, not the calendar day: after midnight the evening's day still runs.
    const QDate day = BusinessDay::of(SystemClock::now());
    return BridgeReply::ok(QStringLiteral("查询成功"),
        Database::selectList(QStringLiteral("select * from entireDiscount where is_auto = 0 and (time = ")
            + SqlQuote::text(day.toString(TimeText::kDate)) + QStringLiteral(" or time = ")
            + SqlQuote::text(QString::number(day.dayOfWeek())) + QStringLiteral(");")));
}
