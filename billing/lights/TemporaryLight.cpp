/*
 * Switches table lights on and off for a request and keeps the poolTable rows, the temporaryLight
 * rows and the operation log in step. TemporaryLight::write reads the request, works out the
 * length in minutes and goes to switchOn or switchOff; table id 0 stands for all tables in both.
 * It also fills the Switch that switchAndPush later uses for the lamp command and the table board,
 * so write has to run first. No transaction is opened here, so undoing earlier writes after a
 * failed reply rests with the caller.
 */
#include "billing/lights/TemporaryLight.h"

#include "app/state/globals.h"
#include "billing/lights/TableLights.h"
#include "billing/lights/TableSwitch.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

namespace {

const char *const kFunction = "MySerialPort::onOff";

// True when the query gives at least one row. A failed query is recorded and also gives false, so
// the caller sees it as no match.
bool found(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        Database::recordError(sql, QLatin1String(kFunction), __LINE__);
        return false;
    }
    return q.next();
}

// (id, text) pairs of a read of our own.
QList<QPair<qint64, QString>> pairs(const QString &sql)
{
    QList<QPair<qint64, QString>> list;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        Database::recordError(sql, QLatin1String(kFunction), __LINE__);
    // After a failed exec, next() gives false, so the list comes back empty.
    while (q.next())
        list << qMakePair(q.value(0).toLongLong(), q.value(1).toString());
    return list;
}

QString operationText(const QJsonObject &table)
{
    // toVariant() lets a number stored as a JSON number become text; QJsonValue::toString() alone
    // would give an empty string for it. An empty row yields just "的".
    return table.value(QStringLiteral("use_type_description")).toVariant().toString() + QStringLiteral("的")
        + table.value(QStringLiteral("number")).toVariant().toString();
}

QJsonObject switchOn(qint64 table, int type, const QJsonObject &value, const QString &end, const QString &now,
    qint64 minutes, const QJsonObject &tableRow)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("开灯失败"));
    // With table 0 the condition stays empty, so a single table with use_type 1 refuses the
    // switch-on of all.
    const QString tables = table == 0 ? QString() : QStringLiteral(" and id = ") + SqlQuote::integer(table);
    if (found(QStringLiteral("select id from poolTable where use_type = 1") + tables))
        return BridgeReply::fail(QStringLiteral("部分台已被占用，开灯失败"));
    if (table != 0 && end.isEmpty())
        return BridgeReply::fail(QStringLiteral("临时开台定时参数传递错误"));

    QString update = QStringLiteral("update poolTable set temporary_light_switch = ") + SqlQuote::text(end)
        + QStringLiteral(", use_type = ") + SqlQuote::integer(type);
    // Without the where clause the update reaches every row of poolTable, as wanted for table 0.
    if (table != 0)
        update += QStringLiteral(" where id = ") + SqlQuote::integer(table);
    if (!Write::run(update, Mirror::Update, kFunction, __LINE__))
        return failed;

    const QString admin = JsonRead::integerOr(value.value(QStringLiteral("status")), 0) != 0
        ? QStringLiteral("结账后自动开启临灯")
        : g_strOperatorName;
    // Even when all tables are lit, each gets its own temporaryLight row, because switchOff finds
    // the open rows of one table by pool_id.
    QList<qint64> lit;
    if (table != 0)
        lit << table;
    else
        for (const auto &row : pairs(QStringLiteral("select id, '' from poolTable")))
            lit << row.first;
    // way_second holds whole minutes in seconds: an end 350 seconds ahead gives 5 minutes and is
    // stored as 300. The first insert that fails ends the loop.
    for (qint64 id : lit)
        if (!Write::insert(
                QStringLiteral(
                    "insert into temporaryLight (pool_id, admin, start, remark,way_second) values(")
                    + SqlQuote::integer(id) + QLatin1Char(',') + SqlQuote::text(admin) + QLatin1Char(',')
                    + SqlQuote::text(now) + QLatin1Char(',')
                    + SqlQuote::text(
                        JsonRead::textOr(value.value(QStringLiteral("remark")), QStringLiteral("")))
                    + QLatin1Char(',') + SqlQuote::integer(minutes * 60) + QStringLiteral(");"),
                QStringLiteral("temporaryLight"), kFunction, __LINE__))
            return failed;

    // A timed light of 3 minutes is logged as "一般", one of 4 minutes as "重要"; a long-term light is
    // always "重要".
    if (end == QLatin1String(TemporaryLight::kLongTerm))
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("临时开灯"),
            operationText(tableRow) + QStringLiteral("号台长期临时开灯"));
    else
        Database::operationLog(minutes < 4 ? QStringLiteral("一般") : QStringLiteral("重要"),
            QStringLiteral("营业"), QStringLiteral("临时开灯"),
            operationText(tableRow) + QStringLiteral("号台临时开灯") + QString::number(minutes)
                + QStringLiteral("分钟"));
    return BridgeReply::ok(QStringLiteral("开灯成功"));
}

QJsonObject switchOff(qint64 table, const QString &end, const QDateTime &now)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("关灯失败"));
    // Only switching off all tables is refused because of such billing records.
    if (table == 0 && found(QStringLiteral("select id from billingRecord where type in (0,4,7)")))
        return BridgeReply::fail(QStringLiteral("部分台正在计费，无法全部关灯"));

    QString update = QStringLiteral(
        "update poolTable set temporary_light_switch = null,use_type = 0,fee_time = '',is_free = 0");
    if (table != 0)
        update += QStringLiteral(" where id='") + SqlQuote::integer(table) + QStringLiteral("';");
    if (!Write::run(update, Mirror::Update, kFunction, __LINE__))
        return failed;

    const QString nowText = now.toString(TimeText::kDateTime);
    // The argument "which" must bring its own where clause, or every temporaryLight row would be
    // closed. Start 10:00:00 and now 10:05:30 store second = 330; type = 1 takes the row out of
    // later searches for type = 0.
    const auto close = [&](const QString &start, const QString &which) {
        const qint64 seconds = TimeText::parse(start).secsTo(now);
        return Write::run(QStringLiteral("update temporaryLight set end = ") + SqlQuote::text(nowText)
                + QStringLiteral(",type = 1,second = ") + SqlQuote::integer(seconds) + which,
            Mirror::Update, kFunction, __LINE__);
    };
    // A table without open rows is no error: its poolTable row is already reset and the reply is
    // still a success.
    if (table != 0) {
        const auto open
            = pairs(QStringLiteral("select id, start from temporaryLight where type = 0 and pool_id = ")
                + SqlQuote::integer(table));
        // Every open row of the table ends with the first one's duration.
        if (!open.isEmpty()
            && !close(open.first().second,
                QStringLiteral(" where pool_id = ") + SqlQuote::integer(table)
                    + QStringLiteral(" and type = 0;")))
            return failed;
    } else {
        // Here each row is closed by its own id, so each keeps the duration from its own start.
        for (const auto &row : pairs(QStringLiteral("select id, start from temporaryLight where type = 0")))
            if (!close(row.second, QStringLiteral(" where id = ") + SqlQuote::integer(row.first)))
                return failed;
    }
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("营业"), QStringLiteral("临时关灯"),
        end == QLatin1String(TemporaryLight::kLongTerm) ? QStringLiteral("用户点击长期关灯")
                                                        : QStringLiteral("用户点击关灯"));
    return BridgeReply::ok(QStringLiteral("关灯成功"));
}

} // namespace

// The Switch is filled before any check, so it holds values even when the reply is a refusal; look
// at the reply before passing it to switchAndPush.
QJsonObject TemporaryLight::write(const QJsonObject &value, Switch *light)
{
    light->table = JsonRead::integerOr(value.value(QStringLiteral("pool_id")), 0);
    light->type = static_cast<int>(JsonRead::integerOr(value.value(QStringLiteral("type")), 0));
    const QString end
        = JsonRead::textOr(value.value(QStringLiteral("temporary_light_switch")), QStringLiteral(""));
    const QDateTime now = SystemClock::now();

    // Stays 0 when the end is no valid time. The division drops the rest: 10:00:00 to 10:05:50 is
    // 350 seconds, so 5 minutes.
    qint64 minutes = 0;
    if (end == QLatin1String(kLongTerm)) {
        minutes = 999999;
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("临时开灯"),
            QStringLiteral("长期临时开灯"));
    } else {
        const QDateTime endAt = TimeText::parse(end);
        if (endAt.isValid())
            minutes = now.secsTo(endAt) / 60;
    }
    const QJsonObject tableRow
        = selectPoolTableNumberAndType(QString::number(light->table)).value(QStringLiteral("0")).toObject();
    // Type 0 means off; any other value is written to use_type as it came.
    if (light->type != 0)
        return switchOn(
            light->table, light->type, value, end, now.toString(TimeText::kDateTime), minutes, tableRow);
    return switchOff(light->table, end, now);
}

void TemporaryLight::switchAndPush(const Switch &light)
{
    // With g_nComStatus at 0 no lamp command is sent, but the board is still pushed.
    if (g_nComStatus != 0)
        TableLights::command(light.table, light.type);
    TableSwitch::pushTableBoard();
}

// The id passes through toLongLong, so text that is no number becomes 0 and never reaches the SQL.
// The inner join gives no row for a table whose type is missing.
QJsonObject TemporaryLight::selectPoolTableNumberAndType(const QString &poolTableId)
{
    const QJsonObject rows = Database::selectList(QStringLiteral(R"(
        SELECT p.number, t.name AS use_type_description
        FROM poolTable p
        JOIN poolTableType t ON p.pool_table_type_id = t.id
        WHERE p.id = )")
        + SqlQuote::integer(poolTableId.toLongLong()));
    qDebug() << rows;
    return rows;
}
