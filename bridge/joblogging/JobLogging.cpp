/*
 * Serves the shift page by passing its requests to ShiftHandover and ShiftReport and wrapping bare
 * reports in BridgeReply objects. Receipts take one path: handover and printHandoverInfo each
 * prepare a reply-shaped object with print_commodity added, and printHandover turns it into
 * receipt lines and prints them. The class keeps no state of its own; the fingerprint mode it
 * changes belongs to the shared g_pXprinter.
 */
#include "bridge/joblogging/JobLogging.h"

#include "billing/statements/HandoverReceipt.h"
#include "billing/statements/ShiftHandover.h"
#include "billing/statements/ShiftReport.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>

JobLogging::JobLogging(QObject *parent)
    : QObject(parent)
{
}

QJsonObject JobLogging::handover(QJsonObject data)
{
    // The outcome holds the reply for the page as well as the id and report for the receipt. Both
    // steps below depend on it, so nothing is switched or printed before the handover has been
    // tried. An id of 0 means there is no receipt to print.
    const ShiftHandover::Outcome outcome = ShiftHandover::handover(data);
    // The staff member is logged out: the next staff fingerprint logs its owner in.
    if (outcome.reply.value(QLatin1String("status")).toInt() == 200 && g_pXprinter)
        g_pXprinter->setFingerMode(Xprinter::FingerMode::Login);
    // The receipt follows the commit; a printer problem does not change the reply.
    if (outcome.id != 0 && JsonRead::integerOr(data.value(QLatin1String("print")), 0) != 0) {
        // Wrapped as a query reply because printHandover looks for the report under "data" and for
        // print_commodity beside it, not inside the report.
        QJsonObject report = BridgeReply::ok(QStringLiteral("查询成功"), outcome.report);
        report.insert(QStringLiteral("print_commodity"),
            JsonRead::integerOr(data.value(QLatin1String("print_commodity")), 0));
        printHandover(report);
    }
    return outcome.reply;
}

QJsonObject JobLogging::handoverList(QJsonObject data)
{
    return ShiftHandover::handoverList(data);
}

QJsonObject JobLogging::handoverInfo(QJsonObject data)
{
    // A missing id is looked up as 0. An empty report counts as not found and is answered as a
    // failure, which printHandoverInfo relies on to stop before printing.
    const QJsonObject report
        = ShiftReport::handedOver(JsonRead::integerOr(data.value(QLatin1String("id")), 0));
    if (report.isEmpty())
        return BridgeReply::fail(QStringLiteral("查询失败"));
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), report);
    qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << "subData"
                       << "JobLogging::handoverInfo";
    return reply;
}

QJsonObject JobLogging::unHandoverList()
{
    // Unlike handoverInfo, there is no check for an empty report: the open shift's figures are
    // answered as a success whatever they hold.
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), ShiftReport::open());
    qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << "subData"
                       << "JobLogging::unHandoverList";
    return reply;
}

QJsonObject JobLogging::loginfo(QJsonObject data)
{
    return ShiftHandover::loginfo(data);
}

QJsonObject JobLogging::getLogTypeAndClassify()
{
    return ShiftHandover::logChoices();
}

QJsonObject JobLogging::printHandoverInfo(QJsonObject data)
{
    const qint64 id = JsonRead::integerOr(data.value(QLatin1String("id")), 0);
    // The figures as handed over; a handover that kept none is recomputed from its records.
    QJsonObject report;
    // An id of 0 or less skips the lookup and leaves this empty, so the request falls through to
    // handoverInfo, which decides whether there is a report at all.
    const QJsonObject stored = id > 0 ? ShiftHandover::storedReport(id) : QJsonObject();
    if (!stored.isEmpty())
        report = BridgeReply::ok(QStringLiteral("查询成功"), stored);
    else
        report = handoverInfo(data);
    // Set after both branches, since neither source takes this choice from the request. Without it
    // the value is 0.
    report.insert(QStringLiteral("print_commodity"),
        JsonRead::integerOr(data.value(QLatin1String("print_commodity")), 0));
    qDebug().noquote() << QJsonDocument(report).toJson(QJsonDocument::Compact);
    // A failed handoverInfo ends here, before the printer is touched, and the page reads that
    // printing failed instead of the query's own message.
    if (report.value(QLatin1String("status")).toInt() != 200)
        return BridgeReply::fail(QStringLiteral("打印失败"));
    printHandover(report);
    // printHandover returns nothing, so this tells the page that printing was started, not that a
    // receipt came out.
    return BridgeReply::ok(QStringLiteral("正在打印"));
}

void JobLogging::printHandover(QJsonObject data)
{
    const int printCommodity = int(JsonRead::integerOr(data.value(QLatin1String("print_commodity")), 0));
    const QJsonObject report = data.value(QLatin1String("data")).toObject();
    // A handed-over shift prints the end it was handed over with; the open shift's report, now.
    QString end = JsonRead::textOr(report.value(QLatin1String("end_time")));
    if (end.isEmpty())
        end = SystemClock::now().toString(TimeText::kDateTime);
    const QJsonObject receipt
        = HandoverReceipt::receiptData(HandoverReceipt::lines(report, printCommodity, end));
    qDebug().noquote() << QJsonDocument(receipt).toJson(QJsonDocument::Compact);
    // A printer object for this receipt alone, gone when the method returns; the shared
    // g_pXprinter is left as it is.
    Xprinter printer;
    printer.alonePrint(receipt);
}

QJsonObject JobLogging::requestTimeRecord(QJsonObject data)
{
    return ShiftHandover::requestTimeRecord(data);
}
