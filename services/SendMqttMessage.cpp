#include "services/SendMqttMessage.h"

#include "services/MqttClient.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

SendMqttMessage::SendMqttMessage(MqttClient *client)
    : client(client)
{
    QPointer<MqttClient> target(client);
    connect(
        this, &SendMqttMessage::sendMqttSignal, this,
        [target](const QString &topic, const QByteArray &payload) {
            if (target && target->state() == MqttClient::Connected) {
                target->publish(topic, payload, 0, false);
                qDebug() << "Published message:" << topic;
            } else {
                qDebug() << "MQTT client not connected";
            }
        },
        Qt::QueuedConnection);
}

SendMqttMessage::~SendMqttMessage()
{
    requestInterruption();
    quit();
    wait();
}

void SendMqttMessage::setData(const QJsonObject &devices, int onOff)
{
    this->devices = devices;
    this->onOff = onOff;
}

SendMqttMessage *SendMqttMessage::launch(MqttClient *client, const QJsonObject &devices, int onOff)
{
    auto *job = new SendMqttMessage(client);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->setData(devices, onOff);
    job->start(QThread::InheritPriority);
    return job;
}

QList<int> SendMqttMessage::relaysOf(const QJsonObject &row)
{
    const int deviceType = row.value(QStringLiteral("device_type")).toVariant().toInt();
    QList<int> relays;
    if (deviceType == 6) {
        // A table's own relay when the row names it; otherwise every relay of the controller.
        const int relay = row.value(QStringLiteral("comNumber")).toVariant().toInt();
        if (relay > 0) {
            relays << relay;
        } else {
            const int count = row.value(QStringLiteral("count")).toVariant().toInt();
            for (int j = 1; j <= count; ++j)
                relays << j;
        }
    } else if (deviceType == 7) {
        relays << 0;
    }
    return relays;
}

QPair<QString, QByteArray> SendMqttMessage::messageFor(const QJsonObject &row, int relay, int onOff)
{
    const QString sn = row.value(QStringLiteral("sn")).toVariant().toString();
    const QString state = onOff == 1 ? QStringLiteral("on") : QStringLiteral("off");
    const QString id = SystemClock::now().toString(TimeText::kDigitsMsecs);
    QJsonObject message;
    if (row.value(QStringLiteral("device_type")).toVariant().toInt() == 6) {
        message = QJsonObject { { "action", "relay" }, { "id", id + QString::number(relay) },
            { "open", state }, { "relay", QString::number(relay) }, { "sn", sn } };
    } else {
        // The power controller's serial number is in the topic only.
        message = QJsonObject { { "action", "ConctolPower" }, { "id", id }, { "light", state } };
    }
    return { QLatin1String(kTopicPrefix) + sn, QJsonDocument(message).toJson(QJsonDocument::Compact) };
}

void SendMqttMessage::run()
{
    for (int i = 0; i < devices.size(); ++i) {
        const QJsonObject row = devices.value(QString::number(i)).toObject();
        for (int relay : relaysOf(row)) {
            if (isInterruptionRequested())
                return;
            const auto message = messageFor(row, relay, onOff);
            qDebug() << "mqttMessage" << message.second;
            emit sendMqttSignal(message.first, message.second);
            msleep(kPauseMs);
        }
    }
}
