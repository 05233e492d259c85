#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QThread>

class MqttClient;

// Sends the light messages of one switching operation to network light controllers, one every
// 1200 ms, from a thread of its own; the client publishes them on its own (GUI) thread.
// devices is a row set of table `sn` (keys "0", "1", …). A row that also carries the table's
// relay ("comNumber", as the table's controller lookup gives it) switches only that relay.
class SendMqttMessage : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 1200;
    static constexpr const char *kTopicPrefix = "razo/light_control/client/";

    explicit SendMqttMessage(MqttClient *client);
    ~SendMqttMessage() override;

    void setData(const QJsonObject &devices, int onOff);

    // Creates, fills and starts a job that deletes itself when its thread has finished.
    static SendMqttMessage *launch(MqttClient *client, const QJsonObject &devices, int onOff);

    // The relays one controller row switches, in sending order (one entry 0 for a power
    // controller, none for any other device type).
    static QList<int> relaysOf(const QJsonObject &row);
    // Topic and compact JSON of the message for one of those relays, stamped with the time now.
    static QPair<QString, QByteArray> messageFor(const QJsonObject &row, int relay, int onOff);

signals:
    void sendMqttSignal(const QString &pubTopic, const QByteArray &compact);

protected:
    void run() override;

private:
    MqttClient *client = nullptr;
    QJsonObject devices;
    int onOff = 0;
};
