#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

// Asks the cloud service once, on a thread of its own, for the state of one online-payment order
// and emits the answer reshaped as a page reply: the cloud's own members, with "order_id" (of
// its "data"), "status" (its numeric "status", else 0) and "message" (its "msg") set. Emitted
// exactly once per run, also when no answer came (then "status" 0 and empty texts); the wait is
// bounded by the program's request time-out.
class OnLinePayInquires : public QThread
{
    Q_OBJECT

public:
    using QThread::QThread;

    void setData(const QString &orderId) { m_orderId = orderId; }
    // Tests shorten the wait for a silent cloud.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The cloud's answer (empty when none came) in the reply's shape.
    static QJsonObject reshape(const QJsonObject &answer);

signals:
    void accomplish(QJsonObject data);

protected:
    void run() override;

private:
    QString m_orderId;
    int m_timeoutMs = 0; // 0: the program's request time-out
};
