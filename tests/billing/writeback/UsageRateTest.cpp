/*
 * Feeds single passes to usageRateFunction and checks the seconds it books. A business day runs
 * from the opening hour to the end of the closing hour, by default here 10:00:00 to 01:59:59 on
 * the next date. Totals live both in the usageRate table and in the global g_jsonUsageSecond,
 * keyed by table type and then table number, with g_strUsageRateDate naming their day. A first
 * count goes back to the session's start, later ones to its timer, and time before the opening is
 * left out.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <ctime>

// Each table's use per business day: one row per (date, table, type), counted within the
// business day, no longer written once a whole day is reached.
class UsageRateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstCount_data();
    void firstCount();
    void wholeDayCap();
    void existingRowIsAdvanced();
    void newBusinessDay();
    void rolledBackPassTakesItsCountBack();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

int secondsOf(const QString &moment)
{
    return static_cast<int>(QDateTime::fromString(moment, kTime).toSecsSinceEpoch());
}

// The moment of the pass goes in as an argument, so these tests pin no clock. The closing 2 is the
// table type id, the outer key of the cached totals.
void countAt(const QString &now, const QString &timer, const QString &start, const QString &table = "1")
{
    BillingMgr::GetInstance().usageRateFunction(table, secondsOf(now), timer, start, 2);
}

QStringList rows()
{
    return LocalSql::column(
        "select date || '|' || poolTableNumber || '|' || pool_table_type_id || '|' || useSecond "
        "from usageRate order by date, poolTableNumber");
}

} // namespace

void UsageRateTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void UsageRateTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    g_nUsageRateSeconds = 86400;
}

void UsageRateTest::cleanup()
{
    m_dir.reset();
}

void UsageRateTest::firstCount_data()
{
    // A table not counted yet today, priced at `now` for a session opened at `start`: the row
    // "date|use" made (none when the start cannot be read).
    QTest::addColumn<QString>("close");
    QTest::addColumn<bool>("nextDay");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<int>("errors");

    // The closing hour 01 counts whole, so 01:30:00 still falls on the date before. From 01:29:00
    // that makes 60 seconds.
    QTest::newRow("01:30 belongs to the day before")
        << "01" << true << "2024-05-02 01:30:00"
        << "2024-05-02 01:29:00"
        << "2024-05-01" << QStringList { "2024-05-01|1|2|60" } << 0;
    // The minute from 09:59:00 lies wholly before the opening, yet the row is made, with 0
    // seconds.
    QTest::newRow("the opening second starts the day, earlier play is not counted")
        << "01" << true << "2024-05-02 10:00:00"
        << "2024-05-02 09:59:00"
        << "2024-05-02" << QStringList { "2024-05-02|1|2|0" } << 0;
    QTest::newRow("the closing second of a same-day close")
        << "23" << false << "2024-05-02 23:59:59"
        << "2024-05-02 23:58:59"
        << "2024-05-02" << QStringList { "2024-05-02|1|2|60" } << 0;
    // Counted from 10:00:00 to 12:00:00, which is 7200 seconds; play since 20:00:00 the evening
    // before is left out.
    QTest::newRow("a session from the day before counts from the opening")
        << "01" << true << "2024-05-02 12:00:00"
        << "2024-05-01 20:00:00"
        << "2024-05-02" << QStringList { "2024-05-02|1|2|7200" } << 0;
    QTest::newRow("an unreadable start counts nothing") << "01" << true << "2024-05-02 12:00:00"
                                                        << ""
                                                        << "2024-05-02" << QStringList {} << 1;
}

void UsageRateTest::firstCount()
{
    QFETCH(QString, close);
    QFETCH(bool, nextDay);
    QFETCH(QString, now);
    QFETCH(QString, start);
    QFETCH(QString, date);
    g_strCloseTime = close;
    g_bCloseNextDay = nextDay;
    g_strUsageRateDate = date;

    // The timer equals now, so a count from the timer would be 0; the seconds expected can only
    // come from the start.
    countAt(now, now, start);
    QTEST(rows(), "made");
    QTEST(LocalSql::column("select count(*) from error").value(0).toInt(), "errors");
    QCOMPARE(LocalSql::column("select count(*) from sql").value(0).toInt(), rows().size());
}

void UsageRateTest::wholeDayCap()
{
    g_strUsageRateDate = "2024-05-02";
    QVERIFY(LocalSql::run("insert into usageRate (date,poolTableNumber,pool_table_type_id,useSecond) "
                          "values ('2024-05-02',1,2,86000)"));
    g_jsonUsageSecond = QJsonObject { { "2", QJsonObject { { "1", 86000 } } } };

    // 09:00:00 is before the opening, so it still belongs to 2024-05-02. From 08:53:21 it is 399
    // seconds, and 86000 + 399 = 86399, one short of the limit and therefore still written.
    countAt("2024-05-03 09:00:00", "2024-05-03 08:53:21", "2024-05-02 10:00:00");
    QCOMPARE(rows(), QStringList { "2024-05-02|1|2|86399" });
    QCOMPARE(LocalSql::column("select printf('%.4f', usageRate) from usageRate"), QStringList { "99.9988" });
    // One more second brings the total to 86400. The cache takes it, but the row stays at 86399,
    // because a total that reaches the limit is no longer written.
    countAt("2024-05-03 09:00:01", "2024-05-03 09:00:00", "2024-05-02 10:00:00");
    QCOMPARE(rows(), QStringList { "2024-05-02|1|2|86399" });
    QCOMPARE(g_jsonUsageSecond.value("2").toObject().value("1").toInt(), 86400);
}

void UsageRateTest::existingRowIsAdvanced()
{
    // A row of the key made elsewhere (a table added today) while the cache has none.
    g_strUsageRateDate = "2024-05-02";
    QVERIFY(LocalSql::run("insert into usageRate (date,poolTableNumber,pool_table_type_id,useSecond) "
                          "values ('2024-05-02',1,2,100)"));
    QVERIFY(LocalSql::run("delete from sql"));

    countAt("2024-05-02 12:00:00", "2024-05-02 11:59:00", "2024-05-02 11:55:00");
    // With no cached total the count runs from the start, 11:55:00 to 12:00:00, and its 300
    // seconds replace the 100 in the row; they are not added to it.
    QCOMPARE(rows(), QStringList { "2024-05-02|1|2|300" });
    // The next pass a minute later adds the minute.
    countAt("2024-05-02 12:01:00", "2024-05-02 12:00:00", "2024-05-02 11:55:00");
    QCOMPARE(rows(), QStringList { "2024-05-02|1|2|360" });
    // Advancing a row queues nothing, unlike making one.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "0" });
}

void UsageRateTest::newBusinessDay()
{
    g_strUsageRateDate = "2024-05-01";
    g_jsonUsageSecond = QJsonObject { { "2", QJsonObject { { "1", 5000 } } } };
    // Table 2 already has a row for the new day and table 4 is virtual, so the turn of the day
    // must make rows for tables 1 and 3 alone, although only table 1 is being counted.
    QVERIFY(LocalSql::run("insert into poolTable (id,number,pool_table_type_id,is_virtual) values "
                          "(1,1,2,0),(2,2,2,0),(3,3,3,0),(4,4,2,1)"));
    QVERIFY(LocalSql::run("insert into usageRate (date,poolTableNumber,pool_table_type_id,useSecond) "
                          "values ('2024-05-01',1,2,5000),('2024-05-02',2,2,500)"));
    QVERIFY(LocalSql::run("delete from sql"));

    // Table 1 in play since yesterday, last priced before today's opening.
    countAt("2024-05-02 10:05:00", "2024-05-02 09:59:00", "2024-05-01 20:00:00");
    QCOMPARE(g_strUsageRateDate, QStringLiteral("2024-05-02"));
    // Table 1 gets the time from 10:00:00 to 10:05:00, 300 seconds, and not the 360 since its
    // timer. The row of the day before keeps its 5000.
    QCOMPARE(rows(),
        QStringList(
            { "2024-05-01|1|2|5000", "2024-05-02|1|2|300", "2024-05-02|2|2|500", "2024-05-02|3|3|0" }));
    // The cache now holds the new day alone: the 5000 is gone, and table 2 comes in with the 500
    // from its row.
    QCOMPARE(g_jsonUsageSecond,
        (QJsonObject {
            { "2", QJsonObject { { "1", 300 }, { "2", 500 } } }, { "3", QJsonObject { { "3", 0 } } } }));
    // The two rows made are queued for the cloud.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "2" });
}

static RegisterTestClass<UsageRateTest> registered;

void UsageRateTest::rolledBackPassTakesItsCountBack()
{
    g_strUsageRateDate = "2024-05-02";
    QVERIFY(LocalSql::run("insert into poolTable (id,number,pool_table_type_id,is_virtual) values (1,1,2,0)"));
    QVERIFY(LocalSql::run("insert into usageRate (date,poolTableNumber,pool_table_type_id,useSecond) "
                          "values ('2024-05-02',1,2,600)"));
    g_jsonUsageSecond = QJsonObject { { "2", QJsonObject { { "1", 600 } } } };

    // A pass at 10:01 is rolled back with the session's timer still at 10:00; the next pass at
    // 10:02 counts the two minutes once.
    {
        TransactionScope tx("UsageRateTest");
        // The cached totals and the current date are globals, which a database rollback does not
        // restore by itself. If the cache kept this minute, the next pass would reach 600 + 60 +
        // 120 = 780, not 720.
        countAt("2024-05-02 10:01:00", "2024-05-02 10:00:00", "2024-05-02 09:00:00");
        tx.rollback();
    }
    countAt("2024-05-02 10:02:00", "2024-05-02 10:00:00", "2024-05-02 09:00:00");
    QCOMPARE(rows(), QStringList { "2024-05-02|1|2|720" });

    // The first pass of a new business day is rolled back: the day still gets its row.
    {
        TransactionScope tx("UsageRateTest");
        countAt("2024-05-03 10:05:00", "2024-05-03 10:00:00", "2024-05-03 10:00:00");
        tx.rollback();
    }
    // The row made for the new day went with the rollback, so this pass has to make it again. It
    // then adds the minute since the timer, 10:05:00 to 10:06:00, which gives 60 and not the 360
    // since the start.
    countAt("2024-05-03 10:06:00", "2024-05-03 10:05:00", "2024-05-03 10:00:00");
    QCOMPARE(rows(), QStringList({ "2024-05-02|1|2|720", "2024-05-03|1|2|60" }));
}

#include "UsageRateTest.moc"
