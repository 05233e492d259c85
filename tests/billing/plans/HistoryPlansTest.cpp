#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableStatus.h"
#include "billing/lights/TableClose.h"
#include "db/TransactionScope.h"
#include "db/Database.h"
#include "db/PlannerStatistics.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

// The cost pass and a bill's figures must not slow down as the venue's history grows: the same
// statements on a file with thousands of closed bills (moves that carried time over among them)
// must do about the work they do on a new file. Each statement's virtual-machine steps are
// counted, by its text with the numbers and quoted values taken out, on a new file and again on
// the grown one after the start-up's statistics ran; a statement that walks the history shows
// many times its steps. Its query plan is printed with the failure. On the grown file, no
// statement of the pass, a bill's figures or a table's close may read the bills in full: each
// goes through EXPLAIN QUERY PLAN and a scan of billingRecord fails the test; so does the
// board the push after them builds. A large change
// committed as one piece of work (a purge) takes the statistics again, so that the two lookups a
// stale plan sends through the history (a session's move chain, a table order's bill) go back
// to the index that narrows them to a row.
class HistoryPlansTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void passAndFiguresStayFlat();
    void largeChangeTakesTheStatisticsAgain();
    void noScanOfTheBills();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kSessions = 20;
constexpr int kHistory = 20000;
const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));

// The most steps of each statement, by its shape.
class StepsByStatement
{
public:
    StepsByStatement()
        : m_db(StatementCount::localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_PROFILE, &StepsByStatement::onRun, this);
    }
    ~StepsByStatement()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    StepsByStatement(const StepsByStatement &) = delete;
    StepsByStatement &operator=(const StepsByStatement &) = delete;

    bool isCounting() const { return m_db != nullptr; }
    QStringList statements() const { return m_examples.values(); }
    const QHash<QString, qint64> &steps() const { return m_steps; }
    QString example(const QString &shape) const { return m_examples.value(shape); }

private:
    static int onRun(unsigned, void *self, void *stmt, void *)
    {
        auto *me = static_cast<StepsByStatement *>(self);
        auto *statement = static_cast<sqlite3_stmt *>(stmt);
        const qint64 steps = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 1);
        char *expanded = sqlite3_expanded_sql(statement);
        const QString sql = QString::fromUtf8(expanded ? expanded : sqlite3_sql(statement)).simplified();
        sqlite3_free(expanded);
        if (!sql.contains(QLatin1String("billingRecord"), Qt::CaseInsensitive))
            return 0;
        static const QRegularExpression values(QStringLiteral("'[^']*'|\\b\\d+(\\.\\d+)?\\b"));
        QString shape = sql;
        shape.replace(values, QStringLiteral("?"));
        if (steps > me->m_steps.value(shape, -1)) {
            me->m_steps.insert(shape, steps);
            me->m_examples.insert(shape, sql);
        }
        return 0;
    }

    sqlite3 *m_db = nullptr;
    QHash<QString, qint64> m_steps;
    QHash<QString, QString> m_examples;
};

QStringList venueSeed()
{
    using LocalSql::rowsOf;
    return {
        "insert into chargeSetting (id,name,mode_id,starting_time,exceed_type,member_card_deduct,"
        "member_card_discount,serve) values (1,'按时',1,15,1,1,1,0)",
        "insert into chargeSetting_copy1 (setting_id,id,name,mode_id,starting_time,exceed_type,"
        "member_card_deduct,member_card_discount,serve) values (11,1,'按时',1,15,1,1,1,0)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (1,1,0,24,30,1)",
        "insert into chargeRule_copy1 (setting_ids,id,set_id,setting_id,start_time,end_time,price,"
        "section_time) values (1,1,1,11,0,24,30,1)",
        "insert into poolTableType (id,name,default_set,else_choose_set,type,weight,is_discount,discount) "
        "values (1,'中式',1,'1',1,1,0,1)",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount,is_discount) "
        "values "
            + rowsOf(kSessions, [](int i) { return QStringLiteral("(%1,%1,1,1,1,1,1,0)").arg(i); }),
        "insert into orders (id,type,status,source) values "
            + rowsOf(kSessions, [](int i) { return QStringLiteral("(%1,1,0,0)").arg(1000 + i); }),
        // Sessions 1..20 in play since the afternoon; every fourth came from another table, whose
        // record (id 100 + i) carried its time over.
        "insert into billingRecord (id,type,number,poolNumber,order_id,charge_id,setting_id,start,"
        "startTime,timer,is_pay,is_charging,exchange_id,merge_id,start_admin_id) values "
            + rowsOf(kSessions,
                [](int i) {
                    const QDateTime start = QDateTime(QDate(2024, 5, 22), QTime(14, 0)).addSecs(60 * i);
                    QString row = QStringLiteral("(%1,0,%1,%1,%2,1,11,'%3',%4,'2024-05-22 19:59:00',0,0,0,0,"
                                                 "'收银')")
                                      .arg(i)
                                      .arg(1000 + i)
                                      .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                                      .arg(start.toSecsSinceEpoch());
                    if (i % 4 == 0)
                        row += QStringLiteral(",(%1,2,%2,%2,%3,1,11,'2024-05-22 13:00:00',%4,"
                                              "'2024-05-22 13:59:00',0,1,%5,0,'收银')")
                                   .arg(100 + i)
                                   .arg(i)
                                   .arg(1000 + i)
                                   .arg(QDateTime(QDate(2024, 5, 22), QTime(13, 0)).toSecsSinceEpoch())
                                   .arg(i);
                    return row;
                }),
    };
}

// Years of closed bills on the same tables and charge setting: every thirteenth a move that
// carried its time over to the next, the rest paid.
QString historySeed()
{
    return QStringLiteral(
               "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
               "insert into billingRecord (id,type,number,poolNumber,order_id,charge_id,setting_id,start,"
               "\"end\",timer,is_pay,is_charging,exchange_id,merge_id,price,site_use_fee,pay_time,"
               "start_admin_id) "
               "select 100000 + i, case when i % 13 = 0 then 2 else 1 end, 1 + i % %2, 1 + i % %2, "
               "200000 + i, 1, 11, datetime('2021-01-01', '+' || (i / 20) || ' days'), "
               "datetime('2021-01-01', '+' || (i / 20) || ' days', '+2 hours'), "
               "datetime('2021-01-01', '+' || (i / 20) || ' days', '+2 hours'), 1, "
               "case when i % 13 = 0 then 1 else 0 end, case when i % 13 = 1 then 100000 + i - 1 else 0 end, "
               "0, 60, 60, datetime('2021-01-01', '+' || (i / 20) || ' days', '+2 hours'), '收银' from n")
        .arg(kHistory)
        .arg(kSessions);
}

// The work of one evening's pass and of a bill's figures, statement by statement.
QHash<QString, qint64> workOfAnEvening(StepsByStatement &counter)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    BillingMgr::GetInstance().CalculateCostHander(0, 0);
    for (int i = 4; i <= kSessions; i += 8) {
        CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { "id", i } });
        CheckoutMgr::GetInstance().calculateOrderPrice(QJsonObject { { "id", 1000 + i } });
    }
    QLoggingCategory::setFilterRules(QString());
    return counter.steps();
}

// The plan lines of a statement that read billingRecord (or a name it goes by there) in full.
QStringList scansOfBills(const QString &sql)
{
    static const QRegularExpression alias(QStringLiteral("\\bbillingRecord\\s+(?:as\\s+)?([A-Za-z_]\\w*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QStringList keywords { "where", "on", "set", "join", "left", "inner", "order", "group", "limit",
        "values", "using", "natural", "cross", "union", "as" };
    QStringList names { QStringLiteral("billingRecord") };
    for (auto it = alias.globalMatch(sql); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!keywords.contains(name.toLower()))
            names << name;
    }
    QStringList scans;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("explain query plan ") + sql))
        return scans;
    while (q.next()) {
        const QString detail = q.value(3).toString();
        for (const QString &name : qAsConst(names))
            if (detail.startsWith(QStringLiteral("SCAN ") + name + QLatin1Char(' '))
                || detail == QStringLiteral("SCAN ") + name)
                scans << detail;
    }
    return scans;
}

QString planOf(const QString &sql)
{
    QStringList lines;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("explain query plan ") + sql))
        while (q.next())
            lines << q.value(3).toString();
    return lines.join(QStringLiteral("; "));
}

} // namespace

void HistoryPlansTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(QFileInfo(g_dbLocal.databaseName()).isFile());
    SystemClock::pin(kNow);
    QVERIFY(LocalSql::runAll(venueSeed()));
}

void HistoryPlansTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void HistoryPlansTest::passAndFiguresStayFlat()
{
    QHash<QString, qint64> fresh;
    {
        StepsByStatement counter;
        QVERIFY2(counter.isCounting(), "the local connection is not SQLite");
        workOfAnEvening(counter); // the first pass settles the sessions' own rows
        fresh = workOfAnEvening(counter);
    }
    QVERIFY(!fresh.isEmpty());

    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::run(historySeed()));
    QVERIFY(g_dbLocal.commit());
    PlannerStatistics::refresh(); // as every start does

    StepsByStatement counter;
    const QHash<QString, qint64> grown = workOfAnEvening(counter);
    QStringList walked;
    for (auto it = grown.begin(); it != grown.end(); ++it) {
        const qint64 before = fresh.value(it.key(), 0);
        if (it.value() > 2 * before + 500)
            walked << QStringLiteral("%1 steps (%2 on a new file): %3\n    plan: %4")
                          .arg(it.value())
                          .arg(before)
                          .arg(counter.example(it.key()).left(300), planOf(counter.example(it.key())));
    }
    QVERIFY2(walked.isEmpty(), qPrintable(walked.join(QLatin1Char('\n'))));
}

void HistoryPlansTest::largeChangeTakesTheStatisticsAgain()
{
    // The grown file judged by the statistics of the new one: a move is as common as a session
    // (the link columns' keys look narrow, type and is_charging one key each).
    QVERIFY(LocalSql::run(QStringLiteral("delete from sqlite_stat1")));
    QVERIFY(LocalSql::run(QStringLiteral(
        "insert into sqlite_stat1 (tbl, idx, stat) select 'billingRecord', name, '25 1 1 1' from sqlite_schema "
        "where type = 'index' and tbl_name = 'billingRecord' and name like 'idx_%'")));
    QVERIFY(LocalSql::run(QStringLiteral("analyze sqlite_schema")));

    // The two lookups of the pass and a bill's figures that a stale plan sends through the history:
    // the move chain of a session and the bill of a table's order.
    StepsByStatement counter;
    Database::exchangeChainIds(QStringLiteral("8"), QStringLiteral("1"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    CheckoutMgr::GetInstance().calculateOrderPrice(QJsonObject { { "id", 1008 } });
    QLoggingCategory::setFilterRules(QString());
    struct Lookup
    {
        QString start; // how the statement begins
        QString index; // the index that narrows it to a row or two
        QString sql;
    };
    QList<Lookup> lookups {
        { "select id from billingRecord where type = 2 and is_charging = 1 and charge_id = ",
            "idx_billingRecord_exchange" },
        { "SELECT id FROM billingRecord WHERE merge_id = 0 AND exchange_id = 0 AND order_id = ",
            "idx_billingRecord_order_id" },
    };
    for (Lookup &lookup : lookups) {
        for (const QString &sql : counter.statements())
            if (sql.startsWith(lookup.start))
                lookup.sql = sql;
        QVERIFY2(!lookup.sql.isEmpty(), qPrintable(lookup.start));
    }

    // A large change (a purge of the older half of the closed bills) in one piece of work: its
    // commit takes the statistics again.
    {
        TransactionScope purge("HistoryPlansTest::largeChangeTakesTheStatisticsAgain");
        QVERIFY(LocalSql::run(QStringLiteral("delete from billingRecord where id between 100001 and %1")
                                  .arg(100000 + kHistory / 2)));
        QVERIFY(purge.commit());
    }
    for (const Lookup &lookup : qAsConst(lookups)) {
        const QString plan = planOf(lookup.sql);
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX ") + lookup.index)
                || plan.contains(QStringLiteral("USING COVERING INDEX ") + lookup.index),
            qPrintable(lookup.sql + QStringLiteral("\n    plan: ") + plan));
    }
}

void HistoryPlansTest::noScanOfTheBills()
{
    // On the file the test above grew, as the statistics of a venue whose bills were seldom
    // merged or moved leave it: the link columns' keys look as common as the table is long, so a
    // lookup by them seems to cost a full read. Then a pass, a bill's figures, the timed close
    // of a table whose session came from another table, its bill parked, and the boards.
    QVERIFY(LocalSql::run(QStringLiteral(
        "update sqlite_stat1 set stat = '20000 20000' where idx in ('idx_billingRecord_exchange_id', "
        "'idx_billingRecord_merge_id')")));
    QVERIFY(LocalSql::run(QStringLiteral("analyze sqlite_schema"))); // the planner reads them again

    StepsByStatement counter;
    QVERIFY(counter.isCounting());
    workOfAnEvening(counter);
    g_bLightConfigured = true; // no relay answers: the close's light is not looked at here
    {
        TransactionScope pass("HistoryPlansTest::noScanOfTheBills");
        QVERIFY(TableClose::onTimedEnd(QJsonObject { { "id", 8 }, { "number", 8 } }, 1));
        QVERIFY(pass.commit());
    }
    QCOMPARE(LocalSql::column(QStringLiteral("select use_type from poolTable where id = 8")),
        QStringList { QStringLiteral("0") }); // the table is free, its bill parked
    // The boards the push after them builds: the terminals' (full and compact) and the cloud's.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCOMPARE(TableBoard::select(QJsonObject {}).value("status").toInt(), 200);
    TableBoard::selectTidy(QJsonObject {});
    QVERIFY(!TableStatus::cloud().isEmpty());
    QLoggingCategory::setFilterRules(QString());

    // The plan reader sees a full read, under the table's name or another.
    QVERIFY(!scansOfBills(QStringLiteral("select id from billingRecord where message = ''")).isEmpty());
    QVERIFY(!scansOfBills(QStringLiteral("select b.id from billingRecord as b where b.message = ''")).isEmpty());
    QVERIFY(scansOfBills(QStringLiteral("select id from billingRecord where order_id = 1")).isEmpty());

    const QStringList statements = counter.statements();
    QVERIFY(statements.size() > 20);
    QStringList scanned;
    for (const QString &sql : statements) {
        const QStringList scans = scansOfBills(sql);
        if (!scans.isEmpty())
            scanned << QStringLiteral("%1\n    plan: %2").arg(sql.left(300), scans.join(QStringLiteral("; ")));
    }
    QVERIFY2(scanned.isEmpty(), qPrintable(scanned.join(QLatin1Char('\n'))));
}

QTEST_MAIN(HistoryPlansTest)
#include "HistoryPlansTest.moc"
