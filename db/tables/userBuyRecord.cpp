#include "db/tables/userBuyRecord.h"

#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The columns a kept line copies from its line as it was paid.
const char kLineColumns[] = "order_id,billing_record_id,area_id,commodity_id,commodity_name,specification,"
                            "attribute,set_meal_in_out,unit_price,org_unit_price,buy_unit_price";
// Those a reader summing the lines' money and units needs: fewer columns to carry through the union.
const char kFigureColumns[] = "order_id,billing_record_id,org_unit_price,buy_unit_price";

// One branch of the union of what reversals took back: `negate` for a reversal's own period.
QString keptRows(const QString &condition, bool negate, const char *columns)
{
    const QString sign = negate ? QStringLiteral("-") : QString();
    return QStringLiteral("select line_id as id,") + QLatin1String(columns)
        + QStringLiteral(",%1number as number,%1total_price as total_price,1 as is_pay,0 as is_refund,"
                         "%2 as pay_time,%3 as job_id,1 as kept,%1profit as profit,%1cost as cost,is_free,"
                         "buy_time from goodsReversal ")
              .arg(sign, negate ? QStringLiteral("time") : QStringLiteral("paid_time"),
                  negate ? QStringLiteral("job") : QStringLiteral("paid_job"))
        + condition;
}

QString lines(const QString &standing, const QString &takenBack, const QString &reversed,
    const QString &alias = QStringLiteral("userBuyRecord"), const char *columns = kLineColumns)
{
    return QStringLiteral("(select id,") + QLatin1String(columns)
        + QStringLiteral(
            ",number,total_price,is_pay,is_refund,pay_time,job_id,0 as kept,0 as profit,0 as cost,"
            "0 as is_free,buy_time from userBuyRecord ")
        + standing + QStringLiteral(" union all ") + keptRows(takenBack, false, columns)
        + QStringLiteral(" union all ") + keptRows(reversed, true, columns) + QStringLiteral(") as ") + alias;
}

} // namespace

bool tables::userBuyRecord::keepReversal(
    qint64 orderId, const QString &time, const char *function, int line, const QList<qint64> &lineIds)
{
    const QString order = SqlQuote::integer(orderId);
    // The lines taken back: the order's, or those named.
    const auto taken = [&lineIds](const QString &column) {
        return lineIds.isEmpty() ? QString()
                                 : QStringLiteral(" and ") + column + QStringLiteral(" in (")
                + SqlQuote::integers(lineIds) + QLatin1Char(')');
    };
    // Each line takes its commodity's stock rows in the order by its share of the units.
    const QString share = QStringLiteral(
        " * number / (select sum(w.number) from userBuyRecord w where w.order_id = u.order_id and "
        "w.commodity_id = u.commodity_id and w.is_pay = 1 and w.is_refund = 0)");
    const QString stockRows = QStringLiteral(
        " from commodityProfit p where p.order_id = u.order_id and p.commodity_id = u.commodity_id and "
        "p.type = 1),0)");
    // The profit of a line: its units at the stock rows' profit per unit, weighted by their units,
    // as the goods statement reads a line that stands.
    const QString perStockUnit = QStringLiteral(
        " * number / (select sum(p.number) from commodityProfit p where p.order_id = u.order_id and "
        "p.commodity_id = u.commodity_id and p.type = 1)");
    // Whether the line's bill was bound to a member card as paid: the binding may go before the
    // bill is paid again.
    const QString bound = QStringLiteral(
        "exists (select 1 from billingRecord b join memberBindingOrder m on m.order_id = b.order_id where "
        "b.id = u.billing_record_id and u.billing_record_id > 0)");
    const bool kept = Write::run(QStringLiteral("insert into goodsReversal (line_id,")
            + QLatin1String(kLineColumns)
            + QStringLiteral(
                ",number,total_price,profit,cost,is_free,bound,buy_time,paid_time,paid_job,time,job) "
                "select id,")
            + QLatin1String(kLineColumns)
            + QStringLiteral(",number,total_price,ifnull(ifnull((select sum(p.price)") + stockRows + perStockUnit
            + QStringLiteral(
                ",0),ifnull(ifnull((select sum(p.number * (select cost_price from commodityInventoryRecord "
                "where commodityInventoryRecord.id = p.inventory_id))")
            + stockRows + share
            + QStringLiteral(",0),ifnull((select is_free from orders where orders.id = u.order_id),0) = 1,")
            + bound + QStringLiteral(",buy_time,pay_time,job_id,") + SqlQuote::text(time)
            + QStringLiteral(",0 from userBuyRecord u indexed by idx_ubr_order where u.order_id = ") + order
            + QStringLiteral(" and u.is_pay = 1 and u.is_refund = 0") + taken(QStringLiteral("u.id"))
            + QStringLiteral(" order by u.id"),
        Mirror::None, function, line);
    if (!kept)
        return false;
    // Each line's row as the shift's lists show it, for the shift it was paid in.
    const QJsonObject rows = Database::selectList(
        QStringLiteral("select * from userBuyRecord indexed by idx_ubr_order where order_id = ") + order
        + QStringLiteral(" and is_pay = 1 and is_refund = 0") + taken(QStringLiteral("id"))
        + QStringLiteral(" order by id"));
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject row = it.value().toObject();
        if (!Write::run(
                Write::Statement(QStringLiteral("update goodsReversal set paid_row = ? where line_id = ? "
                                                "and time = ? and paid_row is null"),
                    { QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)),
                        row.value(QLatin1String("id")).toVariant(), time }),
                Mirror::None, function, line))
            return false;
    }
    return true;
}

QString tables::userBuyRecord::keptInShift(qint64 job, const QString &columns)
{
    const QString n = SqlQuote::integer(job);
    return QStringLiteral("select ") + columns
        + QStringLiteral(" from goodsReversal indexed by idx_goodsReversal_paid_job where paid_job = ") + n
        + QStringLiteral(" and job <> ") + n;
}

QString tables::userBuyRecord::boundAsPaid(const QString &alias)
{
    return QStringLiteral("(case when ") + alias
        + QStringLiteral(".kept = 1 then exists (select 1 from goodsReversal g indexed by "
                         "idx_goodsReversal_line_id where g.line_id = ")
        + alias + QStringLiteral(".id and g.bound = 1 and (g.paid_time = ") + alias
        + QStringLiteral(".pay_time or g.time = ") + alias
        + QStringLiteral(
            ".pay_time)) else exists (select 1 from billingRecord b join memberBindingOrder m on "
            "m.order_id = b.order_id where b.id = ")
        + alias + QStringLiteral(".billing_record_id) end)");
}

namespace {

// The running count moves by the open lines of order `orderId` that `which` selects, commodity
// by commodity (`sign` "+" or "-"), as literal amounts: the mirror runs the same statements.
bool moveRunningCount(
    qint64 orderId, const QString &which, const QString &sign, const char *function, int line)
{
    QList<QPair<qint64, qint64>> units;
    if (!eachRow(
            QStringLiteral("select u.commodity_id, sum(u.number) from userBuyRecord u where u.order_id = ? "
                           "and u.is_pay = 0 and u.is_refund = 0 and ")
                + which + QStringLiteral(" group by u.commodity_id order by u.commodity_id"),
            { orderId }, function, [&units](const QSqlQuery &q) {
                units.append({ q.value(0).toLongLong(), q.value(1).toLongLong() });
            }))
        return false;
    for (const auto &[commodity, number] : units)
        if (number != 0
            && !Write::run(QStringLiteral("update commodity set repertory = repertory ") + sign
                    + SqlQuote::integer(number) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(commodity),
                Mirror::Update, function, line))
            return false;
    return true;
}

const QString kCopyLine = QStringLiteral("exists (select 1 from reversalCopyLine r where r.line_id = u.id)");

} // namespace

bool tables::userBuyRecord::releaseCopy(qint64 orderId, const char *function, int line)
{
    return moveRunningCount(orderId, QStringLiteral("not ") + kCopyLine, QStringLiteral("+"), function, line)
        && Write::run(QStringLiteral("insert or ignore into reversalCopyLine (line_id, order_id) select id, "
                                     "order_id from userBuyRecord where order_id = ")
                + SqlQuote::integer(orderId) + QStringLiteral(" and is_pay = 0 and is_refund = 0"),
            Mirror::None, function, line);
}

bool tables::userBuyRecord::holdAgain(qint64 orderId, const char *function, int line)
{
    bool any = false;
    if (!eachRow(QStringLiteral("select 1 from reversalCopyLine r join userBuyRecord u on u.id = r.line_id "
                                "where u.order_id = ? limit 1"),
            { orderId }, function, [&any](const QSqlQuery &) { any = true; }))
        return false;
    if (!any)
        return true;
    return moveRunningCount(orderId, kCopyLine, QStringLiteral("-"), function, line)
        && Write::run(QStringLiteral("delete from reversalCopyLine where line_id in (select id from "
                                     "userBuyRecord where order_id = ")
                + SqlQuote::integer(orderId) + QLatin1Char(')'),
            Mirror::None, function, line);
}

QString tables::userBuyRecord::holdsUnits(const QString &alias)
{
    return QStringLiteral("not exists (select 1 from reversalCopyLine r where r.line_id = ") + alias
        + QStringLiteral(".id)");
}

QString tables::userBuyRecord::soldIn(
    const std::function<QString(const QString &)> &within, const QString &alias)
{
    return lines(QStringLiteral("indexed by idx_ubr_pay_time where ") + within(QStringLiteral("pay_time")),
        QStringLiteral("indexed by idx_goodsReversal_paid_time where ") + within(QStringLiteral("paid_time")),
        QStringLiteral("indexed by idx_goodsReversal_time where ") + within(QStringLiteral("time")), alias);
}

QString tables::userBuyRecord::soldFiguresIn(
    const std::function<QString(const QString &)> &within, const QString &alias)
{
    return lines(QStringLiteral("indexed by idx_ubr_pay_time where ") + within(QStringLiteral("pay_time")),
        QStringLiteral("indexed by idx_goodsReversal_paid_time where ") + within(QStringLiteral("paid_time")),
        QStringLiteral("indexed by idx_goodsReversal_time where ") + within(QStringLiteral("time")), alias,
        kFigureColumns);
}

QString tables::userBuyRecord::salesCount(const QString &lines)
{
    // A bill by its session, a counter sale by its order.
    const QString sale = QStringLiteral("(case when billing_record_id > 0 then 'b' || billing_record_id else "
                                        "'o' || order_id end)");
    // Goods given back by a return that left the sale standing take no sale back.
    return QStringLiteral(
               "select count(distinct case when number >= 0 then %1 end) - count(distinct case when "
               "number < 0 and not exists (select 1 from orderReversal r indexed by "
               "idx_orderReversal_order_id "
               "where r.order_id = counted.order_id and r.time = counted.pay_time and r.partial = 1) then %1 "
               "end) as count from (select * from ")
               .arg(sale)
        + lines + QStringLiteral(") as counted where is_pay = 1 and is_refund = 0");
}

QString tables::userBuyRecord::soldInShift(qint64 job, const QString &asStamped)
{
    const QString n = SqlQuote::integer(job);
    // A counter line keeps its stamp when reversed (it is returned, never paid again), and so does a
    // table line given back by a return: one the shift still counts as it stands is not counted
    // again through what was kept of it. A table line a reversal took back leaves its shift, so paid
    // again it is stamped anew.
    return lines(QStringLiteral("where job_id = ") + n + asStamped,
        QStringLiteral("where paid_job = ") + n
            + QStringLiteral(" and not exists (select 1 from userBuyRecord where userBuyRecord.id = "
                             "goodsReversal.line_id and (goodsReversal.billing_record_id = 0 or "
                             "userBuyRecord.is_refund = 1) and job_id = ")
            + n + asStamped + QLatin1Char(')'),
        QStringLiteral("where job = ") + n, QStringLiteral("sold"));
}
