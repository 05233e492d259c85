/*
 * Builds the finance, daily running tab, payment journal, order report, member payment and order
 * list workbooks. Each job works in two steps: a static gather() adapts the request, runs the
 * billing reports and returns either data or the refusing reply, and sheets() later lays out the
 * inherited data without reading anything more. Whatever sheets() needs besides the rows, such as
 * the chosen sheets or a label, is therefore put into the data by gather(). Most sheets are keyed
 * columns over a row set; the running tab uses loose grids, where headings and figures are
 * ordinary rows. The order list computes its cells from nested orders.
 */
#include "export/ExportFinanceStatements.h"

#include "billing/kernel/Money.h"
#include "billing/orders/FinanceExport.h"
#include "billing/orders/OrderJournal.h"
#include "billing/orders/OrderStatement.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/MemberCardJournal.h"
#include "billing/statements/PaymentRecordStatement.h"
#include "billing/statements/SalesStatistics.h"
#include "services/BridgeReply.h"
#include "services/DurationText.h"
#include "services/JsonRead.h"

#include <QDateTime>

namespace {

// Headers are Chinese literals and need decoding as UTF-8; a key goes through QLatin1String and so
// has to stay plain ASCII.
ExportColumn column(const char *header, const char *key, CellKind kind = CellKind::Text)
{
    return { QString::fromUtf8(header), QLatin1String(key), kind };
}

// A column without a key: its cell comes from the function, which is given the whole row.
ExportColumn computed(
    const char *header, CellKind kind, std::function<QJsonValue(const QJsonObject &row)> compute)
{
    return { QString::fromUtf8(header), QString(), kind, Fallback::Empty, std::move(compute) };
}

// Hands on the inner "data" object instead of the whole reply, so the sheets of these jobs can
// pass the inherited data straight to rowsInKeyOrder().
ExportOperation::Rows rowsOfReply(const QJsonObject &reply)
{
    return ExportOperation::fromReply(reply, reply.value(QLatin1String("data")).toObject());
}

// A missing or mistyped member gives an empty object, so lookups can be chained without checks and
// end in an empty row set.
QJsonObject objectAt(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

// Row "0" of a nested row set.
QJsonObject firstRow(const QJsonObject &row, const char *key)
{
    return objectAt(row, key).value(QLatin1String("0")).toObject();
}

// Gives text for a JSON string and nothing else: a number under the key comes back as an empty
// string.
QString textAt(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

// An amount as text with two decimals; a missing or unreadable one counts as 0.
QString amountText(const QJsonValue &value)
{
    double amount = 0;
    // Set again after a failed read, so the result does not depend on what the reader left in the
    // variable.
    if (!JsonRead::money(value, &amount))
        amount = 0;
    return Money::fixed(amount);
}

// The numeric counterpart of amountText(), with the same rule that an unreadable amount is 0; used
// where amounts are added before they are shown.
double amountOf(const QJsonValue &value)
{
    double amount = 0;
    return JsonRead::money(value, &amount) ? amount : 0;
}

// A sheet of loose rows: the first row stands where the header goes (and is frozen), the others
// follow as given; a text is a text cell, a number a number cell, anything else an empty cell.
ExportSheet gridSheet(
    const QString &title, const QVector<QJsonValue> &first, const QVector<QVector<QJsonValue>> &rows)
{
    // The widest row decides the number of columns, as body rows may be longer than the first row.
    // A three-cell period row above seven-cell card rows gives seven columns, the last four with
    // an empty header.
    int width = first.size();
    for (const auto &row : rows)
        width = std::max(width, int(row.size()));
    ExportSheet sheet { title, {}, {}, {} };
    // Columns are keyed by their index as text, "0", "1" and so on, and the rows below are written
    // under the same keys. A row shorter than the sheet has no entry for its last columns.
    for (int i = 0; i < width; ++i)
        sheet.columns << ExportColumn { i < first.size() ? ExportJob::text(first.at(i)) : QString(),
            QString::number(i), CellKind::Value };
    sheet.rows.reserve(rows.size());
    for (const auto &values : rows) {
        QJsonObject row;
        for (int i = 0; i < values.size(); ++i)
            row.insert(QString::number(i), values.at(i));
        sheet.rows << row;
    }
    return sheet;
}

// Wraps plain strings as one grid row, for headings, notes and, with a single empty string, a
// blank line.
QVector<QJsonValue> texts(std::initializer_list<QString> values)
{
    QVector<QJsonValue> row;
    for (const QString &value : values)
        row << QJsonValue(value);
    return row;
}

// A cell value of the running tab's figures: a text as it is, a number in full, else empty.
QJsonValue figureText(const QJsonValue &value)
{
    // A boolean is replaced by a null value first, so that true or false does not show up as a
    // figure.
    return QJsonValue(ExportJob::text(value.isBool() ? QJsonValue() : value));
}

} // namespace

// ---- finance workbook ----

ExportOperation::Rows ExportStatementCaiwu::gather(QJsonObject request)
{
    // The type is a set of bits: 1 for bills, 2 for commodity sales, 4 for member top-ups, and 0
    // for all three. A value with none of these bits, such as 8, is refused before anything is
    // read; 9 passes, because bit 1 is set in it.
    const qint64 type = JsonRead::integerOr(request.value(QLatin1String("type")), 0);
    if (type != 0 && (type & 7) == 0)
        return { {}, BridgeReply::fail(QStringLiteral("请选择要导出的报表")) };
    QJsonObject reply = FinanceExport::rows(request);
    // The sets come bare when the period has paid orders; only a reply with a status can refuse.
    if (reply.contains(QLatin1String("status")) && reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    // Carried along with the rows because sheets() has the data but not the request.
    reply.insert(QStringLiteral("sheetSelection"), double(type));
    return { reply, {} };
}

QVector<ExportSheet> ExportStatementCaiwu::sheets() const
{
    const qint64 type = JsonRead::integerOr(data.value(QLatin1String("sheetSelection")), 0);
    // A type of 5 gives the sheets of bits 1 and 4 and leaves out the commodity sales; 0 gives all
    // three.
    const auto wanted = [type](int bit) { return type == 0 || (type & bit) != 0; };
    const QJsonObject rows = data.value(QLatin1String("data")).toObject();
    // The sets may lie at the top of the reply or inside its "data". The presence of the key
    // decides, not its content, so an empty set at the top is used even if "data" holds one of the
    // same name. A set found in neither place gives a sheet with headers alone.
    const auto setOf = [&](const char *key) {
        return rowsInKeyOrder(
            (data.contains(QLatin1String(key)) ? data : rows).value(QLatin1String(key)).toObject());
    };
    QVector<ExportSheet> out;
    if (wanted(1))
        out << ExportSheet { QStringLiteral("结账记录"),
            { column("订单号", "trade_no", CellKind::Id), column("订单类型", "orderType"),
                column("ID", "id", CellKind::Id), column("桌台号", "poolNumber"),
                column("桌台类别", "poolNumberType"), column("开始时间", "start"), column("结束时间", "end"),
                column("桌台费", "site_use_fee", CellKind::Money),
                column("商品费", "commodity", CellKind::Money),
                column("桌台费原价", "original_price", CellKind::Money),
                column("服务费", "serve", CellKind::Money), column("总费用", "price", CellKind::Money),
                column("团购平台", "ticketName"), column("团购费", "couponPayPrice", CellKind::Money),
                column("折扣", "discountName"), column("优惠券", "realCostOfBill", CellKind::Money),
                column("优惠券面值", "couponTotal", CellKind::Money),
                column("卡内扣除", "memberDeduct", CellKind::Money),
                column("手动优惠", "erase_price", CellKind::Money),
                column("实收金额", "already_pay_price", CellKind::Money), column("支付方式", "payName"),
                column("收银员", "admin_name"), column("会员卡号", "tel", CellKind::Id),
                column("会员姓名", "userName"), column("结账时间", "pay_time") },
            setOf("billrecord"), {} };
    if (wanted(2))
        out << ExportSheet { QStringLiteral("商品销售明细"),
            { column("商品名称", "commodity_name"), column("销售数量", "number", CellKind::Number),
                column("单价", "unit_price", CellKind::Money), column("金额", "total_price", CellKind::Money),
                column("销售时间", "buy_time"), column("支付时间", "pay_time"),
                column("操作员", "admin_name"), column("备注", "remark") },
            setOf("comidityrecord"), {} };
    if (wanted(4))
        out << ExportSheet { QStringLiteral("会员记录"),
            { column("会员卡号", "tel", CellKind::Id), column("会员姓名", "name"),
                column("会员级别", "levelName"), column("原始余额", "original", CellKind::Money),
                column("收取现金", "realPay", CellKind::Money), column("赠送金额", "give", CellKind::Money),
                column("实际存入", "total", CellKind::Money), column("结存余额", "balance", CellKind::Money),
                column("支付方式", "payName"), column("赠送积分", "integral", CellKind::Number),
                column("收银员", "admin"), column("充值时间", "time") },
            setOf("memberFeerecord"), {} };
    return out;
}

// ---- daily running tab ----

ExportOperation::Rows ExportStatementRunningTab::gather(QJsonObject request)
{
    // Every journal row of the period, not the page the screen shows.
    request.remove(QStringLiteral("page"));
    // All four reports get the same request and have all run before the first status is looked at.
    const QJsonObject runningTab = OrderStatement::runningTab(request);
    const QJsonObject members = MemberCardJournal::runningTab(request);
    const QJsonObject business = BusinessOverview::business(request);
    const QJsonObject statistics = SalesStatistics::statistics(request);
    // The statistics carry a status only when they refuse the period.
    for (const QJsonObject *reply : { &runningTab, &members, &business, &statistics })
        if (reply->value(QLatin1String("status")).toInt(200) != 200)
            return { {}, *reply };
    return { { { QStringLiteral("runningTab"), runningTab }, { QStringLiteral("memberRunningTab"), members },
                 { QStringLiteral("business"), business }, { QStringLiteral("statistics"), statistics } },
        {} };
}

namespace {

// The income sheet's rows after the period row: label and the key of its figure.
const std::pair<const char *, const char *> kIncomeRows[] = {
    { "〖收入统计报表〗", "" },
    { "", "" },
    { "统计开始时间", "sqlStartTime" },
    { "统计结束时间", "sqlEndTime" },
    { "统计时长", "duration" },
    { "", "" },
    { "结帐记录", "settleCount" },
    { "充值记录", "renewMemberCount" },
    { "临时外卖", "temporaryCommodity" },
    { "--------------------------------", "" },
    { "", "" },
    { "〖营业收入〗", "" },
    { "", "" },
    { "桌 台 费：", "site_use_fee" },
    { "商 品 费：", "commodity" },
    { "租 赁 费：", "lease" },
    { "助 教 费：", "assistantRecord" },
    { "事 假 费：", "superAssistant" },
    { "会员充值：", "takingVip" },
    { "临时外卖：", "tableOuter" },
    { "合计金额：", "total" },
    { "", "" },
    { "现金收入：", "cashPay" },
    { "微信收款：", "wechatPay" },
    { "支 付 宝：", "aliPay" },
    { "银联收款：", "unionpay" },
    { "聚合收款：", "polymerization" },
    { "聚合固码收款：", "polymerizationImmobilization" },
    { "会员余额支付：", "storedPool" },
    { "优 惠 券支付：", "couponPayPrice" },
    { "临时打折优惠：", "0" },
    { "手动优惠：", "erase" },
    { "会员卡退费", "memberReturn" },
    { "", "" },
    { "实际收入：", "earning" },
    { "--------------------------------", "" },
    { "", "" },
    { "〖会员充值消费〗", "" },
    { "", "" },
    { "充值,收取现金", "takingVip" },
    { "充值,赠送金额：", "memberGiveAmount" },
    { "充值,实际存入：", "memberDepositAmount" },
    { "消费,卡内扣除：", "storedPool" },
    { "", "" },
    { "--------------------------------", "" },
    { "", "" },
    { "〖商品销售〗", "" },
    { "", "" },
    { "商品台内销售：", "tableWithin" },
    { "商品临时外卖：", "tableOuter" },
    { "合计商品销售：", "commodity" },
    { "", "" },
    { "商品免单", "totalCommodityConcessions" },
    { "", "" },
    { "--------------------------------", "" },
};

// The length of the business period, both ends counted: "1天0时0分" for a business day.
QString periodDuration(const QJsonObject &figures)
{
    // Both ends are marked as UTC after parsing, so their difference is pure clock time and no
    // change to or from summer time in the local zone can lengthen or shorten it.
    const auto read = [&figures](const char *key) {
        QDateTime at = QDateTime::fromString(textAt(figures, key), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        at.setTimeSpec(Qt::UTC);
        return at;
    };
    const QDateTime start = read("sqlStartTime");
    const QDateTime end = read("sqlEndTime");
    // A missing or differently formatted end leaves the duration cell empty instead of showing a
    // wrong length.
    if (!start.isValid() || !end.isValid())
        return QString();
    // The end is the last second of the period, hence the 1: from 00:00:00 to 23:59:59 is 86399
    // seconds, and with it 86400, a full day.
    return DurationText::dayClockMinutes(end.toSecsSinceEpoch() - start.toSecsSinceEpoch() + 1);
}

} // namespace

QVector<ExportSheet> ExportStatementRunningTab::sheets() const
{
    const QJsonObject runningTab = objectAt(data, "runningTab");
    const QJsonObject statistics = objectAt(data, "statistics");
    // Start, an empty cell and end. Each of the seven sheets below gets this as its first row, so
    // the real column headings have to follow as the first body row.
    const QVector<QJsonValue> period { runningTab.value(QLatin1String("sqlStartTime")), QJsonValue(QString()),
        runningTab.value(QLatin1String("sqlEndTime")) };
    // Picks the listed keys from each row in the order given, which has to match the headings
    // placed above them. A missing key still adds an undefined cell, so the cells after it stay in
    // their columns.
    const auto rowsOfSet = [](const QJsonObject &set, std::initializer_list<const char *> keys) {
        QVector<QVector<QJsonValue>> rows;
        for (const QJsonObject &row : rowsInKeyOrder(set)) {
            QVector<QJsonValue> cells;
            for (const char *key : keys)
                cells << row.value(QLatin1String(key));
            rows << cells;
        }
        return rows;
    };
    // Gives a count as text, with 0 for a missing or unreadable one, so sentences and cells built
    // from it have no gap.
    const auto countText
        = [](const QJsonValue &value) { return QString::number(JsonRead::integerOr(value, 0)); };

    QVector<ExportSheet> out;
    QVector<QVector<QJsonValue>> journal { texts(
        { QStringLiteral("收银员点击结账时间"), QStringLiteral("金额"), QStringLiteral("支付状态"),
            QStringLiteral("支付类型"), QStringLiteral("支付方式") }) };
    journal += rowsOfSet(
        objectAt(runningTab, "data"), { "date", "money", "statusName", "typeName", "payTypeName" });
    out << gridSheet(QStringLiteral("交易流水"), period, journal);

    QVector<QVector<QJsonValue>> cardUses { texts({ QStringLiteral("会员名"), QStringLiteral("手机号"),
        QStringLiteral("消费金额"), QStringLiteral("消费时间"), QStringLiteral("会员卡名"),
        QStringLiteral("会员卡类型"), QStringLiteral("消费后余额") }) };
    cardUses += rowsOfSet(objectAt(objectAt(data, "memberRunningTab"), "data"),
        { "name", "tel", "value", "date", "memberName", "memberTypeName", "balance" });
    out << gridSheet(QStringLiteral("会员卡扣流水"), period, cardUses);

    // A copy of the business figures, completed below with what the income table looks up but
    // another source supplies. These inserts must come before the loop over the table.
    QJsonObject figures = objectAt(objectAt(data, "business"), "data");
    // This count is taken from the sales statistics and replaces an entry of the same name in the
    // business figures.
    figures.insert(QStringLiteral("renewMemberCount"),
        double(JsonRead::integerOr(statistics.value(QLatin1String("renewMemberCount")), 0)));
    // The income table has one line whose key is "0"; this entry is what that line prints.
    figures.insert(QStringLiteral("0"), QStringLiteral("0"));
    // Reads sqlStartTime and sqlEndTime from the business figures themselves, not from the running
    // tab that supplies the period row.
    figures.insert(QStringLiteral("duration"), periodDuration(figures));
    QVector<QVector<QJsonValue>> income;
    for (const auto &line : kIncomeRows)
        income << QVector<QJsonValue> { QString::fromUtf8(line.first),
            *line.second ? figureText(figures.value(QLatin1String(line.second))) : QJsonValue(QString()) };
    out << gridSheet(QStringLiteral("收入统计"), period, income);

    QVector<QVector<QJsonValue>> tableTypes { texts({ QStringLiteral("〖各种桌台消费比例〗") }),
        texts({ QString() }) };
    // Each table type takes four rows: its name, the table fee, the commodity fee and a blank line
    // that separates it from the next type.
    for (const QJsonObject &type : rowsInKeyOrder(objectAt(statistics, "poolFrequency"))) {
        tableTypes << QVector<QJsonValue> { figureText(type.value(QLatin1String("name"))) };
        tableTypes << QVector<QJsonValue> { QStringLiteral("球桌费"),
            amountText(type.value(QLatin1String("site_use_fee"))) };
        tableTypes << QVector<QJsonValue> { QStringLiteral("商品费"),
            amountText(type.value(QLatin1String("buy_fee"))) };
        tableTypes << texts({ QString() });
    }
    out << gridSheet(QStringLiteral("各种桌台消费比例"), period, tableTypes);

    QVector<QVector<QJsonValue>> cards { texts({ QStringLiteral("〖发放会员卡〗") }), texts({ QString() }),
        texts({ QStringLiteral("共发放了 %1 张会员卡")
                    .arg(countText(statistics.value(QLatin1String("newMemberCount")))) }) };
    // The members follow the count line directly, without headings: phone, name and card level.
    // The count is a separate figure of the statistics, not the number of rows listed here.
    for (const QJsonObject &card : rowsInKeyOrder(objectAt(statistics, "newMember")))
        cards << QVector<QJsonValue> { figureText(card.value(QLatin1String("tel"))),
            figureText(card.value(QLatin1String("name"))),
            figureText(card.value(QLatin1String("levelName"))) };
    out << gridSheet(QStringLiteral("发放会员卡"), period, cards);

    QVector<QVector<QJsonValue>> refills { texts({ QStringLiteral("〖充值记录〗") }), texts({ QString() }),
        texts({ QStringLiteral("共 %1 个充值记录")
                    .arg(countText(statistics.value(QLatin1String("renewMemberCount")))) }) };
    for (const QJsonObject &refill : rowsInKeyOrder(objectAt(statistics, "renewMember"))) {
        // Read as numbers because the second text needs their sum: a gift of 50 on a top-up of 200
        // shows 赠送：50.00 and 实际存入：250.00. An unreadable amount adds 0.
        const double give = amountOf(refill.value(QLatin1String("give")));
        const double topUp = amountOf(refill.value(QLatin1String("top_up")));
        refills << QVector<QJsonValue> { figureText(refill.value(QLatin1String("tel"))),
            figureText(refill.value(QLatin1String("name"))),
            figureText(refill.value(QLatin1String("payName"))),
            QStringLiteral("赠送：%1").arg(Money::fixed(give)),
            QStringLiteral("实际存入：%1").arg(Money::fixed(give + topUp)) };
    }
    out << gridSheet(QStringLiteral("充值记录"), period, refills);

    QVector<QVector<QJsonValue>> sales { texts({ QStringLiteral("〖商品销售〗") }), texts({ QString() }) };
    // Count and total are put in as text here, so by the rule of gridSheet() they become text
    // cells, not number cells.
    for (const QJsonObject &sale : rowsInKeyOrder(objectAt(statistics, "commodity")))
        sales << QVector<QJsonValue> { figureText(sale.value(QLatin1String("commodity_name"))),
            countText(sale.value(QLatin1String("count"))), figureText(sale.value(QLatin1String("name"))),
            amountText(sale.value(QLatin1String("total_price"))) };
    out << gridSheet(QStringLiteral("商品销售"), period, sales);
    return out;
}

// ---- payment journal alone ----

ExportOperation::Rows ExportRunningTabStatement::gather(QJsonObject request)
{
    // Dropped so that the workbook holds the whole period and not the page on screen.
    request.remove(QStringLiteral("page"));
    return rowsOfReply(OrderStatement::runningTab(request));
}

// The rows are the same journal as in the running tab workbook, but as keyed columns with the
// order number added and without a period row.
QVector<ExportSheet> ExportRunningTabStatement::sheets() const
{
    return { { QStringLiteral("交易记录报表"),
        { column("订单号", "order_id", CellKind::Id), column("支付时间", "date"),
            column("支付方式", "payTypeName"), column("支付金额(￥)", "money", CellKind::MoneyText),
            column("支付状态", "statusName"), column("支付类型", "typeName") },
        rowsInKeyOrder(data), {} } };
}

// ---- order report ----

ExportOperation::Rows ExportOrderStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    // The export request names its fields differently from the order journal, so type becomes
    // timeType, and startTime and endTime move into "between", applied to pay_time. The old fields
    // must be read before the loop below removes them.
    request.insert(
        QStringLiteral("timeType"), double(JsonRead::integerOr(request.value(QLatin1String("type")), 0)));
    request.insert(QStringLiteral("between"),
        QJsonObject { { QStringLiteral("start_time"), request.value(QLatin1String("startTime")).toString() },
            { QStringLiteral("end_time"), request.value(QLatin1String("endTime")).toString() },
            { QStringLiteral("column"), QStringLiteral("pay_time") } });
    // type has moved to timeType and the two times to "between"; the old names are taken out so
    // that the journal is not given both forms.
    for (const char *key : { "type", "startTime", "endTime" })
        request.remove(QLatin1String(key));
    ExportOperation::Rows rows = rowsOfReply(OrderStatement::journal(request));
    // Both headers of one workbook carry the label as it reads now.
    if (rows.refusal.isEmpty())
        rows.data.insert(QStringLiteral("label"), superAssistantLabel());
    return rows;
}

// The columns are fixed up to the table number; after them come eight original prices, then the
// eight discounts in the same order, and the remark last. A new kind of fee needs a line in both
// groups to keep them parallel.
QVector<ExportSheet> ExportOrderStatement::sheets() const
{
    const QString label = data.value(QLatin1String("label")).toString();
    QVector<ExportColumn> columns { column("订单流水号", "id", CellKind::Id),
        column("订单号", "trade_no", CellKind::Id), column("订单类型", "order_type"),
        column("下单时间", "order_time"), column("支付时间", "pay_time"),
        column("会员卡核销", "member_deduct_balance", CellKind::Money),
        column("现金支付", "cash", CellKind::Money), column("其他支付", "pay", CellKind::Money),
        column("其他支付方式", "pay_type"), column("手动优惠", "erase_price", CellKind::Money),
        column("支付单号", "odd", CellKind::Id), column("球桌类型", "pool_type"),
        column("球桌号", "number") };
    // Appends to the column list by reference, so the order of the calls is the order of the
    // columns in the sheet.
    const auto money = [&columns](const QString &header, const char *key) {
        columns << ExportColumn { header, QLatin1String(key), CellKind::Money };
    };
    money(QStringLiteral("台费原价"), "original_pool_price_new");
    money(QStringLiteral("教练原价"), "original_assistant_price");
    money(label + QStringLiteral("原价"), "original_assistant_holiday_price");
    money(QStringLiteral("商品原价"), "original_commodity_price");
    money(QStringLiteral("租赁原价"), "original_lease_price");
    money(QStringLiteral("服务费原价"), "original_server_price");
    money(QStringLiteral("办卡原价"), "original_new_card_price");
    money(QStringLiteral("续卡原价"), "original_renew_card_price");
    money(QStringLiteral("台费优惠"), "pool_discount");
    money(QStringLiteral("教练优惠"), "assistant_discount");
    money(label + QStringLiteral("优惠"), "assistant_holiday_discount");
    money(QStringLiteral("商品优惠"), "commodity_discount");
    money(QStringLiteral("租赁优惠"), "lease_discount");
    money(QStringLiteral("服务费优惠"), "server_discount");
    money(QStringLiteral("办卡优惠"), "new_card_discount");
    money(QStringLiteral("续卡优惠"), "renew_card_discount");
    columns << column("备注", "remark");
    return { { QStringLiteral("订单报表"), columns, rowsInKeyOrder(data), {} } };
}

// ---- one member's payments ----

ExportOperation::Rows ExportPayRecordStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return rowsOfReply(PaymentRecordStatement::report(request));
}

QVector<ExportSheet> ExportPayRecordStatement::sheets() const
{
    // The position in the list is the payment type less one, so the order must not change and a
    // new type goes at the end. Being static, the list can be used in the lambda without a capture
    // and still exists when the column is evaluated later.
    static const QStringList names { QStringLiteral("微信"), QStringLiteral("支付宝"), QStringLiteral("现金"),
        QStringLiteral("银联"), QStringLiteral("聚合"), QStringLiteral("聚合固码") };
    return { { QStringLiteral("支付记录"),
        { column("支付金额", "money", CellKind::MoneyText),
            computed("支付类型", CellKind::Text,
                [](const QJsonObject &row) {
                    // Type 1 gives 微信 and type 6 gives 聚合固码. 0, which a missing type also gives,
                    // and numbers above 6 give 未知; the range check keeps at() within the list.
                    const qint64 type = JsonRead::integerOr(row.value(QLatin1String("pay_type")), 0);
                    return QJsonValue(
                        type >= 1 && type <= names.size() ? names.at(int(type - 1)) : QStringLiteral("未知"));
                }),
            column("支付时间", "date") },
        rowsInKeyOrder(data), {} } };
}

// ---- order list ----

ExportOperation::Rows ExportOrder::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return rowsOfReply(OrderJournal::orderList(request));
}

namespace {

// Type 1 is the table order; a missing type reads as 0 and is treated as another kind of order.
bool isTableOrder(const QJsonObject &order)
{
    return JsonRead::integerOr(order.value(QLatin1String("type")), 0) == 1;
}

// A user_id of 0 or none at all means the order has no customer.
bool hasCustomer(const QJsonObject &order)
{
    return JsonRead::integerOr(order.value(QLatin1String("user_id")), 0) != 0;
}

// A column of the order list: computed for a table order; any other order shows the text it
// holds under the column's key, if any.
ExportColumn orderColumn(const char *header, const char *key, CellKind kind,
    std::function<QJsonValue(const QJsonObject &order)> tableValue)
{
    // Kept as a QString and captured by value together with the function, because the column is
    // evaluated after this call has returned.
    const QString name = QLatin1String(key);
    return { QString::fromUtf8(header), name, kind, Fallback::Empty,
        [name, tableValue](const QJsonObject &order) {
            if (isTableOrder(order)) {
                // Only a text or a number from the function is taken as the answer, and an empty
                // text counts as one. A null or undefined result falls through to the order's own
                // text under the key.
                const QJsonValue value = tableValue(order);
                if (value.isString() || value.isDouble())
                    return value;
            }
            // A number under the key is not shown here: the cell stays empty unless the order
            // holds a string.
            const QJsonValue own = order.value(name);
            return own.isString() ? own : QJsonValue();
        } };
}

QString cardTypeText(qint64 type)
{
    // The semicolon is part of the text because the card's name is appended to it. An unknown type
    // gives nothing, so the name then stands alone.
    switch (type) {
    case 1:
        return QStringLiteral("储值卡;");
    case 2:
        return QStringLiteral("次卡;");
    case 3:
        return QStringLiteral("小时卡;");
    case 4:
        return QStringLiteral("期限卡;");
    case 5:
        return QStringLiteral("台费卡;");
    default:
        return QString();
    }
}

} // namespace

QVector<ExportSheet> ExportOrder::sheets() const
{
    // Makes a function that returns one field of the order unchanged. It captures the bare
    // pointer, which is valid later because the keys passed to it are string literals.
    const auto own = [](const char *key) {
        return [key](const QJsonObject &order) { return order.value(QLatin1String(key)); };
    };
    return { { QStringLiteral("订单记录"),
        { orderColumn("订单类型", "type", CellKind::Text,
              [](const QJsonObject &) { return QJsonValue(QStringLiteral("桌台订单")); }),
            orderColumn("桌台", "poolNumber", CellKind::Value,
                [](const QJsonObject &order) {
                    // The first table row of the order decides the cell: its alias when is_alias
                    // is not 0, otherwise its table number, as text or as a number.
                    const QJsonObject table = firstRow(order, "poolTable");
                    if (JsonRead::integerOr(table.value(QLatin1String("is_alias")), 0) != 0)
                        return table.value(QLatin1String("alias"));
                    return table.value(QLatin1String("poolNumber"));
                }),
            orderColumn("商品", "commodity", CellKind::Text,
                [](const QJsonObject &order) {
                    // Joins the goods into one text, each ended by a semicolon. A line named 可乐
                    // with the price texts "5.00" and "10.00" and the number 2 becomes
                    // 可乐:5.00×2=10.00; and an order without goods gives an empty text.
                    QString text;
                    for (const QJsonObject &line : rowsInKeyOrder(objectAt(order, "commodity")))
                        text += ExportJob::text(line.value(QLatin1String("commodity_name")))
                            + QLatin1Char(':') + ExportJob::text(line.value(QLatin1String("unit_price")))
                            + QStringLiteral("×")
                            + QString::number(JsonRead::integerOr(line.value(QLatin1String("number")), 0))
                            + QLatin1Char('=') + ExportJob::text(line.value(QLatin1String("total_price")))
                            + QLatin1Char(';');
                    return QJsonValue(text);
                }),
            orderColumn("商品总价", "commodity_pirce", CellKind::Money,
                [](const QJsonObject &order) {
                    // Adds the line totals, counting an unreadable one as 0, and rounds the sum to
                    // cents because adding doubles can leave a tail. A table order without goods
                    // shows 0, not an empty cell.
                    double sum = 0;
                    for (const QJsonObject &line : rowsInKeyOrder(objectAt(order, "commodity")))
                        sum += amountOf(line.value(QLatin1String("total_price")));
                    return QJsonValue(Money::roundBinary(sum, Money::kCents));
                }),
            orderColumn("支付时间", "pay_time", CellKind::Value, own("pay_time")),
            orderColumn("支付金额", "pay_price", CellKind::Money, own("pay_price")),
            orderColumn("手动优惠", "erase_price", CellKind::Money, own("erase_price")),
            orderColumn("支付方式", "pay_type", CellKind::Text,
                [](const QJsonObject &order) {
                    // Each payment becomes name, colon, amount and semicolon, so two payments of
                    // one order share a cell and can still be told apart.
                    QString text;
                    for (const QJsonObject &pay : rowsInKeyOrder(objectAt(order, "payRecord")))
                        text += ExportJob::text(pay.value(QLatin1String("name"))) + QLatin1Char(':')
                            + ExportJob::text(pay.value(QLatin1String("money"))) + QLatin1Char(';');
                    return QJsonValue(text);
                }),
            orderColumn("客户", "user", CellKind::Text,
                [](const QJsonObject &order) {
                    // An empty string is an answer for orderColumn(), so a table order without a
                    // customer gets a blank cell and its own "user" field is not tried.
                    if (!hasCustomer(order))
                        return QJsonValue(QString());
                    const QJsonObject user = firstRow(order, "user");
                    return QJsonValue(ExportJob::text(user.value(QLatin1String("name"))) + QLatin1Char('(')
                        + ExportJob::text(user.value(QLatin1String("tel"))) + QLatin1Char(')'));
                }),
            orderColumn("充值/赠送", "top_up", CellKind::Text,
                [](const QJsonObject &) { return QJsonValue(QString()); }),
            orderColumn("卡类型", "card_type", CellKind::Text,
                [](const QJsonObject &order) {
                    if (!hasCustomer(order))
                        return QJsonValue(QString());
                    // The first member row gives the kind of card and the card's name, as in 储值卡;
                    // followed by the name.
                    const QJsonObject card = firstRow(order, "member");
                    return QJsonValue(cardTypeText(JsonRead::integerOr(card.value(QLatin1String("type")), 0))
                        + ExportJob::text(card.value(QLatin1String("name"))));
                }),
            orderColumn("卡余额", "balance", CellKind::Money,
                [](const QJsonObject &order) {
                    // Returns null, not an empty text, so orderColumn() goes on to the order's own
                    // "balance" and shows it if it is a string.
                    if (!hasCustomer(order))
                        return QJsonValue();
                    return firstRow(order, "memberCardUseRecord").value(QLatin1String("balance"));
                }),
            orderColumn("操作人", "admin", CellKind::Text, own("admin_name")),
            orderColumn("备注", "message", CellKind::Text, own("remark")) },
        rowsInKeyOrder(data), {} } };
}
