#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Launchers of background work that the bridge objects and the periodic cycle call on the GUI
// thread.
class Construct
{
public:
    // WeChat notices: a fresh notice is stored in table wxMessagePush and posted by a job; a stored
    // one is posted again. The row goes when the notice is done or refused too often.
    static void runMessageNotification(int type, QJsonObject data);
    static void runMessageNotification(int type, const QJsonObject &data, int pushId);
    // The refill notice of one member card (type 2 in every caller).
    static void sendMemberCardMessage(
        int type, int userId, int cardId, double paid, double credited, double gift);
    // The periodic cycle's part (the message timer of the shell's Initialize object): runs the
    // statements the notice handlers left in g_listPendingSql, then posts every stored notice
    // again. The only place that runs those statements.
    static void resendMessageNotifications();

    // A form post on the shared job pool whose answer is only logged.
    static void httpRequestNotBack(QString url, QByteArray body);

    // Report exports: each queues its export job on the shared job pool with copies of the
    // chosen file's name, the rows and the chosen path, and returns at once; the job's progress
    // and outcome go through ExportMonitor.
    static void exportCommodity(QString fileName, QJsonObject data, QString filePath);
    static void exportBusinessCostStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportBusinessDurationStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportServiceChargeBusines(QString fileName, QJsonObject data, QString filePath);
    static void exportTemporaryLightBusines(QString fileName, QJsonObject data, QString filePath);
    static void exportEraseBusinesStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportCommodityOrdersStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportStatementCoupon(QString fileName, QJsonObject data, QString filePath);
    static void exportCouponRankingStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportSetMealJournalAccountStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportSetMealRankingByNumberStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportSetMealRankingByAmountStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportJobLogging(QString fileName, QJsonObject data, QString filePath);
    static void exportAttendanceStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportStatementCaiwu(QString fileName, QJsonObject data, QString filePath);
    static void exportStatementRunningTab(QString fileName, QJsonObject data, QString filePath);
    static void exportRunningTabStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportOrderStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportPayRecordStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportOrder(QString fileName, QJsonObject data, QString filePath);
    static void exportCommodityList(QString fileName, QJsonObject data, QString filePath);
    static void exportCommodityInventoryRecord(QString fileName, QJsonObject data, QString filePath);
    static void exportmemberActivityStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportDivideStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportAssistantWorkerStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberWorkerStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportStatementAssistant(QString fileName, QJsonObject data, QString filePath);
    static void exportSuperAssistant(QString fileName, QJsonObject data, QString filePath);
    static void exportAssistantViewAllStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMember(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberCardStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberCardCancelStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportmembercardDeductionPayStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberCardUseRecordStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportMemberCardRefillRecordStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportUserBuyRecordStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportUserMemberShowOrder(QString fileName, QJsonObject data, QString filePath);
    static void exportIntegralJournalAccountStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportIntegralRankingStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportIntegralExchangeRankingStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportIntegralExchangeRecordStatement(QString fileName, QJsonObject data, QString filePath);
    static void exportUserMemberIntegralStatement(QString fileName, QJsonObject data, QString filePath);

    // A notice the cloud refuses this many times is dropped.
    static constexpr int kMaxRefusals = 5;
};
