/*
 * Starts one export job per launcher. A launcher makes a new job object, pairs it with a text
 * equal to its class name, and passes both to ExportJob::start along with the file name, the JSON
 * data and the file path. The functions share no state and need no order among themselves; they
 * differ in the job type, and the job type decides which keys the data must hold. They return
 * nothing, so a caller learns no outcome from the call itself.
 */
#include "services/jobs/Construct.h"

#include "export/ExportAssistantStatements.h"
#include "export/ExportBusinessReport.h"
#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportFinanceStatements.h"
#include "export/ExportMemberStatements.h"
#include "export/ExportPointsStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportStaffStatements.h"
#include "export/ExportStockLists.h"
#include "export/ExportTableBusiness.h"

// The launchers live beside the jobs they start; the job pool below them knows no job.

void Construct::exportCommodity(QString fileName, QJsonObject data, QString filePath)
{
    // The pointer from new goes straight into start() and is not kept, so nothing in this function
    // can use or delete the job afterwards. File name, data and path are passed on as they came:
    // an empty text or object is not caught here.
    ExportJob::start(
        new ExportCommodity, "ExportCommodity", std::move(fileName), std::move(data), std::move(filePath));
}

// The parameters are taken by value, so moving them on leaves the caller's own objects untouched.
// Inside the function they must not be read after the call, since a moved-from QString or
// QJsonObject holds no dependable content.
void Construct::exportBusinessCostStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportBusinessCostStatement, "ExportBusinessCostStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportBusinessDurationStatement(QString fileName, QJsonObject data, QString filePath)
{
    // The text is an ordinary run-time value that the compiler does not compare with the class
    // beside it. A launcher made by copying another one must change both, or the job would start
    // under the other job's name.
    ExportJob::start(new ExportBusinessDurationStatement, "ExportBusinessDurationStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// File name and file path are both QString with the data between them, so swapping them still
// compiles. The order is name, data, path here and in the call to start().
void Construct::exportServiceChargeBusines(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportServiceChargeBusines, "ExportServiceChargeBusines", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportTemporaryLightBusines(QString fileName, QJsonObject data, QString filePath)
{
    // "Busines" is spelled alike in the method, the class and the text. Renaming the class with a
    // tool leaves the text as it is, so anything that compares the name would have to be looked at
    // separately.
    ExportJob::start(new ExportTemporaryLightBusines, "ExportTemporaryLightBusines", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportEraseBusinesStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportEraseBusinesStatement, "ExportEraseBusinesStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportCommodityOrdersStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportCommodityOrdersStatement, "ExportCommodityOrdersStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// Close in name to exportCouponRankingStatement, but it starts a different job type. All launchers
// have the same signature, so calling the wrong one is no compile error.
void Construct::exportStatementCoupon(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportStatementCoupon, "ExportStatementCoupon", std::move(fileName), std::move(data),
        std::move(filePath));
}

void Construct::exportCouponRankingStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportCouponRankingStatement, "ExportCouponRankingStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportSetMealJournalAccountStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportSetMealJournalAccountStatement, "ExportSetMealJournalAccountStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// By number and by amount are two job classes, not one class with a switch. The choice is
// therefore made by calling this launcher or the next, and nothing in the data is looked at here
// to make it.
void Construct::exportSetMealRankingByNumberStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportSetMealRankingByNumberStatement, "ExportSetMealRankingByNumberStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportSetMealRankingByAmountStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportSetMealRankingByAmountStatement, "ExportSetMealRankingByAmountStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportJobLogging(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(
        new ExportJobLogging, "ExportJobLogging", std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportAttendanceStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportAttendanceStatement, "ExportAttendanceStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

// The lower-case "m" after "export" is part of the method, class and text alike; C++ names are
// case-sensitive, so callers must write it this way.
void Construct::exportmemberActivityStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportmemberActivityStatement, "ExportmemberActivityStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportDivideStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportDivideStatement, "ExportDivideStatement", std::move(fileName), std::move(data),
        std::move(filePath));
}

void Construct::exportAssistantWorkerStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportAssistantWorkerStatement, "ExportAssistantWorkerStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportMemberWorkerStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberWorkerStatement, "ExportMemberWorkerStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

// The job reads the service records under "data" and the rankings under "durationDesc",
// "expenseDesc", "assistantDesc" and "stadiumDesc" of the object given here.
// ExportStatementAssistant::gather builds that shape; a list that is left out becomes an empty
// object when read.
void Construct::exportStatementAssistant(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportStatementAssistant, "ExportStatementAssistant", std::move(fileName),
        std::move(data), std::move(filePath));
}

// Besides its six lists, the data must carry "label", the text that goes into sheet titles and
// column headers. ExportSuperAssistant::gather puts it there; without it those titles and headers
// begin with nothing before their fixed part.
void Construct::exportSuperAssistant(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportSuperAssistant, "ExportSuperAssistant", std::move(fileName), std::move(data),
        std::move(filePath));
}

// Here the data is itself the set of rows, keyed "1", "2" and so on, with no "data" key around
// them. Passing a whole reply would make its top-level entries be taken for rows.
void Construct::exportAssistantViewAllStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportAssistantViewAllStatement, "ExportAssistantViewAllStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// ExportMember and ExportMemberStatement are separate job types, so data prepared for one is not
// to be assumed fit for the other.
void Construct::exportMember(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(
        new ExportMember, "ExportMember", std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportMemberStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberStatement, "ExportMemberStatement", std::move(fileName), std::move(data),
        std::move(filePath));
}

void Construct::exportMemberCardStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberCardStatement, "ExportMemberCardStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportMemberCardCancelStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberCardCancelStatement, "ExportMemberCardCancelStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// "membercard" is in lower case here, unlike in the launchers around it that write "MemberCard";
// the class and the text follow the same spelling.
void Construct::exportmembercardDeductionPayStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportmembercardDeductionPayStatement, "ExportmembercardDeductionPayStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportMemberCardUseRecordStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberCardUseRecordStatement, "ExportMemberCardUseRecordStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportMemberCardRefillRecordStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportMemberCardRefillRecordStatement, "ExportMemberCardRefillRecordStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportUserBuyRecordStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportUserBuyRecordStatement, "ExportUserBuyRecordStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportUserMemberShowOrder(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportUserMemberShowOrder, "ExportUserMemberShowOrder", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportIntegralJournalAccountStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportIntegralJournalAccountStatement, "ExportIntegralJournalAccountStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportIntegralRankingStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportIntegralRankingStatement, "ExportIntegralRankingStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

// The ranking and the record of the exchanges are two jobs; this one starts the ranking and the
// next launcher the record.
void Construct::exportIntegralExchangeRankingStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportIntegralExchangeRankingStatement, "ExportIntegralExchangeRankingStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportIntegralExchangeRecordStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportIntegralExchangeRecordStatement, "ExportIntegralExchangeRecordStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportUserMemberIntegralStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportUserMemberIntegralStatement, "ExportUserMemberIntegralStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportStatementCaiwu(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportStatementCaiwu, "ExportStatementCaiwu", std::move(fileName), std::move(data),
        std::move(filePath));
}

// This launcher and exportRunningTabStatement differ only in the order of the words, yet start
// different classes. Check the class, not just the words, when wiring a caller to either.
void Construct::exportStatementRunningTab(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportStatementRunningTab, "ExportStatementRunningTab", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportRunningTabStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportRunningTabStatement, "ExportRunningTabStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportOrderStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportOrderStatement, "ExportOrderStatement", std::move(fileName), std::move(data),
        std::move(filePath));
}

void Construct::exportPayRecordStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportPayRecordStatement, "ExportPayRecordStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

// Not a short form of exportOrderStatement: each has its own job class, and neither calls the
// other.
void Construct::exportOrder(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(
        new ExportOrder, "ExportOrder", std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportCommodityList(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportCommodityList, "ExportCommodityList", std::move(fileName), std::move(data),
        std::move(filePath));
}

void Construct::exportCommodityInventoryRecord(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportCommodityInventoryRecord, "ExportCommodityInventoryRecord",
        std::move(fileName), std::move(data), std::move(filePath));
}

// The data needs the figures under "data" and the header list under "statementConfig", as
// ExportStatement::gather returns them. This job writes its file through a spreadsheet program
// made by a factory; none is passed here, so the job uses what its declaration provides.
void Construct::exportStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(
        new ExportStatement, "ExportStatement", std::move(fileName), std::move(data), std::move(filePath));
}
