/*
 * Checks the start-up steps that load lookup maps from the local database into global JSON
 * objects, create the day's usage-rate rows and stamp the program version. Each test starts from a
 * new database and emptied maps, inserts venue rows, runs one step or all of them, and compares
 * globals, tables and the `sql` queue. Steps that depend on the day run with the clock pinned, and
 * cleanup() releases it again.
 */
#include "db/StartUpMaps.h"
#include "db/VenueSettings.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QDataStream>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

using LocalSql::run;
using LocalSql::column;

// The maps are globals and survive a test, so a step that loads nothing could otherwise pass on
// values left by an earlier one.
void clearMaps()
{
    // The list holds pointers because each global itself has to be emptied; a list of objects
    // would only clear copies.
    for (QJsonObject *map : {&g_jsonIntegralSetting, &g_jsonCommodityArea, &g_jsonCommodityAreaAlone,
                             &g_jsonPoolTableLightType, &g_jsonPoolTableNumber, &g_jsonPoolTableAlias,
                             &g_jsonPoolTableAaFlag, &g_jsonChargeSetting, &g_jsonCharge, &g_jsonAssistantLevel,
                             &g_jsonUsageSecond, &g_jsonPoolTableTypeById, &g_jsonThirdPartyTicketType})
        *map = QJsonObject();
    g_strStatementDate.clear();
    g_strUsageRateDate.clear();
}

} // namespace

// The lookup maps, usage-rate rows and version stamp of start-up, for a venue on a pinned day.
class StartUpMapsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void businessDate_data();
    void businessDate();
    void mapsOfAVenue();
    void usageRateRowsForTheBusinessDay();
    void defaultAreaOnceAndTicketKinds();
    void versionStamp();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void StartUpMapsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    clearMaps();
    g_strStadiumId = QStringLiteral("7");
    // The flag and hours go back to a 10 to 24 day, since businessDate() and the usage-rate test
    // leave other hours behind.
    g_bCloseNextDay = false;
    VenueSettings::applyHours(10, 24, 0);
}

void StartUpMapsTest::cleanup()
{
    // A pinned clock would otherwise stay fixed for the tests that follow.
    SystemClock::release();
    m_dir.reset();
}

// The opening hour decides: a moment before it belongs to the previous date, from it onwards to
// the current one. With opening at 10, 09:59:59 on the 20th gives the 19th and 10:00 gives the
// 20th. The closing hour does not end the date: 21:00 after closing at 20 is still the 20th.
void StartUpMapsTest::businessDate_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("close");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("date");
    const QDate day(2024, 5, 20);
    QTest::newRow("next-day closing, 01:30") << 10 << 2 << QDateTime(day, QTime(1, 30)) << "2024-05-19";
    QTest::newRow("next-day closing, open") << 10 << 2 << QDateTime(day, QTime(10, 0)) << "2024-05-20";
    QTest::newRow("closing 24, 23:59:59") << 10 << 24 << QDateTime(day, QTime(23, 59, 59)) << "2024-05-20";
    QTest::newRow("closing 24, before opening") << 10 << 24 << QDateTime(day, QTime(9, 59, 59)) << "2024-05-19";
    QTest::newRow("closing 20, evening") << 8 << 20 << QDateTime(day, QTime(21, 0)) << "2024-05-20";
}

void StartUpMapsTest::businessDate()
{
    QFETCH(int, open);
    QFETCH(int, close);
    QFETCH(QDateTime, now);
    QFETCH(QString, date);
    g_bCloseNextDay = false;
    VenueSettings::applyHours(open, close, 0);
    // The moment is passed in, so this test needs no pinned clock.
    QCOMPARE(StartUpMaps::businessDate(now), date);
}

void StartUpMapsTest::mapsOfAVenue()
{
    // Seven different values, so a mixed-up column would show in the checks on the map.
    QVERIFY(run("insert into integral (top_up,table_billing,commodity,serve,play_with,rent_out,exchange) values (1,2,3,4,5,6,7)"));
    QVERIFY(run("insert into commodityArea (id,name,is_alone) values (3,'吧台',1)"));
    QVERIFY(run("insert into poolTableType (id,name) values (1,'中式'),(2,'斯诺克')"));
    // Table 11 has an alias text but is_alias 0, table 12 has its alias switched on, and table 13
    // is virtual. The light-type map includes 13, the number map leaves it out.
    QVERIFY(run("insert into poolTable (id,number,pool_table_type_id,is_virtual,is_alias,alias,light_type) values "
                "(11,1,1,0,0,'A',2),(12,2,1,0,1,'VIP',1),(13,99,2,1,0,'',3)"));
    QVERIFY(run("insert into chargeSetting (id,name) values (4,'白天')"));
    // Both settings belong to charge 4 and differ in mode_id, which decides how the price is shown
    // below.
    QVERIFY(run("insert into chargeSetting_copy1 (setting_id,id,mode_id) values (20,4,1),(21,4,3)"));
    QVERIFY(run("insert into chargeRule_copy1 (setting_id,price) values (20,30.5),(21,12)"));
    QVERIFY(run("insert into assistantLevel (id,name) values (2,'金牌')"));
    QVERIFY(run("insert into statement (date) values ('2024-05-18'),('2024-05-19')"));

    SystemClock::pin(QDateTime(QDate(2024, 5, 20), QTime(12, 0)));
    StartUpMaps::runAll();

    QCOMPARE(g_jsonIntegralSetting.value("top_up").toInt(), 1);
    QCOMPARE(g_jsonIntegralSetting.value("serve").toInt(), 4);
    QCOMPARE(g_jsonIntegralSetting.value("exchange").toInt(), 7);
    QCOMPARE(g_jsonCommodityArea.value("3").toString(), QStringLiteral("吧台"));
    QCOMPARE(g_jsonCommodityAreaAlone.value("3").toInt(), 1);
    QCOMPARE(g_jsonPoolTableLightType.value("13").toInt(), 3); // virtual tables too
    // QJsonObject returns its keys sorted, so the order of the list is fixed.
    QCOMPARE(g_jsonPoolTableNumber.keys(), QStringList({"11", "12"}));
    // The stored text 'A' must not appear, because is_alias is 0 for this table.
    QCOMPARE(g_jsonPoolTableAlias.value("11").toString(), QString());
    QCOMPARE(g_jsonPoolTableAlias.value("12").toString(), QStringLiteral("VIP"));
    QCOMPARE(g_jsonPoolTableAaFlag.value("12").toInt(), 0);
    // The price is text with two decimals, 30.5 becoming "30.50". Setting 21 has a price of 12
    // too, but with mode 3 it shows dashes.
    QCOMPARE(g_jsonChargeSetting.value("20").toString(), QStringLiteral("30.50"));
    QCOMPARE(g_jsonChargeSetting.value("21").toString(), QStringLiteral("---"));
    QCOMPARE(g_jsonCharge.value("4").toString(), QStringLiteral("白天"));
    QCOMPARE(g_jsonAssistantLevel.value("2").toString(), QStringLiteral("金牌"));
    // This is the newest date in the statement table, not the pinned 20th.
    QCOMPARE(g_strStatementDate, QStringLiteral("2024-05-19"));
    QCOMPARE(g_jsonPoolTableTypeById.value("2").toString(), QStringLiteral("斯诺克"));
}

void StartUpMapsTest::usageRateRowsForTheBusinessDay()
{
    QVERIFY(run("insert into poolTableType (id,name) values (1,'中式')"));
    // Two real tables with the same number and type share a row; the virtual one gets none.
    QVERIFY(run("insert into poolTable (id,number,pool_table_type_id,is_virtual) values (11,1,1,0),(12,1,1,0),(13,2,1,0),(14,3,1,1)"));
    // Table number 2 already has a row for the day; its 900 seconds must survive while the row for
    // number 1 is added.
    QVERIFY(run("insert into usageRate (date,poolTableNumber,pool_table_type_id,useSecond) values ('2024-05-19',2,1,900)"));
    g_bCloseNextDay = false;
    VenueSettings::applyHours(10, 2, 0); // closes at 02:00 the next day
    // 01:30 lies before the opening at 10, so the rows belong to the 19th although the calendar
    // says the 20th.
    SystemClock::pin(QDateTime(QDate(2024, 5, 20), QTime(1, 30)));

    StartUpMaps::ensureUsageRateRows();

    QCOMPARE(g_strUsageRateDate, QStringLiteral("2024-05-19"));
    QCOMPARE(column("select poolTableNumber || ':' || useSecond from usageRate where date = '2024-05-19' order by poolTableNumber"),
             QStringList({"1:0", "2:900"}));
    // The map is nested: first the table type id, then the table number.
    QCOMPARE(g_jsonUsageSecond.value("1").toObject().value("2").toInt(), 900);
    QCOMPARE(g_jsonUsageSecond.value("1").toObject().value("1").toInt(), 0);
    const QStringList queued = column("select value from sql");
    // Only the row for number 1 was missing, so a single insert goes to the queue.
    QCOMPARE(queued.size(), 1);
    QVERIFY2(queued.first().contains("mirt_sync_usageRate"), qPrintable(queued.first()));

    // A second start the same day adds nothing.
    StartUpMaps::ensureUsageRateRows();
    // One row was there and one was added; tables 11 and 12 share theirs.
    QCOMPARE(column("select id from usageRate").size(), 2);
}

void StartUpMapsTest::defaultAreaOnceAndTicketKinds()
{
    QVERIFY(run("insert into poolTableType (id,name) values (1,'中式'),(5,'美式')"));
    QVERIFY(run("insert into thirdPartyTicket (id,name) values (7,'团购'),(1000,'其它平台')"));
    StartUpMaps::loadTableTypesAndDefaultArea();
    // The second call must find area 0 and neither insert nor queue it again.
    StartUpMaps::loadTableTypesAndDefaultArea();
    // The default area takes the ids of both table types, joined with a comma.
    QCOMPARE(column("select name || '|' || pool_type || '|' || is_alone from commodityArea where id = 0"),
             QStringList({QStringLiteral("默认区域|1,5|0")}));
    QCOMPARE(column("select value from sql").size(), 1);

    StartUpMaps::loadTicketKinds();
    QCOMPARE(g_jsonThirdPartyTicketType.value("0").toString(), QStringLiteral("本地"));
    QCOMPARE(g_jsonThirdPartyTicketType.value("7").toString(), QStringLiteral("团购"));
    // The fixed name replaces the one stored for ticket 1000. Kinds 0 and 1001 have no row in the
    // table at all and still get a name.
    QCOMPARE(g_jsonThirdPartyTicketType.value("1000").toString(), QStringLiteral("线上美团"));
    QCOMPARE(g_jsonThirdPartyTicketType.value("1001").toString(), QStringLiteral("线上抖音"));
}

void StartUpMapsTest::versionStamp()
{
    QVERIFY(run("insert into stadium (id,name,version) values (7,'球房',100)"));
    // An older, longer file keeps its bytes after the version.
    QFile old(m_dir->filePath("version.dat"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The length is given because the text starts with zero bytes, where a length found by
    // scanning would stop. The hex escape ends before the 't', which is no hex digit, so this is 4
    // + 4 = 8 bytes.
    old.write(QByteArray("\x00\x00\x00\x01tail", 8));
    old.close();

    StartUpMaps::stampVersion();

    QFile file(m_dir->filePath("version.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The version takes the first four bytes and the file is not cut, so the size stays 8 and
    // "tail" follows.
    QCOMPARE(bytes.size(), 8);
    // QDataStream reads big-endian by default, so the version must be stored in that byte order.
    QDataStream in(bytes);
    qint32 version = 0;
    in >> version;
    QCOMPARE(version, qint32(g_nAppVersion));
    QCOMPARE(bytes.mid(4), QByteArray("tail"));
    QCOMPARE(column("select version from stadium"), QStringList({QString::number(g_nAppVersion)}));
    const QStringList queued = column("select value from sql order by id");
    // One version change is queued twice, for two different cloud tables, in this order.
    QCOMPARE(queued.size(), 2);
    QVERIFY2(queued.at(0).contains("mirt_sync_stadium"), qPrintable(queued.at(0)));
    QCOMPARE(queued.at(1), QStringLiteral("update mirt_sync_alone_cloud_stadium set version = %1 where id = 7").arg(g_nAppVersion));
}

// The lookup steps need no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(StartUpMapsTest)
#include "StartUpMapsTest.moc"
