#include "billing/statements/CommoditySalesStatement.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/SalePayments.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/orders.h"
#include "db/tables/userBuyRecord.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

using Form = ReportFrame::Form;
using Key = QPair<qint64, qint64>; // commodity, order

const QString kPaid = QStringLiteral("userBuyRecord.is_pay = 1 and userBuyRecord.is_refund = 0");

// The page of a list and its size over all pages.
struct Page
{
    QJsonObject rows;
    qint64 total = 0;
};

// The goods lines of a period, by their pay time; a line a reversal took back counts on the day
// paid as it was and, negative, on the reversal's.
QString linesPaid(const ReportFrame &frame)
{
    return tables::userBuyRecord::soldIn(
        [&frame](const QString &c) { return frame.within(c); }, QStringLiteral("sold"));
}

// A condition written on `userBuyRecord` read on the lines of linesPaid().
QString onSold(const QString &condition)
{
    return QString(condition).replace(QStringLiteral("userBuyRecord."), QStringLiteral("sold."));
}

// "select … from <lines> where <condition>", counted, then the page asked for.
Page pageOf(ReportFrame &frame, const QString &lines, const QString &condition, const QVariantList &values,
    const QString &order, const Database::PageWindow &window)
{
    Page page;
    frame.forEachRow(QStringLiteral("select count(*) from ") + lines + QStringLiteral(" where ") + condition,
        values, [&page](const QSqlQuery &q) { page.total = q.value(0).toLongLong(); });
    page.rows = frame.rows(QStringLiteral("select * from ") + lines + QStringLiteral(" where ") + condition
            + QStringLiteral(" order by ") + order + QStringLiteral(" limit ") + QString::number(window.start)
            + QLatin1Char(',') + QString::number(window.size),
        values);
    return page;
}

// Profit of one unit of a line's commodity in its order: the order's profit rows (type 1) of the
// commodity over the units they hold, weighted by the units. Read for every order of the page at
// once, the orders bound as one list (`orders`, a JSON array) and each read by its order: a
// month's export holds thousands, and by a commodity the planner would walk its whole history.
QHash<Key, double> unitProfits(ReportFrame &frame, const QString &orders)
{
    // What a reversal keeps of a line is the same (`tables::userBuyRecord::keepReversal`), so a
    // line reads alike before and after its bill is reversed.
    QHash<Key, double> units;
    frame.forEachRow(
        QStringLiteral(
            "select commodity_id, order_id, sum(price), sum(number) from commodityProfit indexed by "
            "idx_cp_order where type = 1 and order_id")
            + QLatin1String(SqlQuote::kInBoundList) + QStringLiteral(" group by commodity_id, order_id"),
        { orders }, [&units](const QSqlQuery &q) {
            const qint64 held = q.value(3).toLongLong();
            units.insert({ q.value(0).toLongLong(), q.value(1).toLongLong() },
                held > 0 ? q.value(2).toDouble() / double(held) : 0);
        });
    return units;
}

struct Batch
{
    qint64 number = 0;
    double cost = 0;
};

// The batches each commodity of an order was taken from, in the order they were booked.
QHash<Key, std::vector<Batch>> batchesOf(ReportFrame &frame, const QString &orders)
{
    QHash<Key, std::vector<Batch>> batches;
    frame.forEachRow(
        QStringLiteral(
            "select commodityProfit.commodity_id, commodityProfit.order_id, commodityProfit.number, "
            "commodityInventoryRecord.cost_price from commodityProfit indexed by idx_cp_order join "
            "commodityInventoryRecord on commodityInventoryRecord.id = commodityProfit.inventory_id where "
            "commodityProfit.order_id")
            + QLatin1String(SqlQuote::kInBoundList) + QStringLiteral(" order by commodityProfit.id"),
        { orders }, [&batches](const QSqlQuery &q) {
            batches[{ q.value(0).toLongLong(), q.value(1).toLongLong() }].push_back(
                { q.value(2).toLongLong(), q.value(3).toDouble() });
        });
    return batches;
}

// Cost of `number` units taken batch by batch; what the batches do not cover costs nothing.
double costOf(const std::vector<Batch> &batches, qint64 number)
{
    double cost = 0;
    qint64 remaining = number;
    for (const Batch &b : batches) {
        if (b.number >= remaining)
            return cost + remaining * b.cost;
        cost += b.number * b.cost;
        remaining -= b.number;
    }
    return cost;
}

// Area, order number, type, profit and cost of every line of the page, its payments named by
// `rules`.
void annotate(ReportFrame &frame, QJsonObject &lines, SalePayments::LabelRules rules)
{
    SalePayments::label(frame, lines, rules);
    QSet<qint64> orderIds;
    for (const QJsonValue &line : qAsConst(lines))
        orderIds.insert(RowSet::integer(line.toObject(), "order_id"));
    QList<qint64> sorted(orderIds.begin(), orderIds.end());
    std::sort(sorted.begin(), sorted.end());
    const QString orders = SqlQuote::integerArray(sorted);

    QHash<qint64, QString> areas;
    frame.forEachRow(QStringLiteral("select id, name from commodityArea"),
        [&areas](const QSqlQuery &q) { areas.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    QHash<qint64, QString> tradeNumbers;
    QHash<Key, double> units;
    QHash<Key, std::vector<Batch>> batches;
    if (!sorted.isEmpty()) {
        frame.forEachRow(QStringLiteral("select id, trade_no from orders where id")
                + QLatin1String(SqlQuote::kInBoundList),
            { orders }, [&tradeNumbers](const QSqlQuery &q) {
                tradeNumbers.insert(q.value(0).toLongLong(), q.value(1).toString());
            });
        units = unitProfits(frame, orders);
        batches = batchesOf(frame, orders);
    }

    for (auto it = lines.begin(); it != lines.end(); ++it) {
        QJsonObject line = it.value().toObject();
        const qint64 area = RowSet::integer(line, "area_id");
        line.insert(QStringLiteral("area"),
            areas.contains(area) ? areas.value(area) : QStringLiteral("区域数据不存在"));
        const qint64 order = RowSet::integer(line, "order_id");
        if (tradeNumbers.contains(order))
            line.insert(QStringLiteral("trade_no"), tradeNumbers.value(order));
        const Key key { RowSet::integer(line, "commodity_id"), order };
        const qint64 number = RowSet::integer(line, "number");
        // A line a reversal took back keeps the profit and cost of its units: its stock rows went back.
        const bool kept = RowSet::integer(line, "kept") == 1;
        ReportFrame::put(
            line, "profit", kept ? RowSet::number(line, "profit") : number * units.value(key), Form::Money);
        ReportFrame::put(line, "cost_price",
            kept ? RowSet::number(line, "cost") : costOf(batches.value(key), number), Form::Money);
        // Whether the line is read from what a reversal kept is no part of the line: a closed day's
        // lines read the same before and after.
        for (const char *reading : { "kept", "cost", "is_free" })
            line.remove(QLatin1String(reading));
        it.value() = line;
    }
    SalePayments::addTypeNames(lines, "commodity_id");
}

// The two rankings of the commodities sold in the period, each row with its type.
void putRankings(ReportFrame &frame, QJsonObject &reply, const QString &where, const QString &limit)
{
    const QString select
        = QStringLiteral("SELECT commodity_id as id,commodity_name as name,unit_price,sum(number) as "
                         "number,sum(total_price) as total_price from ")
        + linesPaid(frame) + QStringLiteral(" where ") + onSold(where)
        + QStringLiteral(" GROUP BY commodity_id ORDER BY ");
    QJsonObject byNumber = frame.rows(select + QStringLiteral("number desc, id") + limit);
    QJsonObject byPrice = frame.rows(select + QStringLiteral("total_price desc, id") + limit);
    SalePayments::addTypeNames(byNumber, "id");
    SalePayments::addTypeNames(byPrice, "id");
    reply.insert(QStringLiteral("commidityNumberDesc"), byNumber);
    reply.insert(QStringLiteral("commidityPriceDesc"), byPrice);
}

// "count" and "total_price" of the lines that meet `where`: those of linesPaid(), or of the table
// as they stand (`standing`) for a condition that reads other tables' lines.
void putTotals(ReportFrame &frame, QJsonObject &reply, const QString &where, const QVariantList &values,
    bool standing = false)
{
    double amount = 0;
    qint64 number = 0;
    frame.forEachRow(QStringLiteral("select sum(total_price), sum(number) from ")
            + (standing ? QStringLiteral("userBuyRecord indexed by idx_ubr_pay_time") : linesPaid(frame))
            + QStringLiteral(" where ") + (standing ? where : onSold(where)),
        values, [&amount, &number](const QSqlQuery &q) {
            amount = q.value(0).toDouble();
            number = q.value(1).toLongLong();
        });
    ReportFrame::put(reply, "count", double(number), Form::Count);
    ReportFrame::put(reply, "total_price", amount, Form::Money);
}

void log(const char *operation, const QJsonObject &answer)
{
    qDebug() << operation << answer.value(QLatin1String("status")).toInt()
             << answer.value(QLatin1String("sqlStartTime")).toString()
             << answer.value(QLatin1String("sqlEndTime")).toString();
}

} // namespace

QJsonObject CommoditySalesStatement::report(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString rankingLength = request.contains(QLatin1String("number"))
        ? QString::number(JsonRead::integerOr(request.value(QLatin1String("number")), 0))
        : QStringLiteral("1000000");
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    const qint64 payType = JsonRead::integerOr(request.value(QLatin1String("payType")), 0);
    const QString name = JsonRead::textOr(request.value(QLatin1String("name")));

    // The lines asked for: paid and unrefunded in the period, or those of one way of paying.
    const QString selection = payType == 0
        ? kPaid + QStringLiteral(" and ") + frame.within(QStringLiteral("userBuyRecord.pay_time"))
        : SalePayments::paidBy(frame, payType, SalePayments::Lines::TableAndCounter);
    QString narrowing;
    if (request.contains(QLatin1String("area_id")))
        narrowing += QStringLiteral(" and userBuyRecord.area_id = ")
            + SqlQuote::integer(JsonRead::integerOr(request.value(QLatin1String("area_id")), 0));
    QVariantList values;
    QString listNarrowing = narrowing;
    QString catalogueNarrowing = narrowing;
    if (!name.isEmpty()) {
        values << SqlQuote::likeContaining(name);
        // The list finds the line's own name, the figures the catalogue's.
        listNarrowing += QStringLiteral(" and userBuyRecord.commodity_name like ?")
            + QLatin1String(SqlQuote::kLikeEscape);
        catalogueNarrowing
            += QStringLiteral(
                   " and userBuyRecord.commodity_id in (select id from commodity where name like ?")
            + QLatin1String(SqlQuote::kLikeEscape) + QLatin1Char(')');
    }

    Page page = pageOf(frame, payType == 0 ? linesPaid(frame) : QStringLiteral("userBuyRecord"),
        payType == 0 ? onSold(selection + listNarrowing) : selection + listNarrowing, values,
        QStringLiteral("pay_time desc, id desc"),
        Database::pageWindow(paging, payType == 0 && !name.isEmpty()));
    annotate(frame, page.rows, { true, true });

    QJsonObject reply { { QStringLiteral("data"), page.rows } };
    ReportFrame::put(reply, "total", double(page.total), Form::Count);

    // The period's lines, narrowed as the list is; for the profit, each profit row of a sold
    // line counts once.
    const QString figures = kPaid + QStringLiteral(" and ")
        + frame.within(QStringLiteral("userBuyRecord.pay_time"))
        + (payType == 0 ? QString() : QStringLiteral(" and ") + selection) + catalogueNarrowing;
    ReportFrame::put(reply, "profit",
        frame.price(
            QStringLiteral(
                "select sum(price) as price from commodityProfit where id in (select commodityProfit.id "
                "from userBuyRecord indexed by idx_ubr_pay_time join commodityProfit indexed by idx_cp_order "
                "on "
                "commodityProfit.order_id = "
                "userBuyRecord.order_id and commodityProfit.commodity_id = userBuyRecord.commodity_id "
                "where ")
                + figures + QLatin1Char(')'),
            values)
            + (payType == 0 ? frame.price(QStringLiteral("select sum(profit) as price from ")
                       + linesPaid(frame) + QStringLiteral(" where kept = 1 and ") + onSold(figures),
                   values)
                            : 0.0),
        Form::Money);
    putTotals(frame, reply, figures, values, payType != 0);
    putRankings(frame, reply, kPaid + QStringLiteral(" and ") + frame.within(QStringLiteral("pay_time")),
        QStringLiteral(" LIMIT 0,") + rankingLength);

    ReportFrame::put(reply, "payComm",
        frame.price(
            QStringLiteral("select sum(money) as price from payRecord indexed by idx_payRecord_date where "
                           "type = 2 and ")
            + frame.within(QStringLiteral("date")))
            + frame.price(
                QStringLiteral("select sum(payComm) as price from income indexed by idx_income_time where ")
                + frame.within(QStringLiteral("time"))),
        Form::Money);
    ReportFrame::put(reply, "eraseComm",
        frame.price(
            QStringLiteral("select sum(eraseComm) as price from erase indexed by idx_erase_time where ")
            + frame.within(QStringLiteral("time")))
            // A counter sale reversed since keeps its erase on the day paid, as the overview's.
            + frame.price(tables::orders::counterSalesErase([&frame](const QString &c) { return frame.within(c); })),
        Form::Money);

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), reply);
    log("Statement::commidityBusines", answer);
    return answer;
}

QJsonObject CommoditySalesStatement::tableReport(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const qint64 payType = JsonRead::integerOr(request.value(QLatin1String("payType")), 0);
    const QString tableSales = kPaid + QStringLiteral(" and userBuyRecord.billing_record_id > 0 and ")
        + frame.within(QStringLiteral("userBuyRecord.pay_time"));

    // Every way of listing takes only lines that were paid and not refunded, like the totals.
    Page page = payType == 0
        ? pageOf(frame, linesPaid(frame), onSold(tableSales), {}, QStringLiteral("id desc"),
            Database::pageWindow(request.value(QLatin1String("page")).toObject()))
        : pageOf(frame, QStringLiteral("userBuyRecord"),
            SalePayments::paidBy(frame, payType, SalePayments::Lines::TableOnly), {},
            QStringLiteral("pay_time desc, id desc"),
            Database::pageWindow(request.value(QLatin1String("page")).toObject()));
    // The same step as the goods statement's lines: a line a later reversal took back reads as
    // it did when paid.
    annotate(frame, page.rows, {});

    QJsonObject reply { { QStringLiteral("data"), page.rows } };
    ReportFrame::put(reply, "total", double(page.total), Form::Count);
    putTotals(frame, reply, tableSales, {});
    putRankings(frame, reply, tableSales, QString());

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), reply);
    log("Statement::poolCommidityBusines", answer);
    return answer;
}

QJsonObject CommoditySalesStatement::areaReport(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const bool byNumber = JsonRead::integerOr(request.value(QLatin1String("descType")), 0) == 1;
    const qint64 areaId = JsonRead::integerOr(request.value(QLatin1String("typeId")), 0);
    const QString sold
        = QStringLiteral("is_refund = 0 and is_pay = 1 and ") + frame.within(QStringLiteral("pay_time"));

    QString areaSql = QStringLiteral("select * from commodityArea");
    QString soldHere = sold;
    if (areaId != 0) {
        areaSql += QStringLiteral(" where id = ") + SqlQuote::integer(areaId);
        soldHere += QStringLiteral(" and area_id = ") + SqlQuote::integer(areaId);
    }
    QJsonObject areas = frame.rows(areaSql);
    // Every area's commodities in one read, each area's in the order asked for. A commodity's line
    // shows the detail of its first line paid in the period (the one min() picks: a line a reversal
    // kept reads with its time and id as paid), never whichever line the read met last.
    const QJsonObject commodities = frame.rows(
        QStringLiteral("SELECT sold.*,sum(total_price) as price,sum(number) as count,min(sold.pay_time || "
                       "printf('%012d', sold.id)) as firstLine from ")
        + linesPaid(frame) + QStringLiteral(" where ") + soldHere
        + QStringLiteral(" GROUP BY area_id, commodity_id ORDER BY ")
        + (byNumber ? QStringLiteral("count desc") : QStringLiteral("price desc"))
        + QStringLiteral(", commodity_id"));
    QHash<qint64, QJsonObject> byArea;
    for (int i = 0; i < commodities.size(); ++i) {
        QJsonObject row = commodities.value(QString::number(i)).toObject();
        // The line's own columns: what the read of kept lines adds is no detail of the line.
        for (const char *added : { "firstLine", "kept", "profit", "cost", "is_free" })
            row.remove(QLatin1String(added));
        RowSet::append(byArea[RowSet::integer(row, "area_id")], row);
    }
    for (auto it = areas.begin(); it != areas.end(); ++it) {
        QJsonObject area = it.value().toObject();
        QJsonObject rows = byArea.value(RowSet::integer(area, "id"));
        SalePayments::addTypeNames(rows, "commodity_id");
        area.insert(QStringLiteral("data"), rows);
        it.value() = area;
    }

    QJsonObject reply { { QStringLiteral("data"), areas } };
    putTotals(frame, reply, sold, {});
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功"), reply);
    log("Statement::areaBusines", answer);
    return answer;
}
