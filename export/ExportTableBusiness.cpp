/*
 * Exports table fees and playing time, service charges and temporary lights. The table report is
 * first reshaped by fromReport into types holding numbered table rows; tableSheet then flattens
 * these into one sheet for either of two workbooks. The other two jobs store the whole reply and
 * compute some cells from its raw seconds when the sheet is built. Durations for the table sheets
 * are already text by then, so a change to their format belongs in fromReport.
 */
#include "export/ExportTableBusiness.h"

#include "billing/statements/ServiceChargeStatement.h"
#include "billing/statements/TableFeeStatement.h"
#include "services/DurationText.h"
#include "services/JsonRead.h"

namespace {

// A missing duration counts as 0 seconds, so the computed columns always get a number to format.
qint64 seconds(const QJsonObject &row, const char *key)
{
    return JsonRead::integerOr(row.value(QLatin1String(key)), 0);
}

// Every type's tables one after another; the rank starts again at 1 with every type.
ExportSheet tableSheet(const QString &title, const QJsonObject &types, bool durationFirst)
{
    // The fee and duration columns are built once and only swap places with `durationFirst`; the
    // remaining columns keep their positions.
    const ExportColumn duration { QStringLiteral("使用时长"), QStringLiteral("duration") };
    const ExportColumn fee { QStringLiteral("总台费"), QStringLiteral("site_use_fee"), CellKind::MoneyText };
    ExportSheet sheet { title,
        { rankColumn(QStringLiteral("排名")), { QStringLiteral("桌台类型"), QStringLiteral("name") },
            { QStringLiteral("球桌号"), QStringLiteral("number") }, durationFirst ? duration : fee,
            durationFirst ? fee : duration, { QStringLiteral("使用时长（小数）"), QStringLiteral("temps") } },
        {}, {} };
    // Types with three and two tables give five rows with positions 1, 2, 3, 1, 2.
    for (const QJsonObject &tables : rowsInKeyOrder(types)) {
        int position = 0;
        for (const QJsonObject &row : rowsInKeyOrder(tables)) {
            // Rows and positions are parallel lists: each row added needs its position added with
            // it, or the later ranks shift onto the wrong tables.
            sheet.rows << row;
            sheet.positions << ++position;
        }
    }
    return sheet;
}

QJsonValue tableOrAlias(const QJsonObject &row)
{
    // A non-zero flag shows the alias as text; otherwise the pool number is passed on with
    // whatever JSON type it has, which is why the column using this is of kind Value.
    if (JsonRead::integerOr(row.value(QLatin1String("is_alias")), 0) != 0)
        return row.value(QLatin1String("alias")).toString();
    return row.value(QLatin1String("poolNumber"));
}

ExportColumn minutesColumn(const QString &header, const char *key)
{
    // The lambda holds only the `key` pointer and runs later, so the argument must outlive the
    // column; the callers pass literals. The same goes for hoursColumn.
    return { header, QString(), CellKind::Text, Fallback::Empty,
        [key](const QJsonObject &row) { return QJsonValue(DurationText::minutesSeconds(seconds(row, key))); } };
}

ExportColumn hoursColumn(const QString &header, const char *key)
{
    return { header, QString(), CellKind::Text, Fallback::Empty,
        [key](const QJsonObject &row) { return QJsonValue(DurationText::hours(seconds(row, key))); } };
}

ExportOperation::Rows wholeReply(const QJsonObject &reply)
{
    return ExportOperation::fromReply(reply, reply);
}

} // namespace

ExportOperation::Rows TableBusinessRows::gather(const QJsonObject &request)
{
    const QJsonObject reply = TableFeeStatement::report(request);
    // The reshaping runs whatever the reply's status is; a reply without "data" simply gives no
    // types.
    return ExportOperation::fromReply(reply, fromReport(reply));
}

QJsonObject TableBusinessRows::fromReport(const QJsonObject &report)
{
    // Types in numeric key order: with twelve of them "10" and "11" come last, not third.
    QJsonObject types;
    for (const QJsonObject &type : rowsInKeyOrder(report.value(QLatin1String("data")).toObject())) {
        const QString name = type.value(QLatin1String("name")).toString();
        // A fresh set for each type, so table numbering starts at "1" again. The type's name is
        // copied into every row because the sheet flattens the types and would otherwise lose it.
        QJsonObject rows;
        for (const QJsonObject &table : rowsInKeyOrder(type.value(QLatin1String("data")).toObject())) {
            // Both duration texts come from this one value, so the readable and the decimal column
            // cannot disagree.
            const qint64 played = seconds(table, "duration");
            rows.insert(QString::number(rows.size() + 1),
                QJsonObject { { QStringLiteral("name"), name },
                    { QStringLiteral("number"), JsonRead::textOr(table.value(QLatin1String("number"))) },
                    { QStringLiteral("site_use_fee"), table.value(QLatin1String("site_use_fee")) },
                    { QStringLiteral("duration"), DurationText::spacedDays(played) },
                    { QStringLiteral("temps"), DurationText::hours(played) } });
        }
        // Types are numbered from "0", tables from "1"; only the order of the keys matters to
        // tableSheet. A type without tables still takes a number but adds no line to the sheet.
        types.insert(QString::number(types.size()), rows);
    }
    return types;
}

QVector<ExportSheet> ExportBusinessCostStatement::sheets() const
{
    // This and the next workbook show the same rows in the same order and differ in title and in
    // which of duration and fee comes first.
    return { tableSheet(QStringLiteral("桌台费用流水记录"), data, true) };
}

QVector<ExportSheet> ExportBusinessDurationStatement::sheets() const
{
    return { tableSheet(QStringLiteral("桌台时长流水记录"), data, false) };
}

ExportOperation::Rows ExportServiceChargeBusines::gather(QJsonObject request)
{
    // Without the caller's page the request is not narrowed to the part on screen; the temporary
    // lights do the same.
    request.remove(QStringLiteral("page"));
    return wholeReply(ServiceChargeStatement::charges(request));
}

QVector<ExportSheet> ExportServiceChargeBusines::sheets() const
{
    return { { QStringLiteral("服务费报表"),
        { { QStringLiteral("订单编号"), QStringLiteral("order_id"), CellKind::Id },
            { QStringLiteral("桌台号"), QString(), CellKind::Value, Fallback::Empty, tableOrAlias },
            { QStringLiteral("服务费"), QStringLiteral("serve_price"), CellKind::Money },
            { QStringLiteral("服务时长"), QString(), CellKind::Text, Fallback::Empty,
                [](const QJsonObject &row) {
                    // Integer division drops the odd seconds: 119 seconds show as "1分钟". The
                    // decimal column beside it starts from the same seconds, not from these whole
                    // minutes.
                    return QJsonValue(QStringLiteral("%1分钟").arg(seconds(row, "serve_second") / 60));
                } },
            hoursColumn(QStringLiteral("服务时长(小数)"), "serve_second"),
            { QStringLiteral("停止计费操作人员"), QStringLiteral("end_admin_id"), CellKind::Value },
            { QStringLiteral("支付时间"), QStringLiteral("pay_time"), CellKind::Value } },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}

ExportOperation::Rows ExportTemporaryLightBusines::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return wholeReply(ServiceChargeStatement::temporaryLights(request));
}

QVector<ExportSheet> ExportTemporaryLightBusines::sheets() const
{
    // Two sheets come from one reply: the records under "data" and the ranking under "desc", which
    // arrives as its own list and is not derived here. In both, two columns share the header 使用时间:
    // the first gives minutes and seconds, the second the same time in hours.
    return { { QStringLiteral("临时开灯记录"),
                 { { QStringLiteral("球桌号"), QStringLiteral("poolNumber") },
                     { QStringLiteral("球桌别名"), QStringLiteral("poolAlias") },
                     { QStringLiteral("员工"), QStringLiteral("admin") },
                     { QStringLiteral("开始时间"), QStringLiteral("start") },
                     { QStringLiteral("结束时间"), QStringLiteral("end") },
                     minutesColumn(QStringLiteral("使用时间"), "second"),
                     hoursColumn(QStringLiteral("使用时间"), "second"),
                     { QStringLiteral("备注"), QStringLiteral("remark") } },
                 rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} },
        { QStringLiteral("排行"),
            { rankColumn(QStringLiteral("排名")),
                { QStringLiteral("球桌号"), QStringLiteral("poolNumber"), CellKind::Value },
                { QStringLiteral("球桌别名"), QStringLiteral("poolAlias"), CellKind::Value },
                minutesColumn(QStringLiteral("使用时间"), "second"),
                hoursColumn(QStringLiteral("使用时间"), "second") },
            rowsInKeyOrder(data.value(QLatin1String("desc")).toObject()), {} } };
}
