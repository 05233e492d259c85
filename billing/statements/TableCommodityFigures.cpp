#include "billing/statements/TableCommodityFigures.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace {

enum class Figures { NumberAndPrice, Table };

struct Reader
{
    QVariantList span;
    bool failed = false;

    // The first row's first value of the statement, with the span bound to its "?" pair.
    QVariant first(const QString &sql)
    {
        QSqlQuery query(g_dbLocal);
        if (!query.prepare(sql)) {
            fail(sql, query);
            return {};
        }
        for (const QVariant &v : span)
            query.addBindValue(v);
        if (!query.exec()) {
            fail(sql, query);
            return {};
        }
        return query.next() ? query.value(0) : QVariant();
    }

    void fail(const QString &sql, const QSqlQuery &query)
    {
        failed = true;
        Database::recordError(sql + QStringLiteral(" ") + query.lastError().text(),
            QStringLiteral("TableCommodityFigures"), __LINE__);
    }
};

// `tables` selects poolTable ids. Sessions name their table by its id (billingRecord.number),
// not by the number the table shows.
QJsonObject figures(const QJsonObject &request, const QString &tables, Figures kind)
{
    Reader reader;
    reader.span = { request.value(QLatin1String("startTime")).toString(),
        request.value(QLatin1String("endTime")).toString() };
    const QString sessionsOf = QStringLiteral(" from billingRecord where start BETWEEN ? and ? and number in (") + tables
        + QStringLiteral(")");
    const QString lines = QStringLiteral(" from userBuyRecord where billing_record_id in (select id") + sessionsOf
        + QStringLiteral(")");
    const QString paidLines = QStringLiteral(" from userBuyRecord where is_pay = 1 and is_refund = 0 and "
                                             "billing_record_id in (select id")
        + sessionsOf + QStringLiteral(")");

    QJsonObject data;
    data.insert(QStringLiteral("nCostNum"), reader.first(QStringLiteral("select count(*)") + lines).toInt());
    if (kind == Figures::NumberAndPrice) {
        data.insert(QStringLiteral("nUsedTotalPrice"), reader.first(QStringLiteral("select count(*)") + paidLines).toInt());
        data.insert(QStringLiteral("nTableFee"), reader.first(QStringLiteral("select sum(total_price)") + paidLines).toDouble());
    } else {
        data.insert(QStringLiteral("nUsedTotalTime"),
            double(reader.first(QStringLiteral("select sum(stop_billing_second)") + sessionsOf).toLongLong()));
        data.insert(QStringLiteral("nUsedTotalPrice"), reader.first(QStringLiteral("select sum(total_price)") + paidLines).toDouble());
        data.insert(QStringLiteral("nTableFee"),
            reader.first(QStringLiteral("select sum(site_use_fee - round_amount)") + sessionsOf).toDouble());
    }
    if (reader.failed)
        return BridgeReply::fail(QStringLiteral("查询失败"));
    return BridgeReply::ok(QStringLiteral("列表查询成功"), data);
}

QString tablesShowing(const QJsonObject &request)
{
    const qint64 shown = JsonRead::integerOr(request.value(QLatin1String("type")), 0);
    return shown != 0 ? QStringLiteral("select id from poolTable where number = ") + QString::number(shown)
                      : QStringLiteral("select id from poolTable");
}

} // namespace

QJsonObject TableCommodityFigures::byNumberAndPrice(const QJsonObject &request)
{
    return figures(request, tablesShowing(request), Figures::NumberAndPrice);
}

QJsonObject TableCommodityFigures::byTable(const QJsonObject &request)
{
    return figures(request, tablesShowing(request), Figures::Table);
}

QJsonObject TableCommodityFigures::byTableType(const QJsonObject &request)
{
    const qint64 type = JsonRead::integerOr(request.value(QLatin1String("type")), 0);
    QString tables = QStringLiteral("select poolTable.id from poolTable join poolTableType on poolTableType.id = "
                                    "poolTable.pool_table_type_id");
    if (type != 0)
        tables += QStringLiteral(" where poolTableType.id = ") + QString::number(type);
    return figures(request, tables, Figures::Table);
}
