/*
 * Builds the coupon journal and the coupon ranking as workbooks of one sheet each. In both,
 * gather() passes the whole reply on as the data, so sheets() has to step into its "data" member
 * to reach the rows. Journal rows are reshaped first: the nested verifications become two joined
 * texts, and the table cell is chosen between alias and number.
 */
#include "export/ExportCouponStatements.h"

#include "billing/statements/CouponStatement.h"
#include "services/JsonRead.h"

#include <QStringList>

namespace {

// The verification codes and times of a journal row, each joined by ",".
QJsonObject withVerifications(QJsonObject row)
{
    // Both lists are filled in the same pass, so the second code belongs to the second time.
    // Without verifications both joins give an empty text.
    QStringList codes;
    QStringList times;
    for (const QJsonObject &entry : rowsInKeyOrder(row.value(QLatin1String("onlineCoupon")).toObject())) {
        codes << JsonRead::textOr(entry.value(QLatin1String("receipt_code")));
        times << JsonRead::textOr(entry.value(QLatin1String("timestamp")));
    }
    row.remove(QStringLiteral("onlineCoupon"));
    // A receipt_code or timestamp the row already had is replaced by the joined text.
    row.insert(QStringLiteral("receipt_code"), codes.join(QLatin1Char(',')));
    row.insert(QStringLiteral("timestamp"), times.join(QLatin1Char(',')));
    return row;
}

// An is_alias other than 0 selects the alias; 0 or a missing flag gives the table number as it
// came in the row.
QJsonValue tableOrAlias(const QJsonObject &row)
{
    if (JsonRead::integerOr(row.value(QLatin1String("is_alias")), 0) != 0)
        return row.value(QLatin1String("alias")).toString();
    return row.value(QLatin1String("poolNumber"));
}

} // namespace

ExportOperation::Rows ExportStatementCoupon::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = CouponStatement::journal(request, 1);
    return ExportOperation::fromReply(reply, reply);
}

QVector<ExportSheet> ExportStatementCoupon::sheets() const
{
    QVector<QJsonObject> rows = rowsInKeyOrder(data.value(QLatin1String("data")).toObject());
    // The columns below read the joined texts, so each row is replaced in place before the sheet
    // is built.
    for (QJsonObject &row : rows)
        row = withVerifications(row);
    return { { QStringLiteral("优惠券流水记录"),
        { { QStringLiteral("订单号"), QStringLiteral("order_id"), CellKind::Id },
            { QStringLiteral("桌台号"), QString(), CellKind::Text, Fallback::Empty, tableOrAlias },
            { QStringLiteral("渠道"), QStringLiteral("type") },
            { QStringLiteral("券名"), QStringLiteral("name") },
            { QStringLiteral("券码"), QStringLiteral("receipt_code") },
            { QStringLiteral("购券金额"), QStringLiteral("pay_price"), CellKind::Money },
            { QStringLiteral("验券时间"), QStringLiteral("timestamp") } },
        rows, {} } };
}

ExportOperation::Rows ExportCouponRankingStatement::gather(QJsonObject request)
{
    const QJsonObject reply = CouponStatement::ranking(request, 1);
    return ExportOperation::fromReply(reply, reply);
}

QVector<ExportSheet> ExportCouponRankingStatement::sheets() const
{
    return { { QStringLiteral("优惠券使用排行记录"),
        { rankColumn(QStringLiteral("排名")), { QStringLiteral("优惠券名称"), QStringLiteral("name") },
            { QStringLiteral("券面值"), QStringLiteral("price"), CellKind::Money },
            { QStringLiteral("总面值"), QStringLiteral("total_price"), CellKind::Money },
            { QStringLiteral("券单价"), QStringLiteral("pay_price"), CellKind::Money },
            { QStringLiteral("总实收"), QStringLiteral("total_pay_price"), CellKind::Money },
            { QStringLiteral("核销数量"), QStringLiteral("Count"), CellKind::Count },
            { QStringLiteral("是否第三方券"), QStringLiteral("is_third_party") } },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}
