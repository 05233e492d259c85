#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

// Message types of the WeChat notices and the cloud path each is posted to.
enum WxMessageType {
    WxCardConsume = 1,
    WxRecharge = 2,
    WxMemberBindCancel = 3,
    WxMemberBind = 4,
    WxMemberRefund = 5,
    WxAssistantBooked = 6,
    WxAssistantEnd = 7,
    WxNum = 8,
    WxHour = 9,
    WxCycle = 10,
    WxMemberCharging = 11,
    WxNewUser = 12
};

// Posts one WeChat notice to the cloud service as a form, on a thread of its own, and reports
// the outcome by push id (delivered queued to the thread that owns the job):
// finishedSql - done (sent, or can never be sent: no phone number, unknown type);
// refusedSql  - the cloud answered and refused it;
// errorSql    - no usable answer (network error, time-out, not JSON); worth trying again.
class MessageNotification : public QThread
{
    Q_OBJECT

public:
    void setData(int type, const QJsonObject &data, int pushId);

    // The cloud path of a type; empty for a type outside 1 to 12.
    static QString pathOf(int type);

signals:
    void finishedSql(int pushId);
    void refusedSql(int pushId);
    void errorSql(int pushId);

protected:
    void run() override;

private:
    void finish();

    int type = 0;
    int pushId = 0;
    QJsonObject data;
};
