/*
 * Times two ways of building one JSON board and checks that they agree. Once per run of the
 * program the database gets a bulk of closed bills; then each data row replaces the tables and
 * their current bills, times TableStatus::cloud() and baselineBoard() over the same file, and
 * compares the last document of each. Both read the database through g_dbLocal and depend on the
 * same pinned moment, kNow. Because the comparison is exact, the baseline must follow the board in
 * filters, row order, rounding and text layout as well as in values.
 */
#include "app/state/globals.h"
#include "billing/board/TableStatus.h"
#include "billing/kernel/Money.h"
#include "db/PlannerStatistics.h"
#include "db/RowSet.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <algorithm>

// The table board the cloud and the terminals are pushed after every pass and every close, at
// 20, 80 and 200 tables, two in three in a session (an open record with two merged ones, four
// assistant rows, twenty purchases, a platform coupon), on a file with 20,000 closed bills on the
// same tables. Measured against a baseline that builds the same JSON the lean way: every kind of
// row read once for all tables in use, only the open sessions' records. The two documents must be
// equal; wall time (median) and statements are printed, no ratio asserted.
class BoardBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test pairs this with cloud_board by the _data suffix and runs cloud_board once for each
    // row added here, so the two names have to change together.
    void cloud_board_data();
    void cloud_board();

private:
    // Lives from initTestCase to cleanupTestCase: every data row works on the one database built
    // through it, so the history is inserted once.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Spread over tables 1 to 20, this makes 1,000 closed bills for each of them; tables above 20 have
// none.
constexpr int kHistory = 20000;
// Divides the bills by id: history starts at 1000001, while the seeded bills stay at or below
// 10·200 + 5 = 2005. Deleting the ids below this bound therefore clears one data row's bills and
// keeps the history.
constexpr qint64 kHistoryId = 1000000;
// One minute after the 19:59 timer of the seeded sessions. The same value pins SystemClock and
// serves the baseline as its present moment.
const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));
// The form in which the seed writes its times. Largest unit first and zero-padded, such texts sort
// in time order, which the comparison of starts in baselineBoard relies on.
const QString kTimeText = QStringLiteral("yyyy-MM-dd hh:mm:ss");

using LocalSql::rowsOf;

// Tables 3, 6, 9 and so on are free: 14 of 20 tables are in a session, 54 of 80, and 134 of 200.
bool inSession(int table)
{
    return table % 3 != 0;
}

// Tables 1..n; the session of table t: open record 10·t, merged records 10·t + 1 and 10·t + 2.
QStringList venueSeed(int n)
{
    return {
        QStringLiteral("delete from poolTable"),
        QStringLiteral("delete from billingRecord where id < %1").arg(kHistoryId),
        "delete from assistantRecord",
        "delete from userBuyRecord",
        "delete from billingCouponRecord",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount,alias,is_alias) values "
            + rowsOf(n,
                [](int t) {
                    // The id and the number are the same value t. baselineBoard relies on it: it
                    // collects table ids, matches them against the bills' number, and looks
                    // sessions up by id again.
                    return QStringLiteral("(%1,%1,%2,1,%3,%4,1,'%5',%6)")
                        .arg(t)
                        .arg(t % 2 + 1)
                        .arg(inSession(t) ? 1 : 0)
                        .arg(t % 4)
                        .arg(t % 5 == 0 ? QStringLiteral("包厢%1").arg(t) : QString())
                        .arg(t % 5 == 0 ? 1 : 0);
                }),
        "insert into billingRecord (id,type,number,poolNumber,merge_id,setting_id,start,timer,stop_billing_second,"
        "site_use_fee,price,comm,buy_fee,member_id,way,is_pay) values "
            + rowsOf(n,
                [](int t) {
                    if (!inSession(t))
                        return QStringLiteral("(%1,1,%2,%2,0,11,'2024-05-21 13:00:00','2024-05-21 15:00:00',0,"
                                              "30,30,0,0,0,0,1)")
                            .arg(10 * t + 5)
                            .arg(t); // yesterday's paid bill of a free table
                    // The three bills run from 13:00, 14:00 and 15:00 to 19:59, that is 419 + 359
                    // + 299 = 1077 minutes, less a pause of 120 seconds on the first. Their prices
                    // are 12.5, 13.5 and 14.5, with 4.5 of comm on the last: 45 in all.
                    QStringList rows;
                    for (int r = 0; r < 3; ++r)
                        rows << QStringLiteral("(%1,%2,%3,%3,%4,11,'2024-05-22 1%5:00:00','2024-05-22 19:59:00',%6,"
                                               "%7,%7,%8,3,%9,%10,0)")
                                    .arg(10 * t + r)
                                    .arg(r == 0 ? (t % 7 == 0 ? 4 : 0) : 3)
                                    .arg(t)
                                    .arg(r == 0 ? 0 : 10 * t)
                                    .arg(3 + r)
                                    .arg(r == 0 ? 120 : 0)
                                    .arg(12.5 + r)
                                    .arg(r == 2 ? 4.5 : 0)
                                    .arg(t % 4 == 0 ? t : 0)
                                    .arg(t % 6 == 0 ? 1 : 0);
                    return rows.join(QLatin1Char(','));
                }),
        "insert into assistantRecord (billing_record_id,assistant_user_id,type,status,number,start_time,"
        "assistant_money) values "
            + rowsOf(n,
                [](int t) {
                    if (!inSession(t))
                        return QStringLiteral("(%1,1,0,4,0,'2024-05-21 13:00:00',10)").arg(10 * t + 5);
                    // The fourth row has status 5, which the baseline's filter of 0 to 3 drops, so
                    // three rows of 10 add 30 to the session's fee.
                    QStringList rows;
                    for (int a = 0; a < 4; ++a)
                        rows << QStringLiteral("(%1,%2,%3,%4,0,'2024-05-22 13:00:00',10)")
                                    .arg(10 * t)
                                    .arg(a % 2 + 1)
                                    .arg(a % 2)
                                    .arg(a == 3 ? 5 : 1);
                    return rows.join(QLatin1Char(','));
                }),
        "insert into userBuyRecord (billing_record_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "is_refund,buy_time) values "
            + rowsOf(n,
                [](int t) {
                    // A session's purchases go round its three bills by p % 3, giving them 7, 7
                    // and 6. The refunded one, p = 7, falls on bill 10·t + 1, so 19 remain to be
                    // shown, and they are found only by going through the merged bills too.
                    QStringList rows;
                    for (int p = 0; p < (inSession(t) ? 20 : 1); ++p)
                        rows << QStringLiteral("(%1,1,'可乐',1,5,5,%2,'2024-05-22 13:30:00')")
                                    .arg(inSession(t) ? 10 * t + p % 3 : 10 * t + 5)
                                    .arg(p == 7 ? 1 : 0);
                    return rows.join(QLatin1Char(','));
                }),
        "insert into billingCouponRecord (billing_id,coupon_id,ticket_id,name,price) values "
            + rowsOf(n,
                [](int t) { return QStringLiteral("(%1,1,%2,'团购券',20)").arg(10 * t + 1).arg(t % 2 + 1); }),
    };
}

// Years of closed bills on the first tables, in one statement.
QString historySeed()
{
    // Twenty bills share a day, one per table: i = 1 is table 2 on day 0, i = 20 is table 1 on day
    // 1, and i = 20000 is table 1 on day 1000, still before kNow. All are paid and of type 1, so
    // the search for open bills must pass over them.
    return QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into billingRecord (id,type,number,poolNumber,setting_id,start,\"end\",timer,is_pay,price,"
        "site_use_fee) select %2 + i, 1, 1 + i % 20, 1 + i % 20, 11, "
        "datetime('2021-01-01', '+' || (i / 20) || ' days'), "
        "datetime('2021-01-01', '+' || (i / 20) || ' days', '+2 hours'), "
        "datetime('2021-01-01', '+' || (i / 20) || ' days', '+2 hours'), 1, 60, 60 from n")
        .arg(kHistory)
        .arg(kHistoryId);
}

// Joins ids for an SQL "in (...)". An empty list gives an empty text; baselineBoard calls this
// only after checking that there are tables in use or open bills.
QString inList(const QList<qint64> &ids)
{
    QStringList texts;
    for (qint64 id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// Gives 0 when either text is empty or not in kTimeText's form, so such a record adds no time. The
// result is negative when the second time is the earlier one.
qint64 secondsBetween(const QString &from, const QString &to)
{
    const QDateTime a = QDateTime::fromString(from, kTimeText);
    const QDateTime b = QDateTime::fromString(to, kTimeText);
    return a.isValid() && b.isValid() ? a.secsTo(b) : 0;
}

// The same board by set reads: the tables and their kinds, the open record of every table in use,
// the records merged into those, their coupon platforms, assistants and purchases, each read once.
// The seed's sessions have merged records, no moves: the merged ones are all their related records.
QJsonObject baselineBoard()
{
    QSqlQuery q(g_dbLocal);
    QHash<qint64, qint64> kinds;
    q.exec(QStringLiteral("select id, type from poolTableType"));
    // The first row read for an id wins; a later duplicate is ignored.
    while (q.next())
        if (!kinds.contains(q.value(0).toLongLong()))
            kinds.insert(q.value(0).toLongLong(), q.value(1).toLongLong());

    QVector<QSqlRecord> tables;
    QList<qint64> inUse;
    q.exec(QStringLiteral("select id,number,alias,is_alias,pool_table_type_id,use_type,temporary_light_switch "
                          "from poolTable order by weight asc,pool_table_type_id asc, number asc"));
    while (q.next()) {
        tables << q.record();
        // Only tables with use_type 1 are asked for bills; the others keep the plain entry made
        // further down.
        if (q.value(5).toLongLong() == 1)
            inUse << q.value(0).toLongLong();
    }

    // What one table's entry needs from its open bill and the bills merged into it. Only the open
    // bill is kept as a record; the rest is accumulated over all of the session's bills.
    struct Session
    {
        QSqlRecord open;
        qint64 minutes = 0, paused = 0;
        double fee = 0;
        QStringList platforms;
        QJsonObject assistants, purchases;
    };
    QHash<qint64, Session> sessions; // by table
    QHash<qint64, qint64> tableOf; // record → table of its session
    QList<qint64> opens;
    if (!inUse.isEmpty()) {
        q.exec(QStringLiteral("select * from billingRecord where number in (%1) and type in (0,4,7) and is_pay = 0 "
                              "order by id asc")
                   .arg(inList(inUse)));
        while (q.next()) {
            const qint64 table = q.value(QStringLiteral("number")).toLongLong();
            // Rows come by ascending id, so the open bill with the lowest id stands for the table
            // and any later one is passed over.
            if (sessions.contains(table))
                continue;
            sessions[table].open = q.record();
            tableOf.insert(q.value(QStringLiteral("id")).toLongLong(), table);
            opens << q.value(QStringLiteral("id")).toLongLong();
        }
    }
    if (!opens.isEmpty()) {
        // The few columns of a bill that go into the sums, held back so that they can be sorted
        // before they are added up.
        struct Row
        {
            qint64 table, type;
            QString start, timer;
            qint64 paused;
            double money;
        };
        QList<Row> rows;
        q.exec(QStringLiteral("select id,merge_id,type,start,timer,stop_billing_second,price,comm from billingRecord "
                              "where id in (%1) or merge_id in (%1)")
                   .arg(inList(opens)));
        while (q.next()) {
            const qint64 merge = q.value(1).toLongLong();
            // A merged bill finds its table through the bill it was merged into, an open one
            // through itself: bill 12 has merge_id 10, and bill 10 belongs to table 1.
            const qint64 table = tableOf.value(merge != 0 ? merge : q.value(0).toLongLong());
            // Merged bills are entered as well, because the coupons, assistants and purchases read
            // below may hang on any bill of the session. This has to be finished before the id
            // list is taken from tableOf.
            tableOf.insert(q.value(0).toLongLong(), table);
            rows << Row { table, q.value(2).toLongLong(), q.value(3).toString(), q.value(4).toString(),
                q.value(5).toLongLong(), q.value(6).toDouble() + q.value(7).toDouble() };
        }
        // Summed in the board's order: by type, highest first, then by start.
        std::stable_sort(rows.begin(), rows.end(),
            [](const Row &a, const Row &b) { return a.type != b.type ? a.type > b.type : a.start < b.start; });
        // Adding doubles in another order can change the last digits, hence the sort before this
        // loop. Minutes are cut to whole ones for each bill before they are added, while pauses
        // stay in seconds until the total is known.
        for (const Row &r : qAsConst(rows)) {
            Session &s = sessions[r.table];
            s.minutes += secondsBetween(r.start, r.timer) / 60;
            s.paused += r.paused;
            s.fee += r.money;
        }
        // The hash gives its keys in no fixed order; the queries below sort their own rows, so the
        // lists come out the same each time.
        const QString all = inList(tableOf.keys());
        q.exec(QStringLiteral("select c.billing_id, t.name from billingCouponRecord c join thirdPartyTicket t on "
                              "t.id = c.ticket_id where c.billing_id in (%1) order by c.billing_id, c.id")
                   .arg(all));
        while (q.next())
            sessions[tableOf.value(q.value(0).toLongLong())].platforms << q.value(1).toString();
        // Assistants are read first, then purchases. Only the assistants' money goes into the fee;
        // purchases are listed without being added.
        for (const bool assistants : { true, false }) {
            q.exec(assistants ? QStringLiteral("select * from assistantRecord where status in (0,1,2,3) and "
                                               "billing_record_id in (%1) order by billing_record_id, id")
                                    .arg(all)
                              : QStringLiteral("select * from userBuyRecord where billing_record_id in (%1) and "
                                               "is_refund = 0 order by billing_record_id, id")
                                    .arg(all));
            // The column layout is the same for all rows of a query, so it is taken once, before
            // the first row.
            const QSqlRecord record = q.record();
            while (q.next()) {
                Session &s = sessions[tableOf.value(q.value(QStringLiteral("billing_record_id")).toLongLong())];
                RowSet::append(assistants ? s.assistants : s.purchases, RowSet::row(q, record));
                if (assistants)
                    s.fee += q.value(QStringLiteral("assistant_money")).toDouble();
            }
        }
    }

    // Must be the moment SystemClock is pinned to, or the remaining minutes of a timed light could
    // differ from the board's.
    const qint64 now = kNow.toSecsSinceEpoch();
    QJsonArray data;
    for (const QSqlRecord &t : qAsConst(tables)) {
        const auto I = [&t](const char *c) { return t.value(QLatin1String(c)).toLongLong(); };
        QJsonObject entry { { "id", I("id") }, { "number", I("number") }, { "alias", t.value("alias").toString() },
            { "is_alias", I("is_alias") }, { "poolTableType", kinds.value(I("pool_table_type_id")) },
            { "status", I("use_type") }, { "opening_time", 0 }, { "total_fee", "0.00" } };
        // In use with an open bill. A table in use without one goes on to the light switch check,
        // and if that is empty too it keeps the zero time and fee set above.
        if (I("use_type") == 1 && sessions.contains(I("id"))) {
            const Session &s = sessions.value(I("id"));
            const auto O = [&s](const char *c) { return s.open.value(QLatin1String(c)).toLongLong(); };
            entry.insert("type", O("type"));
            // A member_id takes precedence over a user_member_cloud_id: table 4, seeded with
            // member_id 4, gets 1.
            entry.insert("memberType", O("member_id") != 0 ? 1 : O("user_member_cloud_id") != 0 ? 2 : 0);
            entry.insert("clientSource", s.platforms.join(QStringLiteral("、")));
            entry.insert("way", O("way") != 0 ? 1 : 0);
            // The lists are carried as text inside the document, so they are compared character by
            // character: the indented layout is part of what has to match.
            entry.insert("assistantLease", QString::fromUtf8(QJsonDocument(s.assistants).toJson(QJsonDocument::Indented)));
            entry.insert("commodity", QString::fromUtf8(QJsonDocument(s.purchases).toJson(QJsonDocument::Indented)));
            // For a seeded session 1077 - 120 / 60 = 1075 minutes.
            entry.insert("opening_time", s.minutes - s.paused / 60);
            // For a seeded session 45 from the bills and 30 from the assistants, 75 in all.
            entry.insert("total_fee", Money::fixed(s.fee));
        } else if (I("use_type") == 1 && !t.value("temporary_light_switch").toString().isEmpty()) {
            // The light's end time turned into whole minutes left: an end at 20:30 on kNow's day
            // gives 30, one already past a negative number, and a text that does not parse 0.
            const QDateTime end = QDateTime::fromString(t.value("temporary_light_switch").toString(), kTimeText);
            entry.insert("status", 2);
            entry.insert("way", 2);
            entry.insert("opening_time", end.isValid() ? (end.toSecsSinceEpoch() - now) / 60 : 0);
        }
        data.append(entry);
    }
    return { { "action", "sync_desk" }, { "stadium_id", g_strStadiumId }, { "data", data },
        { "operator", g_strOperatorName } };
}

} // namespace

void BoardBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(QFileInfo(g_dbLocal.databaseName()).isFile()); // a file, as at the venue
    // Pinned before any board is built, so that all runs of both builders see the same moment.
    SystemClock::pin(kNow);
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name,type) values (1,'中式',1),(2,'斯诺克',2)",
        "insert into thirdPartyTicket (id,name) values (1,'美团'),(2,'抖音')",
    }));
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::run(historySeed()));
    QVERIFY(g_dbLocal.commit());
    // Comes after the history is committed, so that the statistics are taken with the 20,000 bills
    // in place.
    QVERIFY(PlannerStatistics::refresh());
    // Stops the test at the start if statements cannot be counted, since the printed statement
    // numbers would then mean nothing.
    StatementCount probe;
    QVERIFY2(probe.isCounting(), "the local connection is not SQLite");
}

void BoardBenchmarkTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void BoardBenchmarkTest::cloud_board_data()
{
    // Each run count is odd, which leaves one middle measurement as the median.
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("runs");
    QTest::newRow("20 tables") << 20 << 21;
    QTest::newRow("80 tables") << 80 << 11;
    QTest::newRow("200 tables") << 200 << 5;
}

void BoardBenchmarkTest::cloud_board()
{
    QFETCH(int, tables);
    QFETCH(int, runs);
    QVERIFY(g_dbLocal.transaction());
    // Clears the previous row's tables and bills before inserting its own, so the rows do not
    // depend on their order. The history stays.
    QVERIFY(LocalSql::runAll(venueSeed(tables)));
    QVERIFY(g_dbLocal.commit());

    QJsonObject board, baseline;
    // Writing the JSON text is timed on both sides, so the ratio compares the whole way to the
    // finished text. The board is kept outside the lambda, and the last run's document is the one
    // compared.
    const BenchmarkMeasure measured = measureRuns(runs, [&] {
        board = TableStatus::cloud();
        QJsonDocument(board).toJson(QJsonDocument::Indented); // as it leaves
    });
    const BenchmarkMeasure lean = measureRuns(runs, [&] {
        baseline = baselineBoard();
        QJsonDocument(baseline).toJson(QJsonDocument::Indented);
    });

    QCOMPARE(board.value("data").toArray().size(), tables);
    // Finds the first table whose entries differ and prints both, cut to 1500 characters each, the
    // board's before the baseline's.
    if (baseline != board) {
        const QJsonArray a = board.value("data").toArray(), b = baseline.value("data").toArray();
        for (int i = 0; i < std::min(a.size(), b.size()); ++i)
            QVERIFY2(a.at(i) == b.at(i),
                qPrintable(QString::fromUtf8(QJsonDocument(a.at(i).toObject()).toJson()).left(1500) + " / "
                    + QString::fromUtf8(QJsonDocument(b.at(i).toObject()).toJson()).left(1500)));
    }
    // Catches what the loop above cannot: a difference in the outer fields, or a baseline with a
    // different number of tables.
    QVERIFY(baseline == board);

    // The ratios are board over baseline, so above 1 means the board is slower or issues more
    // statements. A baseline measured as zero prints 0 instead of dividing by it.
    qInfo("cloud board, %d tables: board %.2f ms, %lld statements; set-read baseline %.2f ms, %lld statements; "
          "time ratio %.2f, statement ratio %.1f",
        tables, measured.medianMs, measured.statements, lean.medianMs, lean.statements,
        lean.medianMs > 0 ? measured.medianMs / lean.medianMs : 0.0,
        lean.statements > 0 ? double(measured.statements) / lean.statements : 0.0);
}

QTEST_MAIN(BoardBenchmarkTest)
#include "BoardBenchmarkTest.moc"
