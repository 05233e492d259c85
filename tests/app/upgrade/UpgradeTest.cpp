#include "app/migrations/Migrations.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/EraseStatement.h"
#include "billing/statements/ShiftHandover.h"
#include "billing/statements/ShiftReport.h"
#include "billing/statements/TableFeeStatement.h"
#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <ctime>

// A venue's file as days of business left it, started again with its one-time repairs due once
// more: the configuration file lost, the flags reset by hand, a start killed half-way. The file
// holds a bill paid one day and reversed the next (income and erase rows with the reversal's
// negatives, rounding rows naming income ids, payments the reversal unmarked), a day whose
// openings counted a virtual table's session apart, an open table with a prepayment partly given
// back by row, the venue's own reminder intervals and a card whose journal misses a use at
// another venue. No start changes a ledger row, an id, a card or a
// day's figures, and the table checkouts after it succeed.
class UpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void repairsDueAgain_data();
    void repairsDueAgain();
    void killedDuringStart_data();
    void killedDuringStart();
    void undatedRefundsOfTheShiftAcrossTheUpdate();
    // Not a test of its own: the start the test above runs in a process of its own and kills.
    void startInChild();

private:
    // The ledger, the cards and the screens' figures of both days.
    static QStringList ledger();
    // A start's migrations, in the start-up transaction, committed.
    static Migrations::Report start();
    QString flag(const QString &section, const QString &key) const;
    void removeConfiguration() const;
    // Every kept flag of the file written as 0, as by hand.
    void resetFlags() const;
    void checkoutsSucceed();

    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const char *const kChildDir = "TAV_UPGRADE_CHILD_DIR";
const char *const kChildStop = "TAV_UPGRADE_CHILD_STOP";
const char *const kStopped = "upgrade-child-stopped";

// Says the child reached its stop, and waits there to be killed.
void halt()
{
    std::printf("%s\n", kStopped);
    std::fflush(stdout);
    QThread::sleep(300);
}

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 5, day), QTime(hour, minute));
}

QJsonObject cash(double money)
{
    return QJsonObject { { "0", QJsonObject { { "type", 3 }, { "money", money }, { "is_online_pay", 0 } } } };
}

// A bill on table `table` from 10:00 of `day`, its order `100 + id`.
QStringList openBill(int id, int table, int day)
{
    const QString start = at(day, 10).toString("yyyy-MM-dd hh:mm:ss");
    return { QString("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                     "\"end\",discount,user_id) values (%1,0,1,%2,%2,%3,'%4','%4','',1,0)")
                 .arg(id)
                 .arg(table)
                 .arg(100 + id)
                 .arg(start),
        QString("insert into orders (id,type,status,order_time) values (%1,1,0,'%2')")
            .arg(100 + id)
            .arg(start) };
}

// Settles bill `id` at the pinned moment as the switch-off does, by its id.
int close(int id, const QJsonObject &pay, double erase = 0)
{
    TransactionScope tx("MySerialPort::switchLight");
    const QJsonObject reply = Bill::Billing().newEnd(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"), id,
        "收银员", pay, 0, erase, QJsonObject(), 0, 1.0, QString(), 0, 0, QString(), 0, 0);
    if (!tx.commit())
        return -1;
    return reply.value("status").toInt();
}

QString day(const QString &date)
{
    const QJsonObject period { { "type", -1 }, { "startTime", date + " 00:00:00" },
        { "endTime", date + " 23:59:59" } };
    const QJsonObject fees = TableFeeStatement::report(period);
    const QJsonObject overview = BusinessOverview::business(period).value("data").toObject();
    const QJsonObject erased = EraseStatement::report(period);
    return QStringList { date, fees.value("paySite").toString(), fees.value("eraseSite").toString(),
        overview.value("paySite").toString(), overview.value("eraseSite").toString(),
        overview.value("payRecord").toString(), overview.value("site_use_fee").toString(),
        erased.value("price").toString() }
        .join(' ');
}

} // namespace

void UpgradeTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void UpgradeTest::init()
{
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("startInChild"))
        return;
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_nRoundNumbers = 0;
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nOutTip = 0;
    g_strIsChain = QStringLiteral("0");
    SystemClock::pin(at(1, 11));
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    QVERIFY(LocalSql::runAll({ "delete from stadium",
        "insert into stadium (id,name,version,openTime,closeTime,eraseMaxLimit) values "
        "(7,'球馆',100000,'08','24',10)",
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values "
        "(1,1,1,0),(2,2,1,0),(3,3,1,0),"
        "(4,4,1,1)" }));
    // The first day: two bills paid, one with an erase, and one on the virtual table; the next
    // day the first is reversed.
    QVERIFY(LocalSql::runAll(openBill(1, 1, 1) + openBill(2, 2, 1) + openBill(5, 4, 1)));
    QCOMPARE(close(1, cash(55), 5), 200);
    QCOMPARE(close(2, cash(60)), 200);
    QCOMPARE(close(5, cash(60)), 200);
    SystemClock::pin(at(2, 11));
    QCOMPARE(Orders()
                 .regret(QJsonObject { { "id", 101 }, { "is_return", 0 }, { "pay", cash(55) } })
                 .value("status")
                 .toInt(),
        200);
    // Card 9 (sold on 1 April): 100 put on it, 5 of points exchanged, 30 taken at another venue
    // (its use row not imported yet), 10 spent here. A card sale of it reversed, too, so that the
    // repairs of reversed card orders look at it.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,user_id,type,status,balance,buy_time) values (9,9,1,1,65,'2026-04-01 "
        "09:00:00')",
        "insert into memberCardRefillRecord (id,member_id,top_up,give,balance,time,order_id) values "
        "(1,9,100,0,100,'2026-04-01 09:00:00',0)",
        "insert into integralExchangeRecord (id,member_id,type,status,number,subtract_integral,time) values "
        "(1,9,1,1,5,50,'2026-04-10 09:00:00')",
        "insert into memberCardUseRecord (id,member_id,billing_id,value,status,type,balance,date,is_our) "
        "values "
        "(1,9,0,10,1,1,65,'2026-04-20 09:00:00',1)",
        "insert into orders (id,type,status,order_time,member_id) values (301,3,5,'2026-04-02 09:00:00',9)",
    }));
    // The sessions begun on the first day, as their openings count them: two at the tables, one
    // at the virtual table.
    QVERIFY(LocalSql::run("update statement set usePoolTableFrequency = 2, usePoolTableFrequencyVirtual = 1 "
                          "where date = '2026-05-01'"));
    // Table 3 open since 10:00 of the second day, 30 paid in advance and 10 of it given back by
    // row (a refund row of kind 2, unpaid as written): 20 in advance over two lines.
    QVERIFY(LocalSql::runAll(openBill(6, 3, 2)
        + QStringList { "update billingRecord set already_pay_price = 20 where id = 6",
            "insert into payRecord (billing_record_id,pay_type,money,date,dateTime,status,type,is_pay) "
            "values "
            "(6,3,30,'2026-05-02 10:05:00',1777687500,0,1,0),(6,3,-10,NULL,0,1,2,0)",
            "update statement set usePoolTableFrequency = 1 where date = '2026-05-02'" }));
    // The venue's own reminder intervals.
    QVERIFY(LocalSql::run("insert into voice_reminder_interval_setting (id,default_interval,default_type,"
                          "custom_interval,custom_type,is_select) values (11,30,0,45,0,0),(12,1,1,2,1,1),"
                          "(13,3,1,4,1,0),(14,5,1,10,1,0)"));
    // What the fixture must hold for the repairs to have something to break.
    QVERIFY(LocalSql::column("select count(*) from income where paySite < 0") == QStringList { "1" });
    QVERIFY(LocalSql::column("select count(*) from erase where eraseSite < 0") == QStringList { "1" });
    QVERIFY(LocalSql::column("select count(*) from incomeRounding") != QStringList { "0" });
    // A reversal that gives all the money back leaves its bill's payments marked paid, so the file
    // holds no unmarked payment here: the paid-mark repair's conditions have their own table in the
    // migrations test.
}

void UpgradeTest::cleanup()
{
    QCOMPARE(TransactionScope::depth(QStringLiteral("sqlite")), 0);
    SystemClock::release();
    m_dir.reset();
}

QStringList UpgradeTest::ledger()
{
    QStringList all;
    for (const char *sql : { "select * from income order by id", "select * from erase order by id",
             "select * from incomeRounding order by rowid", "select * from couponReversal order by rowid",
             "select * from freeBillReversal order by rowid", "select * from payRecord order by id",
             "select * from statement order by id",
             "select id, type, status, pay_price, erase_price, order_price, pay_time, is_free from orders "
             "order by id",
             "select id, type, is_pay, pay_time, erase_price from billingRecord order by id",
             "select id, balance, give_balance from userMember order by id",
             "select * from memberCardUseRecord order by id",
             "select * from memberCardRefillRecord order by id",
             "select * from voice_reminder_interval_setting order by id",
             "select name, seq from sqlite_sequence where name in ('income','erase') order by name" })
        all << LocalSql::rows(QLatin1String(sql));
    all << day("2026-05-01") << day("2026-05-02");
    const QJsonObject shift = ShiftReport::open();
    all << QStringList { shift.value("prepay").toString(), shift.value("paySite").toString(),
        shift.value("erasePrice").toString() }
               .join(' ');
    return all;
}

Migrations::Report UpgradeTest::start()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    TransactionScope startUp("Database::Initialize");
    const Migrations::Report report = Migrations::run(ini);
    // The start's other one-time step over the venue's own settings.
    Database::initVoiceReminderIntervalSetting();
    startUp.commit();
    return report;
}

QString UpgradeTest::flag(const QString &section, const QString &key) const
{
    QSettings file(m_dir->filePath(QStringLiteral("ini/pelk.ini")), QSettings::IniFormat);
    const QString name = section + QLatin1Char('/') + key;
    return file.contains(name) ? file.value(name).toString() : QStringLiteral("-");
}

void UpgradeTest::removeConfiguration() const
{
    QFile::remove(m_dir->filePath(QStringLiteral("ini/pelk.ini")));
}

void UpgradeTest::resetFlags() const
{
    for (const Migrations::Step &step : Migrations::series()) {
        if (step.section && step.kind != Migrations::Kind::OnRequest)
            m_dir->setConfig(QLatin1String(step.section), QLatin1String(step.key), 0);
    }
    m_dir->setConfig("SURPLUS", "initVoiceReminderIntervalSettingData", 0);
    // The recomputation of the cards sold at card 9's moment asked for as well.
    m_dir->setConfig("SURPLUS", "memberBalanceReCalculate", 1);
    m_dir->setConfig("SURPLUS", "memberBalanceReCalculateTime", "2026-04-01 09:00:00");
}

void UpgradeTest::checkoutsSucceed()
{
    const int incomeRows = LocalSql::column("select count(*) from income").value(0).toInt();
    SystemClock::pin(at(3, 11));
    QVERIFY(LocalSql::runAll(openBill(3, 1, 3) + openBill(4, 2, 3)
        + QStringList { "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,"
                        "zero_play_status) values (8,1,0,1,0)",
            "insert into userMember (id,user_id,level_id,type,name,status,balance,give_balance) values "
            "(8,8,8,1,'卡8',1,200,0)",
            "insert into memberBindingOrder "
            "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
            "values (8,8,104,1,1,0)" }));
    QCOMPARE(close(3, cash(60)), 200);
    QCOMPARE(close(4, QJsonObject()), 200);
    QCOMPARE(LocalSql::column("select printf('%.2f', balance) from userMember where id = 8"),
        QStringList { "140.00" });
    QCOMPARE(LocalSql::column("select count(*) from income").value(0).toInt(), incomeRows + 1);
}

void UpgradeTest::repairsDueAgain_data()
{
    QTest::addColumn<bool>("startedBefore"); // a start of this release stored its flags before
    QTest::addColumn<QString>("lost"); // "configuration" or "flags"
    QTest::newRow("configuration file removed, first start of the release") << false << "configuration";
    QTest::newRow("configuration file removed after a start") << true << "configuration";
    QTest::newRow("flags reset by hand") << true << "flags";
    QTest::newRow("flags reset by hand, first start of the release") << false << "flags";
}

void UpgradeTest::repairsDueAgain()
{
    QFETCH(bool, startedBefore);
    QFETCH(QString, lost);
    const QStringList before = ledger();
    if (startedBefore) {
        QCOMPARE(start().failed, QList<int>());
        QCOMPARE(ledger(), before);
    }
    if (lost == "configuration")
        removeConfiguration();
    else
        resetFlags();
    const Migrations::Report first = start();
    QCOMPARE(first.failed, QList<int>());
    if (startedBefore && lost == "configuration") {
        // The database kept what was done: nothing runs as for a new installation, and the
        // file holds the flags again.
        for (int once : { 44, 45, 48, 68 })
            QVERIFY2(!first.ran.contains(once), qPrintable(QString::number(once)));
        QCOMPARE(flag("SURPLUS", "createIncome") + flag("SURPLUS", "payRecordIsPay"), QStringLiteral("11"));
    } else {
        for (int repair : { 44, 45, 48, 68 })
            QVERIFY2(first.ran.contains(repair), qPrintable(QString::number(repair)));
    }
    QCOMPARE(start().failed, QList<int>());
    QCOMPARE(ledger(), before);
    // The card whose journal misses a use is left alone, and the error table says why.
    if (first.ran.contains(68)) {
        const QStringList traces = LocalSql::column(
            "select value from error where value like 'trace: balance left at 65.00 on card 9:%'");
        QVERIFY2(!traces.isEmpty(), qPrintable(LocalSql::column("select value from error").join('\n')));
        QVERIFY2(traces.first().contains("use row 1"), qPrintable(traces.first()));
    }
    checkoutsSucceed();
}

void UpgradeTest::killedDuringStart_data()
{
    QTest::addColumn<QString>("stop");
    // Killed with the repairs' work in the open start-up transaction.
    QTest::newRow("before the commit") << "work";
    // Killed once the start was stored, before the configuration file had its flags.
    QTest::newRow("after the commit, before the flags") << "flags";
}

void UpgradeTest::killedDuringStart()
{
    QFETCH(QString, stop);
    const QStringList before = ledger();
    // The first start of a release: its flags are not in the file yet.
    removeConfiguration();
    m_dir->closeDatabase();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildDir, m_dir->path());
    environment.insert(kChildStop, stop);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "startInChild" });
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains(kStopped) && child.state() == QProcess::Running && waited.elapsed() < 120000) {
        child.waitForReadyRead(1000);
        output += child.readAll();
    }
    QVERIFY2(output.contains(kStopped), output.constData());
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished());
    QVERIFY(m_dir->reopenDatabase());

    const Migrations::Report next = start();
    QCOMPARE(next.failed, QList<int>());
    // Stored with its work, a repair's flag in the database says it is done: it does not run again.
    QCOMPARE(next.ran.contains(48), stop == "work");
    QCOMPARE(flag("SURPLUS", "payRecordIsPay"), QStringLiteral("1"));
    QCOMPARE(start().failed, QList<int>());
    QCOMPARE(ledger(), before);
    checkoutsSucceed();
}

// The shift open across the update holds, besides the table's prepayment of 30 in cash, the
// staff app's refunds of it as the earlier version wrote them (kind 2, no time: 10 in cash, 5 by
// WeChat), which no day counts, and goods paid 12 in cash. Handed over by this version, the shift
// counts them nowhere either: its goods takings, prepayment and channels are the dated lines'.
void UpgradeTest::undatedRefundsOfTheShiftAcrossTheUpdate()
{
    QVERIFY(LocalSql::runAll({ "insert into payRecord (billing_record_id,pay_type,money,date,dateTime,status,"
                               "type,is_pay) values (6,1,-5,NULL,0,1,2,0),"
                               "(50,3,12,'2026-05-02 10:30:00',1777689000,0,2,1)" }));
    QCOMPARE(start().failed, QList<int>());
    SystemClock::pin(at(2, 18));
    const QString dated
        = LocalSql::column("select printf('%.2f', sum(money)) from payRecord where pay_type = 3 "
                           "and date is not null")
              .value(0);
    const auto figures = [](const QJsonObject &shift) {
        return QStringList { shift.value("payComm").toString(), shift.value("prepay").toString(),
            QString::number(shift.value("prepayTimes").toInt()), shift.value("cash").toString(),
            shift.value("wechat").toString(), shift.value("returnPrice").toString(),
            QString::number(shift.value("payRecord").toObject().size()) }
            .join(' ');
    };
    // Goods 12.00; the prepayment 30.00 once; the cash every dated cash line; WeChat nothing; the
    // reversal's −55.00 the one refund.
    const QString expected = "12.00 30.00 1 " + dated + " 0.00 -55.00 1";
    QCOMPARE(figures(ShiftReport::open()), expected);
    const ShiftHandover::Outcome handed = ShiftHandover::handover(QJsonObject { { "current", "甲" } });
    QCOMPARE(handed.reply.value("status").toInt(), 200);
    QCOMPARE(figures(handed.report), expected);
    QCOMPARE(figures(ShiftHandover::storedReport(handed.id)), expected);
    QCOMPARE(figures(ShiftReport::handedOver(handed.id)), expected);
}

void UpgradeTest::startInChild()
{
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty())
        QSKIP("run by killedDuringStart");
    // The program's state as a fixture leaves it, on the parent's directory (a fixture of its own
    // would leave its directory behind when killed).
    resetProgramState();
    SystemClock::resolveLocalZone();
    TestAppDir::logIn(1, 1);
    qputenv("TAV_APP_DIR", dir.toUtf8());
    g_strAppDirPath = dir;
    g_strExeDir = dir;
    g_strDbFileName = QStringLiteral("/mirtData.db");
    g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
    g_dbLocal.setDatabaseName(dir + g_strDbFileName);
    QVERIFY(g_dbLocal.open());
    g_strStadiumId = QStringLiteral("7");
    SystemClock::pin(at(3, 9));
    const bool afterCommit = qEnvironmentVariable(kChildStop) == QLatin1String("flags");
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    TransactionScope startUp("Database::Initialize");
    if (afterCommit)
        TransactionScope::afterCommit(halt); // before the flags are written
    QVector<Migrations::Step> steps = Migrations::series();
    if (!afterCommit)
        steps.append({ 100, nullptr, "halt", Migrations::Kind::EveryStart, [](const Migrations::Start &) {
                          halt();
                          return Migrations::Outcome::Done;
                      } });
    Migrations::run(ini, steps);
    startUp.commit();
}

QTEST_MAIN(UpgradeTest)
#include "UpgradeTest.moc"
