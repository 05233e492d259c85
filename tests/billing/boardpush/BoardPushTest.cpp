#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/board/BoardPieces.h"
#include "billing/board/CostPassHook.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableStatus.h"
#include "db/ReadWorker.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/RemoteSecrets.h"
#include "services/remote/WebsocketC.h"
#include "support/BoardPushes.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kTables = 24;
// The turns of a whole build: each board's list of tables, then its tables one a run.
constexpr int kRunsOfABuild = 2 * kTables + 2;

// The board room's pieces, one table a run whatever the budget, so that even this small venue
// takes many turns of the event loop.
class OneTableARun : public BoardBuild
{
public:
    explicit OneTableARun(bool withTableBoard)
        : m_pieces(withTableBoard)
    {
    }
    bool next(double budgetMs) override
    {
        ++runs();
        return m_pieces.next(std::isinf(budgetMs) ? budgetMs : 0);
    }
    QJsonObject cloudBoard() const override { return m_pieces.cloudBoard(); }
    QJsonObject tableBoard() const override { return m_pieces.tableBoard(); }
    static int &runs()
    {
        static int n = 0;
        return n;
    }

private:
    BoardPieces m_pieces;
};

// The board room's builder as the program connects it (each board whole in one call when read
// apart), counting where it ran.
class ReadRecorder : public BoardBuild
{
public:
    explicit ReadRecorder(bool withTableBoard)
        : m_pieces(withTableBoard)
    {
    }
    bool next(double budgetMs) override
    {
        const bool apart = ReadWorker::onWorker() && QThread::currentThread() != qApp->thread();
        ++(apart ? onWorker() : here());
        // A read apart takes a moment, as a venue's does: a writer on every turn of the cashier's
        // loop surely puts it out of date, however fast the worker runs on an idle machine, and
        // several frames after writes come in while one read runs.
        if (apart)
            QThread::msleep(20);
        return m_pieces.next(budgetMs);
    }
    QJsonObject cloudBoard() const override { return m_pieces.cloudBoard(); }
    QJsonObject tableBoard() const override { return m_pieces.tableBoard(); }
    static QAtomicInt &onWorker()
    {
        static QAtomicInt n;
        return n;
    }
    static QAtomicInt &here()
    {
        static QAtomicInt n;
        return n;
    }

private:
    BoardPieces m_pieces;
};

void readApart()
{
    ReadRecorder::onWorker() = 0;
    ReadRecorder::here() = 0;
    WebsocketC::setBoardBuilds(
        [](bool withTableBoard) { return std::make_unique<ReadRecorder>(withTableBoard); }, true);
}

void oneTableARun()
{
    WebsocketC::setBoardBuilds(
        [](bool withTableBoard) { return std::make_unique<OneTableARun>(withTableBoard); });
}

QStringList venueSeed()
{
    QStringList tables, records;
    for (int i = 1; i <= kTables; ++i) {
        tables << QStringLiteral("(%1,%1,1,1,%2,1,'')").arg(i).arg(i % 2);
        if (i % 2)
            records << QStringLiteral("(%1,0,%1,%1,%2,11,'2024-05-01 10:00:00','2024-05-01 10:59:00',%3,%3)")
                           .arg(i)
                           .arg(900 + i)
                           .arg(i * 1.25, 0, 'f', 2);
    }
    return {
        "insert into poolTableType (id,name,type,default_set) values (1,'中式',1,1)",
        "insert into chargeSetting (id,mode_id,name) values (1,1,'按时')",
        "insert into chargeSetting_copy1 (id,setting_id,mode_id,name) values (11,1,1,'按时')",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,alias) values "
            + tables.join(','),
        "insert into billingRecord "
        "(id,type,number,poolNumber,order_id,setting_id,start,timer,price,site_use_fee) "
        "values "
            + records.join(','),
    };
}

} // namespace

// The table board a push carries, built a run of tables per turn of the event loop: the frames
// that leave are the boards built whole at one moment of the local file; a write between two
// runs starts the build again, no run reads inside an operation's open transaction, and a frame
// sent meanwhile leaves at once, followed by no board older than the local file it saw.
class BoardPushTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void pushedInPiecesAsBuiltWhole();
    void aWriteBetweenRunsStartsTheBuildAgain();
    void noRunInsideAnOpenTransaction();
    void aFrameSentMeanwhileLeavesFirst();
    void aFrameAfterAWriteIsNotFollowedByAnOlderBoard_data();
    void aFrameAfterAWriteIsNotFollowedByAnOlderBoard();
    void aWriterDoesNotPutTheBoardOffForEver_data();
    void aWriterDoesNotPutTheBoardOffForEver();
    void readApartAsTheSingleShotPush();
    void successivePushesArriveInOrder_data();
    void successivePushesArriveInOrder();
    void aSessionThatRanOutIsPricedHere();
    void aTerminalsBoardIsReadApart();
    void aTableCommandsBoardIsReadApart();
    void anUnchangedBoardIsNotHandedToThePageAgain_data();
    void anUnchangedBoardIsNotHandedToThePageAgain();
    void terminalsReadingBackToBackHandThePageFewBoards();
    void terminalsAskingAtOneMomentShareARead_data();
    void terminalsAskingAtOneMomentShareARead();
    void cleanup();

private:
    // Waits for the push under way, then the boards it left, checked against the boards built
    // whole now.
    void checkPushedBoards(int from);
    // The texts of the board frames the cloud received from frame `from` on, in order.
    QStringList boardTexts(int from) const;
    // The index of the first frame from `from` on answering `client` on `signal`; -1 when none.
    int answerOf(int from, const QString &client, const QString &signal) const;

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    StandInCloud m_cloud;
    int m_alias = 0;
};

void BoardPushTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    QVERIFY(LocalSql::runAll(venueSeed()));

    RemoteCommands::fill(Remote::CommandTable::instance());
    oneTableARun();
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    g_strWebSocketUrl = m_cloud.url();
    WebsocketC::instance()->openConnection();
    QVERIFY(
        QTest::qWaitFor([&] { return WebsocketC::instance()->isConnected() && !m_cloud.frames.isEmpty(); }));
}

void BoardPushTest::init()
{
    // Every case pushes boards unlike the last ones (an unchanged board is not pushed again).
    QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = '台%1'").arg(++m_alias)));
    OneTableARun::runs() = 0;
}

void BoardPushTest::cleanup()
{
    oneTableARun();
    CostPassHook::disconnect();
}

void BoardPushTest::cleanupTestCase()
{
    WebsocketC::instance()->closeConnection();
    WebsocketC::setBoardBuilds(nullptr);
    SystemClock::release();
    m_dir.reset();
}

void BoardPushTest::checkPushedBoards(int from)
{
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    QCOMPARE(
        boardPushesUntilMarker(m_cloud, from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
    QJsonObject cloud, board;
    for (int i = from; i < m_cloud.frames.size(); ++i) {
        const QJsonObject &frame = m_cloud.frames[i];
        if (frame.value("signal") == QLatin1String("selectPoolTableCloud"))
            cloud = frame;
        else if (frame.value("signal") == QLatin1String("selectPoolTables"))
            board = frame;
    }
    const QJsonArray cloudData = TableStatus::cloud().value("data").toArray();
    QCOMPARE(cloudData.size(), kTables);
    QCOMPARE(cloud.value("data").toArray(), cloudData);
    QCOMPARE(cloud.value("action").toString(), QStringLiteral("sync_desk"));
    // The terminals' board reaches customers' terminals too: it carries no bound screen id.
    const QJsonObject whole = RemoteSecrets::forCustomer(TableBoard::select(QJsonObject()));
    QCOMPARE(board.value("data").toObject(), whole.value("data").toObject());
    QCOMPARE(board.value("com_type"), whole.value("com_type"));
    QCOMPARE(board.value("server").toInt(), int(WebsocketC::Pc));
}

void BoardPushTest::pushedInPiecesAsBuiltWhole()
{
    const int from = m_cloud.frames.size();
    WebsocketC::instance()->scheduleTableBoard();
    // One run per turn: after two turns the board is still being built and nothing has left.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(WebsocketC::instance()->isTableBoardDue());
    QVERIFY(OneTableARun::runs() >= 1 && OneTableARun::runs() <= 2);
    checkPushedBoards(from);
    QCOMPARE(OneTableARun::runs(), kRunsOfABuild);
}

void BoardPushTest::aWriteBetweenRunsStartsTheBuildAgain()
{
    const int from = m_cloud.frames.size();
    WebsocketC::instance()->scheduleTableBoard();
    QVERIFY(QTest::qWaitFor([] { return OneTableARun::runs() >= 3; }));
    // Tables already built change: the board built so far shows an earlier moment.
    QVERIFY(LocalSql::run("update poolTable set alias = '改过' where id <= 4"));
    QVERIFY(LocalSql::run("update billingRecord set price = price + 100, site_use_fee = site_use_fee + 100 "
                          "where id = 1"));
    checkPushedBoards(from);
    QVERIFY(OneTableARun::runs() > kRunsOfABuild);
}

void BoardPushTest::noRunInsideAnOpenTransaction()
{
    const int from = m_cloud.frames.size();
    {
        // An operation waiting (a dialog, the network) with its transaction open.
        TransactionScope open("BoardPushTest");
        QVERIFY(open.isActive());
        QVERIFY(LocalSql::run("update poolTable set alias = '未提交'"));
        WebsocketC::instance()->scheduleTableBoard();
        QTest::qWait(100);
        QCOMPARE(OneTableARun::runs(), 0);
        QVERIFY(WebsocketC::instance()->isTableBoardDue());
    } // undone
    checkPushedBoards(from);
    for (int i = from; i < m_cloud.frames.size(); ++i)
        QVERIFY(!QJsonDocument(m_cloud.frames[i]).toJson().contains("未提交"));
}

void BoardPushTest::aFrameSentMeanwhileLeavesFirst()
{
    const int from = m_cloud.frames.size();
    WebsocketC::instance()->scheduleTableBoard();
    QCoreApplication::processEvents();
    QVERIFY(WebsocketC::instance()->isTableBoardDue());
    const int runs = OneTableARun::runs();
    WebsocketC::instance()->sendJson(QJsonObject { { "channel", "message" }, { "signal", "after" } });
    // Nothing of the board was built for it; the push goes on after it.
    QCOMPARE(OneTableARun::runs(), runs);
    QVERIFY(WebsocketC::instance()->isTableBoardDue());
    QVERIFY(QTest::qWaitFor([&] { return m_cloud.frames.size() >= from + 3; }));
    QCOMPARE(m_cloud.frames[from].value("signal").toString(), QStringLiteral("after"));
    QCOMPARE(m_cloud.frames[from + 1].value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    QCOMPARE(m_cloud.frames[from + 2].value("signal").toString(), QStringLiteral("selectPoolTables"));
    checkPushedBoards(from);
}

void BoardPushTest::aFrameAfterAWriteIsNotFollowedByAnOlderBoard_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("written meanwhile: built again") << true;
    QTest::newRow("nothing written: the board built leaves") << false;
}

// The board is built whole and its text is being written when the local file changes and a
// frame leaves (a command's answer): a board that showed the file before the change must not
// follow that frame.
void BoardPushTest::aFrameAfterAWriteIsNotFollowedByAnOlderBoard()
{
    QFETCH(bool, write);
    const int from = m_cloud.frames.size();
    int frameAt = -1;
    // Queued: runs on the turn after the build's last run, before its written text is taken.
    const QMetaObject::Connection built = connect(
        WebsocketC::instance(), &WebsocketC::boardBuilt, this,
        [&] {
            if (frameAt >= 0)
                return;
            QVERIFY(!WebsocketC::instance()->isTableBoardDue());
            QVERIFY(WebsocketC::instance()->isTableBoardInFlight());
            if (write)
                QVERIFY(LocalSql::run("update poolTable set alias = '写后' where id = 3"));
            frameAt = m_cloud.frames.size();
            WebsocketC::instance()->sendJson(
                QJsonObject { { "channel", "message" }, { "signal", "answer" } });
        },
        Qt::QueuedConnection);
    WebsocketC::instance()->scheduleTableBoard();
    checkPushedBoards(from);
    disconnect(built);
    QVERIFY(frameAt >= 0);
    // The answer left first; every board after it shows the file as the answer saw it.
    QCOMPARE(m_cloud.frames[from].value("signal").toString(), QStringLiteral("answer"));
    int boards = 0;
    for (int i = from + 1; i < m_cloud.frames.size(); ++i) {
        const QJsonObject &frame = m_cloud.frames[i];
        if (frame.value("channel") != QLatin1String("poolTable"))
            continue;
        ++boards;
        QCOMPARE(QJsonDocument(frame).toJson().contains("写后"), write);
    }
    QCOMPARE(boards, 2);
    QCOMPARE(OneTableARun::runs() > kRunsOfABuild, write);
}

void BoardPushTest::aWriterDoesNotPutTheBoardOffForEver_data()
{
    QTest::addColumn<bool>("everyTurn");
    QTest::addColumn<bool>("apart");
    QTest::newRow("after every finished build") << false << false;
    QTest::newRow("on every turn") << true << false;
    QTest::newRow("read apart, on every turn") << true << true;
}

// A command that writes and answers, again and again while the push is under way: each write
// starts the board again, until kBoardRestarts fresh starts have been made since a board last
// left; then the board is built in one turn and leaves. Read apart, the next read is kept instead
// and the answers sent meanwhile follow it: nothing of the board is built on the cashier's
// thread. The writes touch no row the boards show, so the board that leaves is the one built
// whole now.
void BoardPushTest::aWriterDoesNotPutTheBoardOffForEver()
{
    QFETCH(bool, everyTurn);
    QFETCH(bool, apart);
    if (apart) {
        QVERIFY(ReadWorker::useWal());
        readApart();
    }
    const int from = m_cloud.frames.size();
    int builds = 0;
    const auto writeAndAnswer = [] {
        QVERIFY(LocalSql::run("update chargeSetting set name = name where id = 1"));
        WebsocketC::instance()->sendJson(QJsonObject { { "channel", "message" }, { "signal", "answer" } });
    };
    // Queued: runs on the turn after each finished build, while its text is being written.
    const QMetaObject::Connection built = connect(
        WebsocketC::instance(), &WebsocketC::boardBuilt, this,
        [&] {
            ++builds;
            if (!everyTurn && WebsocketC::instance()->isTableBoardInFlight())
                writeAndAnswer();
        },
        Qt::QueuedConnection);
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        if (WebsocketC::instance()->isTableBoardInFlight())
            writeAndAnswer();
    });
    if (everyTurn)
        writer.start(0);
    WebsocketC::instance()->scheduleTableBoard();
    // Up to kBoardRestarts + 1 builds of a table a turn: longer than one push is given.
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }, 60000));
    checkPushedBoards(from);
    writer.stop();
    disconnect(built);
    QVERIFY2(builds <= WebsocketC::kBoardRestarts + 1, qPrintable(QString::number(builds)));
    int boards = 0, answersAfter = 0;
    for (int i = from; i < m_cloud.frames.size(); ++i) {
        const bool board = m_cloud.frames[i].value("channel") == QLatin1String("poolTable");
        boards += board ? 1 : 0;
        answersAfter += !board && boards == 2 ? 1 : 0;
    }
    QCOMPARE(boards, 2);
    if (apart) {
        // Reads were put out of date again and again, and none was made good here.
        QVERIFY2(ReadRecorder::onWorker() > WebsocketC::kBoardRestarts, qPrintable(QString::number(ReadRecorder::onWorker())));
        QCOMPARE(int(ReadRecorder::here()), 0);
        // The answers held while the last read ran left right after its boards.
        QVERIFY(answersAfter > 0);
    }
}

QStringList BoardPushTest::boardTexts(int from) const
{
    QStringList texts;
    for (int i = from; i < m_cloud.frames.size(); ++i)
        if (m_cloud.frames[i].value("channel") == QLatin1String("poolTable"))
            texts << m_cloud.rawFrames[i];
    return texts;
}

// Where the file can be shared (WAL, as the program keeps it) each push's boards are read whole on
// a worker's read-only connection: the terminal and the cloud receive, byte for byte, the frames
// the single-shot push (each board built whole by its command on the cashier's thread) sent for
// the same file.
void BoardPushTest::readApartAsTheSingleShotPush()
{
    QVERIFY(ReadWorker::useWal());
    const auto push = [this] {
        const int from = m_cloud.frames.size();
        WebsocketC::instance()->scheduleTableBoard();
        const QStringList pushes = boardPushesUntilMarker(m_cloud, from);
        return pushes == QStringList { "selectPoolTableCloud", "selectPoolTables" } ? boardTexts(from)
                                                                                    : pushes;
    };
    WebsocketC::setBoardBuilds(nullptr);
    const QStringList singleShot = push();
    QCOMPARE(singleShot.size(), 2);
    QVERIFY(singleShot[1].contains(QStringLiteral("台%1").arg(m_alias)));

    readApart();
    // Another board first: a board the same as the last one pushed is not pushed again.
    QVERIFY(LocalSql::run("update poolTable set alias = '其间' where id = 1"));
    QVERIFY(push()[1].contains(QStringLiteral("其间")));
    QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = '台%1' where id = 1").arg(m_alias)));
    const QStringList apart = push();
    QCOMPARE(apart, singleShot);
    // Both pushes were read apart, nothing of them on the cashier's thread.
    QVERIFY(ReadRecorder::onWorker() > 0);
    QCOMPARE(int(ReadRecorder::here()), 0);
}

void BoardPushTest::successivePushesArriveInOrder_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("pushes asked while one is read") << false;
    QTest::newRow("a write and an answer before each push") << true;
}

// Pushes asked one after another while earlier ones are being read, written out and sent: the
// boards arrive in the order of the file's moments they show, none older after a newer one, none
// older than an answer sent before it, and the last ones show the file as it ends.
void BoardPushTest::successivePushesArriveInOrder()
{
    QFETCH(bool, answers);
    QVERIFY(ReadWorker::useWal());
    readApart();
    const int from = m_cloud.frames.size();
    // The page's boards: one for every board built, in the order built.
    int built = 0;
    QStringList pageBoards;
    const QMetaObject::Connection builds
        = connect(WebsocketC::instance(), &WebsocketC::boardBuilt, this, [&] { ++built; });
    const QMetaObject::Connection refreshes = connect(
        WebsocketC::instance(), &WebsocketC::refresh, this, [&](const QString &text) { pageBoards << text; });
    constexpr int kPushes = 6;
    for (int k = 1; k <= kPushes; ++k) {
        QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = '序%1' where id = 1").arg(k)));
        if (answers)
            WebsocketC::instance()->sendJson(
                QJsonObject { { "channel", "message" }, { "signal", "answer" }, { "k", k } });
        WebsocketC::instance()->scheduleTableBoard();
        QTest::qWait(k % 3 * 5);
    }
    QVERIFY(!boardPushesUntilMarker(m_cloud, from).isEmpty());
    QVERIFY(ReadRecorder::onWorker() > 0);
    const QRegularExpression shown(QStringLiteral("序(\\d)"));
    QHash<QString, int> last;
    int answered = 0;
    for (int i = from; i < m_cloud.frames.size(); ++i) {
        const QJsonObject &frame = m_cloud.frames[i];
        if (frame.value("signal") == QLatin1String("answer")) {
            answered = frame.value("k").toInt();
            continue;
        }
        if (frame.value("channel") != QLatin1String("poolTable"))
            continue;
        const QRegularExpressionMatch m = shown.match(m_cloud.rawFrames[i]);
        QVERIFY(m.hasMatch());
        const int k = m.captured(1).toInt();
        const QString signal = frame.value("signal").toString();
        QVERIFY2(k >= last.value(signal),
            qPrintable(QStringLiteral("%1: %2 after %3").arg(signal).arg(k).arg(last.value(signal))));
        QVERIFY2(k >= answered,
            qPrintable(QStringLiteral("%1: %2 after answer %3").arg(signal).arg(k).arg(answered)));
        last.insert(signal, k);
    }
    QCOMPARE(last.value("selectPoolTableCloud"), kPushes);
    QCOMPARE(last.value("selectPoolTables"), kPushes);
    // The last pushes' boards are the ones built whole now.
    checkPushedBoards(m_cloud.frames.size() - 3);
    // Every board built reached the page but those the same as the one before.
    QTRY_VERIFY(!pageBoards.isEmpty() && shown.match(pageBoards.last()).captured(1).toInt() == kPushes);
    QVERIFY(pageBoards.size() <= built);
    disconnect(builds);
    disconnect(refreshes);
    int shownLast = 0;
    for (const QString &text : qAsConst(pageBoards)) {
        const QJsonObject board = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(board.value("server").toInt(), 4);
        const int k = shown.match(text).captured(1).toInt();
        QVERIFY2(k >= shownLast, qPrintable(QStringLiteral("page: %1 after %2").arg(k).arg(shownLast)));
        shownLast = k;
    }
    QCOMPARE(shownLast, kPushes);
}

// A timed session whose time ran out is priced by the cost pass as the board reads it; the pass
// runs on the cashier's thread only, so such a push is built there, in pieces, and leaves whole.
void BoardPushTest::aSessionThatRanOutIsPricedHere()
{
    QVERIFY(ReadWorker::useWal());
    readApart();
    QList<bool> pricedHere;
    CostPassHook::connect(
        [&pricedHere](qint64, int) { pricedHere << (QThread::currentThread() == qApp->thread()); });
    QVERIFY(LocalSql::run("update billingRecord set way = 1, way_type = 1, way_second = 60 where id = 1"));
    const int from = m_cloud.frames.size();
    WebsocketC::instance()->scheduleTableBoard();
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    QVERIFY(ReadRecorder::onWorker() > 0);
    QVERIFY(ReadRecorder::here() > 0);
    QVERIFY(!pricedHere.isEmpty());
    QVERIFY(!pricedHere.contains(false));
    checkPushedBoards(from);
    QVERIFY(LocalSql::run("update billingRecord set way = 0, way_type = 0, way_second = 0 where id = 1"));
}

// A terminal's own board command is read on a worker, in one snapshot, and answered when the
// read is done: while no worker is free, another terminal is answered and the asking terminal's
// next command waits behind its board; then the board leaves, equal to the board built whole
// with what customers may not see walked out of it.
void BoardPushTest::aTerminalsBoardIsReadApart()
{
    QVERIFY(ReadWorker::useWal());
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    const auto command = [](const char *signal, int server, const char *client) {
        return QJsonObject { { "channel", "poolTable" }, { "signal", signal }, { "stadium_id", "7" },
            { "server", server }, { "client_id", client } };
    };
    const auto answerOf = [this](int from, const char *client, const char *signal) {
        for (int i = from; i < m_cloud.frames.size(); ++i)
            if (m_cloud.frames[i].value("client_id") == QLatin1String(client)
                && m_cloud.frames[i].value("signal") == QLatin1String(signal))
                return i;
        return -1;
    };
    const int from = m_cloud.frames.size();
    // Every worker held: the board cannot be read until one is let go.
    const int workers = QThreadPool::globalInstance()->maxThreadCount();
    QSemaphore busy, letGo;
    for (int i = 0; i < workers; ++i)
        QtConcurrent::run([&busy, &letGo] {
            busy.release();
            letGo.acquire();
        });
    QVERIFY(busy.tryAcquire(workers, 5000));
    m_cloud.send(command("selectPoolTables", 2, "mini-1"));
    m_cloud.send(command("downLoadQRCodes", 2, "mini-1"));
    m_cloud.send(command("downLoadQRCodes", 3, "app-2"));
    QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "app-2", "downLoadQRCodes") >= 0; }));
    QTest::qWait(50);
    QCOMPARE(answerOf(from, "mini-1", "selectPoolTables"), -1);
    QCOMPARE(answerOf(from, "mini-1", "downLoadQRCodes"), -1);
    letGo.release(workers);
    QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "mini-1", "downLoadQRCodes") >= 0; }));
    const int board = answerOf(from, "mini-1", "selectPoolTables");
    QVERIFY(board >= 0 && board < answerOf(from, "mini-1", "downLoadQRCodes"));
    const QJsonObject reply = m_cloud.frames[board];
    const QJsonObject whole = RemoteSecrets::forCustomer(TableBoard::select(QJsonObject()));
    for (const char *key : { "data", "com_type", "status", "message", "poolPendingOrder", "commPendingOrder",
             "assistantPendingOrder" })
        QCOMPARE(reply.value(key), whole.value(key));
    QCOMPARE(reply.value("server").toInt(), int(WebsocketC::Pc));
    QVERIFY(!m_cloud.rawFrames[board].contains("equipmentId"));
}

int BoardPushTest::answerOf(int from, const QString &client, const QString &signal) const
{
    for (int i = from; i < m_cloud.frames.size(); ++i)
        if (m_cloud.frames[i].value("client_id").toString() == client
            && m_cloud.frames[i].value("signal").toString() == signal)
            return i;
    return -1;
}

namespace {

QJsonObject terminalCommand(
    const char *channel, const char *signal, int server, const char *client, const QJsonObject &data = {})
{
    QJsonObject command = data;
    command.insert("channel", channel);
    command.insert("signal", signal);
    command.insert("stadium_id", "7");
    command.insert("server", server);
    command.insert("client_id", client);
    return command;
}

// Holds every worker of the pool until let go: nothing can be read apart meanwhile.
class WorkersHeld
{
public:
    bool hold()
    {
        m_workers = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < m_workers; ++i)
            QtConcurrent::run([this] {
                m_busy.release();
                m_letGo.acquire();
            });
        return m_busy.tryAcquire(m_workers, 5000);
    }
    void letGo() { m_letGo.release(std::exchange(m_workers, 0)); }
    ~WorkersHeld() { letGo(); }

private:
    int m_workers = 0;
    QSemaphore m_busy, m_letGo;
};

} // namespace

// A terminal's command marked to push the board after its change (here the goods list, marked so
// for the test): its answer leaves at once; the board every terminal is sent after it is read on a
// worker, in one snapshot, and leaves once read. Two such commands' boards leave in the order of
// the changes, each after its command's answer and showing the file as that command left it or
// later; the last is the board built whole now.
void BoardPushTest::aTableCommandsBoardIsReadApart()
{
    QVERIFY(ReadWorker::useWal());
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    Remote::CommandTable &commands = Remote::CommandTable::instance();
    const Remote::Route goods = *commands.route("commodity", "commodityLists");
    Remote::Route pushing = goods;
    pushing.extras |= Remote::TablePush;
    commands.add("commodity", pushing);
    const QJsonObject request { { "area_id", "0" }, { "name", "" }, { "type", 0 } };
    const auto boardsFrom = [this](int from) {
        QList<int> boards;
        for (int i = from; i < m_cloud.frames.size(); ++i)
            if (m_cloud.frames[i].value("signal") == QLatin1String("selectPoolTables")
                && m_cloud.frames[i].value("client_id").toString().isEmpty())
                boards << i;
        return boards;
    };

    const int from = m_cloud.frames.size();
    WorkersHeld workers;
    QVERIFY(workers.hold());
    QVERIFY(LocalSql::run("update poolTable set alias = '甲' where id = 1"));
    m_cloud.send(terminalCommand("commodity", "commodityLists", 2, "mini-1", request));
    QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "mini-1", "commodityLists") >= 0; }));
    QCOMPARE(m_cloud.frames[answerOf(from, "mini-1", "commodityLists")].value("status").toInt(), 200);
    QVERIFY(LocalSql::run("update poolTable set alias = '乙' where id = 1"));
    m_cloud.send(terminalCommand("commodity", "commodityLists", 4, "screen-2", request));
    QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "screen-2", "commodityLists") >= 0; }));
    QTest::qWait(50);
    // Nothing of the boards was read on this thread while no worker was free.
    QCOMPARE(boardsFrom(from).size(), 0);
    workers.letGo();
    QVERIFY(QTest::qWaitFor([&] { return boardsFrom(from).size() == 2; }));
    QTest::qWait(50);
    commands.add("commodity", goods);

    const QList<int> boards = boardsFrom(from);
    QCOMPARE(boards.size(), 2);
    QVERIFY(boards[0] > answerOf(from, "mini-1", "commodityLists"));
    QVERIFY(boards[1] > answerOf(from, "screen-2", "commodityLists"));
    QVERIFY(m_cloud.rawFrames[boards[1]].contains("乙"));
    QVERIFY(!m_cloud.rawFrames[boards[1]].contains("甲"));
    const QJsonObject whole = RemoteSecrets::forCustomer(TableBoard::select(request));
    for (const char *key : { "data", "com_type", "status", "poolPendingOrder", "commPendingOrder" })
        QCOMPARE(m_cloud.frames[boards[1]].value(key), whole.value(key));
    QVERIFY(!m_cloud.rawFrames[boards[1]].contains("equipmentId"));
}

void BoardPushTest::anUnchangedBoardIsNotHandedToThePageAgain_data()
{
    QTest::addColumn<bool>("pushFirst");
    QTest::addColumn<bool>("changed");
    QTest::newRow("a terminal's board twice") << false << false;
    QTest::newRow("a push, then a terminal's board") << true << false;
    QTest::newRow("a terminal's board, a change, the board again") << false << true;
}

// The page is handed the board of a push and of every terminal's board read as its text, unless
// it is the same as the one it was handed last: a terminal asking again and again while nothing
// changed costs the page nothing; a change always reaches it.
void BoardPushTest::anUnchangedBoardIsNotHandedToThePageAgain()
{
    QFETCH(bool, pushFirst);
    QFETCH(bool, changed);
    QVERIFY(ReadWorker::useWal());
    readApart();
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    QStringList handed;
    const QMetaObject::Connection refreshes = connect(
        WebsocketC::instance(), &WebsocketC::refresh, this, [&](const QString &text) { handed << text; });
    const auto terminalReads = [this] {
        const int from = m_cloud.frames.size();
        m_cloud.send(terminalCommand("poolTable", "selectPoolTables", 2, "mini-1"));
        return QTest::qWaitFor([&] { return answerOf(from, "mini-1", "selectPoolTables") >= 0; });
    };
    if (pushFirst) {
        WebsocketC::instance()->scheduleTableBoard();
        QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    } else {
        QVERIFY(terminalReads());
    }
    // Every case starts from a board the page was not handed (see init).
    QTRY_COMPARE(handed.size(), 1);
    QVERIFY(handed[0].contains(QStringLiteral("台%1").arg(m_alias)));
    if (changed)
        QVERIFY(LocalSql::run("update poolTable set alias = '又改' where id = 2"));
    QVERIFY(terminalReads());
    if (changed) {
        QTRY_COMPARE(handed.size(), 2);
        QVERIFY(handed[1].contains(QStringLiteral("又改")));
    } else {
        QTest::qWait(200);
        QCOMPARE(handed.size(), 1);
    }
    disconnect(refreshes);
    QCOMPARE(QJsonDocument::fromJson(handed.last().toUtf8()).object().value("server").toInt(), 4);
}

// Terminals reading their boards back to back while the file changes before every read: the page
// is handed a board at most once in two seconds (each crossing to the page holds the cashier's
// thread), and the last it is handed shows the last change.
void BoardPushTest::terminalsReadingBackToBackHandThePageFewBoards()
{
    QVERIFY(ReadWorker::useWal());
    readApart();
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    QList<qint64> handedAt;
    QStringList handed;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection refreshes
        = connect(WebsocketC::instance(), &WebsocketC::refresh, this, [&](const QString &text) {
              handed << text;
              handedAt << clock.elapsed();
          });
    constexpr int kReads = 12;
    for (int k = 1; k <= kReads; ++k) {
        QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = '读%1' where id = 2").arg(k)));
        const int from = m_cloud.frames.size();
        m_cloud.send(terminalCommand("poolTable", "selectPoolTables", 2, "mini-1"));
        QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "mini-1", "selectPoolTables") >= 0; }));
        QTest::qWait(150);
    }
    const qint64 readsTook = clock.elapsed();
    QTRY_VERIFY(!handed.isEmpty() && handed.last().contains(QStringLiteral("读%1").arg(kReads)));
    disconnect(refreshes);
    QVERIFY2(handed.size() <= 2 + readsTook / 2000,
        qPrintable(QStringLiteral("%1 boards in %2 ms").arg(handed.size()).arg(readsTook)));
    for (int i = 1; i < handedAt.size(); ++i)
        QVERIFY2(handedAt[i] - handedAt[i - 1] >= 1900,
            qPrintable(QStringLiteral("boards %1 ms apart").arg(handedAt[i] - handedAt[i - 1])));
}

namespace {

// Counts the customers' boards read off the cashier's thread (each read says its time when done).
class WorkerReads
{
public:
    WorkerReads() { s_previous = qInstallMessageHandler(&WorkerReads::handle); }
    ~WorkerReads() { qInstallMessageHandler(s_previous); }
    static int count() { return s_count; }
    static void reset() { s_count = 0; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (QThread::currentThread() != qApp->thread() && text.contains(QStringLiteral("毫秒"))
            && text.contains(QStringLiteral("PoolTable::selectPoolTable")))
            ++s_count;
        s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QAtomicInt s_count;
};

} // namespace

void BoardPushTest::terminalsAskingAtOneMomentShareARead_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("reads");
    QTest::newRow("all at one moment: one read") << QString() << 1;
    QTest::newRow("a write before the last asks") << QStringLiteral("write") << 2;
    QTest::newRow("the last asks a second later") << QStringLiteral("second") << 2;
}

// Terminals asking for the same board at one moment of the file, in one second, are answered from
// one read of it, each its own answer in its own turn; a terminal asking after a write, or in a
// later second, is given a read of its own.
void BoardPushTest::terminalsAskingAtOneMomentShareARead()
{
    QFETCH(QString, between);
    QFETCH(int, reads);
    QVERIFY(ReadWorker::useWal());
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardInFlight(); }));
    const int from = m_cloud.frames.size();
    WorkerReads counted;
    WorkerReads::reset();
    {
        WorkersHeld workers;
        QVERIFY(workers.hold());
        m_cloud.send(terminalCommand("poolTable", "selectPoolTables", 2, "mini-1"));
        m_cloud.send(terminalCommand("poolTable", "selectPoolTables", 4, "screen-2"));
        // Commands are taken in order: the app's answer says both asks were taken.
        m_cloud.send(terminalCommand("poolTable", "downLoadQRCodes", 3, "app-4"));
        QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "app-4", "downLoadQRCodes") >= 0; }));
        if (between == QLatin1String("write"))
            QVERIFY(LocalSql::run("update poolTable set alias = '其后' where id = 2"));
        else if (between == QLatin1String("second"))
            SystemClock::advance(1000);
        m_cloud.send(terminalCommand("poolTable", "selectPoolTables", 2, "mini-3"));
        m_cloud.send(terminalCommand("poolTable", "downLoadQRCodes", 3, "app-5"));
        QVERIFY(QTest::qWaitFor([&] { return answerOf(from, "app-5", "downLoadQRCodes") >= 0; }));
        QCOMPARE(answerOf(from, "mini-3", "selectPoolTables"), -1);
    }
    QVERIFY(QTest::qWaitFor([&] {
        return answerOf(from, "mini-1", "selectPoolTables") >= 0
            && answerOf(from, "screen-2", "selectPoolTables") >= 0
            && answerOf(from, "mini-3", "selectPoolTables") >= 0;
    }));
    QTest::qWait(50);
    QCOMPARE(WorkerReads::count(), reads);
    const QJsonObject whole = RemoteSecrets::forCustomer(TableBoard::select(QJsonObject()));
    for (const char *client : { "mini-1", "screen-2", "mini-3" }) {
        const int answer = answerOf(from, client, "selectPoolTables");
        QCOMPARE(m_cloud.frames[answer].value("status").toInt(), 200);
        QCOMPARE(m_cloud.frames[answer].value("data"), whole.value("data"));
        QVERIFY(!m_cloud.rawFrames[answer].contains("equipmentId"));
    }
}

QTEST_MAIN(BoardPushTest)
#include "BoardPushTest.moc"
