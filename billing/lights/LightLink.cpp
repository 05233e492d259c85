#include "billing/lights/LightLink.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/lights/LightFrames.h"
#include "services/BridgeReply.h"
#include "services/ProcessLog.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QCoreApplication>
#include <QTimer>

namespace LightLink {

namespace {

    const QString kSection = QStringLiteral("CHOOSE_COM");

} // namespace

void readConfiguration()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    g_strComPort = ini.value(kSection, QStringLiteral("COM")).toString();
    g_nComType = ini.value(kSection, QStringLiteral("TYPE")).toInt();
    g_nComNumber = ini.value(kSection, QStringLiteral("COM_NUMBER")).toInt();
}

void storeChoice(const QString &port, int type, int boards)
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    ini.setValue(kSection, QStringLiteral("COM"), port);
    ini.setValue(kSection, QStringLiteral("COM_NUMBER"), boards);
    ini.setValue(kSection, QStringLiteral("TYPE"), type);
    g_strComPort = port;
    g_nComType = type;
    g_nComNumber = boards;
}

bool open()
{
    RelayPort::close();
    readConfiguration();
    // Listing is enough for the log; probing every port again would reset devices on DTR.
    const QStringList ports = RelayPort::offeredPorts(g_strComPort);
    QLOG_INFO() << "SerialPort " << g_strComPort << " SerialPortList " << ports.join(QLatin1Char(','));
    if (!ports.contains(g_strComPort)) {
        QLOG_WARN() << "缺少当前已选的设备，需要重新选择设备";
    }
    QString error;
    if (!RelayPort::open(g_strComPort, &error)) {
        QLOG_ERROR() << "Failed to open port: " << g_strComPort << " Error: " << error;
        g_nComStatus = 0;
        return false;
    }
    g_bLightConfigured = true;
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    ini.setValue(kSection, QStringLiteral("COM_STATUS"), 1);
    g_nComStatus = 1;
    return true;
}

namespace {

    // The check's reply from what the probe found: the controller answered, or the port took
    // the probe (`written`) and the controller is one that need not answer.
    QJsonObject probed(int type, bool written, const QByteArray &answer)
    {
        QLOG_INFO() << "responseData " << answer.toHex(' ');
        // A controller that is not of type 3 cannot answer: a port that opens is all it takes.
        const QJsonObject silentOk = type == 4
            ? BridgeReply::ok(QStringLiteral("连接指令已下发，请确保数据线插好即可"))
            : BridgeReply::ok(QStringLiteral("非塔维灯控器，确保数据线插好即可"));
        QJsonObject reply;
        if (written && !answer.isEmpty()) {
            g_nComStatus = 1;
            reply = BridgeReply::ok(QStringLiteral("连接成功"));
        } else {
            QLOG_WARN() << QStringLiteral("Wait read response timeout %1")
                               .arg(SystemClock::now().toString(TimeText::kTimeOfDay));
            if (type == 3 || !written) {
                // The port took no probe, or the controller that must answer did not.
                g_nComStatus = 0;
                reply = BridgeReply::fail(QStringLiteral("连接失败，请检查串口线、电源线、串口设备的选择"));
            } else {
                reply = silentOk;
            }
        }
        QLOG_INFO() << SystemClock::now().toString(TimeText::kDateTime)
                    << " MySerialPort::reloadSerialPort end";
        return reply;
    }

    QJsonObject notOpened()
    {
        QJsonObject reply = BridgeReply::fail(QStringLiteral("连接失败，请选择正确的设备"));
        reply.insert(QStringLiteral("type"), 1);
        return reply;
    }

} // namespace

void checkLater(std::function<void(const QJsonObject &)> done)
{
    QLOG_INFO() << SystemClock::now().toString(TimeText::kDateTime)
                << " MySerialPort::reloadSerialPort (answered later)";
    const int type = g_nComType;
    if (!open()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(notOpened()); });
        return;
    }
    const QByteArray probe = QByteArray::fromHex(LightFrames::kProbe);
    RelayPort::clearBuffers();
    RelayPort::queue(probe);
    const bool queued = RelayPort::queue(probe) == probe.size();
    // As long as the waiting exchange gives it: two writes' half second each for a first byte,
    // then 300 ms of quiet.
    RelayPort::collectLater(1000, 300, [type, queued, done](const QByteArray &answer, bool sent) {
        done(probed(type, queued && sent, answer));
    });
}

QJsonObject check()
{
    QLOG_INFO() << SystemClock::now().toString(TimeText::kDateTime) << " MySerialPort::reloadSerialPort";
    const int type = g_nComType;
    if (!open())
        return notOpened();
    const QByteArray probe = QByteArray::fromHex(LightFrames::kProbe);
    RelayPort::clearBuffers();
    RelayPort::write(probe);
    const qint64 written = RelayPort::write(probe);
    QLOG_INFO() << "writeInt " << written;
    return probed(type, written == probe.size(), RelayPort::collectAnswer());
}

} // namespace LightLink
