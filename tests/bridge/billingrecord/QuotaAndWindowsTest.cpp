/*
 * Drives BillingRecord, and PoolTable's rounding, against a local database that init rebuilds
 * before every test function and every data row. The data functions supply inputs with expected
 * results, and the matching test inserts the rows it needs, calls the bridge method and reads the
 * outcome from the reply or back from the tables. The pinned clock, the global settings and the
 * prompt answerer are shared by the whole process, so a test has to set them before the call that
 * reads them.
 */
#include "app/Prompt.h"
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestClasses.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The billing records' small services: report windows per period type on a pinned clock, the
// order view's and the table's rounding read from the venue's setting, the quota of a bill and
// the whole-bill discount rows of settled records, and the cashier's consent to an addition that
// reaches the quota.
class QuotaAndWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the names must stay in step.
    void window_data();
    void window();
    void intPriceFollowsTheSetting();
    void quota_data();
    void quota();
    void quotaOnAMergedBillClearsTheOthers();
    void entireDiscountRows();
    void quotaChange_data();
    void quotaChange();

private:
    // Lives from init to cleanup. The tests insert the same fixed ids, such as record 5, again and
    // again, so they count on a fresh database each time.
    std::unique_ptr<TestAppDir> m_dir;
};

void QuotaAndWindowsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    // Later checks read this table as the queue of one test: empty after a refused quota, three
    // rows after the discounts. Rows left from building the database would spoil both.
    LocalSql::run("delete from sql");
}

void QuotaAndWindowsTest::cleanup()
{
    // Done here and not at the end of the tests, because a failing QCOMPARE returns early while
    // cleanup still runs.
    SystemClock::release();
    m_dir.reset();
}

// The expected window runs from the first day at the opening hour to the last day at the closing
// hour plus 59:59, so closing hour 23 ends at 23:59:59. The tomorrow and yesterday flags shift the
// end or the start by a day.
void QuotaAndWindowsTest::window_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<int>("tomorrow");
    QTest::addColumn<int>("yesterday");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    const QDateTime fri(QDate(2024, 3, 15), QTime(14, 30, 5)); // a Friday of a leap year's March
    const QDateTime jan(QDate(2024, 1, 10), QTime(8, 0));
    const QDateTime mon(QDate(2024, 5, 6), QTime(10, 0)); // a Monday
    const QDateTime sun(QDate(2024, 5, 12), QTime(10, 0)); // a Sunday
    QTest::newRow("today") << fri << 1 << "10"
                           << "23" << 0 << 0 << "2024-03-15 10:00:00"
                           << "2024-03-15 23:59:59";
    QTest::newRow("yesterday") << fri << 2 << "10"
                               << "23" << 0 << 0 << "2024-03-14 10:00:00"
                               << "2024-03-14 23:59:59";
    // Weeks run Monday to Sunday and reach past the current day: Friday 15 March gives 11 to 17
    // March. The one-digit hour 9 must come out as 09.
    QTest::newRow("this week") << fri << 3 << "9"
                               << "23" << 0 << 0 << "2024-03-11 09:00:00"
                               << "2024-03-17 23:59:59";
    QTest::newRow("this week on a Monday") << mon << 3 << "09"
                                           << "23" << 0 << 0 << "2024-05-06 09:00:00"
                                           << "2024-05-12 23:59:59";
    // Sunday closes the week begun six days earlier. Counting it as a first day would give 12 May
    // as the start.
    QTest::newRow("this week on a Sunday") << sun << 3 << "09"
                                           << "23" << 0 << 0 << "2024-05-06 09:00:00"
                                           << "2024-05-12 23:59:59";
    QTest::newRow("last week") << fri << 4 << "09"
                               << "23" << 0 << 0 << "2024-03-04 09:00:00"
                               << "2024-03-10 23:59:59";
    // Unlike the week, the current month stops at the current day, here the 15th and not the 31st.
    QTest::newRow("this month") << fri << 5 << "09"
                                << "23" << 0 << 0 << "2024-03-01 09:00:00"
                                << "2024-03-15 23:59:59";
    QTest::newRow("last month ends on 29 February") << fri << 6 << "09"
                                                    << "23" << 0 << 0 << "2024-02-01 09:00:00"
                                                    << "2024-02-29 23:59:59";
    // One month back from January must also step the year back, from 2024 to 2023.
    QTest::newRow("last month in January") << jan << 6 << "09"
                                           << "23" << 0 << 0 << "2023-12-01 09:00:00"
                                           << "2023-12-31 23:59:59";
    QTest::newRow("this year ends today") << fri << 7 << "09"
                                          << "23" << 0 << 0 << "2024-01-01 09:00:00"
                                          << "2024-03-15 23:59:59";
    // The tomorrow flag moves the end from 15 to 16 March, so closing hour 01 gives 01:59:59 on
    // the following day.
    QTest::newRow("this year, closing next day") << fri << 7 << "09"
                                                 << "01" << 1 << 0 << "2024-01-01 09:00:00"
                                                 << "2024-03-16 01:59:59";
    QTest::newRow("last year") << fri << 8 << "09"
                               << "23" << 0 << 0 << "2023-01-01 09:00:00"
                               << "2023-12-31 23:59:59";
    QTest::newRow("all ignores the hours") << fri << 9 << "09"
                                           << "23" << 0 << 0 << "2022-01-01 00:00:00"
                                           << "2024-03-15 14:30:05";
    // Yesterday moves the fixed start from 2022-01-01 to 2021-12-31, while tomorrow leaves the end
    // at the current moment.
    QTest::newRow("all, shifted a day back") << fri << 9 << "09"
                                             << "23" << 1 << 1 << "2021-12-31 00:00:00"
                                             << "2024-03-15 14:30:05";
    // Type 0 keeps only the dates of the given times: 12:34:56 gives way to the opening hour, and
    // 3 May becomes 4 May through the tomorrow flag.
    QTest::newRow("given days, closing next day") << fri << 0 << "10"
                                                  << "01" << 1 << 0 << "2024-05-01 10:00:00"
                                                  << "2024-05-04 01:59:59";
    QTest::newRow("given times unchanged") << fri << -1 << "10"
                                           << "23" << 0 << 0 << "2024-05-01 12:34:56"
                                           << "2024-05-03 01:02:03";
    QTest::newRow("empty hour stays empty") << fri << 1 << ""
                                            << "23" << 0 << 0 << "2024-03-15 :00:00"
                                            << "2024-03-15 23:59:59";
}

void QuotaAndWindowsTest::window()
{
    QFETCH(QDateTime, now);
    QFETCH(int, type);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(int, tomorrow);
    QFETCH(int, yesterday);
    SystemClock::pin(now);
    BillingRecord records;
    // The two given times matter only to types 0 and -1; the other rows expect windows worked out
    // from the pinned clock.
    const QJsonObject w = records.getTime(
        type, "2024-05-01 12:34:56", "2024-05-03 01:02:03", open, close, tomorrow, yesterday);
    QTEST(w.value("sqlStartTime").toString(), "start");
    QTEST(w.value("sqlEndTime").toString(), "end");
    // QJsonObject returns its keys sorted, so this order is fixed and an extra key would fail.
    QCOMPARE(w.keys(), (QStringList { "sqlEndTime", "sqlStartTime" }));
}

void QuotaAndWindowsTest::intPriceFollowsTheSetting()
{
    // A change of the venue's setting counts at the next call, without a restart.
    BillingRecord records;
    PoolTable table;
    g_nRoundNumbers = 1;
    // Under the same setting the two classes part ways: the record drops the tiny excess of
    // 12.00004, while the table rounds it up to 13.
    QCOMPARE(records.getIntPrice(12.00004, 1), 12.0);
    QCOMPARE(table.getIntPrice(12.00004, 1), 13.0);
    g_nRoundNumbers = 3;
    QCOMPARE(records.getIntPrice(12.001, 1), 12.0);
    QCOMPARE(table.getIntPrice(12.3, 1), 12.3);
    g_nRoundNumbers = 2;
    // Under setting 2 a negative half goes away from zero, to -3 and not -2.
    QCOMPARE(records.getIntPrice(-2.5, 0), -3.0);
}

void QuotaAndWindowsTest::quota_data()
{
    QTest::addColumn<int>("recordType");
    QTest::addColumn<QString>("quota");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("row");

    // The bill comes to 88.50 (table 80.00, commodities 8.50).
    QTest::newRow("equal to the total") << 0 << "88.5"
                                        << "定额关灯设置成功"
                                        << "1|88.5|2";
    // A quota may equal the total but not lie under it: 88.49 is less than 88.50.
    QTest::newRow("a cent below") << 0 << "88.49"
                                  << "台费已经超出定额，定额失败"
                                  << "0|0.0|0";
    // A quota is money in cents: kept as sent, refused beyond, never rounded.
    QTest::newRow("cents kept on large amounts") << 0 << "12345.67"
                                                 << "定额关灯设置成功"
                                                 << "1|12345.67|2";
    QTest::newRow("a third decimal") << 0 << "1234.567"
                                     << "定额关灯设置失败"
                                     << "0|0.0|0";
    // A finite double, but multiplying it by 100 to get cents overflows to infinity.
    QTest::newRow("1e308") << 0 << "1e308"
                           << "定额关灯设置失败"
                           << "0|0.0|0";
    // 150 would cover the bill of 88.50, so only the record's type can cause this refusal.
    QTest::newRow("ended session") << 7 << "150"
                                   << "已结束，无法定额"
                                   << "0|0.0|0";
    // An empty quota stands for a request with is_quota 0 and no amount. The way_type 2 sent along
    // is not kept: the row goes back to 0.
    QTest::newRow("cleared") << 0 << ""
                             << "成功取消定额"
                             << "0|0.0|0";
}

void QuotaAndWindowsTest::quota()
{
    QFETCH(int, recordType);
    QFETCH(QString, quota);
    QFETCH(QString, message);
    // The total is price plus comm, 80 + 8.5. Adding site_use_fee as well would give 168.50, and
    // the row with 88.5 would be refused.
    QVERIFY(LocalSql::run(
        QString("insert into billingRecord (id,type,price,comm,site_use_fee) values (5,%1,80,8.5,80)")
            .arg(recordType)));
    BillingRecord records;
    QJsonObject request { { "id", 5 }, { "way_type", 2 } };
    request.insert("is_quota", quota.isEmpty() ? 0 : 1);
    if (!quota.isEmpty())
        request.insert("quota_pirce", quota.toDouble());
    const QJsonObject reply = records.quota(request);
    QCOMPARE(reply.value("message").toString(), message);
    QTEST(LocalSql::column("select is_quota||'|'||quota_pirce||'|'||way_type from billingRecord where id = 5")
              .value(0),
        "row");
    // A refusal stores nothing and queues nothing.
    if (reply.value("status").toInt() != 200)
        QVERIFY(LocalSql::column("select value from sql").isEmpty());
}

// Record 6 hangs on record 5 through merge_id and starts with its own quota of 300. Setting 150 on
// the main bill must reset all three quota columns of record 6, leaving one quota for the merged
// bill.
void QuotaAndWindowsTest::quotaOnAMergedBillClearsTheOthers()
{
    QVERIFY(LocalSql::run(
        "insert into billingRecord (id,type,price,is_quota,quota_pirce,way_type) values (5,0,10,0,0,0)"));
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,merge_id,price,is_quota,quota_pirce,way_type) "
                          "values (6,3,5,10,1,300,1)"));
    BillingRecord records;
    QCOMPARE(records.quota({ { "id", 5 }, { "is_quota", 1 }, { "quota_pirce", 150 }, { "way_type", 4 } })
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(LocalSql::column(
                 "select id||'|'||is_quota||'|'||quota_pirce||'|'||way_type from billingRecord order by id"),
        (QStringList { "5|1|150.0|4", "6|0|0.0|0" }));
}

void QuotaAndWindowsTest::entireDiscountRows()
{
    QVERIFY(LocalSql::run("insert into billingRecord (id,type,discount) values (5,1,0.85)"));
    QVERIFY(LocalSql::run("insert into entireDiscount (id,discount) values (3,0.9)"));
    BillingRecord records;
    records.billingEntireDiscountRecord(1, "5", "0.5", 0); // the record's own rate counts
    records.billingEntireDiscountRecord(2, "5", "0.9", 3); // a configured discount
    // The unknown id 42 still stores a row with the rate passed in, 0.8, but under type 0 instead
    // of 2.
    records.billingEntireDiscountRecord(2, "5", "0.8", 42); // no such configured discount
    records.billingEntireDiscountRecord(2, "99", "0.8", 3); // no such record
    // The discount text has to be a number as a whole; a leading 0.8 does not suffice, and no row
    // is stored.
    records.billingEntireDiscountRecord(2, "5", "0.8); drop table orders; --", 3); // no number
    QCOMPARE(LocalSql::column("select type||'|'||discount||'|'||is_auto||'|'||billing_id from "
                              "billingEntireDiscountRecord order by id"),
        (QStringList { "1|0.85|1|5", "2|0.9|0|5", "0|0.8|0|5" }));
    // One queue entry for each stored row: the two calls that store nothing queue nothing either.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "3" });
}

void QuotaAndWindowsTest::quotaChange_data()
{
    QTest::addColumn<int>("isQuota");
    QTest::addColumn<double>("added");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesAhead");
    // The bill stands at 60.00 (one hour at 60) under a quota of 100.
    QTest::newRow("no quota") << 0 << 500.0 << "取消" << false << true;
    // 60 + 39.99 is 99.99, a cent short of 100, so no question appears. The cancelling answer is
    // prepared on purpose: a needless question would turn the result to false.
    QTest::newRow("stays below the quota") << 1 << 39.99 << "取消" << false << true;
    // Reaching 100 exactly already asks, whereas quota() accepts a quota equal to the total.
    QTest::newRow("reaches it exactly, confirmed") << 1 << 40.0 << "确定" << true << true;
    QTest::newRow("goes beyond it, cancelled") << 1 << 45.0 << "取消" << true << false;
    // A dialog closed without a choice yields an empty answer and counts as a refusal.
    QTest::newRow("dialog closed") << 1 << 45.0 << "" << true << false;
}

void QuotaAndWindowsTest::quotaChange()
{
    QFETCH(int, isQuota);
    QFETCH(double, added);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    // One hour after the start stored below. With the 60 per hour rule and discount 1, this brings
    // the bill to 60.00.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0)));
    QVERIFY(
        LocalSql::run("insert into chargeSetting (id,mode_id,starting_time,serve,exceed_type,section_type,"
                      "section_charge_type) values (1,1,0,0,1,1,1)"));
    // Hours 0 to 24 cover the whole day, so the price does not depend on the pinned time.
    QVERIFY(
        LocalSql::run("insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)"));
    QVERIFY(LocalSql::run(
        QString("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                "\"end\",is_quota,quota_pirce,way_type,discount) values (5,0,1,1,1,101,"
                "'2024-05-01 10:00:00','2024-05-01 11:00:00','',%1,100,1,1)")
            .arg(isQuota)));
    QStringList questions;
    // Stands in for the dialog: it notes title, buttons and whether the expected text occurs, then
    // gives the row's answer.
    Prompt::setAnswerer([&](const QString &title, const QString &text, const QStringList &buttons) {
        questions << title + "|" + buttons.join(',') + "|"
                + (text.contains("添加后将超出定额，是否继续？") ? "y" : "n");
        return answer;
    });
    const bool goesAhead = BillingRecord().quotaChange(5, added);
    // The answerer refers to locals of this function, so it is removed before the checks, which
    // may return early.
    Prompt::setAnswerer({});
    // Comparing the whole list also proves that the question came only once.
    QCOMPARE(questions, asked ? QStringList { "塔维计费系统|确定,取消|y" } : QStringList());
    QTEST(goesAhead, "goesAhead");
}

// A static object, so its constructor runs before main. The moc include below is needed because
// the Q_OBJECT class is declared in a source file.
static RegisterTestClass<QuotaAndWindowsTest> registered;
#include "QuotaAndWindowsTest.moc"
