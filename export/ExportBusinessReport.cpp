/*
 * Writes the business report by driving a spreadsheet program cell by cell instead of describing
 * sheets. gather() fetches the figures and the configured headers, and writeFile() later reads
 * both from the job's data and places them at fixed positions. Labels and values sit in separate
 * rows that are matched by column, so both passes must go through the same lists in the same
 * order.
 */
#include "export/ExportBusinessReport.h"

#include "billing/statements/BusinessOverview.h"
#include "billing/statements/StatementConfig.h"

#include <QDateTime>

namespace {

// Rows 1 to 8: a row of labels over a row of the figures under their keys.
const std::pair<const char *, const char *> kGrid[4][10] = {
    { { "微信支付", "wechatPay" }, { "支付宝支付", "aliPay" }, { "现金支付", "cashPay" },
        { "银联支付", "unionpay" }, { "新办会员卡数量", "newMember" }, { "新办会员金额", "cardPrice" },
        { "会员续费金额", "memberCardRenewPay" }, { "台费", "poolTable" }, { "商品费", "commodity" },
        { "手动优惠", "erase" } },
    { { "开台次数", "openPool" }, { "现金找零", "cashRetrieve" }, { "会员卡扣款", "storedPool" },
        { "次卡消耗", "times" }, { "小时卡消耗", "hour" }, { "次卡耗尽", "timesCardExpend" },
        { "小时卡耗尽", "hourCardExpend" }, { "储值卡耗尽", "statedCardExpend" },
        { "期限卡耗尽", "deadlineCardExpend" }, { "现金找零次数", "cashRetrieveTimes" } },
    { { "微信支付次数", "wechatPayTimes" }, { "支付宝支付次数", "aliPayTimes" },
        { "现金支付次数", "cashtPayTimes" }, { "银联支付次数", "unionPayTimes" },
        { "商品台内销售金额", "tableWithin" }, { "商品临时外卖金额", "tableOuter" },
        { "会员充值赠送金额", "memberGiveAmount" }, { "会员实际存入金额", "memberDepositAmount" },
        { "优惠券使用的总面额", "coupon" }, { "优惠券实际抵扣台费", "ticketDeduction" } },
    { { "线下收入", "offline" }, { "线上收入", "online" }, { "合计金额", "total" }, { "实际收入", "earning" },
        { "会员卡退费", "memberReturn" }, { nullptr, nullptr }, { nullptr, nullptr }, { nullptr, nullptr },
        { nullptr, nullptr }, { nullptr, nullptr } },
};

QString valueText(const QJsonObject &object, const char *key)
{
    return ExportJob::text(object.value(QLatin1String(key)));
}

} // namespace

// Only stores the factory; the spreadsheet program is created in writeFile().
ExportStatement::ExportStatement(Automation make)
    : m_make(std::move(make))
{
}

ExportOperation::Rows ExportStatement::gather(QJsonObject request)
{
    const QJsonObject business = BusinessOverview::business(request);
    // A refusal goes into the second member of Rows with no rows, and the headers are then not
    // requested at all.
    if (business.value(QLatin1String("status")).toInt() != 200)
        return { {}, business };
    const QJsonObject headers = StatementConfig::list();
    if (headers.value(QLatin1String("status")).toInt() != 200)
        return { {}, headers };
    return { { { QStringLiteral("data"), business.value(QLatin1String("data")) },
                 { QStringLiteral("statementConfig"), headers.value(QLatin1String("data")) } },
        {} };
}

// The time has minute precision, as in 09时05分, so two exports of one venue within the same minute
// get the same proposal.
QString ExportStatement::proposedName(const QString &venue, const QDateTime &at)
{
    return venue + QLatin1Char(' ') + at.toString(QStringLiteral("yyyy年MM月dd")) + QStringLiteral("报表 ")
        + at.toString(QStringLiteral("hh时mm分")) + QStringLiteral("导出");
}

QVector<ExportSheet> ExportStatement::sheets() const
{
    return {};
}

// Ignores the sheets and the number passed in. An empty return value means the file was saved; any
// other text is the failure to show.
QString ExportStatement::writeFile(const QVector<ExportSheet> &, const QString &path, int)
{
    const QJsonObject figures = data.value(QLatin1String("data")).toObject();
    const QVector<QJsonObject> tickets
        = rowsInKeyOrder(figures.value(QLatin1String("thirdPartyTicket")).toObject());
    const QVector<QJsonObject> headers
        = rowsInKeyOrder(data.value(QLatin1String("statementConfig")).toObject());

    const std::unique_ptr<SpreadsheetAutomation> sheet = m_make();
    // Two failures share this test: no object was made, which has no error text of its own, or the
    // workbook did not open.
    if (!sheet || !sheet->openWorkbook())
        return sheet ? sheet->error() : QStringLiteral("无法启动表格程序");

    // Pair 0 puts labels in row 1 and values in row 2, pair 3 in rows 7 and 8. A null label ends a
    // row early, so the last pair stops after five columns.
    for (int pair = 0; pair < 4; ++pair)
        for (int c = 0; c < 10 && kGrid[pair][c].first; ++c)
            sheet->setCell(2 * pair + 1, c + 1, QString::fromUtf8(kGrid[pair][c].first), false, true);
    sheet->setCell(9, 1, QString(), false, false);
    sheet->setCell(10, 1, QString(), false, false);
    // Ticket i takes column i + 1 here and again for its value in row 10.
    for (int i = 0; i < tickets.size(); ++i)
        sheet->setCell(9, i + 1, valueText(tickets.at(i), "name"), false, true);
    sheet->setCell(13, 1, QStringLiteral("查询开始时间"), false, true);
    sheet->setCell(13, 2, QStringLiteral("查询结束时间"), false, true);
    sheet->setCell(11, 1, QString(), false, false);
    for (int j = 0; j < headers.size(); ++j)
        sheet->setCell(11, j + 1, valueText(headers.at(j), "name"), false, true);
    sheet->setCell(12, 1, QString(), false, false);
    for (int pair = 0; pair < 4; ++pair)
        for (int c = 0; c < 10 && kGrid[pair][c].second; ++c)
            sheet->setCell(2 * pair + 2, c + 1, valueText(figures, kGrid[pair][c].second), false, false);
    for (int k = 0; k < tickets.size(); ++k)
        sheet->setCell(10, k + 1, valueText(tickets.at(k), "v"), false, false);
    sheet->setCell(14, 1, valueText(figures, "sqlStartTime"), true, false);
    sheet->setCell(14, 2, valueText(figures, "sqlEndTime"), true, false);

    const bool saved = sheet->saveAs(path);
    // The error is read before quit(), so closing the program cannot replace it.
    const QString failure = saved ? QString() : sheet->error();
    sheet->quit();
    // A failure without a message gets a general one, because an empty text would be taken for
    // success.
    return saved ? QString() : (failure.isEmpty() ? QStringLiteral("表格程序未能保存") : failure);
}
