#include "app/migrations/Migrations.h"
#include "app/StartUp.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/pass/CouponCalls.h"
#include "billing/statements/DailyStatementRow.h"
#include "bridge/coupon/Coupon.h"
#include "db/ChargeSnapshot.h"
#include "db/Database.h"
#include "db/MigrationHooks.h"
#include "db/ReadWorker.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/MariaDbServer.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QtTest>

using Migrations::Kind;
using Migrations::Outcome;
using Migrations::Start;
using Migrations::Step;

// The data migrations of start-up: the table that orders them, the flags that remember them,
// and each step's repair on a small database written the old way.
class MigrationsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tableOrdersBothSeries();
    void flagsByKind_data();
    void flagsByKind();
    void failingStepIsUndoneAlone();
    void fillsOnlyWhatTheSchemaAdded();
    void startCutShortRepeats();
    void oldDatabaseOnceOnly();
    void liveVenueKeepsItsMoney();
    void replayPassesUndoneWork();
    void statementFiguresAsTheRowCountsThem();
    void rebuiltRowIsItsBusinessDay();
    void rebuildReadsApartAndAgainAfterAWrite();
    void incomeOfCouponCoveredBookings();
    void steps_data();
    void steps();
    void originPrices_data();
    void originPrices();
    void originPriceFromTheKernel();
    void onlyWithAVenue_data();
    void onlyWithAVenue();

private:
    // The flag as the file holds it; "-" when absent.
    QString flag(const QString &section, const QString &key) const;
    // Runs steps as a start does: inside the start-up transaction, committed at the end.
    Migrations::Report start(const QVector<Step> &steps = Migrations::series(), bool commit = true);

    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// What the stand-in steps write: one row per run, with the flag the step was handed.
bool probe(const Start &start)
{
    return Write::run(QStringLiteral("insert into migrationProbe (flag) values (%1)").arg(start.flag),
        Mirror::None, "MigrationsTest", __LINE__);
}

Outcome probeDone(const Start &start)
{
    return probe(start) ? Outcome::Done : Outcome::Failed;
}

Outcome probeFailed(const Start &start)
{
    probe(start);
    return Outcome::Failed;
}

QStringList probes()
{
    return LocalSql::column(QStringLiteral("select flag from migrationProbe order by id"));
}

QStringList queued(const QString &like)
{
    return LocalSql::column(
        QStringLiteral("select value from sql where value like '%1' order by id").arg(like));
}

} // namespace

void MigrationsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::runAll({ "delete from stadium", "delete from sql",
        "insert into stadium (id,name,version,eraseMaxLimit) values (7,'球馆',100000,50)",
        "create table migrationProbe (id integer primary key autoincrement, flag integer)" }));
}

void MigrationsTest::cleanup()
{
    QCOMPARE(TransactionScope::depth(QStringLiteral("sqlite")), 0);
    m_dir.reset();
}

QString MigrationsTest::flag(const QString &section, const QString &key) const
{
    QSettings file(m_dir->filePath(QStringLiteral("ini/pelk.ini")), QSettings::IniFormat);
    const QString name = section + QLatin1Char('/') + key;
    return file.contains(name) ? file.value(name).toString() : QStringLiteral("-");
}

Migrations::Report MigrationsTest::start(const QVector<Step> &steps, bool commit)
{
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    TransactionScope startUp("Database::Initialize");
    const Migrations::Report report = Migrations::run(ini, steps);
    if (commit)
        startUp.commit();
    else
        startUp.rollback();
    return report;
}

void MigrationsTest::tableOrdersBothSeries()
{
    const QVector<Step> &steps = Migrations::series();
    int last = -1;
    QSet<QString> flags, filled;
    QHash<int, const Step *> byNumber;
    for (const Step &step : steps) {
        QVERIFY2(step.number > last, qPrintable(QString::number(step.number)));
        last = step.number;
        byNumber.insert(step.number, &step);
        QVERIFY(step.run);
        // A fill names columns of the schema, each filled by one step.
        QCOMPARE(step.kind == Kind::FillsAdded, step.fills != nullptr);
        for (const QString &column : QString::fromLatin1(step.fills).split(',', Qt::SkipEmptyParts)) {
            QVERIFY2(!LocalSql::column("select 1 from pragma_table_info('" + column.section('.', 0, 0)
                         + "') where name = '" + column.section('.', 1) + "'")
                          .isEmpty(),
                qPrintable(column));
            QVERIFY2(!filled.contains(column), qPrintable(column));
            filled.insert(column);
        }
        if (step.kind == Kind::EveryStart)
            continue;
        QVERIFY(step.section);
        const QString name = QLatin1String(step.section) + QLatin1Char('/') + QLatin1String(step.key);
        QVERIFY2(!flags.contains(name), qPrintable(name));
        flags.insert(name);
    }
    // The first series runs up to its member points, the second follows from the unpaid records'
    // snapshots.
    QCOMPARE(byNumber.value(49)->key, "userMemberIntegral1");
    QCOMPARE(byNumber.value(50)->key, "iniFluctuate");
    QVERIFY(byNumber.value(4)->kind == Kind::EveryStart && byNumber.value(29)->kind == Kind::EveryStart);
    // Three fixes of assistant records and those of the queue and mirror have sections of their own.
    QCOMPARE(QString(byNumber.value(12)->section) + byNumber.value(15)->section,
        QStringLiteral("assistantRecordassistantRecord"));
    QCOMPARE(QString(byNumber.value(31)->section) + byNumber.value(33)->section + byNumber.value(34)->section,
        QStringLiteral("syncsyncsync"));
    QVERIFY(byNumber.value(47)->kind == Kind::WhileZero);
    for (int request : { 1, 2, 24, 26, 40, 41, 46, 50, 56, 57, 60 })
        QVERIFY2(byNumber.value(request)->kind == Kind::OnRequest, qPrintable(QString::number(request)));
    // The snapshot repair and the coupon re-pricing are rows like the others.
    QVERIFY(byNumber.value(27)->kind == Kind::OwnFlags && byNumber.value(35)->kind == Kind::OwnFlags);
    QCOMPARE(byNumber.value(74)->key, "ReCouPonCalculateCosts");
}

void MigrationsTest::flagsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("before"); // "-": no key in the file
    QTest::addColumn<QString>("handed"); // the flag the step was handed; "" when it did not run
    QTest::addColumn<QString>("after");

    QTest::newRow("once, new") << int(Kind::Once) << "-"
                               << "0"
                               << "1";
    QTest::newRow("once, done") << int(Kind::Once) << "1"
                                << ""
                                << "1";
    QTest::newRow("on request, not asked") << int(Kind::OnRequest) << "-"
                                           << ""
                                           << "-";
    QTest::newRow("on request, 1") << int(Kind::OnRequest) << "1"
                                   << "1"
                                   << "0";
    QTest::newRow("on request, 2") << int(Kind::OnRequest) << "2"
                                   << "2"
                                   << "0";
    QTest::newRow("while zero, new") << int(Kind::WhileZero) << "-"
                                     << "0"
                                     << "0";
    QTest::newRow("while zero, stopped") << int(Kind::WhileZero) << "1"
                                         << ""
                                         << "1";
    QTest::newRow("every start") << int(Kind::EveryStart) << "-"
                                 << "0"
                                 << "-";
    QTest::newRow("once then every start, first") << int(Kind::OnceThenEveryStart) << "0"
                                                  << "0"
                                                  << "1";
    QTest::newRow("once then every start, later") << int(Kind::OnceThenEveryStart) << "1"
                                                  << "1"
                                                  << "1";
}

void MigrationsTest::flagsByKind()
{
    QFETCH(int, kind);
    QFETCH(QString, before);
    QFETCH(QString, handed);
    QFETCH(QString, after);
    if (before != QLatin1String("-"))
        m_dir->setConfig(QStringLiteral("SURPLUS"), QStringLiteral("probe"), before.toInt());
    const QVector<Step> steps { { 1, "SURPLUS", "probe", Kind(kind), probeDone } };

    Ini::EasyIni ini(Ini::EasyIni::configPath());
    {
        TransactionScope startUp("Database::Initialize");
        Migrations::run(ini, steps);
        // Nothing is marked done before the start-up's work is stored.
        QCOMPARE(flag(QStringLiteral("SURPLUS"), QStringLiteral("probe")), before);
        QVERIFY(startUp.commit());
    }
    QCOMPARE(probes(), handed.isEmpty() ? QStringList() : QStringList { handed });
    QCOMPARE(flag(QStringLiteral("SURPLUS"), QStringLiteral("probe")), after);
}

// A step that fails is undone with everything it wrote and keeps its flag unset; the steps
// around it are stored, and the next start tries it again and it alone.
void MigrationsTest::failingStepIsUndoneAlone()
{
    const QVector<Step> steps { { 1, "SURPLUS", "first", Kind::Once, probeDone },
        { 2, "SURPLUS", "failing", Kind::Once, probeFailed },
        { 3, "SURPLUS", "third", Kind::Once, probeDone } };

    const Migrations::Report report = start(steps);
    QCOMPARE(report.ran, (QList<int> { 1, 3 }));
    QCOMPARE(report.failed, QList<int> { 2 });
    QCOMPARE(probes(), (QStringList { "0", "0" }));
    QCOMPARE(flag("SURPLUS", "first") + flag("SURPLUS", "failing") + flag("SURPLUS", "third"),
        QStringLiteral("1-1"));

    const Migrations::Report again = start(steps);
    QCOMPARE(again.ran, QList<int>());
    QCOMPARE(again.failed, QList<int> { 2 });
}

// A step that fills columns runs while the file marks one of them as added by a schema step,
// whatever its flag says (1, or lost with the configuration file), and the mark goes with its
// work: a failed fill keeps it for the next start, a done one is not repeated. A mark no step
// fills is dropped.
void MigrationsTest::fillsOnlyWhatTheSchemaAdded()
{
    QVERIFY(LocalSql::run("insert into addedColumn values ('admin','eraseMaxLimit'),"
                          "('assistantLevel','super_award_type'),('commodity','nothing')"));
    m_dir->setConfig("SURPLUS", "filling", 1);
    const QVector<Step> steps { { 1, "SURPLUS", "filling", Kind::FillsAdded, probeDone,
                                    "admin.eraseMaxLimit" },
        { 2, "SURPLUS", "failing", Kind::FillsAdded, probeFailed,
            "assistantLevel.super_award_type,assistantLevel.super_award_value" },
        { 3, "SURPLUS", "none", Kind::FillsAdded, probeDone, "memberCard.minRechargeAmount" } };
    const auto marks = [] {
        return LocalSql::column("select tableName || '.' || columnName from addedColumn order by 1");
    };

    Migrations::Report first = start(steps);
    QCOMPARE(first.ran, QList<int> { 1 });
    QCOMPARE(first.failed, QList<int> { 2 });
    QCOMPARE(probes(), QStringList { "1" });
    QCOMPARE(marks(), QStringList { "assistantLevel.super_award_type" });
    QCOMPARE(flag("SURPLUS", "filling") + flag("SURPLUS", "failing") + flag("SURPLUS", "none"),
        QStringLiteral("1--"));

    QFile::remove(m_dir->filePath(QStringLiteral("ini/pelk.ini")));
    Migrations::Report again = start(steps);
    QCOMPARE(again.ran, QList<int>());
    QCOMPARE(again.failed, QList<int> { 2 });
    QCOMPARE(marks(), QStringList { "assistantLevel.super_award_type" });
}

// A start that ends before its commit (killed, or the machine off) stored nothing and marked
// nothing done: the next start runs the same steps again.
void MigrationsTest::startCutShortRepeats()
{
    QVERIFY(LocalSql::runAll({ "insert into income (paySite) values (12.7)" }));
    m_dir->setConfig("SURPLUS", "incomeFloor", 1);
    const QVector<Step> steps = Migrations::only({ "incomeFloor", "memberCardType6" });

    start(steps, false);
    QCOMPARE(flag("SURPLUS", "incomeFloor") + flag("SURPLUS", "memberCardType6"), QStringLiteral("1-"));
    QCOMPARE(LocalSql::column("select paySite from income"), QStringList { "12.7" });
    QCOMPARE(LocalSql::column("select count(*) from memberCardType where id = 6"), QStringList { "0" });
    QCOMPARE(queued("%").size(), 0);

    QCOMPARE(start(steps).ran, (QList<int> { 55, 56 }));
    QCOMPARE(flag("SURPLUS", "incomeFloor") + flag("SURPLUS", "memberCardType6"), QStringLiteral("01"));
    QCOMPARE(LocalSql::column("select printf('%.2f', paySite) from income"), QStringList { "12.00" });
}

// A database written by an old release: the first start runs every once-step and marks it; the
// second runs none of them again, only the steps of every start (and the while-zero end repair).
// Repairs on request run on 1 and 2 and read 0 afterwards.
void MigrationsTest::oldDatabaseOnceOnly()
{
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,repertory) values (1,'可乐',5)",
        "insert into userBuyRecord "
        "(commodity_id,number,is_pay,is_refund,unit_price,org_unit_price,billing_record_id) "
        "values (1,2,1,0,3,3,1)",
        "insert into orders (id,type,status,pay_time,order_time,is_free) values (1,1,1,'2024-05-04 11:00:00',"
        "'2024-05-04 10:00:00',0)",
        "insert into billingRecord (id,type,is_pay,order_id,start,timer,pay_time) values "
        "(1,1,0,1,'2024-05-04 10:00:00',"
        "'2024-05-04 11:00:00','')",
        "insert into admin (id,account,name) values (2,'13800000000','王''五')",
        "insert into coupon (id,name,price,minute) values (1,'一小时',30,60)",
        "insert into statement (id,date) values (1,'2024-05-04')",
    }));
    for (const char *key : { "resetCommodityInventoryRecord", "errorSql", "incomeFloor", "iniFluctuate" })
        m_dir->setConfig("SURPLUS", key, 2);

    const Migrations::Report first = start();
    QCOMPARE(first.failed, QList<int>());
    // The day rows are rebuilt once the start-up is stored, while the window runs.
    QCOMPARE(flag("sync", "statement"), QStringLiteral("-"));
    QTRY_COMPARE(flag("sync", "statement"), QStringLiteral("1"));
    QSet<int> once;
    for (const Step &step : Migrations::series()) {
        const QString section = step.section ? QLatin1String(step.section) : QString();
        switch (step.kind) {
        case Kind::Once:
            once.insert(step.number);
            // The exchanges' balances follow at the start after the reversed card orders' repair.
            if (step.number == 69) {
                QVERIFY(!first.ran.contains(69));
                QCOMPARE(flag(section, step.key), QStringLiteral("-"));
                break;
            }
            QVERIFY2(first.ran.contains(step.number), step.key);
            QCOMPARE(flag(section, step.key), QStringLiteral("1"));
            break;
        case Kind::FillsAdded:
            // The file's columns were all there: nothing to fill.
            QVERIFY2(!first.ran.contains(step.number), step.key);
            QCOMPARE(flag(section, step.key), QStringLiteral("-"));
            break;
        case Kind::OnRequest:
            QCOMPARE(flag(section, step.key),
                QStringList({ "resetCommodityInventoryRecord", "errorSql", "incomeFloor", "iniFluctuate" })
                        .contains(step.key)
                    ? QStringLiteral("0")
                    : QStringLiteral("-"));
            break;
        default:
            break;
        }
    }
    QCOMPARE(
        flag("SURPLUS", "chargeSettingCopy") + flag("SURPLUS", "thirdPartyTicket"), QStringLiteral("-1"));
    // The repairs reached the rows and the mirror.
    QCOMPARE(LocalSql::column("select pay_time || ' ' || payTime from billingRecord where id = 1").size(), 1);
    QCOMPARE(LocalSql::column("select is_pay from billingRecord where id = 1"), QStringList { "1" });
    QCOMPARE(LocalSql::column("select is_admin || ' ' || name from worker"), QStringList { "2 王'五" });
    QVERIFY(!queued("%mirt_sync_worker%").isEmpty());
    QVERIFY(!queued("%update mirt_sync_billingRecord%").isEmpty());

    const Migrations::Report second = start();
    for (int number : second.ran)
        QVERIFY2(!once.contains(number) || number == 69, qPrintable(QString::number(number)));
    QVERIFY(second.ran.contains(47) && second.ran.contains(29) && second.ran.contains(69));
    // The statement rows are rebuilt on the first two starts, their erase and income figures
    // (of the newest two days) at every start.
    QVERIFY(second.ran.contains(30) && second.ran.contains(58));
    QTRY_COMPARE(flag("sync", "statement") + flag("sync", "resetStatement"), QStringLiteral("11"));
    const Migrations::Report third = start();
    QVERIFY(!third.ran.contains(30) && third.ran.contains(58) && !third.ran.contains(69));
    QCOMPARE(second.failed, QList<int>());
}

// A statement that failed inside work which was then undone belongs to work that never
// happened: the replay of failed statements passes it by. One that failed in work that was
// stored is replayed.
// A venue updated in the middle of its day: a table in play with its assistants, cards whose
// journal does not add up to their balance for good reasons (a refund waiting for the online
// payment, an exchange taken back, a use at another venue not yet imported, rows removed by a
// purge). Every repair runs as a new release runs it, the first start cut short: nothing live
// changes, and what the repairs were written for is still mended, once.
void MigrationsTest::liveVenueKeepsItsMoney()
{
    const QString sold = QStringLiteral("2026-01-02 10:00:00");
    QVERIFY(LocalSql::runAll({
        // The table in play: a timed assistant serving, one ended, a lease.
        "insert into orders (id,type,status,order_time) values (10,1,0,'2026-12-15 09:00:00')",
        "insert into billingRecord (id,type,is_pay,order_id,start,pay_time) values "
        "(10,0,0,10,'2026-12-15 09:00:00','')",
        "insert into assistantRecord (id,billing_record_id,status,number,type,start_time,end_time) values "
        "(20,10,0,0,0,'2026-12-15 09:10:00',''),(21,10,1,0,0,'2026-12-15 09:05:00','2026-12-15 09:20:00'),"
        "(22,10,0,0,1,'2026-12-15 09:00:00','')",
        // A paid bill whose assistant was left serving: finished and paid with it.
        "insert into orders (id,type,status,pay_time) values (11,1,1,'2026-12-14 20:00:00')",
        "insert into billingRecord (id,type,is_pay,order_id,pay_time) values (11,1,1,11,'2026-12-14 "
        "20:00:00')",
        "insert into assistantRecord (id,billing_record_id,status,number,type) values (23,11,0,0,0)",
        // Cards 31 to 36, all sold at one moment and each with a reversed card sale.
        "insert into userMember (id,type,status,balance,buy_time) values (31,1,1,100,'" + sold
            + "'),(32,1,1,100,'" + sold + "'),(33,1,1,70,'" + sold + "'),(34,5,1,80,'" + sold
            + "'),(35,1,1,999,'" + sold + "'),(36,1,1,50,'" + sold + "')",
        "insert into orders (id,type,status,order_time,member_id) values (201,3,5,'2026-01-05 10:00:00',31),"
        "(202,3,5,'2026-01-05 10:00:00',32),(203,3,5,'2026-01-05 10:00:00',33),"
        "(204,3,5,'2026-01-05 10:00:00',34),(205,3,5,'2026-01-05 10:00:00',35),"
        "(206,3,5,'2026-01-05 10:00:00',36)",
        "insert into memberCardRefillRecord (member_id,top_up,give,balance,time,order_id) values "
        "(31,100,0,100,'"
            + sold + "',0),(32,100,0,100,'" + sold + "',0),(33,100,0,100,'" + sold
            + "',0),"
              "(34,20,0,80,'2026-01-06 09:00:00',0),(35,100,0,100,'"
            + sold + "',0),(35,-50,0,50,'2026-01-05 11:00:00',205)",
        // 31: a refund of 40 asked for, its online payment back still under way.
        "insert into orders (id,type,status,member_id) values (131,5,0,31)",
        "insert into memberCardUseRecord (member_id,billing_id,value,status,type,balance,date) values "
        "(31,131,40,3,1,60,'2026-01-06 10:00:00'),(35,5,10,1,1,999,'2026-01-06 10:00:00')",
        // 32: points exchanged into 10 of balance, taken back.
        "insert into integralExchangeRecord (id,member_id,type,status,number,subtract_integral,time) values "
        "(1,32,1,0,10,100,'2026-01-06 11:00:00'),(2,32,0,0,1,100,'2026-01-06 12:00:00')",
        // 33: 30 taken at another venue, its use row not yet imported; 34: rows before a purge gone;
        // 35: its reversed sale's 50 taken back on the row, never on the card (what the repair of
        // reversed card orders mends); 36: every row of its journal gone in a purge, its money kept.
    }));
    const QStringList live { "select * from billingRecord where id = 10",
        // Its order's money and state (a repair stamps its update time).
        "select type, status, order_price, pay_price, pay_time, is_free, member_id from orders where id = 10",
        "select * from assistantRecord where billing_record_id = 10 order by id",
        "select * from userMember where id != 35 order by id",
        "select * from memberCardUseRecord where member_id != 35 order by id",
        "select * from memberCardRefillRecord where member_id != 35 order by id" };
    const auto snapshot = [&live] {
        QStringList all;
        for (const QString &sql : live)
            all << LocalSql::rows(sql);
        return all;
    };
    const QStringList before = snapshot();

    // Killed before its commit, then started again; then the start after it (the exchanges'
    // repair), and the recomputation of the cards sold at that moment asked for.
    QCOMPARE(start(Migrations::series(), false).failed, QList<int>());
    QCOMPARE(start().failed, QList<int>());
    QCOMPARE(queued("%mirt_sync_userMember set balance = 40.00%").size(), 1);
    QCOMPARE(start().failed, QList<int>());
    m_dir->setConfig("SURPLUS", "memberBalanceReCalculate", 1);
    m_dir->setConfig("SURPLUS", "memberBalanceReCalculateTime", sold);
    QCOMPARE(start().ran.contains(75), true);

    QCOMPARE(snapshot(), before);
    QCOMPARE(LocalSql::column("select printf('%.2f', balance) from userMember where id = 35"),
        QStringList { "40.00" });
    QCOMPARE(LocalSql::column("select status || '|' || pay_time from assistantRecord where id = 23"),
        QStringList { "1|2026-12-14 20:00:00" });
    // Cards 33, 34 and 36 are left alone, and the error table says why. Card 35, set from its
    // journal by the first repair, is whole for the recomputation after it.
    const QStringList traces
        = LocalSql::column("select value from error where value like 'trace: balance left%'");
    QVERIFY2(traces.filter(" on card 35: ").isEmpty(), qPrintable(traces.join('\n')));
    for (const char *card : { "33", "34", "36" })
        QVERIFY2(!traces.filter(QStringLiteral(" on card %1: ").arg(QLatin1String(card))).isEmpty(),
            qPrintable(LocalSql::column("select value from error").join('\n')));
    QCOMPARE(queued("%mirt_sync_userMember set balance = 40.00%").size(), 2);

    // Killed after the repairs were stored but before their flags were: the next start runs them
    // again, and they change nothing.
    const QStringList money { "select id || '|' || printf('%.2f', balance) from userMember order by id",
        "select id || '|' || printf('%.2f', balance) from memberCardUseRecord order by id",
        "select id || '|' || printf('%.2f', balance) from memberCardRefillRecord order by id" };
    QStringList stored;
    for (const QString &sql : money)
        stored << LocalSql::column(sql);
    m_dir->setConfig("SURPLUS", "memberRegretFixBug", 0);
    m_dir->setConfig("SURPLUS", "memberRegretFixBugExchange", 0);
    const Migrations::Report again = start();
    QVERIFY(again.ran.contains(68));
    QCOMPARE(again.failed, QList<int>());
    QStringList after;
    for (const QString &sql : money)
        after << LocalSql::column(sql);
    QCOMPARE(after, stored);
    QCOMPARE(snapshot(), before);
}

void MigrationsTest::replayPassesUndoneWork()
{
    QCOMPARE(start(Migrations::only({ "error rows of undone work" })).ran, QList<int> { 0 });
    QVERIFY(LocalSql::run("create trigger refuse_income before insert on income begin "
                          "select raise(abort, 'refused'); end"));
    {
        TransactionScope undone("MigrationsTest");
        QVERIFY(!Write::run(QStringLiteral("insert into income (paySite) values (5)"), Mirror::None, "MigrationsTest", __LINE__));
        undone.rollback();
    }
    {
        TransactionScope stored("MigrationsTest");
        QVERIFY(!Write::run(QStringLiteral("insert into income (paySite) values (7)"), Mirror::None, "MigrationsTest", __LINE__));
        QVERIFY(stored.commit());
    }
    QCOMPARE(LocalSql::column("select undone || ' ' || value from error where value like 'insert into income%' "
                              "order by rowid"),
        (QStringList { "1 insert into income (paySite) values (5)", "0 insert into income (paySite) values (7)" }));
    QVERIFY(LocalSql::run("drop trigger refuse_income"));

    m_dir->setConfig("SURPLUS", "errorSql", 1);
    QCOMPARE(start(Migrations::only({ "errorSql" })).ran, QList<int> { 24 });
    QCOMPARE(LocalSql::column("select printf('%.2f', paySite) from income"), QStringList { "7.00" });
    // Started again, the mark is there already.
    QCOMPARE(start(Migrations::only({ "error rows of undone work" })).failed, QList<int>());
}

// The figures the step writes at every start are the ones the statement row's own recount
// gives: bringing the day up to date afterwards changes none of them.
namespace {

int s_readsOnReader = 0;

// The day row's recomputation; on its first call on a reader a bill of 2026-12-14 is paid at
// the counter once the figures are read, so that they show the file before it.
QJsonObject recomputeThenPay(const QJsonObject &request, const QStringList &columns)
{
    const QJsonObject row = DailyStatementRow::recompute(request, columns);
    if (ReadWorker::onWorker() && s_readsOnReader++ == 0)
        QMetaObject::invokeMethod(
            qApp,
            [] {
                LocalSql::run("insert into orders (type,status,is_free,pay_price,pay_time) values "
                              "(1,1,0,10,'2026-12-14 12:00:00')");
            },
            Qt::BlockingQueuedConnection);
    return row;
}

} // namespace

// In WAL mode, as the program keeps the file, the day rows' figures are read on a reader while
// the window serves the cashier; a bill paid between the reading and the write has the days read
// again, so every row is the one the day's own refresh writes.
void MigrationsTest::rebuildReadsApartAndAgainAfterAWrite()
{
    QVERIFY(ReadWorker::useWal());
    QVERIFY(LocalSql::runAll({ "update stadium set openTime = '10', closeTime = '22'",
        "insert into statement (id,date) values (1,'2026-12-13'),(2,'2026-12-14')",
        "insert into orders (type,status,is_free,pay_price,pay_time) values "
        "(1,1,0,10,'2026-12-13 11:00:00'),(1,1,0,10,'2026-12-14 11:00:00')" }));
    const auto hook = StatementHooks::recompute;
    s_readsOnReader = 0;
    StatementHooks::recompute = recomputeThenPay;
    QCOMPARE(start(Migrations::only({ "statement" })).failed, QList<int>());
    QTRY_COMPARE(flag("sync", "statement"), QStringLiteral("1"));
    StatementHooks::recompute = hook;
    QVERIFY2(s_readsOnReader > 1, "the days were not read on a reader, then again");
    const QString figures
        = QStringLiteral("select date || '|' || poolOrderNumber from statement order by date");
    const QStringList rebuilt { "2026-12-13|1", "2026-12-14|2" };
    QCOMPARE(LocalSql::column(figures), rebuilt);
    QVERIFY(LocalSql::run("update statement set poolOrderNumber = 0"));
    Database::refreshStatement(QStringLiteral("2026-12-13"));
    Database::refreshStatement(QStringLiteral("2026-12-14"));
    QCOMPARE(LocalSql::column(figures), rebuilt);
}

void MigrationsTest::incomeOfCouponCoveredBookings()
{
    // A merged bill with bookings of one head at 30 (on the merged table, booked first) and at 20,
    // and a coupon of one head: the checkout gave it the main table's booking, so 30 was paid.
    CouponCalls::connect(Coupon::checkCouponApplicable, Coupon::calcCouponDeduct, Coupon::applyCouponsDeduct);
    CouponCalls::connectBatch(Coupon::loadCouponDeducts, Coupon::updateCouponBatchDeduct);
    QVERIFY(LocalSql::runAll({ "insert into orders (id,type,status,is_free,pay_price) values (1,1,1,0,30)",
        "insert into billingRecord (id,type,order_id,merge_id,pay_time) values "
        "(1,1,1,0,'2026-12-01 12:00:00'),(2,3,2,1,'')",
        "insert into assistantRecord (billing_record_id,type,status,number,assistant_level_id,"
        "assistant_user_id,single_assistant_price,assistant_money,assistant_origin_money) values "
        "(2,0,1,1,1,1,30,30,30),(1,0,1,1,1,2,20,20,20)",
        "insert into coupon (id,name,conditions) values "
        "(1,'助教券','{\"leave\":{\"state\":1,\"deduct\":2,\"deduct_count\":1,\"whole\":1}}')",
        "insert into billingCouponRecord (billing_id,coupon_id,page) values (1,1,1)",
        "insert into payRecord (billing_record_id,type,money) values (1,1,30)" }));
    const Migrations::Report report = start(Migrations::only({ "createIncome" }));
    CouponCalls::disconnect();
    QVERIFY(report.failed.isEmpty());
    QCOMPARE(LocalSql::column("select printf('%.2f', paySuperAssistant) from income"), QStringList { "30.00" });
}

void MigrationsTest::statementFiguresAsTheRowCountsThem()
{
    QVERIFY(LocalSql::runAll({ "insert into statement (id,date) values (1,'2026-12-14'),(2,'2026-12-15')",
        "insert into income (time,paySite,payComm,payServer,order_id) values ('2026-12-15 10:00:00',30,5,3,5)",
        "insert into erase (time,eraseSite,eraseComm,eraseLease) values ('2026-12-15 10:00:00',2,1,0.5)",
        "insert into billingRecord (type,is_pay,order_id,round_amount,pay_time) values "
        "(1,1,5,0.3,'2026-12-15 10:00:00')",
        "insert into orders (type,status,pay_time,erase_price,pay_price) values (2,1,'2026-12-15 12:00:00',0.5,7)",
        "insert into payRecord (type,status,pay_type,money,date) values (2,0,1,7,'2026-12-15 12:00:00')" }));
    m_dir->setConfig("SURPLUS", "eraseAndincome", 1);
    QCOMPARE(start(Migrations::only({ "eraseAndincome" })).ran, QList<int> { 58 });
    const QString figures = "select printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', eraseSite, eraseComm, "
                            "eraseLease, paySite, payComm, payServer, payAssistant, paySuperAssistant, payLease) "
                            "from statement where id = 2";
    const QStringList written = LocalSql::column(figures);
    QCOMPARE(written, QStringList { "2.00|1.50|0.50|29.70|12.00|3.00|0.00|0.00|0.00" });
    Database::refreshStatement(QStringLiteral("2026-12-15"));
    QCOMPARE(LocalSql::column(figures), written);
}

// The day rows rebuilt after a start read the business day as the day's own refresh does: from
// the opening hour to the next opening, the night after the closing hour included.
void MigrationsTest::rebuiltRowIsItsBusinessDay()
{
    QVERIFY(LocalSql::runAll({ "update stadium set openTime = '10', closeTime = '02'",
        "insert into statement (id,date) values (1,'2026-12-14')",
        "insert into orders (type,status,is_free,pay_price,pay_time) values "
        "(1,1,0,10,'2026-12-14 09:59:59'),(1,1,0,10,'2026-12-14 10:00:00'),(1,1,0,10,'2026-12-14 23:00:00'),"
        "(1,1,0,10,'2026-12-15 03:00:00'),(1,1,0,10,'2026-12-15 09:59:59'),(1,1,0,10,'2026-12-15 10:00:00')" }));
    const QString figures = QStringLiteral("select poolOrderNumber from statement where id = 1");
    QCOMPARE(start(Migrations::only({ "statement" })).failed, QList<int>());
    QTRY_COMPARE(flag("sync", "statement"), QStringLiteral("1"));
    QCOMPARE(LocalSql::column(figures), QStringList { "4" });
    LocalSql::runAll({ "update statement set poolOrderNumber = 0" });
    Database::refreshStatement(QStringLiteral("2026-12-14"));
    QCOMPARE(LocalSql::column(figures), QStringList { "4" });
}

// Each step on a small database written the old way: the rows it leaves and what the mirror
// learns. `flags` are set before the start ("section/key=value").
void MigrationsTest::steps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("mirror"); // a LIKE pattern the queue must match; "" when nothing is queued

    const QString batches
        = "select commodity_id || '|' || number || '|' || surplus || '|' || ifnull(admin_name,'') || '|' || "
          "cost_price from commodityInventoryRecord order by id";

    // Stock.
    QTest::newRow("stock from current stock, on request")
        << "resetCommodityInventoryRecord" << QStringList { "SURPLUS/resetCommodityInventoryRecord=1" }
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',5),(2,'雪碧',0)",
               "insert into userBuyRecord (commodity_id,number,is_pay,is_refund) values "
               "(1,2,0,0),(1,4,1,0),(2,3,0,1)",
               "insert into commodityInventoryRecord (commodity_id,number,surplus) values (1,99,99)" }
        << batches << QStringList { "1|7|7|系统平仓|0.0" }
        << "%insert into mirt_sync_commodityInventoryRecord%";
    QTest::newRow("stock from sales needs the batch bookkeeping")
        << "banck_surplus" << QStringList { "SURPLUS/banck_surplus=1" }
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',5)",
               "insert into commodityInventoryRecord (commodity_id,number,surplus) values (1,9,9)" }
        << batches << QStringList { "1|9|9||0.0" } << "";
    QTest::newRow("stock from sales")
        << "banck_surplus" << QStringList { "SURPLUS/banck_surplus=1", "SURPLUS/surplus=1" }
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',5)",
               "insert into userBuyRecord (commodity_id,commodity_name,number,is_pay,is_refund) values "
               "(1,'可乐',2,0,0),(1,'可乐',4,1,0)" }
        << "select (select repertory from commodity) || '|' || number || '|' || surplus from "
           "commodityInventoryRecord"
        << QStringList { "0|8|2" } << "%mirt_sync_commodityInventoryRecord%";
    QTest::newRow("first bookkeeping: newest batch holds the stock")
        << "surplus" << QStringList {}
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',5)",
               "insert into userBuyRecord (commodity_id,number,is_pay,is_refund) values (1,3,1,0)",
               "insert into commodityInventoryRecord (commodity_id,number,surplus,admin_name) values "
               "(1,6,0,'张')" }
        << batches << QStringList { "1|6|0|张|0.0", "1|2|5|系统平仓|0.0" } << "%set surplus = 5 %";
    QTest::newRow("first bookkeeping skipped on a newer release")
        << "surplus" << QStringList {}
        << QStringList { "update stadium set version = 110003",
               "insert into commodity (id,name,repertory) values (1,'可乐',5)" }
        << batches << QStringList {} << "";
    QTest::newRow("stock figures to the mirror only")
        << "6135ae0ecfac710aac23c6f1300f2e6a074696d6" << QStringList {}
        << QStringList { "insert into commodity (id,name,repertory) values (3,'可乐',5)" }
        << "select repertory from commodity" << QStringList { "5" } << "%set repertory = 5 where%id = 3%";
    QTest::newRow("stock from batches less unpaid sales")
        << "commodityRepertorys" << QStringList { "SURPLUS/commodityRepertorys=1" }
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',0)",
               "insert into commodityInventoryRecord (commodity_id,number,surplus) values (1,5,3),(1,5,4)",
               "insert into userBuyRecord (commodity_id,number,is_pay,is_refund) values (1,2,0,0)" }
        << "select repertory from commodity" << QStringList { "5" }
        << "%mirt_sync_commodity set repertory = 5%";
    QTest::newRow("doubled links and payments")
        << "repetitionPayOrders" << QStringList { "SURPLUS/repetitionPayOrders=1" }
        << QStringList { "insert into commodityInventoryRecord (id,commodity_id,number,surplus) values "
                         "(4,1,10,1)",
               "insert into commodityProfit (commodity_id,type,inventory_id,order_id,number) values "
               "(1,1,4,9,2),(1,1,4,9,2),(1,1,4,9,2)",
               // Two genuine equal payments of one bill at different moments, and one written twice.
               "insert into payRecord (id,billing_record_id,type,money,status,pay_type,dateTime) values "
               "(1,5,1,20,1,1,100),(2,5,1,20,1,1,200),(3,5,1,20,1,1,200)" }
        << "select (select surplus from commodityInventoryRecord) || '|' || (select count(*) from "
           "commodityProfit) || "
           "'|' || (select group_concat(id) from payRecord)"
        << QStringList { "3|1|1,2" } << "%delete from mirt_sync_payRecord%id in (3)%";

    // Bills, payments, assistants.
    QTest::newRow("assistant pay times from the order")
        << "assistantRecord" << QStringList {}
        << QStringList { "insert into orders (id,pay_time) values (1,'2024-05-04 11:00:00')",
               "insert into billingRecord (id,order_id) values (1,1)",
               "insert into assistantRecord (id,billing_record_id,status) values (1,1,1),(2,1,2)" }
        << "select id || '|' || ifnull(pay_time,'') || '|' || (payTime > 0) from assistantRecord order by id"
        << QStringList { "1|2024-05-04 11:00:00|1", "2||0" } << "%mirt_sync_assistantRecord%";
    QTest::newRow("assistants left serving on a paid bill are paid with it")
        << "assistantRecord24121" << QStringList {}
        << QStringList { "insert into orders (id,pay_time) values (1,'2024-05-04 11:00:00')",
               "insert into billingRecord (id,type,is_pay,order_id) values (1,1,1,1)",
               "insert into assistantRecord (id,billing_record_id,status,number,type) values "
               "(1,1,0,0,0),(2,1,0,2,0)" }
        << "select id || '|' || status || '|' || ifnull(pay_time,'') from assistantRecord order by id"
        << QStringList { "1|1|2024-05-04 11:00:00", "2|0|" } << "%mirt_sync_assistantRecord set pay_time%";
    QTest::newRow("leases of paid free bills cost nothing")
        << "lease250324" << QStringList {}
        << QStringList { "insert into orders (id,is_free) values (1,1)",
               "insert into billingRecord (id,order_id,is_pay,pay_time) values (1,1,1,'2024-05-04 11:00:00')",
               "insert into assistantRecord (id,billing_record_id,type,status,stadium_price) values "
               "(1,1,1,0,8)" }
        << "select status || '|' || pay_time || '|' || stadium_price from assistantRecord"
        << QStringList { "1|2024-05-04 11:00:00|0.0" } << "%stadium_price = 0%";
    QTest::newRow("linked records paid with their checked-out record")
        << "billingRecordIsPay" << QStringList {}
        << QStringList { "insert into billingRecord (id,type,is_pay,merge_id) values "
                         "(1,1,0,0),(2,3,0,1),(3,3,0,0)" }
        << "select group_concat(is_pay) from (select is_pay from billingRecord order by id)"
        << QStringList { "1,1,0" } << "%mirt_sync_billingRecord set is_pay = 1%";
    QTest::newRow("pay time only from a record that has one")
        << "billingRecordPayTime" << QStringList {}
        << QStringList { "insert into orders (id,type,status,pay_time) values (1,1,1,'2024-05-04 11:00:00')",
               "insert into billingRecord (id,type,is_pay,order_id,pay_time) values "
               "(1,1,1,1,''),(2,1,1,1,''),"
               "(3,0,0,0,'')" }
        << "select id || '|' || pay_time || '|' || is_pay from billingRecord order by id"
        << QStringList { "1|2024-05-04 11:00:00|1", "2||1", "3||0" } << "%mirt_sync_billingRecord%";
    QTest::newRow("replay of failed statements of our own")
        << "errorSql" << QStringList { "SURPLUS/errorSql=1" }
        << QStringList { "insert into commodity (id,name,repertory) values (1,'可乐',5)",
               "insert into error (value) values ('update commodity set repertory = 9 where id = 1'),"
               "('UPDATE commodity set name = ''x'' where id = 1; delete from admin'),"
               "('insert into sql (value) values (''drop table x'')'),('insert into nosuch (a) values (1)'),"
               "('INSERT INTO commodity (id,name) VALUES (2,''雪碧;'')')" }
        << "select id || '|' || name || '|' || repertory from commodity order by id"
        << QStringList { "1|可乐|9", "2|雪碧;|0" } << "%mirt_sync_commodity%雪碧;%";

    // Derived rows.
    QTest::newRow("ticket statement in rows by kind")
        << "thirdPartyTicket" << QStringList {}
        << QStringList { "insert into thirdPartyTicketStatement (date,v3,v7) values ('2024-05-04',0,12.5)" }
        << "select d.date || '|' || v.ticket_id || '|' || printf('%.2f', v.data) from "
           "thirdPartyTicketStatementValue v "
           "join thirdPartyTicketStatementDate d on d.id = v.date_id"
        << QStringList { "2024-05-04|7|12.50" } << "%mirt_sync_thirdPartyTicketStatementValue%";
    // Run again after a start that stored its rows but not its flag: nothing is added twice.
    QTest::newRow("ticket statement and kinds again after a lost flag")
        << "thirdPartyTicket" << QStringList {}
        << QStringList { "insert into thirdPartyTicketStatement (date,v3,v7) values ('2024-05-04',5,12.5)",
               "insert into thirdPartyTicketStatementDate (id,date) values (4,'2024-05-04')",
               "insert into thirdPartyTicketStatementValue (date_id,ticket_id,data) values (4,7,12.5)",
               "insert into thirdPartyTicket (id,name,is_record_cost,type) values (1000,'线上美团',1,1),"
               "(1001,'线上抖音',1,2),(1002,'团购券',1,0)" }
        << "select (select count(*) from thirdPartyTicketStatementDate) || '|' || (select count(*) from "
           "thirdPartyTicket) || '|' || group_concat(v.date_id || ' ' || v.ticket_id || ' ' || printf('%.2f', "
           "v.data), ',') from (select * from thirdPartyTicketStatementValue order by id) v"
        << QStringList { "1|3|4 7 12.50,4 3 5.00" } << "%mirt_sync_thirdPartyTicketStatementValue%";
    QTest::newRow("whole mirror again after clearing it")
        << "renewSyncSqliteDataDeleteOnlineData"
        << QStringList { "SURPLUS/renewSyncSqliteDataDeleteOnlineData=1" }
        << QStringList { "insert into commodity (id,name) values (1,'可乐')",
               "insert into admin (id,name) values (3,'李')" }
        << "select count(*) from commodity" << QStringList { "1" } << "delete from mirt_sync_commodity%";

    // Second series.
    QTest::newRow("takings of past shifts from their report")
        << "jobLoggingPracticalProceeds" << QStringList {}
        << QStringList { "insert into jobLogging (id,practical_proceeds) values (1,0),(2,80)" }
        << "select group_concat(printf('%.2f', practical_proceeds)) from (select * from jobLogging order by "
           "id)"
        << QStringList { "0.00,80.00" } << "%mirt_sync_jobLogging set practical_proceeds=0.00 where%";
    QTest::newRow("income table fee rounded down")
        << "incomeFloor" << QStringList { "SURPLUS/incomeFloor=1" }
        << QStringList { "insert into income (id,paySite) values (1,12.7),(2,-0.5)" }
        << "select printf('%.2f', paySite) from income order by id" << QStringList { "12.00", "-1.00" }
        << "%set paySite = -1 %";
    QTest::newRow("income table fee rounded up")
        << "incomeCeil" << QStringList { "SURPLUS/incomeCeil=1" }
        << QStringList { "insert into income (id,paySite) values (1,12.2)" }
        << "select printf('%.2f', paySite) from income" << QStringList { "13.00" } << "%set paySite = 13 %";
    QTest::newRow("single price of counted assistants")
        << "spuerSingleAssistantPrice" << QStringList {}
        << QStringList { "insert into assistantRecord (id,number,assistant_money,stadium_assistant_price) "
                         "values "
                         "(1,3,90,5),(2,0,90,5)",
               "insert into addedColumn values ('assistantRecord','single_assistant_price')" }
        << "select printf('%.2f', single_assistant_price) from assistantRecord order by id"
        << QStringList { "25.00", "0.00" } << "%single_assistant_price = 25 %";
    QTest::newRow("workers for administrators, quotes and all")
        << "initializeWorker" << QStringList {}
        << QStringList { "insert into admin (id,account,name) values (2,'a''b','王''五'),(3,'139','李')",
               "insert into worker (name,tel) values ('李','139')" }
        << "select name || '|' || tel || '|' || is_admin from worker order by id"
        << QStringList { "李|139|0", "王'五|a'b|2" } << "%mirt_sync_worker%";
    QTest::newRow("member cards named after the card offered")
        << "updateUserMemberName" << QStringList {}
        << QStringList { "insert into memberCard (id,name) values (4,'O''Neil 卡')",
               "insert into userMember (id,card_id,name) values (1,4,'旧')",
               "insert into addedColumn values ('userMember','name')" }
        << "select name from userMember" << QStringList { "O'Neil 卡" } << "%mirt_sync_userMember%";
    QTest::newRow("table bills' balance-card uses marked as the bill's")
        << "cardUseOfTableBills" << QStringList {}
        << QStringList { "insert into memberCardUseRecord (id,billing_id,value,member_id,date,type,status,is_our) values "
                         "(1,5,30,1,'2026-12-01 10:00:00',1,0,1),(2,6,2,1,'2026-12-01 11:00:00',2,1,1),"
                         "(3,7,10,1,'2026-12-01 12:00:00',1,2,1),(4,8,20,1,'2026-12-01 13:00:00',1,0,0)" }
        << "select id || '|' || status from memberCardUseRecord order by id"
        << QStringList { "1|1", "2|1", "3|2", "4|0" } << "%mirt_sync_memberCardUseRecord set status = 1 where ( status = 0 and is_our = 1 and type = 1)%";
    QTest::newRow("assistants take their group's worker")
        << "assistantUserWorkerGroup" << QStringList {}
        << QStringList { "insert into assistantGroup (id,worker_id) values (1,8),(2,0)",
               "insert into assistantUser (id,group_id,worker_id) values (1,1,0),(2,2,0)" }
        << "select worker_id from assistantUser order by id" << QStringList { "8", "0" }
        << "%set worker_id = 8 %";
    QTest::newRow("discount card type once")
        << "memberCardType6" << QStringList {}
        << QStringList { "insert into memberCardType (id,name) values (6,'折扣卡')" }
        << "select count(*) from error" << QStringList { "0" } << "";
    QTest::newRow("coupon conditions of minute coupons")
        << "ReCalculateCouponConditions" << QStringList {}
        << QStringList { "insert into coupon (id,price,minute) values (1,30.4,60),(2,10,0)" }
        << "select id || '|' || minute || '|' || ifnull(conditions,'') || '|' || ifnull(deduct_times,'') "
           "from coupon "
           "order by id"
        << QStringList { "1|0|{\"assistant\":{\"deduct\":1,\"deduct_minute\":0,\"deduct_price\":0,\"state\":"
                         "0,\"types\":[],"
                         "\"whole\":1},\"card\":{\"items\":[],\"state\":0},\"commodity\":{\"deduct\":1,"
                         "\"deduct_price\":0,"
                         "\"items\":[],\"state\":0,\"types\":[],\"whole\":1},\"leave\":{\"deduct\":1,"
                         "\"deduct_count\":0,"
                         "\"deduct_price\":0,\"state\":0,\"types\":[],\"whole\":1},\"rant\":{\"deduct\":1,"
                         "\"deduct_minute\":0,\"deduct_price\":0,\"state\":0,\"types\":[],\"whole\":1},"
                         "\"renew\":{"
                         "\"items\":[],\"state\":0},\"table\":{\"deduct\":1,\"state\":1,\"types\":[],"
                         "\"whole\":1,"
                         "\"deduct_price\":30,\"deduct_minute\":60}}|[{\"end_time\":\"24:00\",\"start_time\":"
                         "\"00:00\"}]",
               "2|0||" }
        << "%mirt_sync_coupon set minute=0%";
    // Statement figures and member cards.
    // As the statement row itself counts them: the table fee less what bills were rounded off,
    // goods and single super assistants by their payments.
    QTest::newRow("erase and income figures of a business day")
        << "eraseAndincome" << QStringList {}
        << QStringList { "insert into statement (id,date) values (1,'2024-05-04')",
               "insert into erase (time,eraseSite,eraseComm) values ('2024-05-04 10:00:00',2,1)",
               "insert into income (time,paySite,payComm,order_id) values ('2024-05-04 10:00:00',30,5,5),"
               "('2024-05-05 10:00:00',99,0,0)",
               "insert into billingRecord (type,is_pay,order_id,round_amount,pay_time) values "
               "(1,1,5,0.4,'2024-05-04 10:00:00')",
               "insert into orders (type,status,pay_time,erase_price,pay_price) values "
               "(2,1,'2024-05-04 12:00:00',0.5,7),(6,1,'2024-05-04 13:00:00',1,20),(2,0,'2024-05-04 "
               "13:00:00',9,9)",
               "insert into payRecord (type,status,pay_type,money,date) values "
               "(2,0,3,7,'2024-05-04 12:00:00'),(6,0,3,20,'2024-05-04 13:00:00')" }
        << "select printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', eraseSite, eraseComm, eraseSuperAssistant, "
           "paySite, payComm, "
           "paySuperAssistant) from statement"
        << QStringList { "2.00|1.50|1.00|29.60|12.00|20.00" } << "%mirt_sync_statement%eraseSite%2.00%";
    QTest::newRow("table sessions begun in the business day")
        << "usePoolTableFrequency" << QStringList {}
        << QStringList { "insert into statement (id,date) values (1,'2024-05-04')",
               "insert into billingRecord (type,start) values (1,'2024-05-04 09:00:00'),(0,'2024-05-04 "
               "23:00:00'),"
               "(1,'2024-05-05 01:00:00')" }
        << "select usePoolTableFrequency from statement" << QStringList { "2" }
        << "%set usePoolTableFrequency = 2 %";
    QTest::newRow("member bindings, once, by card and venue")
        << "bingdingMoreMember" << QStringList {}
        << QStringList { "insert into userMember (id,type) values (12,1)",
               "insert into userMemberCloud (ids,id,stadium_id,type) values (1,1,2,4),(2,12,3,2)",
               "insert into orders "
               "(id,type,user_id,member_id,user_cloud_id,user_member_cloud_id,origin_stadium) values "
               "(1,2,5,12,0,0,0),(2,3,0,0,6,1,2)",
               "insert into memberBindingOrder "
               "(member_id,user_id,order_id,member_type,order_type,origin_stadium) values "
               "(12,5,1,1,2,0)",
               "insert into billingRecord (id,order_id,user_id,member_id) values (1,3,5,12)" }
        << "select "
           "member_id||'|'||user_id||'|'||order_id||'|'||member_type||'|'||order_type||'|'||origin_stadium "
           "from "
           "memberBindingOrder order by id"
        << QStringList { "12|5|1|1|2|0", "1|6|2|4|3|2", "12|5|3|1|1|0" } << "%mirt_sync_memberBindingOrder%";
    QTest::newRow("card payments of pending commodity orders")
        << "commoditymemberpendingpay" << QStringList {}
        << QStringList { "insert into userMember (id,type,balance) values (3,1,100)",
               "insert into orders (id,type,status,pending,member_id,pay_time,order_price,pay_price) values "
               "(1,2,1,1,3,'2024-05-04 10:00:00',30,30),(2,2,1,1,3,'2024-05-04 11:00:00',20,20),"
               "(3,2,1,1,3,'2024-05-04 12:00:00',-5,-5)",
               // Order 2 has its card-use row already.
               "insert into memberCardUseRecord (billing_id,member_id,value,type,status) values (2,3,20,1,2)",
               "insert into userBuyRecord (order_id,is_pay,total_price) values (3,1,12.5)" }
        << "select (select printf('%.2f', balance) from userMember) || '|' || (select "
           "group_concat(billing_id || ' ' || "
           "printf('%.2f', value) || ' ' || printf('%.2f', balance), ',') from memberCardUseRecord) || '|' "
           "|| (select "
           "printf('%.2f', pay_price) from orders where id = 3)"
        << QStringList { "57.50|2 20.00 0.00,1 30.00 70.00,3 12.50 57.50|0.00" }
        << "%mirt_sync_memberCardUseRecord%";
    // Paid wholly in money, a member's parked order took nothing from the card: booking its price
    // off the card would charge the member twice. One paid partly in money still books its card part.
    QTest::newRow("pending commodity orders paid in money keep the card as it is")
        << "commoditymemberpendingpay" << QStringList {}
        << QStringList { "insert into userMember (id,type,balance) values (7,1,100)",
               "insert into orders (id,type,status,pending,member_id,pay_time,order_price,pay_price) values "
               "(21,2,1,1,7,'2026-12-01 10:00:00',30,30),(22,2,1,1,7,'2026-12-01 11:00:00',30,50)",
               "insert into payRecord (billing_record_id,type,money,pay_type) values (21,2,30,3),(22,2,20,3)" }
        << "select (select printf('%.2f', balance) from userMember) || '|' || (select "
           "group_concat(billing_id || ' ' || printf('%.2f', value), ',') from memberCardUseRecord)"
        << QStringList { "70.00|22 30.00" } << "%mirt_sync_memberCardUseRecord%";
    // The take-back of the reversed order was booked on its row, never on the card: the rows after it
    // and the card carry the 50 it should have taken.
    QTest::newRow("balances after a reversed card order")
        << "memberRegretFixBug" << QStringList {}
        << QStringList { "insert into userMember (id,type,balance) values (3,1,989)",
               "insert into orders (id,type,status,order_time,member_id) values (1,3,5,'2026-01-05 "
               "10:00:00',3)",
               "insert into memberCardRefillRecord (id,member_id,top_up,give,balance,time,order_id) values "
               "(1,3,100,0,100,'2026-01-05 09:00:00',0),(2,3,-50,0,50,'2026-01-05 10:00:00',1),"
               "(3,3,20,0,999,'2026-01-05 11:00:00',0)",
               "insert into memberCardUseRecord (id,member_id,value,balance,date) values "
               "(1,3,10,989,'2026-01-05 12:00:00')" }
        << "select (select printf('%.2f', balance) from userMember where id = 3) || '|' || (select "
           "group_concat(printf('%.2f', balance)) from (select balance from memberCardRefillRecord order by "
           "id)) || '|' || "
           "(select printf('%.2f', balance) from memberCardUseRecord) || '|' || (select group_concat(value, "
           "';') from "
           "error where value like 'trace: balance was 9%')"
        << QStringList { "60.00|100.00,50.00,70.00|60.00|trace: balance was 989.00: update userMember set "
                         "balance = 60.00 "
                         "where id = 3;trace: balance was 999.00: update memberCardRefillRecord set balance "
                         "= 70.00 where "
                         "id = 3;trace: balance was 989.00: update memberCardUseRecord set balance = 60.00 "
                         "where id = 1" }
        << "%mirt_sync_memberCardUseRecord set balance = 60.00%";
    // Two reversed orders of one card: the card is set right once, each change queued once.
    QTest::newRow("balances after two reversed card orders, queued once")
        << "memberRegretFixBug" << QStringList {}
        << QStringList { "insert into userMember (id,type,balance) values (3,1,999)",
               "insert into orders (id,type,status,order_time,member_id) values (1,3,5,'2026-01-05 "
               "10:00:00',3),(2,3,5,'2026-01-05 10:30:00',3)",
               "insert into memberCardRefillRecord (id,member_id,top_up,give,balance,time,order_id) values "
               "(1,3,100,0,100,'2026-01-05 09:00:00',0),(2,3,-30,0,70,'2026-01-05 10:00:00',1),"
               "(3,3,-20,0,999,'2026-01-05 10:30:00',2)",
               "insert into memberCardUseRecord (id,member_id,value,balance,date) values "
               "(1,3,10,999,'2026-01-05 12:00:00')" }
        << "select (select printf('%.2f', balance) from userMember where id = 3) || '|' || (select "
           "group_concat(printf('%.2f', balance)) from (select balance from memberCardRefillRecord order by "
           "id)) || '|' || (select printf('%.2f', balance) from memberCardUseRecord) || '|' || (select "
           "count(*) from sql) || '|' || (select count(*) from (select value from sql group by value having "
           "count(*) > 1))"
        << QStringList { "40.00|100.00,70.00,50.00|40.00|3|0" } << "%mirt_sync_userMember set balance = 40.00%";
    // Card 4's refills, of a writer that stored no balance on them, add up to what it holds: it
    // is recomputed (and stays). Card 7's hold 35 and the card nothing: no row shows where the
    // money went, and it is left alone.
    QTest::newRow("balances of the cards sold at no time")
        << "memberBalanceReCalculate" << QStringList { "SURPLUS/memberBalanceReCalculate=1" }
        << QStringList { "insert into userMember (id,type,buy_time,balance) values "
                         "(4,5,'',35),(5,1,'2024-01-01',9),(7,1,'',0)",
               "insert into memberCardRefillRecord (member_id,top_up,give) values "
               "(4,30,5),(5,30,5),(7,30,5)" }
        << "select group_concat(printf('%.2f', balance)) || '|' || (select group_concat(substr(value, 1, "
           "40), ';') "
           "from error) from (select balance from userMember order by id)"
        << QStringList { "35.00,9.00,0.00|trace: balance was 35.00: update userMem;trace: balance left at "
                         "0.00 on card 7: i" }
        << "delete from mirt_sync_memberCardRefillRecord%";
    // A refill is booked when it is asked for and credited when its order is paid: one still
    // waiting for payment, or given up, puts no money on the card.
    QTest::newRow("refills of unpaid or cancelled orders count for nothing")
        << "memberBalanceReCalculate" << QStringList { "SURPLUS/memberBalanceReCalculate=1" }
        << QStringList { "insert into userMember (id,type,buy_time,balance) values (6,1,'',35)",
               "insert into orders (id,type,status) values (11,4,1),(12,4,0),(13,4,4)",
               "insert into memberCardRefillRecord (member_id,top_up,give,order_id) values "
               "(6,20,0,0),(6,10,5,11),(6,50,10,12),(6,20,0,13)" }
        << "select printf('%.2f', balance) from userMember where id = 6" << QStringList { "35.00" }
        << "delete from mirt_sync_memberCardRefillRecord%";
    QTest::newRow("history after a reversal passes over a refill waiting for payment")
        << "memberRegretFixBug" << QStringList {}
        << QStringList { "insert into userMember (id,type,balance) values (3,1,40)",
               "insert into orders (id,type,status,order_time,member_id) values (1,3,5,'2026-01-05 "
               "10:00:00',3),(2,4,0,'2026-01-05 10:30:00',3)",
               "insert into memberCardRefillRecord (id,member_id,top_up,give,balance,time,order_id) values "
               "(1,3,100,0,100,'2026-01-05 09:00:00',0),(2,3,-50,0,50,'2026-01-05 10:00:00',1),"
               "(3,3,40,0,90,'2026-01-05 10:30:00',2)",
               "insert into memberCardUseRecord (id,member_id,value,balance,date) values "
               "(1,3,10,40,'2026-01-05 12:00:00')" }
        << "select (select printf('%.2f', balance) from userMember where id = 3) || '|' || (select "
           "group_concat(printf('%.2f', balance)) from (select balance from memberCardRefillRecord order by "
           "id)) || '|' || (select printf('%.2f', balance) from memberCardUseRecord)"
        << QStringList { "40.00|100.00,50.00,90.00|40.00" } << "%mirt_sync_userMember set balance = 40.00%";
    // One row per paid bill (a record merged into it is part of it), priced as its checkout
    // stored it: what cards paid (balance, or the value their units covered) is no income, and
    // the row keeps the shift the order was paid in.
    const QString income = "select time || '|' || printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', paySite, payComm, "
                           "payServer, payAssistant, paySuperAssistant, payLease) || '|' || order_id || '|' || "
                           "job from income union all select id || ':' || printf('%.2f:%.2f', pay_price, "
                           "erase_price) from orders";
    QTest::newRow("income rows of paid bills")
        << "createIncome" << QStringList {}
        << QStringList { "insert into orders (id,type,status,is_free,pay_price,erase_price,job_id) values "
                         "(1,1,1,0,27,0,3),(2,1,1,0,30,0,0),(3,1,1,1,30,0,0)",
               "insert into billingRecord "
               "(id,type,order_id,merge_id,site_use_fee,comm,serve_price,erase_price,"
               "pay_time) values (1,1,1,0,40,10,5,2,'2026-12-01 12:00:00'),(2,1,1,1,10,0,0,0,'2026-12-01 "
               "12:00:00'),(3,1,2,0,30,0,0,0,'2026-12-01 13:00:00'),(4,1,3,0,30,0,0,0,'2026-12-01 14:00:00')",
               "insert into payRecord (billing_record_id,type,money) values (1,1,27),(4,1,30)",
               "insert into memberCardUseRecord (billing_id,type,value,deduct_value) values "
               "(1,1,20,0),(2,2,1,8)" }
        << income
        << QStringList { "2026-12-01 12:00:00|20.00|10.00|5.00|0.00|0.00|0.00|1|3", "1:27.00:2.00",
               "2:0.00:0.00", "3:30.00:0.00" }
        << "%insert into mirt_sync_income%";
    // Paid by what was prepaid at the opening, the checkout took no money: the order's price is 0,
    // and the bill's income row is still its own.
    QTest::newRow("income row of a prepaid bill")
        << "createIncome" << QStringList {}
        << QStringList { "insert into orders (id,type,status,is_free,pay_price,erase_price,job_id) values "
                         "(1,1,1,0,0,0,0)",
               "insert into billingRecord (id,type,order_id,site_use_fee,comm,pay_time) values "
               "(1,1,1,50,10,'2026-12-01 12:00:00')",
               "insert into payRecord (billing_record_id,type,money) values (1,1,100),(1,1,-40)" }
        << income << QStringList { "2026-12-01 12:00:00|50.00|10.00|0.00|0.00|0.00|0.00|1|0", "1:0.00:0.00" }
        << "%insert into mirt_sync_income%";
    // Card uses of goods orders, card returns and assistant orders name their order, and uses of
    // the venue's cards at other venues their bill there, whose number a bill here may share:
    // they paid nothing of the bill.
    QTest::newRow("income beside card uses that are not the bill's")
        << "createIncome" << QStringList {}
        << QStringList { "insert into orders (id,type,status,is_free,pay_price,erase_price,job_id) values "
                         "(1,1,1,0,60,0,0)",
               "insert into billingRecord (id,type,order_id,site_use_fee,pay_time) values "
               "(1,1,1,60,'2026-12-01 12:00:00')",
               "insert into payRecord (billing_record_id,type,money) values (1,1,60)",
               "insert into memberCardUseRecord (billing_id,type,status,value,give_value) values "
               "(1,1,2,20,5),(1,1,3,8,0),(1,1,4,7,0)",
               "insert into memberCardUseRecord (billing_id,type,status,value,is_our,gone_stadium) values "
               "(1,1,1,6,0,9)",
               "insert into memberCardUseRecordCloud (billing_id,type,status,value) values (1,1,2,9)" }
        << income << QStringList { "2026-12-01 12:00:00|60.00|0.00|0.00|0.00|0.00|0.00|1|0", "1:60.00:0.00" }
        << "%insert into mirt_sync_income%";
    // Prepaid twice and given all back, the bill took no money, though the sum of its lines misses 0
    // by a trace: its card paid it.
    QTest::newRow("no income row of a bill whose money was given back")
        << "createIncome" << QStringList {}
        << QStringList { "insert into orders (id,type,status,is_free,pay_price,erase_price,job_id) values "
                         "(1,1,1,0,30.3,0,0)",
               "insert into billingRecord (id,type,order_id,site_use_fee,pay_time) values "
               "(1,1,1,30,'2026-12-01 12:00:00')",
               "insert into payRecord (billing_record_id,type,money) values (1,1,10.1),(1,1,20.2),(1,1,-30.3)",
               "insert into memberCardUseRecord (billing_id,type,status,value) values (1,1,1,30)" }
        << income << QStringList { "1:0.00:0.00" } << "%update mirt_sync_orders set pay_price = 0%";
    QTest::newRow("erase rows of bills with an erase")
        << "createErase" << QStringList {}
        << QStringList { "insert into orders (id,type,status,erase_price) values (1,1,1,3),(2,1,1,0)",
               "insert into billingRecord (id,type,order_id,site_use_fee,comm,erase_price,pay_time) values "
               "(1,1,1,2,10,3,'2026-12-01 12:00:00'),(2,1,2,30,0,0,'2026-12-01 13:00:00')",
               "insert into memberCardUseRecord (billing_id,type,value) values (1,1,5)" }
        << "select id || '|' || time || '|' || printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', eraseSite, eraseComm, "
           "eraseServer, eraseAssistant, eraseSuperAssistant, eraseLease) || '|' || order_id from erase"
        << QStringList { "1|2026-12-01 12:00:00|2.00|1.00|0.00|0.00|0.00|0.00|1" }
        << "%insert into mirt_sync_erase%";
    // A file that holds income rows was written by checkouts that keep them: its rows (a reversal's
    // negative ones, ids its rounding rows name) are the ledger, and its bills without a row have
    // none by their own rules (an erase paid through the order). Nothing is added or taken away.
    const QString ledger
        = "select 'i' || id || '|' || order_id || '|' || printf('%.2f', paySite) from income "
          "union all select 'e' || id || '|' || order_id || '|' || printf('%.2f', eraseSite) "
          "from erase union all select 'o' || id || '|' || printf('%.2f', erase_price) from orders";
    const QStringList paidAndReversed { "insert into orders (id,type,status,is_free,pay_price,erase_price) "
                                        "values (1,1,1,0,55,5),(2,1,1,0,30,3)",
        "insert into billingRecord (id,type,order_id,site_use_fee,erase_price,pay_time) values "
        "(1,1,1,60,5,'2026-12-01 12:00:00'),(2,1,2,33,3,'2026-12-01 13:00:00')",
        "insert into payRecord (billing_record_id,type,money) values (1,1,55),(2,1,30)",
        "insert into income (id,time,paySite,order_id) values (6,'2026-12-01 12:00:00',55,1),"
        "(7,'2026-12-02 12:00:00',-55,1),(8,'2026-12-02 13:00:00',55,1)",
        "insert into incomeRounding (income_id,order_id,time,round_amount) values (6,1,'2026-12-01 "
        "12:00:00',0),"
        "(7,1,'2026-12-02 12:00:00',0),(8,1,'2026-12-02 13:00:00',0)" };
    QTest::newRow("income rows of a file that keeps them")
        << "createIncome" << QStringList {} << paidAndReversed << ledger
        << QStringList { "i6|1|55.00", "i7|1|-55.00", "i8|1|55.00", "o1|5.00", "o2|3.00" } << "";
    QTest::newRow("no erase rows in a file that keeps income rows")
        << "createErase" << QStringList {} << paidAndReversed << ledger
        << QStringList { "i6|1|55.00", "i7|1|-55.00", "i8|1|55.00", "o1|5.00", "o2|3.00" } << "";
    // Writers before the paid mark left it 0 on every payment (a goods order's, kind 2, too); a
    // table's prepayment (its bill open), the payments a reversal unmarked (its bill parked) and
    // the staff app's undated refund of a prepayment (kind 2) stay unpaid.
    QTest::newRow("paid mark of payments")
        << "payRecordIsPay" << QStringList {}
        << QStringList { "insert into billingRecord (id,type,is_pay) values (1,1,1),(2,5,0),(3,0,0)",
               "insert into payRecord (id,billing_record_id,type,money,is_pay) values "
               "(1,1,1,30,0),(2,2,1,40,0),"
               "(3,3,1,50,0),(4,50,2,12,0),(5,1,1,-5,1),(6,1,2,-10,0),(7,51,3,12,0)",
               "update payRecord set date = '2024-05-04 10:00:00' where id != 6" }
        << "select group_concat(is_pay, '') from (select is_pay from payRecord order by id)"
        << QStringList { "1001101" } << "%mirt_sync_payRecord set is_pay = 1 where ( id in (1,4,7))%";
    // Settings of accounts and levels written before they had their own: the venue's defaults, in
    // the start whose schema step added the columns. A column the file had holds the venue's own.
    QTest::newRow("erase limit to accounts written before the column")
        << "eraseMaxLimit" << QStringList {}
        << QStringList { "insert into admin (id,account,eraseMaxLimit) values (1,'a',0),(2,'b',NULL)",
               "insert into addedColumn values ('admin','eraseMaxLimit')" }
        << "select group_concat(printf('%.2f', eraseMaxLimit)) from (select eraseMaxLimit from admin order "
           "by id)"
        << QStringList { "50.00,50.00" } << "%mirt_sync_admin set eraseMaxLimit = 50%";
    QTest::newRow("erase limits the venue set, the column there before")
        << "eraseMaxLimit" << QStringList {}
        << QStringList { "insert into admin (id,account,eraseMaxLimit) values (1,'a',0),(2,'b',0)" }
        << "select group_concat(printf('%.2f', eraseMaxLimit)) from (select eraseMaxLimit from admin order "
           "by id)"
        << QStringList { "0.00,0.00" } << "";
    QTest::newRow("unsettled-account list on for a file of an earlier release")
        << "unsettledAccountListDefault" << QStringList {}
        << QStringList { "insert into stadiumSeting (id, unsettledAccountList) values (1, 0)" }
        << "select unsettledAccountList from stadiumSeting" << QStringList { "1" }
        << "%mirt_sync_stadiumSeting set unsettledAccountList = 1%";
    QTest::newRow("unsettled-account list as the venue set it in a file this release started")
        << "unsettledAccountListDefault" << QStringList {}
        << QStringList { "insert into stadiumSeting (id, unsettledAccountList) values (1, 0)",
               "update stadium set version = " + QString::number(g_nAppVersion) }
        << "select unsettledAccountList from stadiumSeting" << QStringList { "0" } << "";
    QTest::newRow("super award to levels written before the columns")
        << "superAssistant" << QStringList {}
        << QStringList { "insert into assistantLevel (id,name,single_assistant_price) values (1,'初级',40)",
               "insert into addedColumn values ('assistantLevel','super_award_type'),"
               "('assistantLevel','super_award_value'),('assistantLevel','super_award_total')" }
        << "select super_award_type || '|' || printf('%.2f', super_award_total) from assistantLevel"
        << QStringList { "2|40.00" } << "%mirt_sync_assistantLevel set super_award_type = 2%";
    QTest::newRow("regular prices from the price history")
        << "ReCalculateCosts" << QStringList {}
        << QStringList { "insert into orders (id,type,user_id) values (1,2,0),(2,2,9)",
               "insert into userBuyRecord (id,commodity_id,order_id,unit_price,is_refund,buy_time) values "
               "(1,5,1,10,0,'2024-05-01 10:00:00'),(2,5,1,10,0,'2024-05-02 10:00:00'),"
               "(3,5,2,8,0,'2024-05-02 11:00:00'),(4,5,1,12,0,'2024-05-03 10:00:00'),(5,5,1,12,1,'2024-05-03 "
               "11:00:00'),"
               "(6,5,1,12,0,'2024-05-04 10:00:00'),(7,6,2,7,0,'2024-05-04 10:00:00')" }
        << "select group_concat(printf('%.0f', org_unit_price)) from (select org_unit_price from "
           "userBuyRecord order by id)"
        << QStringList { "10,10,12,12,12,12,7" } << "%mirt_sync_userBuyRecord set org_unit_price = 10.00%";
    QTest::newRow("regular commodity total of bills")
        << "ReCalculateCostCommoditys" << QStringList {}
        << QStringList { "insert into billingRecord (id) values (1)",
               "insert into userBuyRecord (billing_record_id,number,org_unit_price,is_refund) values "
               "(1,2,3.5,0),"
               "(1,1,9,1)" }
        << "select printf('%.2f', origin_buy_fee) from billingRecord" << QStringList { "7.00" }
        << "%origin_buy_fee = 7.00 %";
}

void MigrationsTest::steps()
{
    QFETCH(QString, key);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, seed);
    QFETCH(QString, check);
    QFETCH(QStringList, rows);
    QFETCH(QString, mirror);
    QVERIFY(LocalSql::runAll(seed));
    for (const QString &f : flags)
        m_dir->setConfig(
            f.section('/', 0, 0), f.section('/', 1).section('=', 0, 0), f.section('=', 1).toInt());

    // With the steps of every start that the step reads after.
    const Migrations::Report report = start(Migrations::only({ "error rows of undone work", key }));
    QCOMPARE(report.failed, QList<int>());
    QCOMPARE(LocalSql::column(check), rows);
    if (mirror.isEmpty())
        QCOMPARE(queued("%").size(), 0);
    else
        QVERIFY2(!queued(mirror).isEmpty(), qPrintable(queued("%").join('\n')));
}

// Origin prices of sessions priced under their snapshot: played time in whole minutes once the
// starting time (5 minutes) is reached, a rest of 30 seconds down and 31 up; below it, exact.
void MigrationsTest::originPrices_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("played"); // hours:minutes seconds, as the kernel is asked

    QTest::newRow("61 minutes 30 seconds stay 61 minutes") << 3690 << "1:1 3660";
    QTest::newRow("61 minutes 31 seconds make 62") << 3691 << "1:2 3720";
    QTest::newRow("below the starting time, exact") << 250 << "0:4 250";
}

void MigrationsTest::originPrices()
{
    QFETCH(int, seconds);
    QFETCH(QString, played);
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    QVERIFY(ChargeSnapshot::copy(1, 40));
    const QString from = QStringLiteral("2024-05-04 10:00:00");
    const QString end = QDateTime::fromString(from, "yyyy-MM-dd hh:mm:ss")
                            .addSecs(seconds + 60)
                            .toString("yyyy-MM-dd hh:mm:ss");
    QVERIFY(LocalSql::runAll({ "update chargeSetting_copy1 set starting_time = 5",
        // A minute of it paused.
        QStringLiteral(
            "insert into billingRecord (id,type,setting_id,start,\"end\",stop_billing_second,original_price) "
            "values (1,1,40,'%1','%2',60,7),(2,1,0,'%1','%2',0,7),(3,0,40,'%1','',0,7)")
            .arg(from, end),
        "insert into assistantRecord (id,number,assistant_origin_money,setting_id) values "
        "(1,2,30,40),(2,0,25,0)" }));

    QStringList asked;
    QVERIFY(Database::ReCalculateCost(
        [&asked](const QJsonObject &settings, const QJsonObject &, int hours, int minutes, const QString &,
            const QString &, qint64 id, int secs, int kind) {
            asked << QStringLiteral("%1 %2 %3:%4 %5").arg(id).arg(kind).arg(hours).arg(minutes).arg(secs);
            return settings.isEmpty() ? 0 : 1.5;
        }));
    QCOMPARE(asked, QStringList { "1 0 " + played });
    // A session without a snapshot keeps its price; one still in play waits for its end; an
    // assistant booked by count, or without a snapshot, keeps the price it was booked at.
    QCOMPARE(LocalSql::column("select printf('%.2f', origin_billing_price) from billingRecord order by id"),
        (QStringList { "1.50", "7.00", "0.00" }));
    QCOMPARE(LocalSql::column("select printf('%.2f', origin_billing_price) from assistantRecord order by id"),
        (QStringList { "30.00", "25.00" }));
    QVERIFY(!queued("%mirt_sync_billingRecord set origin_billing_price = 1.50%").isEmpty());
}

// The start-up step prices with the engine's table fee, in its re-pricing mode.
void MigrationsTest::originPriceFromTheKernel()
{
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    QVERIFY(ChargeSnapshot::copy(1, 40));
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,setting_id,start,\"end\") values "
                          "(1,1,40,'2024-05-04 10:00:00','2024-05-04 11:02:00')"));
    QCOMPARE(start(Migrations::only({ "ReCalculateCosts" })).ran, QList<int> { 71 });
    QCOMPARE(g_nRecalcMode, 0);
    QCOMPARE(LocalSql::column("select printf('%.2f', origin_billing_price) from billingRecord"),
        QStringList { "62.00" });
}

// The program's start-up runs the series between the venue settings and its end, only when the
// venue row exists: without one no flag is read or written.
void MigrationsTest::onlyWithAVenue_data()
{
    QTest::addColumn<bool>("venue");
    QTest::addColumn<QString>("flags"); // incomeFloor memberCardType6 after the start

    QTest::newRow("venue row") << true << "0 1";
    QTest::newRow("no venue row") << false << "1 -";
}

void MigrationsTest::onlyWithAVenue()
{
    QFETCH(bool, venue);
    QFETCH(QString, flags);
    if (!venue)
        QVERIFY(LocalSql::run("delete from stadium"));
    m_dir->closeDatabase();
    // The cloud is unreachable: a loopback port where nothing listens.
    const quint16 closed = MariaDbServer::freePort();
    for (const char *env : { "ENV_PRODUCTION", "ENV_TEST", "ENV_DEV" }) {
        m_dir->setConfig(env, "host", "127.0.0.1");
        m_dir->setConfig(env, "port", closed);
    }
    m_dir->setConfig("SURPLUS", "stadiumId", 7);
    m_dir->setConfig("SURPLUS", "incomeFloor", 1);
    StartUp::connectStartUpHooks();
    QVERIFY(MigrationHooks::runSeries == Migrations::runSeries);

    Database::Initialize();

    QCOMPARE(flag("SURPLUS", "incomeFloor") + QLatin1Char(' ') + flag("SURPLUS", "memberCardType6"), flags);
    QCOMPARE(LocalSql::column("select count(*) from memberCardType where id = 6"),
        QStringList { venue ? "1" : "0" });
    MigrationHooks::runSeries = nullptr;
}

QTEST_MAIN(MigrationsTest)
#include "MigrationsTest.moc"
