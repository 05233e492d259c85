/*
 * Reports set meal orders of a period, either as a paged journal with totals and rankings or as
 * rankings alone. Both entry points resolve a ReportFrame first, run their statements through it
 * and reply with it, so one failed read refuses the whole answer. ranking is shared and builds its
 * statement from the figure to sort by. The journal's list is narrower than its rankings and
 * totals: it holds orders of type 1, optionally of one set meal, while the others cover every set
 * meal order of the period.
 */
#include "billing/statements/SetMealStatement.h"

#include "billing/statements/BillDetail.h"
#include "billing/statements/ReportFrame.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "services/JsonRead.h"

#include <QDebug>


namespace {

using Form = ReportFrame::Form;

// The set meals of the period ranked by orders sold and by amount, every order type counted.
QJsonObject ranking(ReportFrame &frame, const QJsonObject &request, const char *order, bool bothFigures)
{
    // An absent or zero "number" gives the first 20 places.
    const qint64 number = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    const QString length = number != 0 ? QString::number(number) : QStringLiteral("20");
    // `order` is also pasted into the statement as the column to sort by, so it must be exactly
    // "count" or "price", the aliases given to the figures. Callers pass literals, not request
    // text.
    const bool byCount = qstrcmp(order, "count") == 0;
    // The figure sorted by is selected in every case; bothFigures adds the other one after it.
    const QString figures = bothFigures
        ? (byCount ? QStringLiteral("count() as count,sum(pay_price) as price")
                   : QStringLiteral("sum(pay_price) as price,count() as count"))
        : (byCount ? QStringLiteral("count() as count") : QStringLiteral("sum(pay_price) as price"));
    // The sold set meals go by a name of their own, not by the table they are read from.
    return frame.rows(QStringLiteral("SELECT sold.*,setMeal.name from (SELECT ") + figures
        + QStringLiteral(",orders.* from ")
        + StatementPeriod::byDate(QStringLiteral("orders"), QStringLiteral("pay_time"))
        + QStringLiteral(" where set_meal_in_out > 0 and ") + frame.within(QStringLiteral("orders.pay_time"))
        + QStringLiteral(" GROUP BY set_meal_in_out) as sold left join setMeal on setMeal.id = "
                         "sold.set_meal_in_out order by ")
        + QLatin1String(order) + QStringLiteral(" desc limit 0, ") + length);
}

} // namespace

QJsonObject SetMealStatement::journal(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Zero or absent means every set meal. The id is read as an integer, so it can stand in the
    // statement text unbound.
    const qint64 setMeal = JsonRead::integerOr(request.value(QLatin1String("setMealId")), 0);
    const QString narrowing
        = setMeal != 0 ? QStringLiteral(" and setMeal.id = ") + QString::number(setMeal) : QString();
    // Shared by the count and the page, so that "total" counts exactly the orders the pages run
    // through.
    const QString tableOrders = QStringLiteral(" from orders left join setMeal on setMeal.id = "
                                               "orders.set_meal_in_out where orders.type = 1 and "
                                               "orders.set_meal_in_out > 0 and ")
        + frame.within(QStringLiteral("orders.pay_time")) + narrowing;
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());

    QJsonObject figures;
    ReportFrame::put(
        figures, "total", frame.price(QStringLiteral("select count(*) as price") + tableOrders), Form::Count);
    QJsonObject page = frame.rows(QStringLiteral("select orders.*,setMeal.name") + tableOrders
        + QStringLiteral(" order by orders.id desc limit ") + QString::number(window.start) + QLatin1Char(',')
        + QString::number(window.size));
    // Changes the page in place, so it must come before the insertion below, which stores a copy.
    BillDetail::addTableBills(frame, page, BillDetail::Form::SetMeal);
    figures.insert(QStringLiteral("data"), page);
    figures.insert(QStringLiteral("countDesc"), ranking(frame, request, "count", true));
    figures.insert(QStringLiteral("priceDesc"), ranking(frame, request, "price", true));

    double count = 0;
    double amount = 0;
    // Has neither the type condition nor the set meal chosen: with three type 1 orders and two of
    // other types in the period, "total" is 3 and "count" is 5. Without orders the sum is NULL,
    // which reads as 0.
    frame.forEachRow(QStringLiteral("select count() as count, sum(pay_price) as price from orders where "
                                    "set_meal_in_out > 0 and ")
            + frame.within(QStringLiteral("pay_time")),
        [&count, &amount](const QSqlQuery &q) {
            count = q.value(0).toDouble();
            amount = q.value(1).toDouble();
        });
    ReportFrame::put(figures, "count", count, Form::Count);
    ReportFrame::put(figures, "total_price", amount, Form::Money);

    // Made before logging, because the status is known only once the frame has taken failed reads
    // into account.
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), figures);
    qDebug() << "Statement::setMeal" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}

QJsonObject SetMealStatement::rankings(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Each list carries just the figure it is ranked by. Both sit inside "data", whereas the
    // journal puts them beside it.
    const QJsonObject data { { QStringLiteral("countDesc"), ranking(frame, request, "count", false) },
        { QStringLiteral("priceDesc"), ranking(frame, request, "price", false) } };
    return frame.reply(QStringLiteral("查询成功"), QJsonObject { { QStringLiteral("data"), data } });
}
