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

    // A notice the cloud refuses this many times is dropped.
    static constexpr int kMaxRefusals = 5;
};
