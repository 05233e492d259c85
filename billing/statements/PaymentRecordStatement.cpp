/*
 * Builds one SQL selection over `payRecord` for one card and one report period, then runs it
 * twice: once for the requested page and once for the total. What `billing_record_id` points at
 * depends on the row's `type`, so the card is matched by a separate branch for each group of
 * types. The request is used up along the way: period, card and paging are taken out first, and
 * the keys left over become column filters.
 */
#include "billing/statements/PaymentRecordStatement.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QDebug>

QJsonObject PaymentRecordStatement::report(QJsonObject request)
{
    // Built while the request still holds `startTime` and `endTime`, which are removed further
    // down.
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Goes into the SQL as an integer literal; a request without "member_id" looks for card 0.
    const QString member
        = SqlQuote::integer(JsonRead::integerOr(request.value(QLatin1String("member_id")), 0));

    // A payment row belongs to the member through what it paid, by its type: an order paid in the
    // period with the card, as it stands or as a reversal since kept it (its card and pay time).
    const QString kept
        = QStringLiteral(" or (billing_record_id in (select order_id from orderReversal indexed "
                         "by idx_orderReversal_paid_time where ")
        + frame.within(QStringLiteral("paid_time")) + QStringLiteral(" and type in (2,4,6) and member_id = ")
        + member
        + QStringLiteral(") and type in (2,4,6)) or (billing_record_id in (select billingRecord.id from "
                         "orderReversal indexed by idx_orderReversal_paid_time join billingRecord on "
                         "billingRecord.order_id = orderReversal.order_id where ")
        + frame.within(QStringLiteral("orderReversal.paid_time"))
        + QStringLiteral(" and orderReversal.type = 1 and orderReversal.member_id = ") + member
        + QStringLiteral(") and type = 1)");
    // Each branch repeats `type` beside its id list because the ids come from different tables:
    // order 7 and bill 7 are both `billing_record_id` 7, and only the type tells them apart. The
    // outer parentheses hold the branches together, including those of `kept`; without them the
    // "and" of the joined filters would bind to one branch only.
    const QString condition
        = QStringLiteral("((billing_record_id in (select id from orders where type in (2,4,6) and "
                         "status = 1 and member_id = ")
        + member + QStringLiteral(" and ") + frame.within(QStringLiteral("pay_time"))
        + QStringLiteral(
            ") and type in (2,4,6)) or (billing_record_id in (select billingRecord.id from orders join "
            "billingRecord on billingRecord.order_id = orders.id where orders.type = 1 and orders.status = "
            "1 and orders.member_id = ")
        + member + QStringLiteral(" and ") + frame.within(QStringLiteral("orders.pay_time"))
        + QStringLiteral(") and type = 1) or (billing_record_id = ") + member
        + QStringLiteral(
            " and type = 3) or (billing_record_id in (select id from memberReturn where member_id = ")
        + member + QStringLiteral(" and ") + frame.within(QStringLiteral("time"))
        + QStringLiteral(") and type = 5)") + kept + QLatin1Char(')');

    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // These keys steer the report and must not become column filters; a "type" in the request
    // therefore does not narrow the list.
    for (const char *key : { "page", "type", "member_id", "startTime", "endTime" })
        request.remove(QLatin1String(key));
    const std::optional<QStringList> filters = Database::pageConditions(QStringLiteral("payRecord"), request,
        QJsonObject { { "column", "date" }, { "start_time", frame.start() }, { "end_time", frame.end() } });
    // A filter on something payments do not have matches nothing.
    QStringList conditions = filters ? *filters : QStringList { QStringLiteral("0") };
    conditions << condition;
    // The period's payments through their date index, however narrow sampled statistics make a
    // bill look.
    const QString selection = QStringLiteral(" from ")
        + StatementPeriod::byDate(QStringLiteral("payRecord"), QStringLiteral("date"))
        + QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    // Written below as "limit start,size", offset first: start 20 and size 10 skip twenty rows and
    // return the next ten.
    const Database::PageWindow window = Database::pageWindow(paging, true);

    QJsonObject reply { { QStringLiteral("data"),
        frame.rows(QStringLiteral("select *") + selection + QStringLiteral(" order by id desc limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size)) } };
    // Same selection without the limit, so the total covers all pages.
    ReportFrame::put(reply, "total", frame.price(QStringLiteral("select count(*) as price") + selection),
        ReportFrame::Form::Count);
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功"), reply);
    qDebug() << "Statement::payRecordStatement" << answer.value(QLatin1String("status")).toInt()
             << frame.start() << frame.end();
    return answer;
}
