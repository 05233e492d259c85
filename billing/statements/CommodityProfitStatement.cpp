#include "billing/statements/CommodityProfitStatement.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/SalePayments.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/tables/userBuyRecord.h"
#include "services/JsonRead.h"

#include <QDebug>

#include <algorithm>
#include <vector>

QJsonObject CommodityProfitStatement::report(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const qint64 payType = JsonRead::integerOr(request.value(QLatin1String("payType")), 0);
    qint64 rankingLength = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    if (rankingLength == 0)
        rankingLength = 20;

    const QString selected = payType == 0
        ? QStringLiteral("userBuyRecord.is_pay = 1 and userBuyRecord.is_refund = 0 and ")
            + frame.within(QStringLiteral("userBuyRecord.pay_time"))
        : SalePayments::paidBy(frame, payType, SalePayments::Lines::TableAndCounter);
    // One row per commodity with profit booked for the selected sales: "sale" the units sold and
    // "price" the profit of those sales alone. A line a
    // reversal took back counts on the day paid as it was and, negative, on the reversal's, with
    // the profit it kept (its stock rows went back).
    const QString lines = payType == 0 ? tables::userBuyRecord::soldIn(
                              [&frame](const QString &c) { return frame.within(c); }, QStringLiteral("lines"))
                                       : QStringLiteral("userBuyRecord");
    const QString onLines = payType == 0
        ? QString(selected).replace(QStringLiteral("userBuyRecord."), QStringLiteral("lines."))
        : selected;
    const QString keptProfit = payType == 0
        ? QStringLiteral(" union all select commodity_id, profit as price from ") + lines
            + QStringLiteral(" where kept = 1 and ") + onLines
        : QString();
    const QString base = QStringLiteral("select sold.*, booked.price as price from (select *, sum(number) as "
                                        "sale from ")
        + lines + QStringLiteral(" where ") + onLines
        + QStringLiteral(
            " group by commodity_id) as sold join (select commodity_id, sum(price) as price from (select "
            "commodity_id, price from commodityProfit where id in (select commodityProfit.id from "
            "userBuyRecord join commodityProfit on commodityProfit.order_id = userBuyRecord.order_id and "
            "commodityProfit.commodity_id = userBuyRecord.commodity_id where ")
        + selected + QLatin1Char(')') + keptProfit
        + QStringLiteral(") group by commodity_id) as booked on booked.commodity_id = sold.commodity_id");

    // Read once: a row per commodity of the catalogue at most; the page and the rankings are
    // taken from it.
    const QJsonObject all = frame.rows(base + QStringLiteral(" order by sold.commodity_id"));
    std::vector<QJsonObject> rows;
    rows.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject read = all.value(QString::number(i)).toObject();
        // The commodity's own columns and its sums: a column of one of its lines (its order, units,
        // times) has no single value for the commodity, and moves with whichever line is read.
        QJsonObject row;
        for (const char *column : { "commodity_id", "commodity_name", "sale", "price" })
            row.insert(QLatin1String(column), read.value(QLatin1String(column)));
        rows.push_back(row);
    }

    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    QJsonObject page;
    for (qint64 i = window.start; i < qint64(rows.size()) && i < window.start + window.size; ++i)
        RowSet::append(page, rows[std::size_t(i)]);
    // A commodity sold through several payments names each of them: its lines of the page's
    // commodities, each labelled by its own payment, in the order paid.
    QList<qint64> commodities;
    for (auto it = page.constBegin(); it != page.constEnd(); ++it)
        commodities << RowSet::integer(it.value().toObject(), "commodity_id");
    if (!commodities.isEmpty()) {
        QJsonObject sold
            = frame.rows(QStringLiteral("select commodity_id, billing_record_id, order_id, pay_time, "
                                        "set_meal_in_out from ")
                + lines + QStringLiteral(" where ") + onLines + QStringLiteral(" and commodity_id in (")
                + SalePayments::inList(commodities) + QStringLiteral(") order by pay_time, id"));
        SalePayments::label(frame, sold, {});
        QHash<qint64, QStringList> names;
        for (auto it = sold.constBegin(); it != sold.constEnd(); ++it) {
            const QJsonObject line = it.value().toObject();
            QStringList &named = names[RowSet::integer(line, "commodity_id")];
            for (const QString &piece :
                RowSet::text(line, "payType").split(QLatin1Char('+'), Qt::SkipEmptyParts))
                if (!named.contains(piece))
                    named << piece;
        }
        RowSet::change(page, [&names](QJsonObject &row) {
            row.insert(QStringLiteral("payType"),
                names.value(RowSet::integer(row, "commodity_id")).join(QLatin1Char('+')));
        });
    }

    // The first `rankingLength` rows by `key`, highest first (a negative length: every row).
    const auto ranking = [&rows, rankingLength](const char *key) {
        std::vector<QJsonObject> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [key](const QJsonObject &a, const QJsonObject &b) {
            return RowSet::number(a, key) > RowSet::number(b, key);
        });
        QJsonObject top;
        for (std::size_t i = 0; i < sorted.size() && (rankingLength < 0 || qint64(i) < rankingLength); ++i)
            RowSet::append(top, sorted[i]);
        return top;
    };
    QJsonObject reply { { QStringLiteral("data"), page },
        { QStringLiteral("commidityNumberDesc"), ranking("sale") },
        { QStringLiteral("commidityPriceDesc"), ranking("price") } };
    ReportFrame::put(reply, "total", double(rows.size()), ReportFrame::Form::Count);

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), reply);
    qDebug() << "Statement::commodityProfit" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}
