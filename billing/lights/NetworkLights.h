#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The network light controllers (device types 6 and 7): the link to the operator's MQTT broker,
// the online check through the broker's management API, the venue's list of controllers from
// the cloud (table `sn`) and the light messages of one table. The broker, the management API and
// its key pair come from the configuration ([MQTT]); none of them is ever logged.
namespace NetworkLights {

constexpr const char *kTopicPrefix = "razo/light_control/client/";
constexpr const char *kServeTopic = "razo/light_control/serve";
constexpr int kHeartbeatMs = 15000;

// How many rows of table `sn` there are and how many of them the broker reports online.
struct Online
{
    int rows = 0;
    int online = 0;
};

// Asks the management API about every controller of table `sn`, in order. A request that fails
// counts as offline.
Online onlineCheck();

// The link check of device types 6 and 7 at start-up and after a new choice: connects the
// client when a controller is online; true only when there are controllers and every one is
// online, which marks the link up. Otherwise the link is down.
bool open();

// The check behind the page's 连接 for types 6 and 7; the reply the page shows. No controller
// online (or none registered) is a failure.
QJsonObject check();
// The same without waiting here: every controller is asked at once and `done` gets the reply on
// this thread once the last has answered or timed out.
void checkLater(std::function<void(const QJsonObject &)> done);

// Refills table `sn` from the cloud's list of the venue's controllers and takes the device type
// of its last entry. Nothing changes when the cloud does not answer 200, when the list is empty,
// or when an entry is unreadable.
void refillControllers();

// Switches one table's light through its controller: one message, published at once. Nothing
// is sent when the table has no controller of type 6 or 7, its relay is not one of the
// controller's, or the client is not connected.
enum class Switched { Sent, NoController, NotSent };
Switched switchTable(qint64 poolTableId, int type);
// The client is connected to the broker.
bool connected();
// All tables: every controller's messages from a job of their own, 1200 ms apart.
void switchAll(int type);

// One row of table `sn`.
struct Controller
{
    bool found = false;
    qint64 id = 0;
    QString sn;
    qint64 serial = 0; // device_serial, held by poolTable.comChannel of its tables
};
Controller controller(qint64 id);
// Why all lights of the controller may not be switched on (type non-zero: one of its tables is
// occupied) or off (a session of one of its tables is in play); empty when they may.
QString switchRefusal(const Controller &controller, int type);
// Marks the controller's tables with use_type = type (mirrored); false when the write failed.
bool markTables(const Controller &controller, int type);
// Every relay of the controller, from a job of its own, 1200 ms apart.
void switchController(const Controller &controller, int type);

// The message that switches relay `relay` of a type 6 controller, or a type 7 controller's
// power (relay ignored), stamped with `id`.
QJsonObject tableMessage(int deviceType, const QString &sn, int relay, const QString &id, int type);

} // namespace NetworkLights

// The one owner of the MQTT client's handlers and heartbeat. It lives on the GUI thread for the
// whole run, so the handlers keep working whichever bridge object first asked for a connection;
// every bridge object passes its notices on.
class NetworkLightLink : public QObject
{
    Q_OBJECT

public:
    static NetworkLightLink *instance();

    // Settings from the configuration, heartbeat started, a connection started unless one is
    // being made. True when the client is connected already.
    bool connectBroker();
    // A new connection attempt with the configured settings (the heartbeat's reconnection).
    void reconnect();
    // Tells the page the controllers' link is gone, as a lost connection does (a new device
    // type was chosen); the broker connection itself stays.
    void reportDisconnected();
    // A new device type was chosen: leaving types 6/7 stops the heartbeat and the connection;
    // moving between them reports the link gone and subscribes for the controllers again.
    void typeChosen(int previousType, int type);
    // No heartbeat and no connection any more (also when the program quits).
    void stop();

    bool heartbeatRunning() const { return m_heartbeat.isActive(); }

signals:
    // {"status", "type", "message"} for the page, on connecting and on losing the connection.
    void linkStatus(QJsonObject data);
    // The heartbeat found the client disconnected and asked for a new connection.
    void reconnectDue();

private:
    NetworkLightLink();

    void onConnected();
    void onDisconnected();
    void onHeartbeat();
    // The controllers' topics, for the rows of table `sn`.
    void subscribeControllers();

    QTimer m_heartbeat;
};
