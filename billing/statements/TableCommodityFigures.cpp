#include "billing/statements/TableCommodityFigures.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/income.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace {

enum class Figures { NumberAndPrice, Table };

struct Reader
{
    bool failed = false;

    // The first row's first value of the statement.
    QVariant first(const QString &sql)
    {
        QSqlQuery query(g_dbLocal);
        if (!query.prepare(sql)) {
            fail(sql, query);
            return {};
        }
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
    const QString start = SqlQuote::text(request.value(QLatin1String("startTime")).toString());
    const QString end = SqlQuote::text(request.value(QLatin1String("endTime")).toString());
    const QString sessionsOf = QStringLiteral(" from billingRecord where start BETWEEN ") + start
        + QStringLiteral(" and ") + end + QStringLiteral(" and number in (") + tables + QStringLiteral(")");
    const QString lines = QStringLiteral(" from userBuyRecord where billing_record_id in (select id") + sessionsOf
        + QStringLiteral(")");
    // The lines as they stood paid at the span's end: those paid by then (or with no pay time, as an
    // older version left them) and standing, and those a later reversal or return took back as they
    // were paid, so a closed span reads as it did.
    const QString sessionsBetween
        = QStringLiteral("billing_record_id in (select id") + sessionsOf + QStringLiteral(")");
    const QString paidLines
        = QStringLiteral(" from (select total_price from userBuyRecord where is_pay = 1 and "
                         "is_refund = 0 and ifnull(pay_time, '') <= ")
        + end + QStringLiteral(" and ") + sessionsBetween
        + QStringLiteral(" union all select total_price from goodsReversal where paid_time <= ") + end
        + QStringLiteral(" and time > ") + end + QStringLiteral(" and ") + sessionsBetween
        + QStringLiteral(") as paidThen");

    QJsonObject data;
    data.insert(QStringLiteral("nCostNum"), reader.first(QStringLiteral("select count(*)") + lines).toInt());
    if (kind == Figures::NumberAndPrice) {
        data.insert(QStringLiteral("nUsedTotalPrice"), reader.first(QStringLiteral("select count(*)") + paidLines).toInt());
        data.insert(QStringLiteral("nTableFee"), reader.first(QStringLiteral("select sum(total_price)") + paidLines).toDouble());
    } else {
        data.insert(QStringLiteral("nUsedTotalTime"),
            double(reader.first(QStringLiteral("select sum(stop_billing_second)") + sessionsOf).toLongLong()));
        data.insert(QStringLiteral("nUsedTotalPrice"), reader.first(QStringLiteral("select sum(total_price)") + paidLines).toDouble());
        // Each session's fee as it stood at the span's end: a reversal since kept it as paid (it
        // prices the bill again, and a later payment stores its own fee and discounts).
        data.insert(QStringLiteral("nTableFee"),
            reader
                .first(QStringLiteral("select sum(")
                    + tables::income::keptSessionFigure(QStringLiteral("site_use_fee - round_amount"),
                        QStringLiteral("billingRecord.id"), end,
                        QStringLiteral("billingRecord.site_use_fee - billingRecord.round_amount"))
                    + QStringLiteral(")") + sessionsOf)
                .toDouble());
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
