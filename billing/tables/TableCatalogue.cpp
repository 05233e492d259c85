#include "billing/tables/TableCatalogue.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StartUpMaps.h"
#include "db/Write.h"
#include "db/tables/usageRate.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

using Write::Statement;

// The columns of the catalogue that a request may set, by how they are read.
const QStringList kIntegerColumns { "number", "status", "pool_table_type_id", "is_discount", "is_alias",
    "comChannel", "comNumber", "is_scan_QR_codes", "is_virtual", "is_temporary_open", "is_rechargeable_open",
    "weight" };
const QStringList kTextColumns { "remark", "alias", "master_hand_show_id" };

qint64 whole(const QJsonObject &request, const char *key)
{
    return JsonRead::integerOr(request.value(QLatin1String(key)), 0);
}

QString text(const QJsonObject &request, const char *key)
{
    return JsonRead::textOr(request.value(QLatin1String(key)));
}

// The table's discount: none sent is 1 (no discount); anything but a number from 0 to 1 is
// refused with the operation's message.
bool readDiscount(const QJsonObject &request, double *discount, QString *refusal, const QString &verb)
{
    *discount = 1;
    const QJsonValue value = request.value(QStringLiteral("discount"));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!JsonRead::money(value, discount) || *discount < 0) {
        *refusal = verb + QStringLiteral("！折扣为0~1之间");
        return false;
    }
    if (*discount > 1) {
        *refusal = QStringLiteral("添加失败,折扣值不能大于1");
        return false;
    }
    return true;
}

// Another table (not `self`) with this number in this type, or with this light.
bool numberTaken(qint64 number, qint64 typeId, qint64 self)
{
    return Database::selectExists(QStringLiteral("select id from poolTable where number = ")
        + SqlQuote::integer(number) + QStringLiteral(" and pool_table_type_id = ") + SqlQuote::integer(typeId)
        + QStringLiteral(" and id != ") + SqlQuote::integer(self) + QStringLiteral(" limit 1"));
}

bool lightTaken(qint64 channel, qint64 number, qint64 self)
{
    return Database::selectExists(QStringLiteral("select id from poolTable where comChannel = ")
        + SqlQuote::integer(channel) + QStringLiteral(" and comNumber = ") + SqlQuote::integer(number)
        + QStringLiteral(" and id != ") + SqlQuote::integer(self) + QStringLiteral(" limit 1"));
}

QString typeName(qint64 typeId)
{
    return Database::selectValue(
        QStringLiteral("select name from poolTableType where id = ") + SqlQuote::integer(typeId),
        QStringLiteral("name"));
}

void logOperation(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

} // namespace

QString TableCatalogue::factorText(double factor)
{
    return QString::number(factor, 'g', QLocale::FloatingPointShortest);
}

QString TableCatalogue::businessDate()
{
    return BusinessDay::textOf(SystemClock::now());
}

int TableCatalogue::typeIdOf(qint64 tableId)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(
            QStringLiteral("select pool_table_type_id from poolTable where id=") + SqlQuote::integer(tableId))
        && q.next())
        return q.value(0).toInt();
    return 0;
}

QJsonObject TableCatalogue::insert(const QJsonObject &request, const QString &businessDate)
{
    qDebug() << request;
    double discount = 1;
    QString refusal;
    if (!readDiscount(request, &discount, &refusal, QStringLiteral("添加失败")))
        return BridgeReply::fail(refusal);

    const qint64 number = whole(request, "number");
    const qint64 typeId = whole(request, "pool_table_type_id");
    const qint64 channel = whole(request, "comChannel");
    const qint64 light = whole(request, "comNumber");
    // Every table has a number of its own: 0 names none.
    if (number < 1)
        return BridgeReply::fail(QStringLiteral("添加失败,桌台号不能为空"));
    if (numberTaken(number, typeId, 0))
        return BridgeReply::fail(QStringLiteral("添加失败,相同类型下的球桌号不能相同~"));
    if (lightTaken(channel, light, 0))
        return BridgeReply::fail(QStringLiteral("添加失败,当前设备串口号已被占用！"));

    // A table sorts with its type.
    const qint64 weight = Database::selectValue(
        QStringLiteral("select weight from poolTableType where id = ") + SqlQuote::integer(typeId),
        QStringLiteral("weight"))
                              .toLongLong();
    const Statement statement(
        QStringLiteral(
            "insert into poolTable (is_rechargeable_open,is_temporary_open,is_virtual,master_hand_show_id,"
            "is_scan_QR_codes,number,status,pool_table_type_id,remark,comChannel,comNumber,alias,is_alias,"
            "discount,is_discount,weight) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        { whole(request, "is_rechargeable_open"), whole(request, "is_temporary_open"),
            whole(request, "is_virtual"), text(request, "master_hand_show_id"),
            whole(request, "is_scan_QR_codes"), number, whole(request, "status"), typeId,
            text(request, "remark"), channel, light, text(request, "alias"), whole(request, "is_alias"),
            discount, whole(request, "is_discount"), weight });
    if (!Write::insert(statement, QStringLiteral("poolTable"), "PoolTable::insertPoolTable", __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    if (!tables::usageRate::ensureRow(number, typeId, businessDate, "PoolTable::insertPoolTable", __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));

    logOperation(QStringLiteral("新增桌台"),
        QStringLiteral("新增桌台 ") + typeName(typeId) + QStringLiteral("类型 桌台号 ")
            + QString::number(number) + QStringLiteral("号"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject TableCatalogue::update(const QJsonObject &request)
{
    qDebug() << request;
    qint64 id = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("修改失败,缺少id"));

    QStringList assignments;
    for (const QString &column : kIntegerColumns)
        if (request.contains(column))
            assignments << QLatin1Char('`') + column + QStringLiteral("` = ")
                    + SqlQuote::integer(JsonRead::integerOr(request.value(column), 0));
    for (const QString &column : kTextColumns)
        if (request.contains(column))
            assignments << QLatin1Char('`') + column + QStringLiteral("` = ")
                    + SqlQuote::text(JsonRead::textOr(request.value(column)));
    if (request.contains(QStringLiteral("discount"))) {
        double discount = 1;
        QString refusal;
        if (!readDiscount(request, &discount, &refusal, QStringLiteral("修改失败")))
            return BridgeReply::fail(refusal);
        assignments << QStringLiteral("`discount` = ") + factorText(discount);
    }
    if (assignments.isEmpty())
        return BridgeReply::fail(QStringLiteral("没有可修改的数据！"));
    if (request.contains(QStringLiteral("number")) && whole(request, "number") < 1)
        return BridgeReply::fail(QStringLiteral("修改失败,桌台号不能为空"));

    // The table as stored; a number or a light that changes must be free.
    QSqlQuery old(g_dbLocal);
    old.exec(
        QStringLiteral("select number, pool_table_type_id, comChannel, comNumber from poolTable where id = ")
        + SqlQuote::integer(id));
    const bool found = old.next();
    const qint64 oldNumber = found ? old.value(0).toLongLong() : 0;
    const qint64 oldType = found ? old.value(1).toLongLong() : 0;
    if (found) {
        const auto changed = [&](const char *key, int column) {
            return request.contains(QLatin1String(key)) ? whole(request, key)
                                                        : old.value(column).toLongLong();
        };
        const qint64 number = changed("number", 0);
        const qint64 typeId = changed("pool_table_type_id", 1);
        const qint64 channel = changed("comChannel", 2);
        const qint64 light = changed("comNumber", 3);
        if ((number != oldNumber || typeId != oldType) && numberTaken(number, typeId, id))
            return BridgeReply::fail(QStringLiteral("修改失败,相同类型下的球桌号不能相同~"));
        if ((channel != old.value(2).toLongLong() || light != old.value(3).toLongLong())
            && lightTaken(channel, light, id))
            return BridgeReply::fail(QStringLiteral("修改失败,当前设备串口号已被占用！"));
    }

    const QString sql = QStringLiteral("update poolTable set ") + assignments.join(QLatin1Char(','))
        + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';');
    if (!Write::run(sql, Mirror::Update, "PoolTable::updatePoolTable", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败！"));

    const QString newType = request.contains(QStringLiteral("pool_table_type_id"))
        ? typeName(whole(request, "pool_table_type_id"))
        : typeName(oldType);
    const QString newNumber
        = QString::number(request.contains(QStringLiteral("number")) ? whole(request, "number") : oldNumber);
    logOperation(QStringLiteral("修改桌台"),
        QStringLiteral("修改桌台后 id为 ") + QString::number(id) + QStringLiteral(" 桌台号为 ") + newNumber
            + QStringLiteral(" 桌台类型为 ") + newType + QStringLiteral("______")
            + QStringLiteral("修改桌台前 id为 ") + QString::number(id) + QStringLiteral(" 桌台号为 ")
            + (found ? QString::number(oldNumber) : QString()) + QStringLiteral(" 桌台类型为 ")
            + (found ? typeName(oldType) : QString()));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject TableCatalogue::updateFlags(const QJsonObject &request)
{
    const QString sql = QStringLiteral("update poolTable set is_rechargeable_open=")
        + SqlQuote::integer(whole(request, "is_rechargeable_open")) + QStringLiteral(",is_temporary_open=")
        + SqlQuote::integer(whole(request, "is_temporary_open")) + QStringLiteral(" where id = ")
        + SqlQuote::integer(whole(request, "id"));
    if (!Write::run(sql, Mirror::Update, "PoolTable::updatePoolTableIRechargeableOpen", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败！"));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject TableCatalogue::remove(qint64 id)
{
    const QString table = SqlQuote::integer(id);
    // In use, or a session of it (open, parked, split or awaiting checkout) still to be paid.
    if (Database::selectExists(
            QStringLiteral("select id from poolTable where use_type = 1 and id = ") + table)
        || Database::selectExists(QStringLiteral("select id from billingRecord where number = ") + table
            + QStringLiteral(" and is_pay = 0 limit 1")))
        return BridgeReply::fail(QStringLiteral("删除失败,此台暂无法删除！"));

    QSqlQuery row(g_dbLocal);
    row.exec(QStringLiteral("select number, pool_table_type_id from poolTable where id = ") + table);
    const bool found = row.next();
    const QString number = found ? row.value(0).toString() : QString();
    const QString type = found ? typeName(row.value(1).toLongLong()) : QString();

    if (!Write::run(QStringLiteral("delete from poolTable where id = ") + table, Mirror::Delete,
            "PoolTable::deletePoolTable", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败！"));
    logOperation(QStringLiteral("删除桌台"),
        QStringLiteral("删除桌台 ") + type + QStringLiteral("类型 桌台号 ") + number + QStringLiteral("号"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功！"));
    reply.insert(QStringLiteral("id"), QJsonValue(id));
    return reply;
}

void TableCatalogue::refreshCount()
{
    g_nPoolTableCount = Database::selectCount(QStringLiteral("select count(*) as count from poolTable;"));
}

void TableCatalogue::refreshTableMaps()
{
    StartUpMaps::loadPoolTables();
    Database::loadPoolTableNames();
    Database::loadPoolTableTypeNames();
}

void TableCatalogue::refreshUsage(const QString &businessDate)
{
    g_strUsageRateDate = businessDate;
    tables::usageRate::loadSeconds(businessDate);
}
