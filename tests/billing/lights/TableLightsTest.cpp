/*
 * Drives the light control code against a simulated relay board on a pseudo-terminal and compares
 * the text a command returns, the bytes the board receives, the database columns and the global
 * link state. The port, the board, the test database and the globals are shared by the cases, so
 * the step before each case rewrites the rows and the config, waits until pending frames are
 * written, opens the link again and empties the board's log. A case then sets the controller type
 * and board count, sends commands and reads the log up to a marker frame. The cases about the link
 * check run the event loop instead, because its reply comes by signal after the call has returned.
 */
#include "billing/lights/TableLights.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/RelayPort.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/AnsweredLater.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>

// The light frames as a relay board on a pseudo-terminal receives them, byte for byte, and the
// link check behind the settings' 连接 button.
class TableLightsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void framesReachTheBoard_data();
    void framesReachTheBoard();
    void sixteenChannelBoardsKeepTheirMasks();
    void unaddressableTablesSendNothing_data();
    void unaddressableTablesSendNothing();
    void aFrameThatCannotBeWrittenIsReported();
    void aBoardThatGoesAwayIsReported();
    void sixteenChannelMasksThatCannotBeTrustedSendNothing();
    void connectChecksTheController_data();
    void connectChecksTheController();
    void aTerminalsCheckAnswersLater_data();
    void aTerminalsCheckAnswersLater();
    void choosingAPort();
    void bindingRelayCommands();

private:
    void useType(int type, int boards);
    // Sends a frame nobody else sends, so that everything before it has arrived.
    QStringList framesUpToMarker();

    // Created in initTestCase and kept for the whole run, so rows and config values written by one
    // case are still there when the next begins, until init overwrites them.
    std::unique_ptr<TestAppDir> m_app;
    RelayBoard m_board;
};

// Runs once, before the cases. The board has to be started first because init writes its port path
// into the config. The command table is filled for the relay case, which names its commands as
// text such as "serialPort,reloadSerialPorts".
void TableLightsTest::initTestCase()
{
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_app = std::make_unique<TestAppDir>();
    QVERIFY(m_app->buildDatabase());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

// Puts back what the cases share. The order matters: rows and config first, then the wait for
// pending frames, then opening the port, and last the clearing of the log, so that a late frame of
// the previous case is not counted in the next one.
void TableLightsTest::init()
{
    // In these rows comNumber is the relay channel and comChannel the board, counted from 1: table
    // 3 is channel 5 of board 3. Tables 7 to 12 hold the edge values the refusal cases need:
    // channels 0, 17, 99 and 256, board 0 and board 11.
    QVERIFY(LocalSql::runAll({
        "delete from poolTable",
        "update setting set uz_front = 0, uz_back = 0, uz_front1 = 0, uz_back1 = 0",
        // id, number, alias, comNumber, comChannel, light_type
        "insert into poolTable (id, number, alias, comNumber, comChannel, light_type) values"
        " (1, 1, '', 10, 1, 0), (2, 2, '', 5, 1, 0), (3, 3, '', 5, 3, 0), (4, 4, '', 7, 1, 0),"
        " (5, 5, '', 12, 1, 0), (6, 6, 'A', 9, 2, 0), (7, 7, '', 0, 1, 0), (8, 8, '', 17, 1, 0),"
        " (9, 9, '', 99, 1, 0), (10, 10, '', 5, 0, 0), (11, 11, '', 256, 1, 0), (12, 12, '', 3, 11, 0),"
        " (13, 13, '', 16, 1, 0)",
    }));
    // The lit state is also held in memory, so clearing the database alone would let a table from
    // an earlier case still count as lit.
    g_jsonPoolTableLightType = QJsonObject();
    m_app->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_app->setConfig("CHOOSE_COM", "TYPE", 1);
    m_app->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    // Silence is the starting point; a case that wants the probe answered turns it on after this.
    m_board.setAnswersProbe(false);
    // The frames an earlier case left are written as the loop runs: they go before the port is
    // opened again.
    QTRY_COMPARE_WITH_TIMEOUT(RelayPort::framesPending(), 0, 10000);
    QVERIFY(LightLink::open());
    m_board.clear();
}

// Sets the globals directly and leaves the config file alone. The link check takes the type from
// the config again, so a case that runs the check has to set CHOOSE_COM/TYPE instead.
void TableLightsTest::useType(int type, int boards)
{
    g_nComType = type;
    g_nComNumber = boards;
}

// The marker itself is not in the returned list. An empty list therefore means that nothing was
// sent, not merely that nothing has arrived yet.
QStringList TableLightsTest::framesUpToMarker()
{
    return m_board.framesUpToMarker();
}

// "result" is the text the command returns and "received" is what the board logged. They differ in
// two ways: the returned hex digits of a relay board can be lower case (0a against 0A), and with
// several boards only the last frame is returned.
void TableLightsTest::framesReachTheBoard_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("boards");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("onOff");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("received");

    // Table 1 is on channel 10, hence the 0a; the byte after it is 33 for on and 44 for off.
    QTest::newRow("relay board on") << 1 << 1 << 1 << 1 << "AA AA 0a 33 94 E3"
                                    << QStringList { "AA AA 0A 33 94 E3" };
    QTest::newRow("relay board off") << 1 << 1 << 1 << 0 << "AA AA 0a 44 94 E3"
                                     << QStringList { "AA AA 0A 44 94 E3" };
    // Table 0 stands for all tables. No row of poolTable has that id.
    QTest::newRow("relay board, all on")
        << 1 << 1 << 0 << 1 << "AA CC CC 55 94 E3" << QStringList { "AA CC CC 55 94 E3" };
    QTest::newRow("relay board, all off")
        << 1 << 1 << 0 << 0 << "AA DD DD 66 94 E3" << QStringList { "AA DD DD 66 94 E3" };
    // Table 2 is channel 5 of board 1. The second byte is the board number less one (00), then
    // come the channel (05) and 01 for on or 00 for off.
    QTest::newRow("answering board on")
        << 3 << 1 << 2 << 1 << "FF 00 05 01 55" << QStringList { "FF 00 05 01 55" };
    QTest::newRow("answering board off")
        << 3 << 1 << 2 << 0 << "FF 00 05 00 55" << QStringList { "FF 00 05 00 55" };
    QTest::newRow("third of three boards on")
        << 3 << 3 << 3 << 1 << "FF 02 05 01 55" << QStringList { "FF 02 05 01 55" };
    // Table 12 is channel 3 of board 11, so the board index is 10. It goes out as the byte 10 hex,
    // its decimal digits read as hex, and not as 0A.
    QTest::newRow("eleventh board: decimal digits as a byte")
        << 3 << 12 << 12 << 1 << "FF 10 03 01 55" << QStringList { "FF 10 03 01 55" };
    QTest::newRow("answering board, all on")
        << 3 << 1 << 0 << 1 << "FF 00 00 01 55" << QStringList { "FF 00 00 01 55" };
    // There is no single frame for several boards: boards 1 to 3 each get their own, with index 00
    // to 02 and channel 00, and the text returned is that of the last.
    QTest::newRow("answering boards, all off")
        << 3 << 3 << 0 << 0 << "FF 02 00 00 55"
        << QStringList { "FF 00 00 00 55", "FF 01 00 00 55", "FF 02 00 00 55" };
    // The channel is written as two decimal digits, so 7 becomes 07, followed by O for on or C for
    // off. Types 4 and 5 share this format.
    QTest::newRow("ascii controller on") << 4 << 1 << 4 << 1 << "#07O$" << QStringList { "#07O$" };
    QTest::newRow("ascii controller off") << 5 << 1 << 4 << 0 << "#07C$" << QStringList { "#07C$" };
    QTest::newRow("ascii controller, two digits") << 4 << 1 << 5 << 1 << "#12O$" << QStringList { "#12O$" };
    // Address 99 with O lights every table and address 00 with C darkens every table, which is why
    // a table's own channel may not be 0 or 99 on these controllers.
    QTest::newRow("ascii controller, all on") << 5 << 1 << 0 << 1 << "#99O$" << QStringList { "#99O$" };
    QTest::newRow("ascii controller, all off") << 4 << 1 << 0 << 0 << "#00C$" << QStringList { "#00C$" };
    QTest::newRow("no controller") << 0 << 1 << 1 << 1 << "" << QStringList {};
}

void TableLightsTest::framesReachTheBoard()
{
    QFETCH(int, type);
    QFETCH(int, boards);
    QFETCH(int, table);
    QFETCH(int, onOff);
    QFETCH(QString, result);
    QFETCH(QStringList, received);

    useType(type, boards);
    QCOMPARE(MySerialPort::instance()->command(table, onOff), result);
    QCOMPARE(framesUpToMarker(), received);
    // Also holds for the row without a controller: sending nothing because there is nothing to
    // send does not count as a lost link.
    QCOMPARE(g_nComStatus, 1);
}

// A 16-channel board gets its whole state in every frame: a front mask for channels 1 to 8 and a
// back mask for 9 to 16. Switching one table therefore has to start from the masks stored in
// setting, or the other lamps of that board would change too.
void TableLightsTest::sixteenChannelBoardsKeepTheirMasks()
{
    useType(2, 2);
    // Back mask 4 is bit 2, so channel 11 of board 2 is already lit. Adding channel 9 (bit 0)
    // gives 4 + 1 = 5, the 05 in the frame below.
    QVERIFY(LocalSql::run("update setting set uz_front1 = 0, uz_back1 = 4"));

    // Channel 9 of board 2: bit 0 of the second board's back mask.
    QCOMPARE(TableLights::command(6, 1), QStringLiteral("55 14 0C AA AA 11 00 05 00 00 00 00"));
    QCOMPARE(LocalSql::column("select uz_front1 || ',' || uz_back1 from setting"), QStringList { "0,5" });
    QCOMPARE(LocalSql::column("select light_type from poolTable where id = 6"), QStringList { "1" });
    QCOMPARE(m_board.waitForFrames(1), QStringList { "55 14 0C AA AA 11 00 05 00 00 00 00" });
    QVERIFY(m_board.relayOn(0x11, 9));
    QVERIFY(m_board.relayOn(0x11, 11));
    QVERIFY(!m_board.relayOn(0x11, 10));

    // Again on: nothing changes, the same frame goes out again.
    QCOMPARE(TableLights::command(6, 1), QStringLiteral("55 14 0C AA AA 11 00 05 00 00 00 00"));
    QCOMPARE(LocalSql::column("select uz_back1 from setting"), QStringList { "5" });

    // Off for a table already off: the masks as they are.
    QCOMPARE(TableLights::command(13, 0), QStringLiteral("55 14 0C AA AA 01 00 00 00 00 00 00"));
    // Channel 16 on board 1, then off again.
    QCOMPARE(TableLights::command(13, 1), QStringLiteral("55 14 0C AA AA 01 00 80 00 00 00 00"));
    // Channel 16 is bit 7 of the back mask, 80 hex or 128; switching it off has to bring the mask
    // back to 00.
    QCOMPARE(TableLights::command(13, 0), QStringLiteral("55 14 0C AA AA 01 00 00 00 00 00 00"));
    QCOMPARE(LocalSql::column("select light_type from poolTable where id = 13"), QStringList { "0" });
    // A mask that already had the bit (light_type said off) is not carried into the next bit.
    QVERIFY(LocalSql::run("update setting set uz_back = 128"));
    // Setting the bit must leave 128 as it is. Adding the value a second time would give 256,
    // which no longer fits the mask's byte.
    QCOMPARE(TableLights::command(13, 1), QStringLiteral("55 14 0C AA AA 01 00 80 00 00 00 00"));
    // Six commands, six frames, including the repeated "on" and the "off" for a table already off.
    // The first frame is among them although waitForFrames has already looked at it.
    QCOMPARE(framesUpToMarker().size(), 6);

    // All tables on: one frame per board, every mask 255, every table lit.
    QCOMPARE(TableLights::command(0, 1), QStringLiteral("55 14 0C AA AA 11 FF FF 00 00 00 00"));
    // Boards are served in order, address 01 and then 11, and the command returned the second
    // frame.
    QCOMPARE(framesUpToMarker(),
        (QStringList { "55 14 0C AA AA 01 FF FF 00 00 00 00", "55 14 0C AA AA 11 FF FF 00 00 00 00" }));
    QCOMPARE(LocalSql::column("select uz_front || uz_back || uz_front1 || uz_back1 from setting"),
        QStringList { "255255255255" });
    QCOMPARE(LocalSql::column("select count(*) from poolTable where light_type <> 1"), QStringList { "0" });
    // The copy in memory has to follow the database, for tables that were not named in the command
    // as well.
    QCOMPARE(g_jsonPoolTableLightType.value("6").toInt(), 1);
    // … and off: zero masks.
    QCOMPARE(TableLights::command(0, 0), QStringLiteral("55 14 0C AA AA 11 00 00 00 00 00 00"));
    QCOMPARE(LocalSql::column("select uz_front + uz_back + uz_front1 + uz_back1 from setting"),
        QStringList { "0" });
    QCOMPARE(LocalSql::column("select count(*) from poolTable where light_type <> 0"), QStringList { "0" });
}

// The tables are picked from the rows in init by their channel and board. The first rows use table
// 99, which has no row at all, with each controller type.
void TableLightsTest::unaddressableTablesSendNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("boards");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("onOff");

    // Each would otherwise switch another relay or every table.
    for (int type = 1; type <= 5; ++type)
        QTest::addRow("type %d, table without a row", type) << type << 1 << 99 << 1;
    QTest::newRow("relay board, channel 0") << 1 << 1 << 7 << 0;
    // 256 does not fit in the frame's single channel byte; its low byte would be 0.
    QTest::newRow("relay board, channel 256") << 1 << 1 << 11 << 1;
    QTest::newRow("16-channel board, channel 0") << 2 << 1 << 7 << 1;
    // The two masks of 8 bits cover channels 1 to 16, so there is no bit for 17.
    QTest::newRow("16-channel board, channel 17") << 2 << 1 << 8 << 1;
    // The board count of 12 would allow board 11, yet this controller type refuses it, while type
    // 3 accepts the same table.
    QTest::newRow("16-channel board, eleventh board") << 2 << 12 << 12 << 1;
    QTest::newRow("answering board, channel 0") << 3 << 1 << 7 << 0;
    // Board 0 would give the index -1, as boards are counted from 1 and sent less one.
    QTest::newRow("answering boards, board 0") << 3 << 2 << 10 << 1;
    // Switching this table off would send #00C$, the frame that darkens all tables.
    QTest::newRow("ascii controller, address 0") << 4 << 1 << 7 << 0;
    // Switching this table on would send #99O$, the frame that lights all tables.
    QTest::newRow("ascii controller, address 99") << 5 << 1 << 9 << 1;
    QTest::newRow("neither on nor off") << 1 << 1 << 1 << 2;
}

void TableLightsTest::unaddressableTablesSendNothing()
{
    QFETCH(int, type);
    QFETCH(int, boards);
    QFETCH(int, table);
    QFETCH(int, onOff);

    useType(type, boards);
    // QtTest fails a case when an announced message does not come. The value 2 is refused without
    // this message, so it is announced for 0 and 1 alone.
    if (onOff == 0 || onOff == 1)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("灯控器设备号错误，球桌号：")));
    QCOMPARE(TableLights::command(table, onOff), QString());
    QCOMPARE(framesUpToMarker(), QStringList {});
    // A refusal must leave the stored state alone too; otherwise the database would show a lit
    // table whose lamp was never switched.
    QCOMPARE(LocalSql::column("select count(*) from poolTable where light_type <> 0"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select uz_front + uz_back + uz_front1 + uz_back1 from setting"),
        QStringList { "0" });
}

void TableLightsTest::aFrameThatCannotBeWrittenIsReported()
{
    useType(1, 1);
    // Our own side of the port is closed here, so the command finds no open link at all.
    RelayPort::close();
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("灯控器未连接，开关灯失败：球桌号：1")));
    TableLights::command(1, 1);
    QCOMPARE(g_nComStatus, 0);
    QCOMPARE(MySerialPort::instance()->serialPortStatus().value("message").toString(),
        QStringLiteral("串口自动连接失败"));

    // The link back: the next frame goes out and the state is up again.
    QVERIFY(LightLink::open());
    // The command that failed is not kept and sent later: after the link is back the board has
    // received nothing.
    QCOMPARE(framesUpToMarker(), QStringList {});
    // Set to down by hand, so that the 1 checked below can come from a frame that was written and
    // not from opening the port.
    g_nComStatus = 0;
    QCOMPARE(TableLights::command(1, 1), QStringLiteral("AA AA 0a 33 94 E3"));
    QCOMPARE(framesUpToMarker(), QStringList { "AA AA 0A 33 94 E3" });
    QCOMPARE(g_nComStatus, 1);
    QCOMPARE(MySerialPort::instance()->serialPortStatus().value("message").toString(),
        QStringLiteral("串口自动连接成功"));
}

void TableLightsTest::aBoardThatGoesAwayIsReported()
{
    // The port stays open on our side while the other end is gone, as with a pulled cable.
    useType(1, 1);
    m_board.stop();
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression(QStringLiteral("灯控器未连接，开关灯失败：球桌号：1")));
    TableLights::command(1, 1);
    QCOMPARE(g_nComStatus, 0);
    QCOMPARE(MySerialPort::instance()->serialPortStatus().value("message").toString(),
        QStringLiteral("串口自动连接失败"));

    // The board is started just once for all cases, so it has to be brought back here for those
    // that follow.
    QVERIFY(m_board.start());
    QVERIFY(LightLink::open());
    m_board.clear();
    QCOMPARE(TableLights::command(1, 1), QStringLiteral("AA AA 0a 33 94 E3"));
    QCOMPARE(framesUpToMarker(), QStringList { "AA AA 0A 33 94 E3" });
    QCOMPARE(g_nComStatus, 1);
}

void TableLightsTest::sixteenChannelMasksThatCannotBeTrustedSendNothing()
{
    useType(2, 2);
    // light_type says on while the board's mask has the bit clear: the bit is what counts.
    g_jsonPoolTableLightType.insert("6", 1);
    // Both the database and the copy in memory now say that table 6 is lit, while init left its
    // board's masks at 0.
    QVERIFY(LocalSql::run("update poolTable set light_type = 1 where id = 6"));
    QCOMPARE(TableLights::command(6, 1), QStringLiteral("55 14 0C AA AA 11 00 01 00 00 00 00"));
    QCOMPARE(LocalSql::column("select uz_back1 from setting"), QStringList { "1" });
    QCOMPARE(framesUpToMarker(), QStringList { "55 14 0C AA AA 11 00 01 00 00 00 00" });

    // A stored mask out of a byte's range would shift the frame: nothing goes out.
    QVERIFY(LocalSql::run("update setting set uz_front1 = 300"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("灯控器状态读取失败")));
    // Table 6 has its bit in the back mask, which is valid, but the frame carries both masks, so
    // the front mask of 300 stops it as well.
    QCOMPARE(TableLights::command(6, 0), QString());
    QCOMPARE(framesUpToMarker(), QStringList {});
    // The bit stays set, because the "off" was not sent and the lamp is still on.
    QCOMPARE(LocalSql::column("select uz_back1 from setting"), QStringList { "1" });
}

// Silence counts as a failure for type 3 alone. The other types report 200 and a link that is up
// whether or not an answer comes, and the message tells the user to check the cable.
void TableLightsTest::connectChecksTheController_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("linkState");

    QTest::newRow("answering board answers") << 3 << true << 200 << "连接成功" << 1;
    QTest::newRow("answering board silent")
        << 3 << false << 400 << "连接失败，请检查串口线、电源线、串口设备的选择" << 0;
    QTest::newRow("relay board silent") << 1 << false << 200 << "非塔维灯控器，确保数据线插好即可" << 1;
    QTest::newRow("relay board answers") << 1 << true << 200 << "连接成功" << 1;
    QTest::newRow("16-channel board silent") << 2 << false << 200 << "非塔维灯控器，确保数据线插好即可" << 1;
    QTest::newRow("ascii controller silent")
        << 4 << false << 200 << "连接指令已下发，请确保数据线插好即可" << 1;
    // Types 4 and 5 send the same light frames but word a silent check differently.
    QTest::newRow("ascii controller (5) silent")
        << 5 << false << 200 << "非塔维灯控器，确保数据线插好即可" << 1;
}

void TableLightsTest::connectChecksTheController()
{
    QFETCH(int, type);
    QFETCH(bool, answers);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, linkState);

    // The check reads the type from the config, so it is set here and not through useType; the
    // comparison of g_nComType below relies on that.
    m_app->setConfig("CHOOSE_COM", "TYPE", type);
    m_board.setAnswersProbe(answers);
    // The page's 连接 does not hold the cashier's thread while the port is probed: answered
    // {"answerLater": n} at once, the check's reply later; a turn queued after the call is served
    // before the reply comes (with a silent board, the whole wait of the check).
    MySerialPort *port = MySerialPort::instance();
    bool answered = false;
    bool servedMeanwhile = false;
    // A second listener beside the one in answeredLater, so that the timer below can tell whether
    // the reply has already been given.
    const QMetaObject::Connection heard
        = connect(port, &MySerialPort::reloadSerialPortAnswered, this, [&answered] { answered = true; });
    const QJsonObject reply = answeredLater(port, &MySerialPort::reloadSerialPortAnswered, [&] {
        const QJsonObject now = port->reloadSerialPort();
        // Queued after reloadSerialPort has returned. If the reply came before the event loop
        // turned once, answered would be true here and servedMeanwhile would stay false.
        QTimer::singleShot(0, this, [&] { servedMeanwhile = !answered; });
        return now;
    });
    // The lambda holds a reference to a local variable, while the port outlives this function; a
    // later signal would write to a variable that is gone.
    disconnect(heard);
    QVERIFY2(!reply.contains("fault"), qPrintable(QJsonDocument(reply).toJson()));
    QVERIFY(servedMeanwhile);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(g_nComStatus, linkState);
    QCOMPARE(g_nComType, type);
    // The probe went out twice.
    QCOMPARE(m_board.waitForFrames(2), (QStringList { "FF 00 2F 2F 55", "FF 00 2F 2F 55" }));
    // The status query follows the link state and not the reply's message: a silent type 1 board
    // still gives 200, a silent type 3 board gives 400.
    QCOMPARE(
        MySerialPort::instance()->serialPortStatus().value("status").toInt(), linkState == 1 ? 200 : 400);
}

void TableLightsTest::aTerminalsCheckAnswersLater_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("board answers") << 3 << true << 200 << "连接成功";
    QTest::newRow("board silent") << 3 << false << 400 << "连接失败，请检查串口线、电源线、串口设备的选择";
}

// The staff app's 连接 relayed by the page does not hold the cashier's thread while the port is
// probed: a command relayed meanwhile is answered first, then the check with what it found.
void TableLightsTest::aTerminalsCheckAnswersLater()
{
    QFETCH(int, type);
    QFETCH(bool, answers);
    QFETCH(int, status);
    QFETCH(QString, message);
    m_app->setConfig("CHOOSE_COM", "TYPE", type);
    m_board.setAnswersProbe(answers);
    g_strStadiumId = QStringLiteral("9");
    g_bHasRemoteClient = true;
    // The session is opened under the relayed form of "app-1", the same client id the check is
    // sent with below.
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("app-1"), RemoteCaller::Account { 1, 1, 0, false, { "setUp" } });
    // A failed check returns from the function at once, so the guard is what closes the session
    // for the following cases in that event too.
    auto closed = qScopeGuard([] { RemoteCaller::closeAllSessions(); });
    TerminalDoors doors;
    const QJsonObject checkNow = doors.relay("serialPort,reloadSerialPorts", {}, RemoteCaller::kApp, "app-1");
    QVERIFY2(checkNow.contains("answerLater"), qPrintable(QJsonDocument(checkNow).toJson()));
    // Answered at once, the probe's answer still to come.
    const QJsonObject meanwhile
        = doors.relay("poolTable,selectPoolTableCloud", {}, RemoteCaller::kMiniProgram, "m1");
    QVERIFY(!meanwhile.contains("answerLater"));
    QCOMPARE(meanwhile.value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    // Still empty after the second command has been answered, which shows that the check did not
    // finish first. The wait below then runs the event loop for up to 5 seconds.
    QVERIFY(doors.later.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !doors.later.isEmpty(); }, 5000));
    QCOMPARE(doors.later.size(), 1);
    // The late reply is found through the answerLater value in the first one, which ties it to the
    // command that asked.
    QCOMPARE(doors.replyOf(checkNow).value("status").toInt(), status);
    QCOMPARE(doors.replyOf(checkNow).value("message").toString(), message);
    QCOMPARE(g_nComStatus, answers ? 1 : 0);
    QCOMPARE(m_board.waitForFrames(2), (QStringList { "FF 00 2F 2F 55", "FF 00 2F 2F 55" }));
}

void TableLightsTest::choosingAPort()
{
    MySerialPort port(nullptr, 0);
    // The pseudo-terminal is not in the system's list: it is offered as the configured path.
    const QJsonObject listing = port.setCom();
    QCOMPARE(listing.value("status").toInt(), 200);
    const QJsonObject data = listing.value("data").toObject();
    QVERIFY(data.value("com").toObject().toVariantMap().values().contains(m_board.pcPort()));
    QCOMPARE(data.value("choosed_com").toString(), m_board.pcPort());
    QCOMPARE(data.value("device_type").toInt(), 1);

    // A path that cannot be used is refused in the direct reply, and the port in use stays as it
    // was.
    const QJsonObject refused
        = port.sendComValue({ { "value", "/dev/no-such-port" }, { "type", 1 }, { "number", 1 } });
    QCOMPARE(refused.value("message").toString(), QStringLiteral("请检查串口设备连接是否正常"));
    QCOMPARE(g_strComPort, m_board.pcPort());

    // Answered once the new choice has been checked, the page served meanwhile.
    const QJsonObject chosen = answeredLater(&port, &MySerialPort::sendComValueAnswered, [&] {
        return port.sendComValue({ { "value", m_board.pcPort() }, { "type", 3 }, { "number", 2 } });
    });
    // The board is silent here, as init left it, and type 3 needs an answer to pass the check. The
    // choice is saved and reported as set all the same.
    QCOMPARE(chosen.value("message").toString(), QStringLiteral("设置成功"));
    QCOMPARE(g_nComType, 3);
    QCOMPARE(g_nComNumber, 2);
    // Read from the ini file and not from the globals, since the choice has to be there for the
    // next start.
    QSettings ini(m_app->filePath("ini/pelk.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("CHOOSE_COM/TYPE").toInt(), 3);
    QCOMPARE(ini.value("CHOOSE_COM/COM_NUMBER").toInt(), 2);
    QCOMPARE(ini.value("CHOOSE_COM/COM_STATUS").toInt(), 1);
    // The new choice was linked at once: the probe went out.
    QCOMPARE(m_board.waitForFrames(2).first(), QStringLiteral("FF 00 2F 2F 55"));

    // A port that does not open.
    m_app->setConfig("CHOOSE_COM", "COM", "/dev/no-such-port");
    // The config is changed directly here, past the refusal in sendComValue, so the bad path
    // reaches the check, whose reply still comes later.
    const QJsonObject failed = answeredLater(
        &port, &MySerialPort::reloadSerialPortAnswered, [&] { return port.reloadSerialPort(); });
    QCOMPARE(failed.value("message").toString(), QStringLiteral("连接失败，请选择正确的设备"));
    QCOMPARE(failed.value("type").toInt(), 1);
    QCOMPARE(g_nComStatus, 0);
    QCOMPARE(port.serialPortStatus().value("message").toString(), QStringLiteral("串口自动连接失败"));
}

void TableLightsTest::bindingRelayCommands()
{
    // Row 1 has number 0, the command for all tables; row 2 belongs to table 4; row 3 belongs to
    // table 6, which is marked as in use.
    QVERIFY(LocalSql::runAll(
        { "delete from serialPort", "insert into serialPort (id, number) values (1, 0), (2, 4), (3, 6)",
            "update poolTable set use_type = 1 where number = 6" }));
    MySerialPort port(nullptr, 0);
    auto bind = [&](int id, int number) {
        return port.bindPoolTable({ { "id", id }, { "number", number } }).value("message").toString();
    };
    // Number 0 is protected from both sides: its row cannot be given to a table, and another row
    // cannot be turned into a second 0.
    QCOMPARE(bind(1, 5), QStringLiteral("全部（开/关）台命令无法修改！"));
    QCOMPARE(bind(2, 0), QStringLiteral("全部（开/关）台命令无法修改！"));
    // The table that counts is the one the row is bound to now (6), not the one asked for (5).
    QCOMPARE(bind(3, 5), QStringLiteral("6号台正在使用，无法修改！"));
    // An unknown or unreadable id changes nothing and says so.
    QCOMPARE(bind(99, 5), QStringLiteral("修改失败"));
    QCOMPARE(port.bindPoolTable({ { "id", "x" }, { "number", 5 } }).value("message").toString(),
        QStringLiteral("修改失败"));
    QCOMPARE(bind(2, 5), QStringLiteral("修改成功"));
    QCOMPARE(LocalSql::column("select number from serialPort where id = 2"), QStringList { "5" });
    // Queued for the cloud's mirror.
    QCOMPARE(
        LocalSql::column("select count(*) from sql where value like '%serialPort%'"), QStringList { "1" });
    const QJsonObject commands = port.comCommand();
    QCOMPARE(commands.value("message").toString(), QStringLiteral("查询成功！"));
    QCOMPARE(commands.value("data").toObject(), QJsonObject());
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TableLightsTest)
#include "TableLightsTest.moc"
