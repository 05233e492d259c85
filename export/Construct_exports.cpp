#include "services/jobs/Construct.h"

#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportTableBusiness.h"

// The launchers live beside the jobs they start; the job pool below them knows no job.

void Construct::exportCommodity(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(
        new ExportCommodity, "ExportCommodity", std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportBusinessCostStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportBusinessCostStatement, "ExportBusinessCostStatement", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportBusinessDurationStatement(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportBusinessDurationStatement, "ExportBusinessDurationStatement",
        std::move(fileName), std::move(data), std::move(filePath));
}

void Construct::exportServiceChargeBusines(QString fileName, QJsonObject data, QString filePath)
{
    ExportJob::start(new ExportServiceChargeBusines, "ExportServiceChargeBusines", std::move(fileName),
        std::move(data), std::move(filePath));
}

void Construct::exportTemporaryLightBusines(QString fileName, QJsonObject data, QString filePath)
{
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
