#include "billing/statements/CommodityProfitStatement.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/SalePayments.h"
#include "db/Database.h"
#include "services/JsonRead.h"

#include <QDebug>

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
    // One row per commodity with profit booked for the selected sales: the columns of one of
    // its sales, "sale" the units sold and "price" the profit of those sales alone.
    const QString base
        = QStringLiteral("select sold.*, booked.price as price from (select *, sum(number) as sale from userBuyRecord "
                         "where ")
        + selected
        + QStringLiteral(" group by commodity_id) as sold join (select commodity_id, sum(price) as price from "
                         "commodityProfit where id in (select commodityProfit.id from userBuyRecord join commodityProfit "
                         "on commodityProfit.order_id = userBuyRecord.order_id and commodityProfit.commodity_id = "
                         "userBuyRecord.commodity_id where ")
        + selected + QStringLiteral(") group by commodity_id) as booked on booked.commodity_id = sold.commodity_id");

    qint64 total = 0;
    frame.forEachRow(QStringLiteral("select count(*) from (") + base + QLatin1Char(')'),
        [&total](const QSqlQuery &q) { total = q.value(0).toLongLong(); });
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    QJsonObject rows = frame.rows(base + QStringLiteral(" order by sold.commodity_id limit ")
        + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));
    SalePayments::label(frame, rows, {});

    const QString ranking = QStringLiteral(" desc, sold.commodity_id LIMIT 0,") + QString::number(rankingLength);
    QJsonObject reply { { QStringLiteral("data"), rows },
        { QStringLiteral("commidityNumberDesc"), frame.rows(base + QStringLiteral(" ORDER BY sale") + ranking) },
        { QStringLiteral("commidityPriceDesc"), frame.rows(base + QStringLiteral(" ORDER BY price") + ranking) } };
    ReportFrame::put(reply, "total", double(total), ReportFrame::Form::Count);

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), reply);
    qDebug() << "Statement::commodityProfit" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}
