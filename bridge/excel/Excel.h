#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class Excel : public QObject
{
    Q_OBJECT

public:
    explicit Excel(QObject *parent = nullptr);

public slots:
    // Report exports. Each asks for the file, reads the report's rows and queues the workbook:
    // {200, "正在导出:" + path}, {200, "取消导出"}, or {400, "导出失败:…"} when the report
    // could not be read. Progress and outcome follow as exportProgress.
    QJsonObject exportCouponStatement(QJsonObject value);
    QJsonObject exportPool(QJsonObject value);
    QJsonObject exportSetMeal(QJsonObject value);
    QJsonObject exportCommodity(QJsonObject value);
    QJsonObject exportIntegral(QJsonObject value);
    QJsonObject exportCouponRankingStatement(QJsonObject value);
    QJsonObject exportBusinessDurationStatement(QJsonObject value);
    QJsonObject exportBusinessCostStatement(QJsonObject value);
    QJsonObject exportSetMealJournalAccountStatement(QJsonObject value);
    QJsonObject exportSetMealRankingByNumberStatement(QJsonObject value);
    QJsonObject exportSetMealRankingByAmountStatement(QJsonObject value);
    QJsonObject exportEraseBusinesStatement(QJsonObject value);
    QJsonObject exportCommodityOrdersStatement(QJsonObject value);
    QJsonObject exportServiceChargeBusines(QJsonObject value);
    QJsonObject exportTemporaryLightBusines(QJsonObject value);
    QJsonObject exportJobLogging(QJsonObject value);
    QJsonObject exportAttendanceStatement(QJsonObject value);
    QJsonObject exportData(QJsonObject value);
    QJsonObject exportDataCaiwu(QJsonObject value);
    QJsonObject exportDataRunningTab(QJsonObject value);
    QJsonObject exportRunningTabStatement(QJsonObject value);
    QJsonObject exportOrderStatement(QJsonObject value);
    QJsonObject exportPayRecordStatement(QJsonObject value);
    QJsonObject exportOrder(QJsonObject value);
    QJsonObject exportCommodityList(QJsonObject value);
    QJsonObject exportCommodityInventoryRecord(QJsonObject value);
    QJsonObject exportmemberActivityStatement(QJsonObject value);
    QJsonObject exportDivideStatement(QJsonObject value);
    QJsonObject exportAssistantWorkerStatement(QJsonObject value);
    QJsonObject exportMemberWorkerStatement(QJsonObject value);
    QJsonObject exportDataAssistant(QJsonObject value);
    QJsonObject exportSuperAssistant(QJsonObject value);
    QJsonObject exportAssistantViewAllStatement(QJsonObject value);
    QJsonObject exportMember(QJsonObject value);
    QJsonObject exportMemberStatement(QJsonObject value);
    QJsonObject exportMemberCardStatement(QJsonObject value);
    QJsonObject exportMemberCardCancelStatement(QJsonObject value);
    QJsonObject exportmembercardDeductionPayStatement(QJsonObject value);
    // Two files: the uses into the chosen one, the refills into the one beside it ("…充值记录.xlsx").
    QJsonObject exportMemberCardUseRecordStatement(QJsonObject value);
    QJsonObject exportUserBuyRecordStatement(QJsonObject value);
    QJsonObject exportUserMemberShowOrder(QJsonObject value);
    QJsonObject exportIntegralJournalAccountStatement(QJsonObject value);
    QJsonObject exportIntegralRankingStatement(QJsonObject value);
    QJsonObject exportIntegralExchangeRankingStatement(QJsonObject value);
    QJsonObject exportIntegralExchangeRecordStatement(QJsonObject value);
    QJsonObject exportUserMemberIntegralStatement(QJsonObject value);

signals:
    // {"id", "operation", "fileName", "filePath", "written", "total", "state", "message"}:
    // "state" "writing" with the rows written so far, then "saved" or "failed".
    void exportProgress(QJsonObject progress);
};
