/*
 * Turns the set-meal statement's reply into flat rows and lays such rows out as three workbooks.
 * Both gatherers call SetMealStatement::journal: one flattens each order through journalRow, the
 * other copies one ranking list that comes in the same reply. Each hands back either rows or, when
 * the status is not 200, the reply itself in the second slot. The sheets() methods read the job's
 * data by the keys the gatherers write, so a key has to change on both sides at once.
 */
#include "export/ExportSetMealStatements.h"

#include "billing/statements/SetMealStatement.h"
#include "services/JsonRead.h"

#include <QMap>

namespace {

QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

ExportColumn nameColumn()
{
    return { QStringLiteral("套餐名"), QStringLiteral("name") };
}
ExportColumn countColumn()
{
    return { QStringLiteral("数量"), QStringLiteral("count"), CellKind::Count };
}
ExportColumn amountColumn()
{
    return { QStringLiteral("金额"), QStringLiteral("price"), CellKind::Money };
}

} // namespace

QJsonObject SetMealRows::journalRow(const QJsonObject &order)
{
    // Kept as a list because buy_time below also comes from its first record in key order.
    const QVector<QJsonObject> goods = rowsInKeyOrder(order.value(QLatin1String("commodity")).toObject());
    // Each record counts once, whatever its quantity; names in code-unit order.
    QMap<QString, int> counted;
    for (const QJsonObject &record : goods)
        ++counted[text(record, "commodity_name")];
    QString commodity;
    // Records Cola, Tea, Cola give "Cola x 2  Tea x 1  "; the two spaces separate the entries and
    // also follow the last one.
    for (auto it = counted.cbegin(); it != counted.cend(); ++it)
        commodity += QStringLiteral("%1 x %2  ").arg(it.key()).arg(it.value());

    const QVector<QJsonObject> assistants
        = rowsInKeyOrder(order.value(QLatin1String("assistantRecord")).toObject());
    // One assistant reaches the row, the first in key order. With none, the empty object leaves
    // both labels in the cell with nothing after them.
    const QJsonObject assistant = assistants.isEmpty() ? QJsonObject() : assistants.first();
    QString leases;
    for (const QJsonObject &lease : rowsInKeyOrder(order.value(QLatin1String("leaseRecord")).toObject()))
        leases += QStringLiteral("名称：%1  等级：%2")
                      .arg(text(lease, "assistant_user_name"), text(lease, "assistant_level_name"));

    return { { QStringLiteral("id"), JsonRead::integerOr(order.value(QLatin1String("id")), 0) },
        { QStringLiteral("name"), text(order, "name") }, { QStringLiteral("commodity"), commodity },
        { QStringLiteral("assistant"),
            QStringLiteral("名称：") + text(assistant, "assistant_user_name") + QStringLiteral(" 等级：")
                + text(assistant, "assistant_level_name") },
        { QStringLiteral("leaseRecordResultString"), leases },
        { QStringLiteral("pay_price"), JsonRead::moneyOr(order.value(QLatin1String("pay_price")), 0) },
        { QStringLiteral("buy_time"), goods.isEmpty() ? QString() : text(goods.first(), "buy_time") },
        { QStringLiteral("pay_time"), text(order, "pay_time") } };
}

ExportOperation::Rows SetMealRows::journal(QJsonObject request)
{
    // The export covers the whole selection, so the caller's page must not reach the statement.
    // The request is a by-value copy, which leaves the caller's object unchanged.
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = SetMealStatement::journal(request);
    // A reply without a status reads as 0 and so counts as failed too.
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    QJsonObject rows;
    // The key is taken before the row goes in, so the first is "1". QJsonObject sorts keys as
    // text, "10" before "2"; readers need rowsInKeyOrder to get the order back.
    for (const QJsonObject &order : rowsInKeyOrder(reply.value(QLatin1String("data")).toObject()))
        rows.insert(QString::number(rows.size() + 1), journalRow(order));
    return { rows, {} };
}

ExportOperation::Rows SetMealRows::ranking(const QJsonObject &request, const char *list)
{
    const QJsonObject reply = SetMealStatement::journal(request);
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    QJsonObject rows;
    // `list` names the member of the reply to read; if it is absent, the result is an empty row
    // set and not an error.
    for (const QJsonObject &entry : rowsInKeyOrder(reply.value(QLatin1String(list)).toObject())) {
        rows.insert(QString::number(rows.size() + 1),
            QJsonObject { { QStringLiteral("name"), text(entry, "name") },
                { QStringLiteral("price"), JsonRead::moneyOr(entry.value(QLatin1String("price")), 0) },
                { QStringLiteral("count"), JsonRead::integerOr(entry.value(QLatin1String("count")), 0) } });
    }
    return { rows, {} };
}

QVector<ExportSheet> ExportSetMealJournalAccountStatement::sheets() const
{
    return { { QStringLiteral("套餐流水报表"),
        { { QStringLiteral("订单号"), QStringLiteral("id"), CellKind::Id },
            { QStringLiteral("名称"), QStringLiteral("name") },
            { QStringLiteral("商品"), QStringLiteral("commodity") },
            { QStringLiteral("助教"), QStringLiteral("assistant") },
            { QStringLiteral("租赁"), QStringLiteral("leaseRecordResultString") },
            { QStringLiteral("价格"), QStringLiteral("pay_price"), CellKind::Money },
            { QStringLiteral("购买时间"), QStringLiteral("buy_time") },
            { QStringLiteral("支付时间"), QStringLiteral("pay_time") } },
        rowsInKeyOrder(data), {} } };
}

QVector<ExportSheet> ExportSetMealRankingByNumberStatement::sheets() const
{
    // Nothing is sorted here: the rank follows the order of the gathered rows, so this job needs
    // rows made from the list by number.
    return { { QStringLiteral("套餐记录按数量"),
        { rankColumn(QStringLiteral("排名")), nameColumn(), countColumn(), amountColumn() },
        rowsInKeyOrder(data), {} } };
}

QVector<ExportSheet> ExportSetMealRankingByAmountStatement::sheets() const
{
    // Same row shape as the ranking by number, with the amount moved ahead of the count.
    return { { QStringLiteral("套餐记录按金额"),
        { rankColumn(QStringLiteral("排名")), nameColumn(), amountColumn(), countColumn() },
        rowsInKeyOrder(data), {} } };
}
