#include "app/StartUp.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/RunningProgram.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <memory>

namespace {

constexpr int kTables = 20;
// The kills go on until every close went out once, and while closes are left, to this many.
constexpr int kMinKills = 4;
const QString kVenue = QStringLiteral("7");
const QString kNow = QStringLiteral("2026-12-14 12:00:00");

// Table i plays from 11:00 to 12:00 at 60.00 an hour on record i, order 100 + i. Every fourth
// table has a member card bound to its bill (30.00 and 10.00 gift), which pays 40.00 of it.
bool hasCard(int table)
{
    return table % 4 == 0;
}

QJsonObject payLine(int type, const QString &money)
{
    return QJsonObject { { "type", type }, { "money", money }, { "is_online_pay", 0 } };
}

// What the cashier pays for table i beside the card: one line or two, cash or another kind.
QJsonObject payOf(int table)
{
    switch (table % 4) {
    case 0:
        return QJsonObject { { "0", payLine(3, "20.00") } };
    case 1:
        return QJsonObject { { "0", payLine(3, "25.50") }, { "1", payLine(2, "34.50") } };
    case 2:
        return QJsonObject { { "0", payLine(2, "60.00") } };
    default:
        return QJsonObject { { "0", payLine(3, "60.00") } };
    }
}

QString paidOf(int table)
{
    return hasCard(table) ? QStringLiteral("20.00") : QStringLiteral("60.00");
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// The venue as the local database holds it before the first start.
QStringList venueRows()
{
    QStringList rows {
        "insert into stadium (id,name) values (7,'测试球房')",
        "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')",
        // The staff account the app closes the tables with.
        "insert or ignore into role (id,name) values (1,'超级管理员')",
        "insert into admin (id,account,password,name,role_id,eraseMaxLimit) values "
        "(9,'13800000009','crash-pw','前台',1,0)",
    };
    rows += TestAppDir::standardCharge();
    for (int i = 1; i <= kTables; ++i) {
        rows << QString(
            "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,"
            "comNumber,comChannel,fee_time,is_free) values (%1,%1,1,1,1,1,1,%1,'2026-12-14 11:00:00',0)")
                    .arg(i)
             << QString("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                        "\"end\",discount,user_id) values (%1,0,1,%1,%1,%2,'2026-12-14 11:00:00',"
                        "'2026-12-14 12:00:00','',1,0)")
                    .arg(i)
                    .arg(100 + i)
             << QString("insert into orders (id,type,status) values (%1,1,0)").arg(100 + i);
        if (hasCard(i))
            rows << QString("insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,"
                            "zero_play_status) values (%1,1,0,1,0)")
                        .arg(i)
                 << QString(
                        "insert into userMember (id,user_id,level_id,type,name,status,balance,give_balance) "
                        "values (%1,%1,%1,1,'卡%1',1,30,10)")
                        .arg(i)
                 << QString(
                        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,"
                        "origin_stadium) values (%1,%1,%2,1,1,0)")
                        .arg(i)
                        .arg(100 + i);
    }
    return rows;
}

} // namespace

// The real program closes twenty tables for a remote terminal, one close after the other, and is
// killed (SIGKILL) at a seeded random moment of a random close: before it starts, inside its
// transaction, between the commit and the answer. It is started again and the closes not yet
// answered are sent again, until every close went out at least once. After a last, clean start
// every bill must be open or settled in full, never half-written; a close answered as settled
// stays so; and the cloud queue holds the rows of every settled bill and none of an open one.
// TAV_CRASH_SEED repeats a run.
class CheckoutCrashTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedClosesLeaveNoHalfBill();

private:
    // Starts the program and waits for it to register at the stand-in websocket.
    std::unique_ptr<RunningProgram> startProgram();
    // The answer to the close of `table` among the frames from `from` on; empty when none came.
    QJsonObject answer(int from, int table) const;
    void checkBill(int table, const QJsonObject &answer, const QStringList &queue);

    TestCertificates m_certificates;
    StandInCloud m_cloud;
    std::unique_ptr<TestAppDir> m_dir;
    QTemporaryDir m_tmp;
};

void CheckoutCrashTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_certificates.make());
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));

    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(LocalSql::runAll(venueRows()));
    m_dir->closeDatabase();
    m_dir->onlyWebsocket(m_cloud.url(), m_certificates.path("ca.pem"));
}

void CheckoutCrashTest::cleanupTestCase()
{
    m_dir.reset();
}

std::unique_ptr<RunningProgram> CheckoutCrashTest::startProgram()
{
    auto program = std::make_unique<RunningProgram>(m_dir->path(), m_tmp.path());
    program->environment().insert(QString::fromLatin1(StartUp::kPinClockVariable), kNow);
    program->environment().insert("TZ", "Asia/Shanghai");
    const int from = m_cloud.frames.size();
    if (!program->start())
        return nullptr;
    // The registration names the venue of the local database; it is sent once the shell is up.
    // A database taken for damaged is set aside, and the program waits for the cashier.
    const auto setAside = [this] {
        return !QDir(m_dir->path())
                    .entryList({ QStringLiteral("mirtData.db.damaged-*") }, QDir::Files)
                    .isEmpty();
    };
    const bool registered = QTest::qWaitFor(
        [&] {
            for (int i = from; i < m_cloud.frames.size(); ++i)
                if (!m_cloud.frames[i].contains("channel") && m_cloud.frames[i].value("stadium_id") == kVenue)
                    return true;
            return program->process().state() == QProcess::NotRunning || setAside();
        },
        60000);
    if (setAside())
        qWarning() << "the local database was set aside as damaged";
    if (!registered || setAside() || program->process().state() == QProcess::NotRunning)
        return nullptr;
    // Each table's close comes from its own app connection, logged in as a staff account: a
    // restart ends every session, so they log in again.
    const int loginsFrom = m_cloud.frames.size();
    for (int i = 1; i <= kTables; ++i)
        m_cloud.send(QJsonObject { { "channel", "initialize" }, { "signal", "logins" },
            { "stadium_id", kVenue }, { "server", 3 }, { "client_id", QString("close-%1").arg(i) },
            { "0", "13800000009" }, { "1", "crash-pw" }, { "2", 1 } });
    const bool loggedIn = QTest::qWaitFor(
        [&] {
            int ok = 0;
            for (int i = loginsFrom; i < m_cloud.frames.size(); ++i)
                if (m_cloud.frames[i].value("signal") == QLatin1String("logins")
                    && m_cloud.frames[i].value("status").toInt() == 200)
                    ++ok;
            return ok == kTables;
        },
        60000);
    if (!loggedIn)
        return nullptr;
    return program;
}

QJsonObject CheckoutCrashTest::answer(int from, int table) const
{
    const QString client = QString("close-%1").arg(table);
    for (int i = from; i < m_cloud.frames.size(); ++i)
        if (m_cloud.frames[i].value("signal") == QLatin1String("switchLights")
            && m_cloud.frames[i].value("client_id") == client)
            return m_cloud.frames[i];
    return QJsonObject();
}

void CheckoutCrashTest::killedClosesLeaveNoHalfBill()
{
    const quint32 seed = qEnvironmentVariableIsSet("TAV_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("TAV_CRASH_SEED"))
        : QRandomGenerator::system()->generate();
    qInfo() << "seed" << seed << "(TAV_CRASH_SEED repeats this run)";
    QRandomGenerator random(seed);

    QMap<int, QJsonObject> answered; // the first answer each close got
    QSet<int> sent;
    int kills = 0;
    // From sending a close to its answer, as measured so far.
    qint64 closeUs = 50000;
    qint64 measuredUs = 0;
    int measured = 0;
    while ((sent.size() < kTables || kills < kMinKills) && answered.size() < kTables) {
        std::unique_ptr<RunningProgram> program = startProgram();
        QVERIFY2(program, "the program did not start or register");
        // Closes never sent go first, so that every run sends at least one new close.
        QList<int> fresh, again;
        for (int i = 1; i <= kTables; ++i)
            if (!answered.contains(i))
                (sent.contains(i) ? again : fresh) << i;
        std::shuffle(fresh.begin(), fresh.end(), random);
        std::shuffle(again.begin(), again.end(), random);
        const QList<int> order = fresh + again;
        const int victim = int(random.bounded(quint32(order.size())));
        // Every other kill waits for the close's first write (its journal appears) and comes a
        // little later, inside the transaction; the others come at any moment of the close.
        const bool atWrite = random.bounded(2) == 1;
        const qint64 delayUs
            = atWrite ? qint64(random.bounded(2000u)) : qint64(random.bounded(quint32(closeUs * 3 / 2 + 1)));
        const QString journal = m_dir->filePath(QStringLiteral("mirtData.db-journal"));

        const int from = m_cloud.frames.size();
        for (int n = 0; n <= victim; ++n) {
            const int table = order[n];
            m_cloud.send(QJsonObject { { "channel", "serialPort" }, { "signal", "switchLights" },
                { "stadium_id", kVenue }, { "server", 3 }, { "client_id", QString("close-%1").arg(table) },
                { "id", table }, { "type", 0 }, { "pay", payOf(table) } });
            m_cloud.sockets.last()->flush();
            sent << table;
            QElapsedTimer clock;
            clock.start();
            if (n == victim) {
                if (atWrite) {
                    QDeadlineTimer deadline(2 * closeUs / 1000 + 100);
                    while (!QFile::exists(journal) && !deadline.hasExpired())
                        QThread::usleep(200);
                }
                QThread::usleep(static_cast<unsigned long>(delayUs));
                break;
            }
            QVERIFY2(QTest::qWaitFor([&] { return !answer(from, table).isEmpty(); }, 30000),
                qPrintable(QString("table %1 was not answered").arg(table)));
            measuredUs += clock.nsecsElapsed() / 1000;
            closeUs = qMax<qint64>(1000, measuredUs / ++measured);
        }
        QCOMPARE(program->process().state(), QProcess::Running);
        ::kill(pid_t(program->process().processId()), SIGKILL);
        QVERIFY(program->process().waitForFinished(10000));
        ++kills;
        // The journal of a transaction the kill cut short; the next start must roll it back.
        const bool cutShort = QFile::exists(journal);
        // An answer on its way when the kill came still counts.
        QTest::qWait(100);
        for (int n = 0; n <= victim; ++n) {
            const QJsonObject got = answer(from, order[n]);
            if (!got.isEmpty() && !answered.contains(order[n]))
                answered.insert(order[n], got);
        }
        qInfo().noquote() << QString(
            "run %1: killed %2 us %3 the close of table %4 (%5 of %6)%7, %8 answered")
                                 .arg(kills)
                                 .arg(delayUs)
                                 .arg(atWrite ? QStringLiteral("after the first write of")
                                              : QStringLiteral("into"))
                                 .arg(order[victim])
                                 .arg(victim + 1)
                                 .arg(order.size())
                                 .arg(cutShort ? QStringLiteral(" inside a transaction") : QString())
                                 .arg(answered.size());
    }
    QCOMPARE(sent.size(), kTables);

    // The last start finds the database as the kills left it and runs on it as usual.
    {
        std::unique_ptr<RunningProgram> program = startProgram();
        QVERIFY2(program, "the program did not start after the kills");
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
    db.setDatabaseName(m_dir->filePath(QStringLiteral("mirtData.db")));
    QVERIFY(db.open());
    g_dbLocal = db;
    QCOMPARE(one("pragma integrity_check"), QStringLiteral("ok"));
    const QStringList queue = LocalSql::column("select value from sql order by id");
    for (int table = 1; table <= kTables; ++table)
        checkBill(table, answered.value(table), queue);
    qInfo() << one("select count(*) from orders where status = 1 and id > 100") << "of" << kTables
            << "settled";
}

void CheckoutCrashTest::checkBill(int table, const QJsonObject &answer, const QStringList &queue)
{
    const QString record = QString::number(table);
    const QString order = QString::number(100 + table);
    const QString label = QString("table %1: ").arg(table);
    const auto queued = [&queue](const QString &pattern) {
        const QRegularExpression re(pattern);
        return int(std::count_if(
            queue.begin(), queue.end(), [&re](const QString &v) { return re.match(v).hasMatch(); }));
    };
    const QStringList paymentIds = LocalSql::column(
        "select id from payRecord where type = 1 and billing_record_id = " + record + " order by id");
    const QStringList useIds
        = LocalSql::column("select id from memberCardUseRecord where member_id = " + record);
    // The cloud's copies of the bill's rows and changes.
    const int orderPaid
        = queued(QString("^update mirt_sync_orders set .*`status` = '1'.* where \\( id = %1\\)").arg(order));
    const int paymentCopies = queued(
        QString("^insert into mirt_sync_payRecord\\(.*\\) value\\('\\d+','0','0','%1',").arg(record));
    const int useCopies = queued(
        QString("^insert into mirt_sync_memberCardUseRecord\\(.*\\) value\\('\\d+','%1','%1',").arg(record));
    const int cardCharges = queued(
        QString("^update mirt_sync_userMember set balance = round\\(balance - .* where \\( id = %1 ").arg(record));
    const int tableFreed = queued(
        QString("^update mirt_sync_poolTable set use_type = '0' .* where \\( id='%1'\\)").arg(record));
    const QString status = one("select status from orders where id = " + order);

    if (status == "0") {
        QVERIFY2(
            answer.isEmpty(), qPrintable(label + "answered, yet open: " + QJsonDocument(answer).toJson()));
        QCOMPARE(label + one("select type || '/' || is_pay from billingRecord where id = " + record),
            label + "0/0");
        QCOMPARE(label + one("select use_type || '/' || fee_time from poolTable where id = " + record),
            label + "1/2026-12-14 11:00:00");
        QCOMPARE(label + paymentIds.join(','), label);
        QCOMPARE(label + useIds.join(','), label);
        if (hasCard(table))
            QCOMPARE(label
                    + one("select printf('%.2f/%.2f', balance, give_balance) from userMember where id = "
                        + record),
                label + "30.00/10.00");
        QCOMPARE(QString(label + "queued %1 %2 %3 %4 %5")
                     .arg(orderPaid)
                     .arg(paymentCopies)
                     .arg(useCopies)
                     .arg(cardCharges)
                     .arg(tableFreed),
            label + "queued 0 0 0 0 0");
        return;
    }

    QCOMPARE(label + status, label + "1");
    // Answered: settled by this send, or by an earlier one that the kill kept from answering.
    const QString message = answer.value("message").toString();
    QVERIFY2(answer.isEmpty() || answer.value("status").toInt() == 200 || message == "未找到计费记录"
            || message == "请刷新列表重新查看当前状态",
        qPrintable(label + QJsonDocument(answer).toJson()));
    QCOMPARE(
        label + one("select type || '/' || is_pay from billingRecord where id = " + record), label + "1/1");
    QCOMPARE(
        label + one("select use_type || '/' || fee_time from poolTable where id = " + record), label + "0/");
    QCOMPARE(
        label + one("select printf('%.2f/%.2f', order_price, pay_price) from orders where id = " + order),
        label + "60.00/" + paidOf(table));
    QCOMPARE(label
            + one("select printf('%.2f', sum(money)) from payRecord where type = 1 and billing_record_id = "
                + record),
        label + paidOf(table));
    QCOMPARE(paymentIds.size(), table % 4 == 1 ? 2 : 1);
    if (hasCard(table)) {
        // The principal taken is what the use row books; with the gift it is the card's share.
        QCOMPARE(label + one("select printf('%.2f', 30 - balance) from userMember where id = " + record),
            label
                + one("select printf('%.2f', sum(value)) from memberCardUseRecord where member_id = "
                    + record));
        QCOMPARE(label
                + one("select printf('%.2f', 40 - balance - give_balance) from userMember where id = "
                    + record),
            label + "40.00");
        QCOMPARE(useIds.size(), 1);
    } else {
        QCOMPARE(useIds.size(), 0);
    }
    QCOMPARE(QString(label + "queued %1 %2 %3 %4 %5")
                 .arg(orderPaid)
                 .arg(paymentCopies)
                 .arg(useCopies)
                 .arg(cardCharges)
                 .arg(tableFreed),
        QString(label + "queued 1 %1 %2 %3 1")
            .arg(paymentIds.size())
            .arg(useIds.size())
            .arg(hasCard(table) ? 1 : 0));
}

QTEST_GUILESS_MAIN(CheckoutCrashTest)
#include "CheckoutCrashTest.moc"
