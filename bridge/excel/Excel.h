#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Bridge object of the page; its operations are public slots.
class Excel : public QObject
{
    Q_OBJECT

public:
    explicit Excel(QObject *parent = nullptr);

public slots:
    // Imports from the two templates. Each asks for the workbook, reads and checks every row
    // off the GUI thread (progress as importProgress), then writes all rows in one transaction
    // or none: {200, "导入成功"}, or 400 with the row messages under "data". The variants with
    // a request read the workbook through the spreadsheet application; the request is ignored.
    QJsonObject importData();
    QJsonObject importData(QJsonObject value);
    QJsonObject importCommodity();
    QJsonObject importCommodity(QJsonObject value);
    // {"type": 1 members, 2 commodities}: the template copied to the desktop and opened.
    QJsonObject openExcel(QJsonObject value);

    // Saves the picture "imgurl" (an http(s) address, or a file of the program's picture
    // folder) where the cashier chooses; "title" names the proposed file. A download's outcome
    // follows as downPictureResult.
    QJsonObject downPictureHander(QJsonObject value);
    bool startDownload(QString source);
    bool startNetworkDownload(QString url);
    bool startLocalCopy(QString sourcePath);
    void onReplyFinished(QNetworkReply *reply);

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
    // {"operation", "state", "read", "checked", "written", "total"} of a running import.
    void importProgress(QJsonObject progress);
    // {"status", "message", "path"} once a picture download ended.
    void downPictureResult(QJsonObject result);

private:
    QNetworkAccessManager *networkManager = nullptr;
    QString savePath; // the destination chosen in the last save dialog
};
