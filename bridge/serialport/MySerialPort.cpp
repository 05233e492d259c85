/*
 * Keeps the light controller's link and its settings for the page and for remote commands,
 * choosing the page address, opening the link, storing a device choice and binding relay rows to
 * tables. Device types 6 and 7 take the network controllers' path; other types use the serial
 * port. The link's state is held in program-wide variables, so the configuration is read into them
 * before a link is opened or checked. A recheck runs without waiting where it can, and its reply
 * then reaches the sender through a callback.
 */
#include "bridge/serialport/MySerialPort.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "billing/lights/NetworkLights.h"
#include "billing/lights/TableLights.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/RelayPort.h"
#include "services/remote/WebsocketC.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QSqlQuery>
#include <QUrl>

namespace {

// Key QML/URL of the configuration file.
QString configuredPageUrl()
{
    QSettings ini(Ini::EasyIni::configPath(), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(QStringLiteral("QML/URL")).toString();
}

} // namespace

MySerialPort::MySerialPort(QObject *parent, int startLink)
    : QObject(parent)
{
    // A missing key reads as an empty text, which is no local address, so the bundled page is set
    // and getQmlUrl has an answer even when no link is started.
    g_strPageUrl = pageAddress(configuredPageUrl());
    // The network controllers' link has one owner; every object passes its notices on.
    connect(NetworkLightLink::instance(), &NetworkLightLink::linkStatus, this,
        &MySerialPort::mqttConnectedSataus);
    connect(NetworkLightLink::instance(), &NetworkLightLink::reconnectDue, this,
        &MySerialPort::mqttConnectToHost);
    // The program-wide object stops here. It passes on the network link's signals, but making it
    // must not close a port the shell's object has already opened.
    if (startLink == 0)
        return;
    RelayPort::close();
    LightLink::readConfiguration();
    portNames = RelayPort::openablePorts(g_strComPort);
    // Without a configuration file the ports are still listed, but no link is opened and
    // g_bLightConfigured is left as it was.
    if (QFileInfo::exists(Ini::EasyIni::configPath())) {
        g_bLightConfigured = true;
        constrct();
        QLOG_INFO() << "MySerialPort::MySerialPort";
    }
}

// Made at the first call and kept until the program ends. As a QObject it belongs to the thread of
// that first call, which is where its queued slots run.
MySerialPort *MySerialPort::instance()
{
    static MySerialPort object(nullptr, 0);
    return &object;
}

QString MySerialPort::pageAddress(const QString &configured)
{
    const QString bundled = QString::fromLatin1(kBundledPage);
    if (configured == bundled)
        return bundled;
    const QUrl url(configured, QUrl::StrictMode);
    // QUrl lowercases the scheme and the host while parsing, so plain comparisons are enough. The
    // parsed host is compared, not the text: localhost with any port passes, a longer name that
    // merely begins with localhost does not.
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const QString host = url.host();
    if (url.isValid() && web && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")))
        return configured;
    return bundled;
}

QString MySerialPort::getQmlUrl()
{
    return g_strPageUrl;
}

qint64 MySerialPort::writeData(const QByteArray &data)
{
    return RelayPort::write(data);
}

bool MySerialPort::constrct()
{
    const QString url = configuredPageUrl();
    // An empty key leaves the address already set; a filled one goes through pageAddress again.
    if (!url.isEmpty())
        g_strPageUrl = pageAddress(url);
    QLOG_INFO() << "qmlUrl " << g_strPageUrl;
    LightLink::readConfiguration();
    // The network controllers need no serial port, so one still open from an earlier type is
    // released first.
    if (g_nComType == 6 || g_nComType == 7) {
        RelayPort::close();
        return NetworkLights::open();
    }
    return LightLink::open();
}

// Lists the ports under their index as key: COM3 and COM5 become "0": "COM3" and "1": "COM5". It
// also refills portNames, on which sendComValue relies.
QJsonObject MySerialPort::setCom()
{
    LightLink::readConfiguration();
    portNames = RelayPort::offeredPorts(g_strComPort);
    QJsonObject com;
    for (int i = 0; i < portNames.size(); ++i)
        com.insert(QString::number(i), portNames.at(i));
    return BridgeReply::ok(QStringLiteral("查询成功！"),
        QJsonObject { { QStringLiteral("com"), com }, { QStringLiteral("device_type"), g_nComType },
            { QStringLiteral("choosed_com"), g_strComPort }, { QStringLiteral("number"), g_nComNumber } });
}

QJsonObject MySerialPort::sendComValue(QJsonObject data)
{
    QLOG_INFO() << "MySerialPort::sendComValue " << QJsonDocument(data).toJson(QJsonDocument::Compact);
    // Called for its effect, not its reply: portNames now holds the present ports for the check
    // below.
    setCom();
    // Taken before storeChoice, so that typeChosen can be given the type before and after the
    // change.
    const int previousType = g_nComType;
    const QString value = JsonRead::textOr(data.value(QStringLiteral("value")));
    const int type = int(JsonRead::integerOr(data.value(QStringLiteral("type")), 0));
    const int number = int(JsonRead::integerOr(data.value(QStringLiteral("number")), 0));
    // Only a serial type has to name a listed port. The refusal comes before storeChoice, so the
    // earlier choice stays.
    if (!portNames.contains(value) && type != 6 && type != 7)
        return BridgeReply::fail(QStringLiteral("请检查串口设备连接是否正常"));
    LightLink::storeChoice(value, type, number);
    NetworkLightLink::instance()->typeChosen(previousType, g_nComType);
    LightLink::readConfiguration();
    // The choice is kept whatever the check finds; the sender is told so once the check is over.
    const QPointer<MySerialPort> self(this);
    return reloadLater([](const QJsonObject &) { return BridgeReply::ok(QStringLiteral("设置成功")); },
        [self](const QJsonObject &later) {
            if (self)
                emit self->sendComValueAnswered(later);
        });
}

// Success needs both an open link and g_nComStatus equal to 1; an open port with another status is
// reported as failed.
QJsonObject MySerialPort::serialPortStatus()
{
    const bool network = g_nComType == 6 || g_nComType == 7;
    // The network controllers' link also needs the broker connection.
    if ((network ? NetworkLights::connected() : RelayPort::isOpen()) && g_nComStatus == 1)
        return BridgeReply::ok(QStringLiteral("串口自动连接成功"));
    return BridgeReply::fail(QStringLiteral("串口自动连接失败"));
}

QJsonObject MySerialPort::reloadSerialPort()
{
    LightLink::readConfiguration();
    const QPointer<MySerialPort> self(this);
    return reloadLater([](const QJsonObject &checked) { return checked; },
        [self](const QJsonObject &later) {
            // Tested when the answer arrives, since the object may have been destroyed during the
            // check.
            if (self)
                emit self->reloadSerialPortAnswered(later);
        });
}

QJsonObject MySerialPort::reloadLater(std::function<QJsonObject(const QJsonObject &)> replyOf,
    std::function<void(const QJsonObject &)> pageAnswer)
{
    // The check answers once the controller has (or its wait is over), and everyone is served
    // meanwhile: a terminal (or a chain's venue, which has no id) on its own connection; the
    // cashier's page is told {"answerLater": n} at once and gets the reply with "answerOf" n.
    std::function<void(const QJsonObject &)> answered;
    QJsonObject now;
    if (WebsocketC::servingRemoteCommand()) {
        // Taken while the command is still being served; the lambda below keeps it until the check
        // is over.
        const WebsocketC::LaterAnswer answer = WebsocketC::answerLater(false, true);
        // A door that takes its reply at once (the page relaying as its own account) waits.
        if (!answer)
            return replyOf(reload());
        answered = [answer, replyOf](const QJsonObject &checked) {
            const QJsonObject reply = replyOf(checked);
            answer([reply] { return reply; });
        };
    } else {
        // One counter serves every object and both callers: a reload may get 1 and a device choice
        // 2, and each later reply carries its own number, whatever the order they finish in.
        static qint64 laterAnswers = 0;
        const qint64 ticket = ++laterAnswers;
        answered = [ticket, replyOf, pageAnswer](const QJsonObject &checked) {
            QJsonObject reply = replyOf(checked);
            reply.insert(QStringLiteral("answerOf"), ticket);
            pageAnswer(reply);
        };
        now = QJsonObject { { QStringLiteral("answerLater"), ticket } };
    }
    // The same steps as reload(), with the checks that call back instead of waiting; a change to
    // one belongs in the other too.
    if (g_nComType == 6 || g_nComType == 7) {
        NetworkLights::checkLater(answered);
    } else {
        RelayPort::close();
        portNames = RelayPort::openablePorts(g_strComPort);
        LightLink::checkLater(answered);
    }
    return now;
}

// Holds the caller until the check is over and relies on the configuration the caller has just
// read.
QJsonObject MySerialPort::reload()
{
    if (g_nComType == 6 || g_nComType == 7)
        return NetworkLights::check();
    RelayPort::close();
    portNames = RelayPort::openablePorts(g_strComPort);
    return LightLink::check();
}

QJsonObject MySerialPort::comCommand()
{
    // No operation adds relay commands to this object: the list is always empty.
    return BridgeReply::ok(QStringLiteral("查询成功！"), QJsonObject());
}

// Gives the relay row "id" another table number. Number 0 marks the command for all tables, so
// such a row cannot be changed and no row can be turned into one. With row 7 on table 3 and 5
// requested, the change is refused while table 3 has a use_type other than 0; otherwise row 7 gets
// number 5.
QJsonObject MySerialPort::bindPoolTable(QJsonObject value)
{
    qint64 id = 0;
    qint64 number = 0;
    const QString failed = QStringLiteral("修改失败");
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(value.value(QStringLiteral("number")), &number))
        return BridgeReply::fail(failed);
    const QString allTables = QStringLiteral("全部（开/关）台命令无法修改！");

    TransactionScope tx(Q_FUNC_INFO);
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select number from serialPort where id = ?;"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return BridgeReply::fail(failed);
    const qint64 current = q.value(0).toLongLong();
    if (current == 0)
        return BridgeReply::fail(allTables);
    QSqlQuery t(g_dbLocal);
    t.prepare(QStringLiteral("select use_type from poolTable where number = ?;"));
    t.addBindValue(current);
    if (t.exec() && t.next() && t.value(0).toInt() != 0)
        return BridgeReply::fail(QString::number(current) + QStringLiteral("号台正在使用，无法修改！"));
    if (number == 0)
        return BridgeReply::fail(allTables);
    // Both values are parsed integers by now, so they can stand in the text without quoting.
    const QString sql
        = QStringLiteral("update serialPort set number = %1 where id = %2;").arg(number).arg(id);
    const std::optional<int> changed = Write::runCounted(sql, Mirror::Update, "MySerialPort::bindPoolTable", __LINE__);
    // A count of 0 means the row was not changed and is answered as a failure. The commit stands
    // last so that it is tried only after a counted change.
    if (!changed || *changed == 0 || !tx.commit())
        return BridgeReply::fail(failed);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QString MySerialPort::command(int number, int type)
{
    return TableLights::command(number, type);
}

// Reading takes the bytes out of the port: what is logged here is gone for any later reader.
void MySerialPort::SerialPortRead()
{
    QLOG_INFO() << "SerialPort.readAll() " << g_serialPort.readAll().toHex(' ');
}

// Buffers are emptied first so that leftovers of earlier traffic do not mix with this frame.
// fromHex skips characters that are not hex digits, so "A0 01" and "A001" give the same two bytes.
void MySerialPort::sendSerialPortRead(QString cmd)
{
    RelayPort::clearBuffers();
    writeData(QByteArray::fromHex(cmd.toLatin1()));
}
