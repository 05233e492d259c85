#include "app/migrations/Migrations.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/statements/DailyStatementRow.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <sqlite3.h>

// The first start after an update on a venue of 200,000 rows (sessions, their orders, payments,
// assistants and sales): the whole table of migrations against a baseline that runs the very
// writes the migrations made, by hand, in one transaction. Both are rolled back after each run,
// so every run is a first start. Wall time and the ratio are printed, none
// asserted.
class StartupMigrationsBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startup_migrations();
    void statement_rebuild();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kRowsPerTable = 40000; // five tables
constexpr int kRuns = 1;

// The writes SQLite runs on the local connection, with their values, while it lives.
class WriteLog
{
public:
    WriteLog()
        : m_db(StatementCount::localHandle())
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &WriteLog::onTrace, this);
    }
    ~WriteLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    QStringList statements;

private:
    static int onTrace(unsigned, void *self, void *statement, void *text)
    {
        const char *sql = static_cast<const char *>(text);
        if (!sql || qstrncmp(sql, "--", 2) == 0)
            return 0;
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        const QString full = QString::fromUtf8(expanded ? expanded : sql).trimmed();
        sqlite3_free(expanded);
        for (const char *verb : { "insert", "update", "delete", "replace" })
            if (full.startsWith(QLatin1String(verb), Qt::CaseInsensitive)) {
                static_cast<WriteLog *>(self)->statements << full;
                break;
            }
        return 0;
    }
    sqlite3 *m_db;
};

QString series(const QString &select)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) ")
               .arg(kRowsPerTable)
        + select;
}

void firstStart()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    TransactionScope startUp("Database::Initialize");
    Migrations::run(ini);
    startUp.rollback();
}

} // namespace

void StartupMigrationsBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::runAll({
        "delete from stadium",
        "insert into stadium (id,name,version) values (7,'球馆',100000)",
        series("insert into commodity (id,name,repertory) select i,'商品' || i,i % 7 from n where i <= 100"),
        series("insert into userMember (id,type,balance,card_id) select i,1,100,1 from n where i <= 50"),
        series("insert into statement (date) select date('2024-01-01', '+' || i || ' days') from n where i "
               "<= 365"),
        series("insert into orders (id,type,status,pay_time,order_time,is_free,user_id,member_id,pay_price) "
               "select "
               "i,1,1,'2024-05-04 11:00:00','2024-05-04 10:00:00',0,i % 50,i % 50,60 from n"),
        series(
            "insert into billingRecord (id,type,is_pay,order_id,start,timer,\"end\",pay_time,setting_id,"
            "original_price,user_id,member_id) select i,1,1,i,'2024-05-04 10:00:00','2024-05-04 11:00:00','',"
            "'2024-05-04 11:00:00',0,60,i % 50,i % 50 from n"),
        series("insert into assistantRecord "
               "(billing_record_id,status,number,assistant_money,stadium_assistant_price,type,"
               "assistant_origin_money) select i,1,i % 2,90,5,0,90 from n"),
        series("insert into payRecord (billing_record_id,type,money,status,pay_type,dateTime) select "
               "i,1,60,1,1,i from n"),
        series("insert into userBuyRecord "
               "(commodity_id,order_id,billing_record_id,number,unit_price,is_pay,is_refund,"
               "buy_time) select i % 100 + 1,i,i,1,10 + (i / 10000),1,0,'2024-05-04 10:00:00' from n"),
    }));
}

void StartupMigrationsBenchmarkTest::cleanupTestCase()
{
    m_dir.reset();
}

void StartupMigrationsBenchmarkTest::startup_migrations()
{
    QStringList writes;
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        WriteLog log;
        firstStart();
        writes = log.statements;
        QLoggingCategory::setFilterRules(QString());
    }
    QVERIFY(writes.size() > kRowsPerTable);

    const BenchmarkMeasure steps = measureRuns(kRuns, firstStart);
    const BenchmarkMeasure byHand = measureRuns(kRuns, [&writes] {
        QSqlQuery query(g_dbLocal);
        g_dbLocal.transaction();
        for (const QString &sql : writes)
            query.exec(sql);
        g_dbLocal.rollback();
    });
    qInfo().noquote() << QStringLiteral(
        "startup_migrations: %1 ms (%2 statements, %3 writes); by hand %4 ms (%5 writes); "
        "ratio %6")
                             .arg(steps.medianMs, 0, 'f', 1)
                             .arg(steps.statements)
                             .arg(steps.writes)
                             .arg(byHand.medianMs, 0, 'f', 1)
                             .arg(byHand.writes)
                             .arg(steps.medianMs / byHand.medianMs, 0, 'f', 2);
}

// The stored day rows rebuilt after a first start that is kept (so it runs last): the rebuild runs
// in slices on the event loop once the start-up has committed. Printed: the days, the whole time
// and the time of a day (the history lies on one of them; the others read it through the indexes).
void StartupMigrationsBenchmarkTest::statement_rebuild()
{
    const auto rebuilt = [] {
        return Ini::EasyIni(Ini::EasyIni::configPath()).value(QStringLiteral("sync"), QStringLiteral("statement")).toInt()
            == 1;
    };
    QVERIFY(!rebuilt());
    // The program fills the hook as it loads the statements; this test links no caller of them.
    StatementHooks::recompute = DailyStatementRow::recompute;
    QElapsedTimer clock;
    clock.start();
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        Ini::EasyIni ini(Ini::EasyIni::configPath());
        TransactionScope startUp("Database::Initialize");
        Migrations::run(ini);
        QVERIFY(startUp.commit());
    }
    const qint64 startUpMs = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(rebuilt(), 600000);
    const qint64 rebuildMs = clock.elapsed() - startUpMs;
    QLoggingCategory::setFilterRules(QString());
    QSqlQuery days(g_dbLocal);
    QVERIFY(days.exec(QStringLiteral("select count(*) from statement")) && days.next());
    const int dayCount = days.value(0).toInt();
    // The day of the history's bills is rebuilt with them.
    QVERIFY(days.exec(QStringLiteral("select poolOrderNumber from statement where date = '2024-05-04'"))
        && days.next());
    QCOMPARE(days.value(0).toInt(), kRowsPerTable);
    qInfo().noquote() << QStringLiteral("statement_rebuild: %1 days in %2 ms after the start-up (%3 ms), "
                                        "%4 ms a day")
                             .arg(dayCount)
                             .arg(rebuildMs)
                             .arg(startUpMs)
                             .arg(double(rebuildMs) / qMax(1, dayCount), 0, 'f', 2);
}

QTEST_MAIN(StartupMigrationsBenchmarkTest)
#include "StartupMigrationsBenchmarkTest.moc"
