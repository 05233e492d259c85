/*
 * Gives the page its spreadsheet imports and report exports, mostly by pairing existing functions.
 * An import hands a reading road and a progress callback to MemberImport or CommodityImport. An
 * export gives ExportOperation::run the request, a function that gathers the rows and a function
 * that starts the workbook, so the report's content lives in those functions and not here. The
 * constructor relays export progress from the shared ExportMonitor and sets up the network manager
 * that the picture downloads use.
 */
#include "bridge/excel/Excel.h"

#include "app/state/globals.h"
#include "export/ExportAssistantStatements.h"
#include "export/ExportBusinessReport.h"
#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportFinanceStatements.h"
#include "export/ExportMemberStatements.h"
#include "export/ExportMonitor.h"
#include "export/ExportPointsStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportStaffStatements.h"
#include "export/ExportStockLists.h"
#include "export/ExportTableBusiness.h"
#include "export/CommodityImport.h"
#include "export/ImportTemplates.h"
#include "export/MemberImport.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/jobs/Construct.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

Excel::Excel(QObject *parent)
    : QObject(parent)
{
    // Signal to signal: the monitor is one shared instance, so every Excel object alive relays the
    // progress of every export, whichever object started it.
    connect(&ExportMonitor::instance(), &ExportMonitor::exportProgress, this, &Excel::exportProgress);
    // release() gives up the smart pointer's ownership. The parent set on the next line takes over
    // and deletes the manager together with this object.
    networkManager = HttpMgr::NewNetworkManager().release();
    networkManager->setParent(this);
    // finished is raised for each request sent through this manager, so a request for something
    // other than a picture would also end up in onReplyFinished and be handled as a download.
    connect(networkManager, &QNetworkAccessManager::finished, this, &Excel::onReplyFinished);
}

QJsonObject Excel::importData()
{
    // The callback captures this and turns each progress object into the importProgress signal, so
    // this object has to outlive the run.
    return MemberImport::run(ImportSheet::Road::File, [this](const QJsonObject &p) { emit importProgress(p); });
}

QJsonObject Excel::importData(QJsonObject)
{
    // Passing an argument is what selects this overload, even if the object is empty; the content
    // is never read. Only the road differs from the overload without a request.
    return MemberImport::run(ImportSheet::Road::Automation, [this](const QJsonObject &p) { emit importProgress(p); });
}

QJsonObject Excel::importCommodity()
{
    // Same shape as the member import, and it reports through the same importProgress signal, so a
    // listener has to tell the two apart by the content of the progress object.
    return CommodityImport::run(ImportSheet::Road::File, [this](const QJsonObject &p) { emit importProgress(p); });
}

QJsonObject Excel::importCommodity(QJsonObject)
{
    return CommodityImport::run(
        ImportSheet::Road::Automation, [this](const QJsonObject &p) { emit importProgress(p); });
}

QJsonObject Excel::openExcel(QJsonObject value)
{
    return ImportTemplates::openOnDesktop(value);
}

namespace {

// Prints an export's request and reply on one line and returns the reply unchanged, so that it can
// wrap a return expression. The reply is an argument, so ExportOperation::run has already returned
// when the line is printed; the line marks the end of the call, not its start.
QJsonObject logged(const char *operation, const QJsonObject &request, const QJsonObject &reply)
{
    qDebug() << operation << request << reply;
    return reply;
}

} // namespace

QJsonObject Excel::exportCouponStatement(QJsonObject value)
{
    // gather and the Construct function are passed as pointers, not called here;
    // ExportOperation::run decides whether and when each of them runs.
    return logged("Excel::exportCouponStatement", value,
        ExportOperation::run(value, &ExportStatementCoupon::gather, &Construct::exportStatementCoupon));
}

// Three more names for the coupon journal; nothing on the page or the remote channel calls them.
QJsonObject Excel::exportPool(QJsonObject value)
{
    // Same pair of functions as exportCouponStatement, so a change to either reaches all four
    // methods. The difference is that these three leave no log line through logged().
    return ExportOperation::run(value, &ExportStatementCoupon::gather, &Construct::exportStatementCoupon);
}

// Yields coupon rows in spite of its name. Set meal rows come from SetMealRows, used by the three
// exportSetMeal...Statement methods further down.
QJsonObject Excel::exportSetMeal(QJsonObject value)
{
    return ExportOperation::run(value, &ExportStatementCoupon::gather, &Construct::exportStatementCoupon);
}

// Coupon rows here too; the exportIntegral...Statement methods below have gather functions of
// their own.
QJsonObject Excel::exportIntegral(QJsonObject value)
{
    return ExportOperation::run(value, &ExportStatementCoupon::gather, &Construct::exportStatementCoupon);
}

QJsonObject Excel::exportCommodity(QJsonObject value)
{
    // The empty string fills the fourth parameter, where exportData passes its proposed file name,
    // so that refreshTypes can be given as the fifth. No other export passes a fifth argument.
    return ExportOperation::run(value, &ExportCommodity::gather, &Construct::exportCommodity, QString(),
        &ExportCommodity::refreshTypes);
}

QJsonObject Excel::exportCouponRankingStatement(QJsonObject value)
{
    return logged("Excel::exportCouponRankingStatement", value,
        ExportOperation::run(
            value, &ExportCouponRankingStatement::gather, &Construct::exportCouponRankingStatement));
}

QJsonObject Excel::exportBusinessDurationStatement(QJsonObject value)
{
    // Shares TableBusinessRows::gather with exportBusinessCostStatement. The two reports differ
    // only in the Construct function, so a change to the gathered rows affects both.
    return logged("Excel::exportBusinessDurationStatement", value,
        ExportOperation::run(value, &TableBusinessRows::gather, &Construct::exportBusinessDurationStatement));
}

QJsonObject Excel::exportBusinessCostStatement(QJsonObject value)
{
    return logged("Excel::exportBusinessCostStatement", value,
        ExportOperation::run(value, &TableBusinessRows::gather, &Construct::exportBusinessCostStatement));
}

QJsonObject Excel::exportSetMealJournalAccountStatement(QJsonObject value)
{
    return logged("Excel::exportSetMealJournalAccountStatement", value,
        ExportOperation::run(value, &SetMealRows::journal, &Construct::exportSetMealJournalAccountStatement));
}

QJsonObject Excel::exportSetMealRankingByNumberStatement(QJsonObject value)
{
    // ranking needs a sort key besides the request, so a lambda fixes the key and leaves a
    // function of the request alone, the form the other gather functions have. "countDesc" orders
    // this report; the amount report below passes "priceDesc" to the same function.
    return logged("Excel::exportSetMealRankingByNumberStatement", value,
        ExportOperation::run(
            value, [](QJsonObject r) { return SetMealRows::ranking(r, "countDesc"); },
            &Construct::exportSetMealRankingByNumberStatement));
}

QJsonObject Excel::exportSetMealRankingByAmountStatement(QJsonObject value)
{
    return logged("Excel::exportSetMealRankingByAmountStatement", value,
        ExportOperation::run(
            value, [](QJsonObject r) { return SetMealRows::ranking(r, "priceDesc"); },
            &Construct::exportSetMealRankingByAmountStatement));
}

QJsonObject Excel::exportEraseBusinesStatement(QJsonObject value)
{
    // The flag is all that separates the rows of this report from those of
    // exportCommodityOrdersStatement, which calls the same EraseRows::gather with false. Swapping
    // the two values would put each report's rows into the other's workbook.
    return logged("Excel::exportEraseBusinesStatement", value,
        ExportOperation::run(
            value, [](QJsonObject r) { return EraseRows::gather(r, true); },
            &Construct::exportEraseBusinesStatement));
}

QJsonObject Excel::exportCommodityOrdersStatement(QJsonObject value)
{
    return logged("Excel::exportCommodityOrdersStatement", value,
        ExportOperation::run(
            value, [](QJsonObject r) { return EraseRows::gather(r, false); },
            &Construct::exportCommodityOrdersStatement));
}

QJsonObject Excel::exportServiceChargeBusines(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportServiceChargeBusines::gather, &Construct::exportServiceChargeBusines);
}

QJsonObject Excel::exportTemporaryLightBusines(QJsonObject value)
{
    return logged("Excel::exportTemporaryLightBusines", value,
        ExportOperation::run(
            value, &ExportTemporaryLightBusines::gather, &Construct::exportTemporaryLightBusines));
}

QJsonObject Excel::exportJobLogging(QJsonObject value)
{
    return ExportOperation::run(value, &ExportJobLogging::gather, &Construct::exportJobLogging);
}

QJsonObject Excel::exportAttendanceStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportAttendanceStatement::gather, &Construct::exportAttendanceStatement);
}

// The lower-case m belongs to the slot's name in the meta-object, so a caller that invokes it by
// name must spell it the same way. The same goes for exportmembercardDeductionPayStatement.
QJsonObject Excel::exportmemberActivityStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportmemberActivityStatement::gather, &Construct::exportmemberActivityStatement);
}

QJsonObject Excel::exportDivideStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportDivideStatement::gather, &Construct::exportDivideStatement);
}

QJsonObject Excel::exportAssistantWorkerStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportAssistantWorkerStatement::gather, &Construct::exportAssistantWorkerStatement);
}

QJsonObject Excel::exportMemberWorkerStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportMemberWorkerStatement::gather, &Construct::exportMemberWorkerStatement);
}

// The slot says Data where the gatherer and the Construct function say Statement. exportData,
// exportDataCaiwu and exportDataRunningTab follow the same pattern, which matters when searching
// for the code behind a slot.
QJsonObject Excel::exportDataAssistant(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportStatementAssistant::gather, &Construct::exportStatementAssistant);
}

QJsonObject Excel::exportSuperAssistant(QJsonObject value)
{
    return ExportOperation::run(value, &ExportSuperAssistant::gather, &Construct::exportSuperAssistant);
}

QJsonObject Excel::exportAssistantViewAllStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportAssistantViewAllStatement::gather, &Construct::exportAssistantViewAllStatement);
}

QJsonObject Excel::exportMember(QJsonObject value)
{
    return ExportOperation::run(value, &ExportMember::gather, &Construct::exportMember);
}

QJsonObject Excel::exportMemberStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportMemberStatement::gather, &Construct::exportMemberStatement);
}

QJsonObject Excel::exportMemberCardStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportMemberCardStatement::gather, &Construct::exportMemberCardStatement);
}

QJsonObject Excel::exportMemberCardCancelStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportMemberCardCancelStatement::gather, &Construct::exportMemberCardCancelStatement);
}

QJsonObject Excel::exportmembercardDeductionPayStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportmembercardDeductionPayStatement::gather,
        &Construct::exportmembercardDeductionPayStatement);
}

QJsonObject Excel::exportMemberCardUseRecordStatement(QJsonObject value)
{
    // The starting function is the gatherer's own launch, not one from Construct as in the other
    // exports. A change to how workbooks are started therefore has to be looked at there as well.
    return ExportOperation::run(
        value, &ExportMemberCardUseRecordStatement::gather, &ExportMemberCardUseRecordStatement::launch);
}

QJsonObject Excel::exportUserBuyRecordStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportUserBuyRecordStatement::gather, &Construct::exportUserBuyRecordStatement);
}

QJsonObject Excel::exportUserMemberShowOrder(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportUserMemberShowOrder::gather, &Construct::exportUserMemberShowOrder);
}

QJsonObject Excel::exportIntegralJournalAccountStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportIntegralJournalAccountStatement::gather,
        &Construct::exportIntegralJournalAccountStatement);
}

QJsonObject Excel::exportIntegralRankingStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportIntegralRankingStatement::gather, &Construct::exportIntegralRankingStatement);
}

QJsonObject Excel::exportIntegralExchangeRankingStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportIntegralExchangeRankingStatement::gather,
        &Construct::exportIntegralExchangeRankingStatement);
}

QJsonObject Excel::exportIntegralExchangeRecordStatement(QJsonObject value)
{
    return ExportOperation::run(value, &ExportIntegralExchangeRecordStatement::gather,
        &Construct::exportIntegralExchangeRecordStatement);
}

QJsonObject Excel::exportUserMemberIntegralStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportUserMemberIntegralStatement::gather, &Construct::exportUserMemberIntegralStatement);
}

QJsonObject Excel::exportDataCaiwu(QJsonObject value)
{
    return ExportOperation::run(value, &ExportStatementCaiwu::gather, &Construct::exportStatementCaiwu);
}

// Not the same report as exportRunningTabStatement below: each has its own gather function and its
// own Construct function, so a fix in one does not carry over to the other.
QJsonObject Excel::exportDataRunningTab(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportStatementRunningTab::gather, &Construct::exportStatementRunningTab);
}

QJsonObject Excel::exportRunningTabStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportRunningTabStatement::gather, &Construct::exportRunningTabStatement);
}

QJsonObject Excel::exportOrderStatement(QJsonObject value)
{
    // The screen's own filters of the list do not narrow the export.
    value.remove(QStringLiteral("number"));
    // value is this method's own copy, so the caller's object keeps both keys. Removing a key that
    // is absent does nothing, so requests without these filters pass unchanged.
    value.remove(QStringLiteral("payType"));
    return ExportOperation::run(value, &ExportOrderStatement::gather, &Construct::exportOrderStatement);
}

QJsonObject Excel::exportPayRecordStatement(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportPayRecordStatement::gather, &Construct::exportPayRecordStatement);
}

QJsonObject Excel::exportOrder(QJsonObject value)
{
    return ExportOperation::run(value, &ExportOrder::gather, &Construct::exportOrder);
}

// Separate from exportCommodity, which uses another gatherer and also passes refreshTypes.
QJsonObject Excel::exportCommodityList(QJsonObject value)
{
    return ExportOperation::run(value, &ExportCommodityList::gather, &Construct::exportCommodityList);
}

QJsonObject Excel::exportCommodityInventoryRecord(QJsonObject value)
{
    return ExportOperation::run(
        value, &ExportCommodityInventoryRecord::gather, &Construct::exportCommodityInventoryRecord);
}

QJsonObject Excel::exportData(QJsonObject value)
{
    // The only export here that proposes its own file name. It is built on each call from the
    // current g_strStadiumName and the time at that moment.
    return ExportOperation::run(value, &ExportStatement::gather, &Construct::exportStatement,
        ExportStatement::proposedName(g_strStadiumName, SystemClock::now()));
}
