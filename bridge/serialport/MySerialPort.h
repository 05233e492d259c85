#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace TableSwitch {
struct Switch;
}

// Bridge object of the table lights and devices; its operations are public slots. The link
// state is program-wide, so every object of the class answers alike.
class MySerialPort : public QObject
{
    Q_OBJECT

public:
    // startLink 1 (the shell's object): list the ports and, when a configuration file exists,
    // open the configured link. 0 (the program-wide object): start nothing.
    explicit MySerialPort(QObject *parent = nullptr, int startLink = 1);

    // The program-wide object (not the one the shell makes); remote commands run on it.
    static MySerialPort *instance();

    // The bundled page, shown unless the configuration names a development server.
    static constexpr const char *kBundledPage = "pages/index.html";

    // The page address to show for the configured one: a development address is taken only
    // when its host is exactly localhost or 127.0.0.1, so the configuration file cannot point
    // the page, and with it the whole bridge, at another machine.
    static QString pageAddress(const QString &configured);

    // Writes bytes to the light controller's port; the count written, 0 when it is not open.
    qint64 writeData(const QByteArray &data);

    // Outcome of a chain-store deduction started by chainStores, run on this object's thread.
    // Success: the close request comes back marked as already deducted ("closeLoading" with
    // status 200) and the close is repeated here. Failure: status 402 reloads the member from
    // the cloud first; the order's pending deductions are marked failed (status 2).
    void onChainStoresDeductSucceed(QJsonObject data, QJsonObject result);
    void onChainStoresDeductFail(QJsonObject result);

    // Calls into operations built elsewhere, connected by their owners at start-up. Without a
    // closer no deduction is started (chainStores answers "closeLoading" with a failure); without
    // a member reload the member is not reloaded (logged).
    // The close of a table with the request given (`switchLight`); its reply.
    using RepeatClose = std::function<QJsonObject(MySerialPort *object, const QJsonObject &request)>;
    // The member lookup by the failure's "tel" (`User::aloneSelUserCloud`); its answer is not used.
    using ReloadMember = std::function<void(const QJsonObject &failure)>;
    static void connectRepeatClose(RepeatClose fn);
    static void connectReloadMember(ReloadMember fn);

    // The wait for the cloud per attempt of a deduction (tests shorten it).
    static void setChainStoresTimeoutMs(int ms);

    // The current local time as "yyyy-MM-dd hh:mm:ss".
    static QString currentTimeText();

public slots:
    // Opens ("type" 1) or closes ("type" 0) the session of table "id"; the light follows.
    QJsonObject switchLight(QJsonObject value);
    QJsonObject setCom();
    QJsonObject reloadSerialPort();
    QJsonObject sendComValue(QJsonObject data);
    QJsonObject serialPortStatus();
    QJsonObject comCommand();
    QJsonObject bindPoolTable(QJsonObject value);
    bool constrct();
    // Switches table `number` (0: all tables) on (1) or off (0); the frame sent.
    QString command(int number, int type);
    // Diagnostics: what the port holds, to the log; a hex frame written as it is.
    void SerialPortRead();
    void sendSerialPortRead(QString cmd);
    // The temporary light of table "pool_id" (0: every table) on or off.
    QJsonObject onOff(QJsonObject value);

    // Merges the session of record "before" into the bill of record "after"; its table is freed.
    QJsonObject merge(QJsonObject value);
    // Undoes the merge of record "id": "type" 0 parks it, any other value runs it again.
    QJsonObject cancelMerge(QJsonObject value);
    // The stretch a time-of-day record spent merged, booked as segment pauses (cancelMerge's part).
    void cancelMergeChageMode4(QJsonObject value);
    // Moves the session of record "id" to table "pool_id".
    QJsonObject exchange(QJsonObject value);

    // A close that the checkout answered 301 (the member's balance is kept by another venue of
    // the chain): data is the checkout result with "data" (the deduction request, with
    // "order_id" and "tel") and "oldValue" (the close request). Starts the deduction in the
    // background and returns; the pending rows of multipleShopMemberDeduct must be inserted by
    // the caller before. Called by the close of a table, never by the page. Refused (a failure
    // through "closeLoading", nothing asked of the cloud) while no closer is connected.
    void chainStores(QJsonObject data);

    // The network light controllers (device types 6 and 7).
    // Connects the MQTT client; true when it is connected already.
    bool mqtt();
    void reloadConnectToHost();
    // Refills the list of the venue's controllers from the cloud.
    void setSn();

    // The page address for the web view, decided when the object was made.
    QString getQmlUrl();

    // All lights of one controller: {"id": its row in table sn, "type": 1 on, 0 off}.
    QJsonObject lingXingOnOff(QJsonObject value);
    // One table's light: {"pool_id", "type"}.
    QJsonObject switchAloneLight(QJsonObject value);

signals:
    // Pushed to the page by the shell.
    void closeLoading(QJsonObject data);
    void mqttConnectToHost();
    void mqttConnectedSataus(QJsonObject data);
    // The replies of a check (reloadSerialPort) and of a device chosen (sendComValue) that
    // answered {"answerLater": n}, with "answerOf" n.
    void reloadSerialPortAnswered(QJsonObject reply);
    void sendComValueAnswered(QJsonObject reply);

private:
    // The link checked again with the configuration read, started without waiting: the sender
    // is answered with replyOf(the check's reply) once it is over. A terminal's command gets its
    // answer through the dispatcher (the reply now is empty); the cashier's page gets
    // {"answerLater": n} now and the reply with "answerOf" n through pageAnswer.
    // The same check waited for here, for a door that takes its reply at once.
    QJsonObject reload();
    QJsonObject reloadLater(std::function<QJsonObject(const QJsonObject &)> replyOf,
        std::function<void(const QJsonObject &)> pageAnswer);
    // The close branch of switchLight, after the steps it shares with the opening.
    QJsonObject closeTable(TableSwitch::Switch &closing);

    // Serial port names found by the last listing.
    QStringList portNames;
};
