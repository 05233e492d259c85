/*
 * Turns the orders of the erase statement into flat rows and shows them as a table-order sheet or
 * a counter-order sheet. gather() reads the statement once, passes each order through row() and
 * numbers the results; sheets() then shows those rows with the matching column list. Goods,
 * payments and customer are nested in an order, so row() condenses each of them into one text or
 * sum.
 */
#include "export/ExportEraseStatements.h"

#include "billing/kernel/Money.h"
#include "billing/statements/EraseStatement.h"
#include "services/JsonRead.h"

#include <QStringList>

namespace {

// Row "0" of a nested row set. A missing set or row gives an empty object, from which later reads
// fall back to their defaults.
QJsonObject first(const QJsonObject &order, const char *set)
{
    return order.value(QLatin1String(set)).toObject().value(QLatin1String("0")).toObject();
}

// Absent, null and an empty object mean no member; another value counts as a member whatever its
// type.
bool hasMember(const QJsonObject &order)
{
    const QJsonValue member = order.value(QLatin1String("member"));
    return member.isObject() ? !member.toObject().isEmpty() : !member.isUndefined() && !member.isNull();
}

// "A:5.5 x 2  B:3 x 1  ": every line, its price with its decimals.
QString commodityText(const QVector<QJsonObject> &lines)
{
    QString text;
    for (const QJsonObject &line : lines) {
        text += line.value(QLatin1String("commodity_name")).toString() + QLatin1Char(':')
            + Money::centsText(JsonRead::moneyOr(line.value(QLatin1String("unit_price")), 0))
            + QStringLiteral(" x ")
            + QString::number(JsonRead::integerOr(line.value(QLatin1String("number")), 0))
            + QStringLiteral("  ");
    }
    return text;
}

// Every payment's name, joined by "+", then ":" and the amount with two decimals; "卡抵扣:"
// and the amount when a member card paid.
QString paymentText(const QJsonObject &order, double amount)
{
    // With a member the payment records are not looked at. Otherwise 微信 and 现金 with an amount of
    // 30 give "微信+现金:30.00", and an order without payments leaves ":30.00".
    if (hasMember(order))
        return QStringLiteral("卡抵扣:") + Money::fixed(amount);
    QStringList names;
    for (const QJsonObject &payment : rowsInKeyOrder(order.value(QLatin1String("payRecord")).toObject()))
        names << payment.value(QLatin1String("name")).toString();
    return names.join(QLatin1Char('+')) + QLatin1Char(':') + Money::fixed(amount);
}

// The keys must match what EraseRows::row() writes: a table order's total is under price, a
// counter order's under pay_price. The flag here therefore has to be the one the rows were
// gathered with.
QVector<ExportColumn> columns(bool tableOrders)
{
    QVector<ExportColumn> list { { QStringLiteral("订单编号"), QStringLiteral("id"), CellKind::Id } };
    if (tableOrders)
        list << ExportColumn { QStringLiteral("桌台号"), QStringLiteral("poolNumber"), CellKind::Count };
    list << ExportColumn { QStringLiteral("商品"), QStringLiteral("commodity") }
         << ExportColumn { QStringLiteral("订单总价"), QLatin1String(tableOrders ? "price" : "pay_price"),
                CellKind::Money }
         << ExportColumn { QStringLiteral("商品总价"), QStringLiteral("total_price"), CellKind::Money }
         << ExportColumn { QStringLiteral("手动优惠"), QStringLiteral("erase_price"), CellKind::Money }
         << ExportColumn { QStringLiteral("支付方式"), QStringLiteral("payType") }
         << ExportColumn { QStringLiteral("支付时间"), QStringLiteral("paytime") }
         << ExportColumn { QStringLiteral("客户"), QStringLiteral("custom") }
         << ExportColumn { QStringLiteral("备注"), QStringLiteral("notes") }
         << ExportColumn { QStringLiteral("操作人"), QStringLiteral("operator") };
    return list;
}

} // namespace

QJsonObject EraseRows::row(const QJsonObject &order, bool tableOrders)
{
    const QJsonObject bill = first(order, "poolTable");
    const QVector<QJsonObject> lines = rowsInKeyOrder(order.value(QLatin1String("commodity")).toObject());
    double goods = 0;
    for (const QJsonObject &line : lines)
        goods += JsonRead::moneyOr(line.value(QLatin1String("total_price")), 0);
    const double erased = JsonRead::moneyOr(order.value(QLatin1String("erase_price")), 0);

    // The goods total is rounded as it is stored, because adding doubles such as 0.1 and 0.2
    // leaves a tail beyond the cents. The local sum stays unrounded.
    QJsonObject row { { QStringLiteral("id"), JsonRead::integerOr(order.value(QLatin1String("id")), 0) },
        { QStringLiteral("commodity"), commodityText(lines) },
        { QStringLiteral("total_price"), Money::roundBinary(goods, Money::kCents) },
        { QStringLiteral("erase_price"), erased },
        { QStringLiteral("paytime"), order.value(QLatin1String("order_time")) },
        { QStringLiteral("operator"), order.value(QLatin1String("admin_name")) } };
    if (tableOrders) {
        const double price = JsonRead::moneyOr(bill.value(QLatin1String("price")), 0);
        row.insert(
            QStringLiteral("poolNumber"), JsonRead::integerOr(bill.value(QLatin1String("poolNumber")), 0));
        row.insert(QStringLiteral("price"), price);
        // The amount beside the payment names is the bill's price less the manual discount: 100
        // with 20 erased gives 80.00.
        row.insert(QStringLiteral("payType"), paymentText(order, price - erased));
        row.insert(QStringLiteral("notes"), bill.value(QLatin1String("message")));
    } else {
        const double paid = JsonRead::moneyOr(order.value(QLatin1String("pay_price")), 0);
        row.insert(QStringLiteral("pay_price"), paid);
        // A counter order shows pay_price without subtracting the discount; with a member it shows
        // the sum of the goods lines instead.
        row.insert(QStringLiteral("payType"),
            hasMember(order) ? paymentText(order, goods) : paymentText(order, paid));
        row.insert(QStringLiteral("notes"), order.value(QLatin1String("remark")));
    }
    // 1 marks staff. 0, which a missing field also gives, names the member as name(tel) or a guest
    // as 游客. Another value writes no custom field at all.
    const qint64 interior = JsonRead::integerOr(bill.value(QLatin1String("interior_id")), 0);
    if (interior == 1) {
        row.insert(QStringLiteral("custom"), QStringLiteral("员工"));
    } else if (interior == 0) {
        const QJsonObject user = first(order, "user");
        row.insert(QStringLiteral("custom"),
            hasMember(order) ? user.value(QLatin1String("name")).toString() + QLatin1Char('(')
                    + user.value(QLatin1String("tel")).toString() + QLatin1Char(')')
                             : QStringLiteral("游客"));
    }
    return row;
}

ExportOperation::Rows EraseRows::gather(QJsonObject request, bool tableOrders)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = EraseStatement::report(request);
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    QJsonObject rows;
    // size() + 1 numbers the rows from "1". QJsonObject sorts its keys as text, "10" before "2",
    // so the sheets read the rows through rowsInKeyOrder() instead of walking the object.
    for (const QJsonObject &order : rowsInKeyOrder(reply.value(QLatin1String("data")).toObject()))
        rows.insert(QString::number(rows.size() + 1), row(order, tableOrders));
    return { rows, {} };
}

QVector<ExportSheet> ExportEraseBusinesStatement::sheets() const
{
    return { { QStringLiteral("桌台费订单"), columns(true), rowsInKeyOrder(data), {} } };
}

QVector<ExportSheet> ExportCommodityOrdersStatement::sheets() const
{
    return { { QStringLiteral("商品订单"), columns(false), rowsInKeyOrder(data), {} } };
}
