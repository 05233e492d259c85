#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

// Program-wide lookup maps, the monthly compaction and the default reminder rows.
class LookupMapsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tableAndCommodityMaps();
    void autoDiscounts();
    void vacuumWhenDue_data();
    void vacuumWhenDue();
    void voiceReminderDefaultsOnce();

private:
    static void exec(const QString &sql);
    static int freePages();
    std::unique_ptr<TestAppDir> m_dir;
};

void LookupMapsTest::exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

int LookupMapsTest::freePages()
{
    QSqlQuery q(g_dbLocal);
    return q.exec("PRAGMA freelist_count") && q.next() ? q.value(0).toInt() : -1;
}

void LookupMapsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(14, 15, 22)));
    g_strStadiumId = "7";
    g_jsonPoolTableLabel = {};
    g_jsonPoolTableTypeName = {};
    g_jsonCommodityUnit = {};
    g_jsonCommodityTypeName = {};
    exec("delete from sql");
}

void LookupMapsTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void LookupMapsTest::tableAndCommodityMaps()
{
    exec("insert into poolTableType (id,name) values (1,'中式'),(2,'斯诺克')");
    exec("insert into poolTable (id,number,pool_table_type_id,is_alias,alias) values (5,5,1,0,''),"
         "(6,6,2,1,'VIP''1'),(7,7,9,0,'')");
    exec("insert into commodityUnits (id,name) values (1,'瓶'),(2,'包')");
    exec("insert into commodityType (id,name) values (3,'饮料')");
    exec("insert into commodity (id,name,type) values (10,'可乐',3),(11,'无类',8)");
    Database::loadPoolTableNames();
    Database::loadPoolTableTypeNames();
    Database::loadCommodityUnitNames();
    Database::commodityIdForTypeFunc();
    QCOMPARE(g_jsonPoolTableLabel, (QJsonObject { { "5", "中式5号台" }, { "6", "VIP'1" } }));
    QCOMPARE(g_jsonPoolTableTypeName, (QJsonObject { { "5", "中式" }, { "6", "斯诺克" } }));
    QCOMPARE(g_jsonCommodityUnit, (QJsonObject { { "1", "瓶" }, { "2", "包" } }));
    QCOMPARE(g_jsonCommodityTypeName, (QJsonObject { { "10", "饮料" } }));

    // A renamed table is relabelled; a deleted one keeps its label until the next start.
    exec("update poolTable set is_alias = 1, alias = '包厢' where id = 5");
    exec("delete from poolTable where id = 6");
    Database::loadPoolTableNames();
    QCOMPARE(g_jsonPoolTableLabel, (QJsonObject { { "5", "包厢" }, { "6", "VIP'1" } }));
}

void LookupMapsTest::autoDiscounts()
{
    exec("insert into entireDiscount (id,time,discount,is_auto,next_day) values (1,'周一',8.5,1,0),"
         "(2,'周一',9,1,1),(3,'2024-03-08',7,1,0),(4,'周二',5,0,0)");
    Database::loadAutoDiscounts();
    QCOMPARE(g_jsonEntireDiscount,
        (QJsonObject { { "周一", QJsonObject { { "discount", 9 }, { "next_day", 1 }, { "id", 2 } } },
            { "2024-03-08", QJsonObject { { "discount", 7 }, { "next_day", 0 }, { "id", 3 } } } }));
    exec("delete from entireDiscount");
    Database::loadAutoDiscounts();
    QVERIFY(g_jsonEntireDiscount.isEmpty());
}

void LookupMapsTest::vacuumWhenDue_data()
{
    QTest::addColumn<qint64>("age"); // seconds since the last compaction; -1: never recorded
    QTest::addColumn<bool>("compacts");

    QTest::newRow("first start records the time") << qint64(-1) << false;
    QTest::newRow("exactly 30 days") << qint64(2592000) << false;
    QTest::newRow("30 days and a second") << qint64(2592001) << true;
}

void LookupMapsTest::vacuumWhenDue()
{
    QFETCH(qint64, age);
    QFETCH(bool, compacts);
    const qint64 now = SystemClock::currentSecsSinceEpoch();
    if (age >= 0)
        m_dir->setConfig("TIMER", "LastRebuildTimer", now - age);
    exec("create table filler (t text)");
    exec("insert into filler select hex(randomblob(500)) from (with recursive n(i) as (select 1 union all "
         "select i + 1 from n where i < 200) select i from n)");
    exec("drop table filler");
    QVERIFY(freePages() > 0);

    Database::vacuumWhenDue();
    QCOMPARE(freePages() == 0, compacts);
    const qint64 recorded
        = Ini::EasyIni(Ini::EasyIni::configPath()).value("TIMER", "LastRebuildTimer").toLongLong();
    QCOMPARE(recorded, compacts || age < 0 ? now : now - age);
}

void LookupMapsTest::voiceReminderDefaultsOnce()
{
    // A row the venue had already, its own interval chosen: kept with its id, never reset.
    exec("insert into voice_reminder_interval_setting "
         "(default_interval,default_type,custom_interval,custom_type,"
         "is_select) values (3,1,7,1,1)");
    auto rows = [] {
        QStringList out;
        QSqlQuery q(g_dbLocal);
        q.exec("select default_interval,default_type,custom_interval,custom_type,is_select from "
               "voice_reminder_interval_setting order by id");
        while (q.next())
            out << QStringList { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                q.value(3).toString(), q.value(4).toString() }
                       .join(',');
        return out;
    };
    const QStringList defaults { "3,1,7,1,1", "30,0,30,0,0", "1,1,1,1,1", "5,1,5,1,0" };
    const QString keptId = LocalSql::column("select id from voice_reminder_interval_setting").value(0);

    // A failing fourth row leaves the old rows, queues nothing and lets the next start retry.
    exec("create trigger refuse before insert on voice_reminder_interval_setting when new.default_interval = "
         "5 "
         "begin select raise(abort, 'refused'); end");
    Database::initVoiceReminderIntervalSetting();
    QCOMPARE(rows(), QStringList { "3,1,7,1,1" });
    QCOMPARE(Database::selectCount("select count(*) as count from sql"), 0);
    exec("drop trigger refuse");

    Database::initVoiceReminderIntervalSetting();
    QCOMPARE(rows(), defaults);
    QCOMPARE(LocalSql::column("select id from voice_reminder_interval_setting where custom_interval = 7"),
        QStringList { keptId });
    QCOMPARE(Database::selectCount("select count(*) as count from sql"), 3);
    QCOMPARE(Ini::EasyIni(Ini::EasyIni::configPath())
                 .value("SURPLUS", "initVoiceReminderIntervalSettingData")
                 .toInt(),
        1);

    // Once written, the venue's own choice stays.
    exec("update voice_reminder_interval_setting set is_select = 0");
    Database::initVoiceReminderIntervalSetting();
    QCOMPARE(Database::selectCount(
                 "select count(*) as count from voice_reminder_interval_setting where is_select = 1"),
        0);
    QCOMPARE(Database::selectCount("select count(*) as count from sql"), 3);
}

QTEST_GUILESS_MAIN(LookupMapsTest)
#include "LookupMapsTest.moc"
