/*
 * Builds the assistant workbooks in two stages. A static gather() asks AssistantStatement for the
 * figures and packs the replies into one JSON object; later sheets() reads that object from the
 * job's data and describes titles, columns and rows. The two stages meet only in the key names, so
 * a key changed in one must be changed in the other. The small helpers at the top make the
 * columns: either a plain key lookup or a function computed from the whole row.
 */
#include "export/ExportAssistantStatements.h"

#include "billing/statements/AssistantStatement.h"
#include "services/DurationText.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QStringList>

namespace {

// Makes a column that looks its value up under a key. The fallback and the compute function keep
// their defaults; a caller that wants another fallback sets it on the returned column, as the
// ranking sheets do for their amounts.
ExportColumn column(const QString &header, const char *key, CellKind kind = CellKind::Text)
{
    return { header, QLatin1String(key), kind };
}

// The key stays empty because the value comes from the function, which is given the whole row and
// may combine or test several fields. A function that returns a null value leaves the cell to
// Fallback::Empty.
ExportColumn computed(const QString &header, std::function<QJsonValue(const QJsonObject &)> compute,
    CellKind kind = CellKind::Text)
{
    return { header, QString(), kind, Fallback::Empty, std::move(compute) };
}

// Falls back to 0, so a total without a usable number is formatted as a zero duration instead of
// being left blank as in durationColumn.
qint64 seconds(const QJsonObject &row, const char *key)
{
    return JsonRead::integerOr(row.value(QLatin1String(key)), 0);
}

// Seconds under `key` written by `format`; no cell when the row holds no number there.
ExportColumn durationColumn(const QString &header, const char *key, QString (*format)(qint64))
{
    // Key and format are captured by value because the column outlives this call. The key is kept
    // as a bare pointer, so it must be a string literal or something else that lives as long as
    // the column.
    return computed(header, [key, format](const QJsonObject &row) {
        const QJsonValue value = row.value(QLatin1String(key));
        // Only a JSON number counts: 90 is formatted, the text "90" gives an empty cell. The cast
        // drops fractions, so 90.9 is formatted as 90 seconds.
        return value.isDouble() ? QJsonValue(format(qint64(value.toDouble()))) : QJsonValue();
    });
}

// A missing key, or one that holds no object, is read as an empty object, so an absent list needs
// no test by the callers.
QVector<QJsonObject> rowsUnder(const QJsonObject &data, const char *key)
{
    return rowsInKeyOrder(data.value(QLatin1String(key)).toObject());
}

} // namespace

ExportOperation::Rows ExportStatementAssistant::gather(QJsonObject request)
{
    // The page is dropped before either request is made, so that both cover the whole period and
    // not a single page of it.
    request.remove(QStringLiteral("page"));
    QJsonObject journal = AssistantStatement::journal(request);
    const QJsonObject ranking = AssistantStatement::ranking(request);
    // A refused ranking ends the gathering with no rows. The journal's status is not tested at
    // this point; its reply goes to fromReply at the end.
    if (ranking.value(QLatin1String("status")).toInt() != 200)
        return ExportOperation::fromReply(ranking, {});
    const QJsonObject lists = ranking.value(QLatin1String("data")).toObject();
    // The four lists are lifted out of the ranking's "data" and set beside the journal's own
    // "data", which keeps the service records. A list that is absent is inserted as an empty
    // object, so the keys exist in any case.
    for (const char *key : { "assistantDesc", "durationDesc", "expenseDesc", "stadiumDesc" })
        journal.insert(QLatin1String(key), lists.value(QLatin1String(key)).toObject());
    // The journal serves both as the reply and as the rows, which is why sheets() finds the
    // records under "data" and the rankings at the same level.
    return ExportOperation::fromReply(journal, journal);
}

QVector<ExportSheet> ExportStatementAssistant::sheets() const
{
    // "temps" feeds two columns, once through DurationText::minutes and once through
    // DurationText::hours, so both are blank on the same rows. The pause and billing columns read
    // their own keys.
    const ExportSheet records { QStringLiteral("助教流水"),
        { column(QStringLiteral("订单号"), "order_id", CellKind::Id),
            column(QStringLiteral("助教分类"), "assistant_level_name"),
            column(QStringLiteral("姓名"), "assistant_user_name"),
            column(QStringLiteral("开始时间"), "start_time"), column(QStringLiteral("结束时间"), "end_time"),
            column(QStringLiteral("支付时间"), "pay_time"),
            durationColumn(QStringLiteral("暂停时间"), "stop_billing_second", &DurationText::minutes),
            durationColumn(QStringLiteral("计费时长（小数）"), "billing_second", &DurationText::hours),
            column(QStringLiteral("原价"), "assistant_origin_money", CellKind::Money),
            column(QStringLiteral("金额"), "assistant_money", CellKind::Money),
            column(QStringLiteral("提成"), "assistant_pirce", CellKind::Money),
            durationColumn(QStringLiteral("时长"), "temps", &DurationText::minutes),
            durationColumn(QStringLiteral("时长（小数）"), "temps", &DurationText::hours),
            column(QStringLiteral("场馆抽成"), "stadium_price", CellKind::Money),
            computed(QStringLiteral("是否套餐"),
                [](const QJsonObject &row) {
                    const QJsonValue value = row.value(QLatin1String("set_meal_in_out"));
                    // Three outcomes: a number other than zero gives 是, zero gives 否, and anything
                    // that is no number leaves the cell empty, so "unknown" is not shown as "no".
                    if (!value.isDouble())
                        return QJsonValue();
                    return QJsonValue(
                        seconds(row, "set_meal_in_out") != 0 ? QStringLiteral("是") : QStringLiteral("否"));
                }),
            column(QStringLiteral("台号"), "poolNumber", CellKind::Value),
            column(QStringLiteral("球台别名"), "alias") },
        rowsUnder(data, "data"), {} };

    // Builds one ranking sheet. With billed set, the billed hours become column 6 and the three
    // amounts move from columns 6 to 8 to columns 7 to 9. Nothing is sorted by value here: the
    // rows come in the order of the list's keys.
    const auto ranking = [this](const QString &title, const char *key, bool billed) {
        QVector<ExportColumn> columns { rankColumn(QStringLiteral("排名")),
            column(QStringLiteral("助教分类"), "assistant_level_name"),
            column(QStringLiteral("姓名"), "assistant_user_name"),
            computed(QStringLiteral("总时长"),
                [](const QJsonObject &row) {
                    return QJsonValue(DurationText::minutes(seconds(row, "temps")));
                }),
            computed(QStringLiteral("总时长（小数）"), [](const QJsonObject &row) {
                return QJsonValue(DurationText::hours(seconds(row, "temps")));
            }) };
        if (billed)
            columns << computed(QStringLiteral("总计费时长（小数）"), [](const QJsonObject &row) {
                return QJsonValue(DurationText::hours(seconds(row, "billingSecond")));
            });
        for (const auto &money : { std::pair { "总金额", "assistant_moneys" },
                 std::pair { "场馆总抽成", "stadiumPirce" }, std::pair { "总提成", "assistantPirce" } }) {
            // The header is Chinese text in a narrow literal and has to be decoded as UTF-8; the
            // key is plain ASCII, for which Latin-1 is enough.
            ExportColumn amount = column(QString::fromUtf8(money.first), money.second, CellKind::Money);
            // A missing amount is to show as zero in a ranking, while the same kind of column in
            // the records sheet keeps the default fallback.
            amount.fallback = Fallback::Zero;
            columns << amount;
        }
        return ExportSheet { title, columns, rowsUnder(data, key), {} };
    };
    // The order here is the order of the sheets. The keys do not echo the titles: "expenseDesc" is
    // the ranking by amount, "assistantDesc" by commission and "stadiumDesc" by the venue's share.
    return { records, ranking(QStringLiteral("助教排行（按时长）"), "durationDesc", true),
        ranking(QStringLiteral("助教排行（按金额）"), "expenseDesc", true),
        ranking(QStringLiteral("按提成排行"), "assistantDesc", false),
        ranking(QStringLiteral("按抽成排行"), "stadiumDesc", false) };
}

ExportOperation::Rows ExportSuperAssistant::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject sales = AssistantStatement::superAssistant(request);
    const QJsonObject summary = AssistantStatement::summary(request);
    const QJsonObject reconciliation = AssistantStatement::reconciliation(request);
    // All three requests have been made by now. The first refusal in the order sales, summary,
    // reconciliation is the one returned; a later one is not reported, and no partial workbook is
    // gathered.
    for (const QJsonObject &reply : { sales, summary, reconciliation })
        if (reply.value(QLatin1String("status")).toInt() != 200)
            return ExportOperation::fromReply(reply, {});
    // Reads one object out of a reply and gives an empty one if it is absent, so a missing list
    // ends as a sheet without rows.
    const auto under = [](const QJsonObject &reply, const char *key) {
        return reply.value(QLatin1String(key)).toObject();
    };
    // Read here, on the GUI thread that rewrites it; the job keeps this copy.
    const QString label = superAssistantLabel();
    // The three rankings lie beside "data" in the sales reply, not inside it. The second member of
    // Rows stays empty, which is where a refused reply would be carried.
    return { { { QStringLiteral("assistantConfluence"), under(summary, "data") },
                 { QStringLiteral("superAssistant"), under(sales, "data") },
                 { QStringLiteral("assistantNumberDesc"), under(sales, "assistantNumberDesc") },
                 { QStringLiteral("commidityPriceDesc"), under(sales, "commidityPriceDesc") },
                 { QStringLiteral("extractPriceDesc"), under(sales, "extractPriceDesc") },
                 { QStringLiteral("superRestCheckBill"), under(reconciliation, "data") },
                 { QStringLiteral("label"), label } },
        {} };
}

QVector<ExportSheet> ExportSuperAssistant::sheets() const
{
    // Taken from the copy made by gather(), because sheets() runs in the job. Every title and
    // header that names the product is built from it, so they agree within one workbook.
    const QString label = data.value(QLatin1String("label")).toString();
    const QString dash = QStringLiteral("---");

    const ExportSheet overall { QStringLiteral("总业绩排行榜"),
        { rankColumn(QStringLiteral("排名")),
            column(QStringLiteral("助教编号"), "assistant_user_id", CellKind::Id),
            column(QStringLiteral("助教姓名"), "assistant_user_name"),
            computed(QStringLiteral("课时单价￥"),
                [](const QJsonObject &row) {
                    // The name sits one level down in "chargeSetting". If that object is missing
                    // the lookup runs on an empty one and yields no value, so the cell falls back
                    // to empty.
                    return row.value(QLatin1String("chargeSetting")).toObject().value(QLatin1String("name"));
                }),
            computed(QStringLiteral("课时总时长"),
                [](const QJsonObject &row) {
                    // The clock text and the decimal hours of the next column come from the same
                    // "duration"; the billed hours after them come from "billingSecond" and can
                    // differ.
                    return QJsonValue(DurationText::clock(seconds(row, "duration")));
                }),
            computed(QStringLiteral("课时总时长（小数）"),
                [](const QJsonObject &row) {
                    return QJsonValue(DurationText::hours(seconds(row, "duration")));
                }),
            computed(QStringLiteral("课时计费总时长（小数）"),
                [](const QJsonObject &row) {
                    return QJsonValue(DurationText::hours(seconds(row, "billingSecond")));
                }),
            column(QStringLiteral("课时金额￥"), "classFee", CellKind::MoneyText),
            column(label + QStringLiteral("单价￥"), "uniPirce", CellKind::MoneyText),
            column(label + QStringLiteral("数量"), "number", CellKind::Count),
            column(label + QStringLiteral("金额￥"), "single_assistant_price_total", CellKind::MoneyText),
            column(QStringLiteral("总业绩￥"), "assistant_money", CellKind::MoneyText) },
        rowsUnder(data, "assistantConfluence"), {} };

    const ExportSheet journal { label + QStringLiteral("流水表"),
        { column(QStringLiteral("订单号"), "order_id", CellKind::Id),
            column(QStringLiteral("助教姓名"), "assistant_user_name"),
            column(label + QStringLiteral("单价￥"), "uniPirce", CellKind::Money),
            column(QStringLiteral("数量"), "number", CellKind::Count),
            column(QStringLiteral("支付方式"), "payType"),
            column(QStringLiteral("总价￥"), "assistant_money", CellKind::Money),
            column(QStringLiteral("购买时间"), "add_time"), column(QStringLiteral("支付时间"), "pay_time") },
        rowsUnder(data, "superAssistant"), {} };

    // Builds one of the sales rankings. The amount's key is a parameter because the commission
    // ranking reads "pirce" and the other two "assistant_money"; only the commission ranking asks
    // for the level, which goes in between rank and name.
    const auto ranking = [this](const QString &title, const char *key, bool withLevel, const char *money) {
        QVector<ExportColumn> columns { rankColumn(QStringLiteral("排名")) };
        if (withLevel)
            columns << column(QStringLiteral("助教等级"), "assistant_level_name");
        columns << column(QStringLiteral("助教姓名"), "assistant_user_name")
                << column(QStringLiteral("数量"), "number", CellKind::Count)
                << column(QStringLiteral("金额￥"), money, CellKind::Money);
        return ExportSheet { title, columns, rowsUnder(data, key), {} };
    };

    // One line per class-hour or unit-price entry of each assistant; the total stands on the
    // assistant's first line.
    QVector<QJsonObject> lines;
    // Flattens assistants and their "info" entries into one list of lines. An assistant without
    // entries adds no line, so that assistant's total does not appear either.
    for (const QJsonObject &assistant : rowsUnder(data, "superRestCheckBill")) {
        bool first = true;
        // The entry is a copy, since the assistant's id, name and total are written into it; the
        // job's data stays unchanged.
        for (QJsonObject entry : rowsUnder(assistant, "info")) {
            entry.insert(
                QStringLiteral("assistant_user_id"), assistant.value(QLatin1String("assistant_user_id")));
            entry.insert(
                QStringLiteral("assistant_user_name"), assistant.value(QLatin1String("assistant_user_name")));
            // With a price of 300 and three entries the totals read 300, ↑↑↑, ↑↑↑. Repeating the
            // figure on each line would count it three times when the column is summed.
            entry.insert(QStringLiteral("total"),
                first ? assistant.value(QLatin1String("price")) : QJsonValue(QStringLiteral("↑↑↑")));
            first = false;
            lines << entry;
        }
    }
    // Returns the function for a column that applies to one kind of entry only. The inner function
    // captures its values by copy because it is called after this one has returned.
    const auto byKind = [dash](const char *key, bool classHours, CellKind kind) {
        return [key, classHours, dash, kind](const QJsonObject &entry) {
            const bool isClass = JsonRead::integerOr(entry.value(QLatin1String("type")), 0) == 1;
            // An entry of type 1 fills the class-hour amount and shows dashes under unit price,
            // quantity and sales amount; any other type, including a missing one, does the
            // reverse.
            if (isClass != classHours)
                return QJsonValue(dash);
            const QJsonValue value = entry.value(QLatin1String(key));
            double amount = 0;
            // A money value that cannot be read becomes 0.0, whereas a quantity is handed on as it
            // stands. The columns themselves are declared CellKind::Value since they mix numbers
            // with the dash.
            if (kind == CellKind::Money)
                return QJsonValue(JsonRead::money(value, &amount) ? amount : 0.0);
            return value;
        };
    };
    const ExportSheet reconciliation { label + QStringLiteral("对账表"),
        { column(QStringLiteral("助教编号"), "assistant_user_id", CellKind::Id),
            column(QStringLiteral("助教姓名"), "assistant_user_name"),
            computed(QStringLiteral("课时规则/等级"),
                [](const QJsonObject &entry) {
                    // One column serves both kinds of entry: the charging rule's name for type 1,
                    // the assistant's level for the others.
                    return entry.value(
                        QLatin1String(JsonRead::integerOr(entry.value(QLatin1String("type")), 0) == 1
                                ? "charge_name"
                                : "assistant_level_name"));
                }),
            computed(QStringLiteral("课时总时长"),
                [dash](const QJsonObject &entry) {
                    return JsonRead::integerOr(entry.value(QLatin1String("type")), 0) == 1
                        ? QJsonValue(DurationText::clock(seconds(entry, "duration")))
                        : QJsonValue(dash);
                }),
            computed(QStringLiteral("课时总时长（小数）"),
                [dash](const QJsonObject &entry) {
                    return JsonRead::integerOr(entry.value(QLatin1String("type")), 0) == 1
                        ? QJsonValue(DurationText::hours(seconds(entry, "duration")))
                        : QJsonValue(dash);
                }),
            computed(QStringLiteral("课时计费总时长（小数）"),
                [](const QJsonObject &entry) {
                    return QJsonValue(DurationText::hours(seconds(entry, "billingSecond")));
                }),
            computed(QStringLiteral("课时金额￥"), byKind("assistant_money", true, CellKind::Money),
                CellKind::Value),
            computed(label + QStringLiteral("单价￥"), byKind("uniPirce", false, CellKind::Money),
                CellKind::Value),
            computed(
                label + QStringLiteral("数量"), byKind("number", false, CellKind::Value), CellKind::Value),
            computed(label + QStringLiteral("金额￥"), byKind("super_rest_money", false, CellKind::Money),
                CellKind::Value),
            computed(
                QStringLiteral("总业绩￥"),
                [](const QJsonObject &entry) {
                    const QJsonValue total = entry.value(QLatin1String("total"));
                    double amount = 0;
                    // The arrow marker is text that is no amount and must pass before the
                    // conversion below, which would turn it into 0.0. A text that does read as
                    // money goes on and is written as a number.
                    if (total.isString() && !JsonRead::money(total, &amount))
                        return total;
                    return QJsonValue(JsonRead::money(total, &amount) ? amount : 0.0);
                },
                CellKind::Value) },
        lines, {} };

    return { overall, journal,
        ranking(label + QStringLiteral("排行榜_按数量"), "assistantNumberDesc", false, "assistant_money"),
        ranking(label + QStringLiteral("排行榜_按金额"), "commidityPriceDesc", false, "assistant_money"),
        ranking(label + QStringLiteral("提成排行榜"), "extractPriceDesc", true, "pirce"), reconciliation };
}

ExportOperation::Rows ExportAssistantViewAllStatement::gather(QJsonObject request)
{
    const QJsonObject reply = AssistantStatement::serving(request, true);
    QJsonObject rows;
    // The rows are built before the reply is judged; a reply without "data" simply gives none, and
    // fromReply receives the reply together with them.
    for (const QJsonObject &assistant : rowsInKeyOrder(reply.value(QLatin1String("data")).toObject())) {
        // Times are turned into text already here, so the sheet needs only plain text columns and
        // no duration formatting.
        QJsonObject row { { QStringLiteral("assistant_user_name"),
                              JsonRead::textOr(assistant.value(QLatin1String("assistant_user_name"))) },
            { QStringLiteral("total_time"), DurationText::dayClock(seconds(assistant, "total_time")) } };
        QStringList tables;
        // Each table becomes one piece of text, its number followed by 号台已服务 and the time. Tables
        // 3 and 5 end up as two such pieces joined by a comma in a single cell.
        for (const QJsonObject &table :
            rowsInKeyOrder(assistant.value(QLatin1String("combined_dataJsons")).toObject()))
            tables << JsonRead::textOr(table.value(QLatin1String("poolNumber")))
                    + QStringLiteral("号台已服务") + DurationText::dayClock(seconds(table, "time"));
        // An assistant without tables has an empty list, never a stand-in number.
        row.insert(QStringLiteral("combined_dataJson"), tables.join(QLatin1Char(',')));
        // The size is read before the insertion, so the first row gets key "1" and the second "2",
        // whatever keys the reply used.
        rows.insert(QString::number(rows.size() + 1), row);
    }
    qDebug() << "ExportAssistantViewAllStatement rows" << rows.size();
    return ExportOperation::fromReply(reply, rows);
}

QVector<ExportSheet> ExportAssistantViewAllStatement::sheets() const
{
    return { { QStringLiteral("助教一览"),
        { rankColumn(QStringLiteral("流水号")), column(QStringLiteral("助教姓名"), "assistant_user_name"),
            column(QStringLiteral("桌台号/单个时长"), "combined_dataJson"),
            column(QStringLiteral("总桌台时长"), "total_time") },
        rowsInKeyOrder(data), {} } };
}
