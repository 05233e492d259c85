#include "billing/staff/IntervalPrices.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QLocale>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

const char *const kAdd = "TimeInterval::addTimeInterval";
const char *const kUpdate = "TimeInterval::updateTimeInterval";

using Write::Statement;

// A price to the cent; nothing for an amount that is no number.
std::optional<double> price(double amount)
{
    if (!Money::isValid(amount))
        return std::nullopt;
    return Money::cents(amount, Money::Rounding::Binary);
}

// A price as the band's row sends it: absent is 0, a number or numeric text its value.
std::optional<double> price(const QJsonObject &row)
{
    const QJsonValue value = row.value(QStringLiteral("price"));
    if (value.isUndefined())
        return 0.0;
    double amount = 0;
    if (!JsonRead::money(value, &amount))
        return std::nullopt;
    return price(amount);
}

qint64 whole(const QJsonObject &row, const char *key)
{
    return JsonRead::integerOr(row.value(QLatin1String(key)), 0);
}

bool bandExists(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id from costTimeInterval where id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

} // namespace

QJsonObject IntervalPrices::list(qint64 poolTableTypeId)
{
    QString sql = QStringLiteral(
        "select costTimeInterval.id,costTimeInterval.pool_table_type_id,costTimeInterval.start_time,"
        "costTimeInterval.end_time,costTimeInterval.price,costTimeInterval.name,"
        "poolTableType.name as pool_table_type_name from costTimeInterval join poolTableType on "
        "poolTableType.id = costTimeInterval.pool_table_type_id");
    if (poolTableTypeId != 0)
        sql += QStringLiteral(" where costTimeInterval.pool_table_type_id = ")
            + SqlQuote::integer(poolTableTypeId);
    QJsonObject data;
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql)) {
        int k = 0;
        while (q.next()) {
            auto number = [&q](int column) { return QString::number(q.value(column).toLongLong()); };
            const double amount = Money::cents(q.value(4).toDouble(), Money::Rounding::Binary);
            data.insert(QString::number(k++),
                QJsonObject { { "id", number(0) }, { "pool_table_type_id", number(1) },
                    { "start_time", number(2) }, { "end_time", number(3) },
                    { "price", QString::number(amount, 'g', QLocale::FloatingPointShortest) },
                    { "name", q.value(5).toString() }, { "pool_table_type_name", q.value(6).toString() } });
        }
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), data);
    qDebug() << reply;
    return reply;
}

QJsonObject IntervalPrices::add(
    qint64 poolTableTypeId, qint64 startTime, qint64 endTime, double amount, const QString &name)
{
    const std::optional<double> cents = price(amount);
    if (!cents
        || !Write::insert(
            Statement(QStringLiteral("insert into costTimeInterval (pool_table_type_id,start_time,end_time,"
                                     "price,name) values (?,?,?,?,?);"),
                { poolTableTypeId, startTime, endTime, *cents, name }),
            QStringLiteral("costTimeInterval"), kAdd, __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject IntervalPrices::update(const QJsonObject &rows)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    for (int k = 0; k < rows.size(); ++k) {
        const QJsonObject row = rows.value(QString::number(k)).toObject();
        const std::optional<double> amount = price(row);
        if (!amount)
            return failed;
        const qint64 type = whole(row, "pool_table_type_id");
        const qint64 start = whole(row, "start_time");
        const qint64 end = whole(row, "end_time");
        const QString name = JsonRead::textOr(row.value(QStringLiteral("name")));
        if (!row.contains(QStringLiteral("id"))) {
            if (!Write::insert(
                    Statement(QStringLiteral("insert into costTimeInterval (pool_table_type_id,start_time,"
                                             "end_time,price,name) values (?,?,?,?,?);"),
                        { type, start, end, *amount, name }),
                    QStringLiteral("costTimeInterval"), kUpdate, __LINE__))
                return failed;
            continue;
        }
        // A listed row comes back with its values as text.
        qint64 id = 0;
        if (!JsonRead::integer(row.value(QStringLiteral("id")), &id) || !bandExists(id)) {
            qWarning() << "no such band:" << row.value(QStringLiteral("id")) << kUpdate;
            return failed;
        }
        if (!Write::run(QStringLiteral("update costTimeInterval set name = ") + SqlQuote::text(name)
                    + QStringLiteral(",price = ") + SqlQuote::money(*amount)
                    + QStringLiteral(",start_time = ") + SqlQuote::integer(start)
                    + QStringLiteral(",end_time = ") + SqlQuote::integer(end)
                    + QStringLiteral(",pool_table_type_id = ") + SqlQuote::integer(type)
                    + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';'),
                Mirror::Update, kUpdate, __LINE__))
            return failed;
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
