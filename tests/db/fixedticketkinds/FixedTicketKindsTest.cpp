#include "db/FixedTicketKinds.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/TransactionScope.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The platform ticket kinds 1000 and 1001 made fixed once at start-up, whatever held the ids.
class FixedTicketKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fixedOnce_data();
    void fixedOnce();
    void doneOnlyWhenStored();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void FixedTicketKindsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::runAll({ "delete from thirdPartyTicket", "delete from coupon", "delete from sql" }));
}

void FixedTicketKindsTest::cleanup()
{
    m_dir.reset();
}

void FixedTicketKindsTest::fixedOnce_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("kinds"); // id|name|is_record_cost|type
    QTest::addColumn<QStringList>("coupons"); // name|ticket_id

    QTest::newRow("no rows") << QStringList {} << QStringList { "1000|线上美团|1|1", "1001|线上抖音|1|2" }
                             << QStringList {};
    QTest::newRow("rows of the right name get their type")
        << QStringList { "insert into thirdPartyTicket (id,name,is_record_cost,type) values "
                         "(1000,'线上美团',0,0)" }
        << QStringList { "1000|线上美团|0|1", "1001|线上抖音|1|2" } << QStringList {};
    QTest::newRow("a venue kind on the id moves with its coupons")
        << QStringList { "insert into thirdPartyTicket (id,name,is_record_cost,type) values (5,'团购',1,0),"
                         "(1001,'口碑',0,0)",
               "insert into coupon (name,ticket_id) values ('口碑券',1001),('团购券',5)" }
        << QStringList { "5|团购|1|0", "1000|线上美团|1|1", "1001|线上抖音|1|2", "1002|口碑|0|0" }
        << QStringList { "口碑券|1002", "团购券|5" };
}

void FixedTicketKindsTest::fixedOnce()
{
    QFETCH(QStringList, seed);
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, coupons);
    QVERIFY(LocalSql::runAll(seed));
    m_dir->setConfig("SURPLUS", "thirdPartyTicket", 0);
    Ini::EasyIni ini(Ini::EasyIni::configPath());

    FixedTicketKinds::ensure(ini);
    const QString kindsSql = "select id || '|' || name || '|' || is_record_cost || '|' || type from "
                             "thirdPartyTicket order by id";
    QCOMPARE(LocalSql::column(kindsSql), kinds);
    QCOMPARE(LocalSql::column("select name || '|' || ticket_id from coupon order by id"), coupons);
    QCOMPARE(ini.value("SURPLUS", "thirdPartyTicket").toInt(), 1);
    // Every change is queued for the cloud mirror.
    QVERIFY(
        !LocalSql::column("select value from sql where value like '%mirt_sync_thirdPartyTicket%'").isEmpty());

    // Once only: a later start leaves a renamed kind alone.
    QVERIFY(LocalSql::run("update thirdPartyTicket set type = 0 where id = 1000"));
    FixedTicketKinds::ensure(ini);
    QCOMPARE(LocalSql::column("select type from thirdPartyTicket where id = 1000"), QStringList { "0" });
}

// A move that fails part-way, or a start-up whose work is rolled back, leaves the kinds as they
// were and the step still to do; the next start then moves the venue's kind once.
void FixedTicketKindsTest::doneOnlyWhenStored()
{
    QVERIFY(LocalSql::runAll(
        { "insert into thirdPartyTicket (id,name,is_record_cost,type) values (1001,'口碑',0,0)",
            "insert into coupon (name,ticket_id) values ('口碑券',1001)",
            "create trigger coupons_held before update on coupon begin select raise(abort, 'held'); end" }));
    m_dir->setConfig("SURPLUS", "thirdPartyTicket", 0);
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    const QString kindsSql = "select name || '|' || type from thirdPartyTicket order by id";

    {
        TransactionScope startUp("Database::Initialize");
        FixedTicketKinds::ensure(ini);
        QVERIFY(startUp.commit());
    }
    QCOMPARE(LocalSql::column(kindsSql), (QStringList { "线上美团|1", "口碑|0" }));
    QCOMPARE(LocalSql::column("select ticket_id from coupon"), QStringList { "1001" });
    QCOMPARE(ini.value("SURPLUS", "thirdPartyTicket").toInt(), 0);

    QVERIFY(LocalSql::run("drop trigger coupons_held"));
    {
        TransactionScope startUp("Database::Initialize");
        FixedTicketKinds::ensure(ini);
        startUp.rollback();
    }
    QCOMPARE(LocalSql::column(kindsSql), (QStringList { "线上美团|1", "口碑|0" }));
    QCOMPARE(ini.value("SURPLUS", "thirdPartyTicket").toInt(), 0);

    {
        TransactionScope startUp("Database::Initialize");
        FixedTicketKinds::ensure(ini);
        QVERIFY(startUp.commit());
    }
    QCOMPARE(LocalSql::column(kindsSql), (QStringList { "线上美团|1", "线上抖音|2", "口碑|0" }));
    QCOMPARE(
        LocalSql::column("select c.ticket_id = t.id from coupon c, thirdPartyTicket t where t.name = '口碑'"),
        QStringList { "1" });
    QCOMPARE(ini.value("SURPLUS", "thirdPartyTicket").toInt(), 1);
}

QTEST_GUILESS_MAIN(FixedTicketKindsTest)
#include "FixedTicketKindsTest.moc"
