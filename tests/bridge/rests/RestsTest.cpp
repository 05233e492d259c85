#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/session/RecordTimers.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/TransactionScope.h"
#include "services/CashierQuestion.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Super assistants booked to a table for whole hours: priced from the stored level, freed by
// their timer (also after a restart), their hours changed, commission shared among workers,
// and assistants moved to another table. Every operation is whole or nothing.
class RestsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void booking();
    void venueShare_data();
    void venueShare();
    void refusedBookingWritesNothing_data();
    void refusedBookingWritesNothing();
    void quotaIsAskedBeforeBooking();
    void timerFreesTheAssistant();
    void timersAreArmedAgainAfterARestart();
    void commission_data();
    void commission();
    void changeHours();
    void lengtheningAsksTheQuotaWithTheAddedMoney();
    void shortenedToNothing();
    void paidRestIsNotChanged();
    void leaseMoves_data();
    void leaseMoves();
    void continuingAPausedRecordCountsThePause();

private:
    // Text that does not parse gives an empty object, so a typing error in a request shows up as a
    // refused request, not as a parse failure.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    // First column of the first row; with no rows it is an empty string, so a missing record fails
    // the comparison without a crash.
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    static QStringList everything();
    // Pins the clock on the one day the seeded records use; only the time of day varies between
    // tests.
    static void at(const QString &time)
    {
        SystemClock::pin(QDateTime::fromString("2024-05-01 " + time, "yyyy-MM-dd hh:mm:ss"));
    }
    static QString book(const QString &entries, int server = 0);
    static void stopTimers();

    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// File-level state, because the hook in CashierQuestion is a plain function and cannot reach the
// test object.
QStringList s_asked; // the questions put to the cashier
QString s_answer;
int s_openWhileAsked = 0; // transactions open while the cashier was asked

// Stands in for the dialog: it notes the text and returns whatever s_answer holds at that moment,
// so a test sets the answer before the call that may ask.
QString answer(const QString &, const QString &text, const QStringList &)
{
    s_asked << text;
    // Adds the transaction depth on the local connection. A question put outside a transaction
    // adds 0, so one put inside leaves a sum that cleanup() notices.
    s_openWhileAsked += TransactionScope::depth(g_dbLocal.connectionName());
    return s_answer;
}

// Timers are found by name, "AddAssistant" and the assistant's id, and the interval is in
// milliseconds. The tests read -1 as no timer under that name.
int interval(int assistant)
{
    return TimerMgr::GetInstance().interval("AddAssistant" + std::to_string(assistant));
}

} // namespace

void RestsTest::initTestCase()
{
    // Stored times are local text without a zone. Fixing the zone for the process, before any test
    // runs, keeps conversions the same on every computer; tzset() makes the C library take up the
    // new value.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void RestsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strAdminId = "3";
    g_strOperatorName = "店长";
    // This word comes back in the replies: a booking the cashier declines answers "取消添加" followed
    // by it.
    g_strSuperAssistantMessage = "事假";
    // Added to each level's 50 an hour, this gives the 60 an hour behind the amounts in the tests.
    g_dStadiumAssistantPrice = 10;
    // The hook must be in place before any booking, since a request that reaches the quota calls
    // it and waits for the answer.
    CashierQuestion::show = answer;
    s_asked.clear();
    s_openWhileAsked = 0;
    s_answer = "确定";
    at("10:00:00");
    // The data carries the odd cases the tests need. Level 3 has an amount but no whole, assistant
    // 4 points to level 9, which does not exist, and only level 1 has a commission rate. Two
    // assistants are allowed per table. The sql and error tables are emptied last, so that what
    // they hold later comes from the test itself.
    const QStringList seeds {
        "insert into poolTable (id,number,pool_table_type_id) values (1,5,1),(2,6,1)",
        // 10 and 11 on table 1, 12 on table 2, 13 checked out.
        "insert into billingRecord (id,number,poolNumber,type,order_id,start,timer) values "
        "(10,1,5,0,100,'2024-05-01 09:00:00','2024-05-01 09:00:00'),"
        "(11,1,5,0,101,'2024-05-01 09:30:00','2024-05-01 09:30:00'),"
        "(12,2,6,0,102,'2024-05-01 08:00:00','2024-05-01 08:00:00'),"
        "(13,2,6,1,103,'2024-05-01 08:00:00','2024-05-01 08:00:00')",
        // The venue's cut: 10 of 100, 15 %, and a fixed amount without its whole.
        "insert into assistantLevel (id,name,single_assistant_price,super_award_type,super_award_value,"
        "super_award_total) values (1,'金牌',50,2,10,100),(2,'银牌',50,3,15,0),(3,'铜牌',50,2,10,0)",
        "insert into assistantUser (id,name,type,status,assistant_level_id,group_id) values "
        "(1,'小美',0,0,1,2),(2,'小丽',0,0,2,2),(3,'小芳',0,0,3,0),(4,'O''Neil',0,0,9,0)",
        "insert into worker (id,name) values (1,'小王'),(2,'小李'),(3,'老张')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('金牌',3,1,10)",
        "insert or replace into setPoolTableAssitantsNums (id,setPoolTableAssitantsNums) values (1,2)",
        "delete from sql",
        "delete from error",
    };
    for (const QString &sql : seeds)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
}

void RestsTest::cleanup()
{
    // The question waits for the cashier outside any transaction.
    QCOMPARE(s_openWhileAsked, 0);
    // TimerMgr is shared by the whole program; a timer left running could go off in a later test,
    // against another database.
    stopTimers();
    CashierQuestion::show = nullptr;
    SystemClock::release();
    m_dir.reset();
}

// Ids 1 to 4 are the seeded assistants. A new assistant in the seeds needs the upper bound raised.
// One test also uses this to play the end of the program.
void RestsTest::stopTimers()
{
    for (int id = 1; id <= 4; ++id)
        TimerMgr::GetInstance().stopTimer("AddAssistant" + std::to_string(id));
}

// Snapshot of the tables that bookings, changes and moves write to. Two equal snapshots mean that
// a refused request left neither a row nor a queued statement behind. A table that these
// operations start writing to has to be added here, or the refusal tests will not notice it.
QStringList RestsTest::everything()
{
    QStringList all;
    // Money is printed with two decimals, so that equality is decided on text and not on
    // floating-point remainders.
    all << rows(
        "select id || '|' || billing_record_id || '|' || status || '|' || number || '|' || "
        "printf('%.2f',assistant_money) || '|' || stop_billing_second from assistantRecord order by id");
    all << rows("select id || '|' || status from assistantUser order by id");
    all << rows("select assistant_id || '|' || time from assistantUserTimer order by assistant_id");
    all << rows("select parent_id || '|' || number || '|' || total_price from divideRecord order by id");
    all << rows("select id || '|' || switchType from stopRecord order by id");
    // The sql table holds the statements queued for the mirt_sync_ tables; a statement left over
    // from a refused request would show here.
    all << rows("select value from sql order by id");
    return all;
}

// Books onto billing record 10 and returns only the reply's message. The entries are the inside of
// a JSON object keyed "0", "1" and so on; an empty string makes a request without entries. Server
// 0 is the cashier's own computer as far as these tests go, and other values are turned away when
// a question would be needed.
QString RestsTest::book(const QString &entries, int server)
{
    PoolTable table;
    return table
        .tableInsiteSuperRest(json(QStringLiteral(R"({"server":%1,"billing_record_id":10,"assistant":{%2}})")
                                       .arg(server)
                                       .arg(entries)))
        .value("message")
        .toString();
}

void RestsTest::booking()
{
    // The request's price, level and names are not taken: the stored ones are.
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":2,"single_assistant_price":1,
        "assistant_level_id":2,"assistant_user_name":"x","divedePerson":"1,2,3"},
        "1":{"assistant_user_id":2,"number":"3","coach_id":4})"),
        QString("挂台成功"));
    // The first record: (50 + 10) × 2 hours = 120, of which the venue takes 10 per 100, so 12,
    // leaving 108. The second: 60 × 3 = 180, of which 15 % is 27, leaving 153. The hours may come
    // as a number or as text, and a missing coach_id is stored as 0.
    QCOMPARE(
        rows("select assistant_user_id||'|'||assistant_user_name||'|'||assistant_level_id||'|'||"
             "assistant_level_name||'|'||group_id||'|'||number||'|'||status||'|'||coach_id||'|'||"
             "printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f',single_assistant_price,stadium_assistant_price,"
             "assistant_origin_money,assistant_money,origin_billing_price,assistant_pirce,stadium_price)||'|'"
             "||"
             "add_time from assistantRecord where billing_record_id = 10 order by id"),
        (QStringList {
            "1|小美|1|金牌|2|2|2|0|50.00|10.00|120.00|120.00|120.00|108.00|12.00|2024-05-01 10:00:00",
            "2|小丽|2|银牌|2|3|2|4|50.00|10.00|180.00|180.00|180.00|153.00|27.00|2024-05-01 10:00:00" }));
    QCOMPARE(
        rows("select status from assistantUser where id in (1,2) order by id"), (QStringList { "2", "2" }));
    // The end of each rest is stored beside the timer: 10:00 plus 2 and plus 3 hours. The restart
    // test depends on these rows.
    QCOMPARE(rows("select assistant_id||'|'||time from assistantUserTimer order by assistant_id"),
        (QStringList { "1|2024-05-01 12:00:00", "2|2024-05-01 13:00:00" }));
    // Two hours are 7,200,000 ms and three are 10,800,000 ms.
    QCOMPARE(interval(1), 7200000);
    QCOMPARE(interval(2), 10800000);
    QVERIFY(TimerMgr::GetInstance().isActive("AddAssistant1"));
    // The commission of the first: 10 % of 120 over three workers, unit price per hour.
    QCOMPARE(
        rows(
            "select worker_id||'|'||type||'|'||parent_id||'|'||order_id||'|'||number||'|'||"
            "printf('%.2f|%.2f',unit_price,total_price)||'|'||divideRate||'|'||dividePrice from divideRecord "
            "order by id"),
        (QStringList { "1|3|1|100|2|60.00|120.00|0.0333|3.996", "2|3|1|100|2|60.00|120.00|0.0333|3.996",
            "3|3|1|100|2|60.00|120.00|0.0334|4.008" }));
    // Both records are queued for the synchronised tables. The timer rows are not, as the next
    // check shows: they stay in the local database.
    QCOMPARE(rows("select value from sql").filter("insert into mirt_sync_assistantRecord").size(), 2);
    QVERIFY(rows("select value from sql").filter("assistantUserTimer").isEmpty());
    QCOMPARE(value("select count(*) from error"), QString("0"));
}

void RestsTest::venueShare_data()
{
    QTest::addColumn<int>("assistant");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QString>("parts"); // assistant_pirce|stadium_price
    // Two hours cost 120; 10 of each 100 makes 12 for the venue.
    QTest::newRow("by amount, 10 of 100") << 1 << 2 << "108.00|12.00";
    // One hour costs 60, and 15 % of it is 9.
    QTest::newRow("by percent, 15 %") << 2 << 1 << "51.00|9.00";
    // With a whole of 0 there is nothing to divide by, so the venue's part must be 0 and the
    // assistant keeps all 120.
    QTest::newRow("by amount without its whole: none") << 3 << 2 << "120.00|0.00";
}

void RestsTest::venueShare()
{
    QFETCH(int, assistant);
    QFETCH(int, hours);
    QFETCH(QString, parts);
    QCOMPARE(book(QStringLiteral(R"("0":{"assistant_user_id":%1,"number":%2})").arg(assistant).arg(hours)),
        QString("挂台成功"));
    // No condition is needed: the seeds hold no assistant records, so the row just booked is the
    // only one.
    QCOMPARE(value("select printf('%.2f|%.2f',assistant_pirce,stadium_price) from assistantRecord"), parts);
}

void RestsTest::refusedBookingWritesNothing_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("message");
    // A valid entry put ahead of the faulty one. If entries were written one by one without a
    // common transaction, this one would stay behind and the snapshots would differ.
    const QString first = R"("0":{"assistant_user_id":1,"number":2,"divedePerson":"1,2"},)";
    // Assistant 4 exists, but his level 9 does not. A good third entry follows, which must not be
    // booked either.
    QTest::newRow("second entry's level missing")
        << first + R"("1":{"assistant_user_id":4,"number":2},"2":{"assistant_user_id":2,"number":1})"
        << "挂台失败，未查找到助教等级";
    QTest::newRow("0 hours") << first + R"("1":{"assistant_user_id":2,"number":0})"
                             << "参数错误";
    QTest::newRow("negative hours") << first + R"("1":{"assistant_user_id":2,"number":-2})"
                                    << "参数错误";
    // 597 hours are 2,149,200,000 ms, just over the 2,147,483,647 a 32-bit int can hold; 596
    // hours, at 2,145,600,000, would still fit.
    QTest::newRow("597 hours: past the timer's interval")
        << first + R"("1":{"assistant_user_id":2,"number":597})"
        << "参数错误";
    QTest::newRow("no such assistant") << first + R"("1":{"assistant_user_id":98,"number":1})"
                                       << "参数错误";
    QTest::newRow("no entries") << QString() << "参数错误";
    // Nothing is wrong with this request. The failure comes from a trigger that the test sets up
    // when it sees this message.
    QTest::newRow("the rest mark fails: all goes") << first + R"("1":{"assistant_user_id":2,"number":1})"
                                                   << "挂台失败";
}

void RestsTest::refusedBookingWritesNothing()
{
    QFETCH(QString, entries);
    QFETCH(QString, message);
    // Only the last data row expects exactly this message. The trigger aborts the update of
    // assistant 2, so the booking breaks off in the middle of its writes and has to be rolled
    // back. It is created before the snapshot, as part of the starting state.
    if (message == "挂台失败")
        QVERIFY(LocalSql::run("create trigger busy before update on assistantUser when new.id = 2 begin "
                              "select raise(abort,'no'); end"));
    const QStringList stored = everything();
    QCOMPARE(book(entries), message);
    QCOMPARE(everything(), stored);
    // Timers lie outside the database and no rollback removes them, so a refused booking must not
    // have armed one, not even for the valid first entry.
    QCOMPARE(interval(1), -1);
    QCOMPARE(interval(2), -1);
}

void RestsTest::quotaIsAskedBeforeBooking()
{
    // The bill so far, then a quota that 120 more reaches.
    const double before = JsonRead::moneyOr(
        CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { "id", 10 } }).value("orderTotal"), 0);
    // The quota is set 100 above the present bill. Two hours add 120 and pass it, whatever the
    // bill itself comes to.
    QVERIFY(
        LocalSql::run(QStringLiteral("update billingRecord set is_quota = 1, quota_pirce = %1 where id = 10")
                          .arg(before + 100)));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList stored = everything();
    const QString entry = R"("0":{"assistant_user_id":1,"number":2})";

    // Server 3 is refused outright and no question appears, since the request does not come from
    // the cashier's computer.
    QCOMPARE(book(entry, 3), QString("该操作只能在收银台电脑上进行"));
    QVERIFY(s_asked.isEmpty());
    // Declining is checked before accepting: the snapshot has to be unchanged, and the same
    // assistant must still be free for the booking that follows.
    s_answer = "取消";
    QCOMPARE(book(entry), QString("取消添加事假"));
    QCOMPARE(s_asked.size(), 1);
    QVERIFY(s_asked.first().contains("添加后将超出定额，是否继续？"));
    QCOMPARE(everything(), stored);

    // The same request with the other answer goes through, which shows that the quota is a
    // question and not a ban.
    s_answer = "确定";
    QCOMPARE(book(entry), QString("挂台成功"));
    QCOMPARE(value("select printf('%.2f',assistant_money) from assistantRecord"), QString("120.00"));
    // Below the quota nobody is asked.
    s_asked.clear();
    QVERIFY(LocalSql::run("update billingRecord set quota_pirce = 100000 where id = 10"));
    QCOMPARE(book(R"("0":{"assistant_user_id":2,"number":1})"), QString("挂台成功"));
    QVERIFY(s_asked.isEmpty());
}

// Calls the timer's callback directly with the id it would carry, so the test need not wait two
// hours.
void RestsTest::timerFreesTheAssistant()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":2})"), QString("挂台成功"));
    // The callback stands without the object that armed the timer.
    QVERIFY(PoolTable::stopAssistantStatusSlot({ { "id", "1" } }));
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));
    // The record waits for checkout.
    QCOMPARE(value("select status from assistantRecord"), QString("2"));
    // The assistant's return to status 0 is queued once for the synchronised table, so the change
    // does not stay local.
    QCOMPARE(rows("select value from sql").filter("mirt_sync_assistantUser set status = 0").size(), 1);
}

void RestsTest::timersAreArmedAgainAfterARestart()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":2},"1":{"assistant_user_id":2,"number":3})"),
        QString("挂台成功"));
    // The program stops; it starts again two and a half hours later.
    stopTimers();
    // Assistant 1 was due to be free at 12:00 and assistant 2 at 13:00, so this moment lies
    // between the two and covers both branches of restore().
    at("12:30:00");
    RecordTimers::restore();
    // 小美's rest is over: free at once; 小丽's half hour is left.
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    QCOMPARE(interval(1), -1);
    // 13:00 less 12:30 leaves 30 minutes, or 1,800,000 ms. The interval comes from the stored end
    // time, not from the three hours booked.
    QCOMPARE(interval(2), 1800000);
    QCOMPARE(rows("select assistant_id from assistantUserTimer"), QStringList { "2" });
    // The tick of a timer armed at start-up frees the assistant the same way.
    TimerParams params { { "id", "2" } };
    // BillingRecord has a callback of its own beside the one in PoolTable; both have to leave the
    // same state, with the assistant at status 0 and the timer row gone.
    QVERIFY(BillingRecord::stopAssistantStatusSlot(params));
    QCOMPARE(value("select status from assistantUser where id = 2"), QString("0"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));
}

void RestsTest::commission_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("workers");
    QTest::addColumn<QStringList>("shares"); // worker|divideRate|divideNumber|dividePrice
    // 10 % over three is 0.0333 each, and the last worker takes the rest, 0.0334, so the rates add
    // up to exactly 0.1. On 120 that gives 3.996 + 3.996 + 4.008 = 12.
    QTest::newRow("120 at 10 % over 3")
        << 120.0 << "1,2,3" << QStringList { "1|0.0333|3|3.996", "2|0.0333|3|3.996", "3|0.0334|3|4.008" };
    // Here the rates have two decimals: 0.03, 0.03 and 0.04 still make 0.1, and the shares 0.15 +
    // 0.15 + 0.2 make 0.5.
    QTest::newRow("5 at 10 % over 3")
        << 5.0 << "1,2,3" << QStringList { "1|0.03|3|0.15", "2|0.03|3|0.15", "3|0.04|3|0.2" };
    // Worker 99 is not in the seeds. The rate is divided by the two found, 0.05 each, so 2 × 6
    // still pays out the full 12.
    QTest::newRow("a missing worker: the rate goes to the workers found")
        << 120.0 << "1,99,3" << QStringList { "1|0.05|2|6.0", "3|0.05|2|6.0" };
}

// Calls the sharing step on its own, without a booking. The id given becomes parent_id of the
// rows, and ItemType 3 with units_id 1 matches the seeded rate for level 1.
void RestsTest::commission()
{
    QFETCH(double, total);
    QFETCH(QString, workers);
    QFETCH(QStringList, shares);
    PoolTable table;
    table.upAssistantDivede({ { "order_id", "100" }, { "id", 41 }, { "unit_price", total },
        { "total_price", total }, { "number", 1 }, { "name", "小美" }, { "divedePerson", workers },
        { "units_id", "1" }, { "units_name", "金牌" }, { "ItemType", 3 } });
    QCOMPARE(rows("select worker_id||'|'||divideRate||'|'||divideNumber||'|'||dividePrice from divideRecord "
                  "where parent_id = 41 and type = 3 and status = 0 order by id"),
        shares);
}

// Follows one booking through a cut, an extension and a cut that comes too late. The number in the
// request is a difference: type 0 takes hours off and type 1 adds them. Each step starts from the
// hours the step before left behind, so the order of the steps matters.
void RestsTest::changeHours()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":3,"divedePerson":"1,2"})"), QString("挂台成功"));
    at("10:30:00");
    PoolTable table;
    QCOMPARE(
        table.updateTableInsiteSuperRest(json(R"({"id":1,"number":1,"type":0})")).value("message").toString(),
        QString("修改成功"));
    // 3 - 1 = 2 hours, and the amounts are worked out again from the hourly 60: 120 in all, 12 for
    // the venue, 108 for the assistant.
    QCOMPARE(
        value("select number||'|'||printf('%.2f|%.2f|%.2f|%.2f|%.2f',assistant_origin_money,assistant_money,"
              "assistant_pirce,origin_billing_price,stadium_price) from assistantRecord"),
        QString("2|120.00|120.00|108.00|120.00|12.00"));
    // The commission rows follow the record; left at three hours they would pay the workers for
    // time that was taken off.
    QCOMPARE(rows("select number||'|'||printf('%.2f',total_price) from divideRecord"),
        (QStringList { "2|120.00", "2|120.00" }));
    // Two hours from the start, half an hour of it gone.
    QCOMPARE(interval(1), 5400000);
    // The end is counted from the start of the rest at 10:00, not from the moment of the change at
    // 10:30.
    QCOMPARE(
        value("select time from assistantUserTimer where assistant_id = 1"), QString("2024-05-01 12:00:00"));
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("2"));

    // Lengthened by 2: four hours at 60.
    QCOMPARE(
        table.updateTableInsiteSuperRest(json(R"({"id":1,"number":2,"type":1})")).value("message").toString(),
        QString("修改成功"));
    QCOMPARE(
        value("select number||'|'||printf('%.2f|%.2f',assistant_money,stadium_price) from assistantRecord"),
        QString("4|240.00|24.00"));
    // Four hours less the half hour gone: 12,600,000 ms.
    QCOMPARE(interval(1), int((4 * 3600 - 1800) * 1000));

    // Shortened below the time already gone: freed at once, no timer, the hours kept.
    at("13:30:00");
    // Four hours become three, which ended at 13:00, half an hour ago. The request names no type
    // and is handled as a cut.
    QCOMPARE(table.updateTableInsiteSuperRest(json(R"({"id":1,"number":1})")).value("message").toString(),
        QString("修改成功"));
    QCOMPARE(value("select number from assistantRecord"), QString("3"));
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    QCOMPARE(interval(1), -1);
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));

    QCOMPARE(table.updateTableInsiteSuperRest(json(R"({"id":1,"number":0})")).value("message").toString(),
        QString("没有修改"));
    QCOMPARE(table.updateTableInsiteSuperRest(json(R"({"id":1,"number":-1})")).value("message").toString(),
        QString("参数错误"));
    // The limit applies to the sum and not to the hours added: 3 + 594 = 597, one hour more than a
    // timer can take.
    QCOMPARE(table.updateTableInsiteSuperRest(json(R"({"id":1,"number":594,"type":1})"))
                 .value("message")
                 .toString(),
        QString("参数错误"));
}

// The quota lies 100 above a bill that already contains the three booked hours. This makes the
// question depend on the added money alone.
void RestsTest::lengtheningAsksTheQuotaWithTheAddedMoney()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":3})"), QString("挂台成功"));
    const double before = JsonRead::moneyOr(
        CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { "id", 10 } }).value("orderTotal"), 0);
    QVERIFY(
        LocalSql::run(QStringLiteral("update billingRecord set is_quota = 1, quota_pirce = %1 where id = 10")
                          .arg(before + 100)));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList stored = everything();
    PoolTable table;
    // Two hours add 120, past the quota, though one hour's 60 is not.
    s_answer = "取消";
    QCOMPARE(
        table.updateTableInsiteSuperRest(json(R"({"id":1,"number":2,"type":1})")).value("message").toString(),
        QString("取消添加事假"));
    QCOMPARE(s_asked.size(), 1);
    QCOMPARE(everything(), stored);
    // With the booking still at three hours, the same extension from server 2 is refused without
    // asking, just as a new booking would be.
    QCOMPARE(table.updateTableInsiteSuperRest(json(R"({"id":1,"number":2,"type":1,"server":2})"))
                 .value("message")
                 .toString(),
        QString("该操作只能在收银台电脑上进行"));
    // One hour stays below it: nobody is asked.
    s_asked.clear();
    QCOMPARE(
        table.updateTableInsiteSuperRest(json(R"({"id":1,"number":1,"type":1})")).value("message").toString(),
        QString("修改成功"));
    QVERIFY(s_asked.isEmpty());
    QCOMPARE(value("select number from assistantRecord"), QString("4"));
}

// Taking 3 hours off a rest of 2 leaves nothing, so the booking is removed with its commission and
// timer row, and not stored with zero or negative hours. The assistant is free again straight
// away.
void RestsTest::shortenedToNothing()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":2,"divedePerson":"1,2"})"), QString("挂台成功"));
    QVERIFY(LocalSql::run("delete from sql"));
    PoolTable table;
    QCOMPARE(
        table.updateTableInsiteSuperRest(json(R"({"id":1,"number":3,"type":0})")).value("message").toString(),
        QString("修改成功"));
    QCOMPARE(value("select count(*) from assistantRecord"), QString("0"));
    QCOMPARE(value("select count(*) from divideRecord"), QString("0"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    QCOMPARE(interval(1), -1);
    // The queue was emptied after the booking, so these two deletes belong to the change. There
    // are two, although one assistant record and two commission rows disappeared.
    QCOMPARE(rows("select value from sql").filter("delete from mirt_sync_").size(), 2);
}

// Status 1 marks the record as paid. Its hours are then fixed in both directions, and the snapshot
// shows that nothing else moved either.
void RestsTest::paidRestIsNotChanged()
{
    QCOMPARE(book(R"("0":{"assistant_user_id":1,"number":2})"), QString("挂台成功"));
    QVERIFY(LocalSql::run("update assistantRecord set status = 1"));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList stored = everything();
    PoolTable table;
    for (const char *request : { R"({"id":1,"number":2,"type":0})", R"({"id":1,"number":1,"type":1})" })
        QCOMPARE(
            table.updateTableInsiteSuperRest(json(request)).value("message").toString(), QString("数据错误"));
    QCOMPARE(everything(), stored);
}

// The request's "after" is the billing record to move to, and its type says what becomes of the
// rest: 0 continue, 1 pause, 2 keep the state. In the records, status 0 is running, 1 paid, 2
// ended and 3 paused.
void RestsTest::leaseMoves_data()
{
    QTest::addColumn<QString>(
        "records"); // assistantRecord rows (id,billing_record_id,assistant_user_id,status)
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("moved"); // billing_record_id|status of record 1 afterwards
    QTest::addColumn<QString>("pauses"); // switchType of its pause rows

    // Billing records 10 and 11 both belong to table 1, so rests 2 and 3 fill its limit of two.
    // The limit is counted over the table, not over one billing record, and a paused assistant
    // counts too.
    const QString full = "(1,12,1,0),(2,10,2,0),(3,11,3,3)";
    QTest::newRow("limit 2 reached, even keeping the state") << full << R"({"id":1,"after":10,"type":2})"
                                                             << "转台失败，此台助教数量已经达到最大值"
                                                             << "12|0"
                                                             << "";
    // Moving from record 10 to 11 stays on table 1, and the mover is not subtracted: itself and
    // rest 2 already make two.
    QTest::newRow("the moved record counts on its own table") << "(1,10,1,0),(2,11,2,0)"
                                                              << R"({"id":1,"after":11,"type":2})"
                                                              << "转台失败，此台助教数量已经达到最大值"
                                                              << "10|0"
                                                              << "";
    QTest::newRow("continue a running one") << "(1,12,1,0),(2,10,2,0)"
                                            << R"({"id":1,"after":10,"type":0})"
                                            << "转台成功"
                                            << "10|0"
                                            << "";
    // Pausing sets status 3 and adds a stopRecord row with switchType 0, a pause that is still
    // open.
    QTest::newRow("pause a running one: a pause opens now") << "(1,12,1,0)"
                                                            << R"({"id":1,"after":10,"type":1})"
                                                            << "转台成功"
                                                            << "10|3"
                                                            << "0";
    // The rest is paused, but the seeds give it no pause row. An empty result therefore proves
    // that keeping the state opens no second pause.
    QTest::newRow("keep a paused one") << "(1,12,1,3)"
                                       << R"({"id":1,"after":10,"type":2})"
                                       << "转台成功"
                                       << "10|3"
                                       << "";
    QTest::newRow("keep an ended one") << "(1,12,1,2)"
                                       << R"({"id":1,"after":10,"type":2})"
                                       << "转台成功"
                                       << "10|2"
                                       << "";
    QTest::newRow("an ended one only keeps its state") << "(1,12,1,2)"
                                                       << R"({"id":1,"after":10,"type":0})"
                                                       << "转台失败，已结束助教只能“保持当前状态”转台"
                                                       << "12|2"
                                                       << "";
    QTest::newRow("a paid one stays") << "(1,12,1,1)"
                                      << R"({"id":1,"after":10,"type":2})"
                                      << "转台失败，已结账无法转台"
                                      << "12|1"
                                      << "";
    // Billing record 13 is seeded with type 1, which is checked out, so nobody can be moved onto
    // it.
    QTest::newRow("target checked out") << "(1,12,1,0)"
                                        << R"({"id":1,"after":13,"type":2})"
                                        << "转台失败，已结账无法转台"
                                        << "12|0"
                                        << "";
    QTest::newRow("target missing") << "(1,12,1,0)"
                                    << R"({"id":1,"after":99,"type":2})"
                                    << "转台失败，未查到有效信息"
                                    << "12|0"
                                    << "";
    // Assistant 1 already has a rest on record 10. It is paused, and that is enough to refuse a
    // second one.
    QTest::newRow("the assistant already serves the target") << "(1,12,1,0),(2,10,1,3)"
                                                             << R"({"id":1,"after":10,"type":2})"
                                                             << "目标球桌已存在该助教！"
                                                             << "12|0"
                                                             << "";
    QTest::newRow("mode 5") << "(1,12,1,0)"
                            << R"({"id":1,"after":10,"type":5})"
                            << "选择类型错误"
                            << "12|0"
                            << "";
    // The ending ";0" is no SQL: the test cuts it off and sets the limit to 0, which means no
    // limit. The records are the ones that were refused in the first row.
    QTest::newRow("no limit with limit 0") << full + ";0"
                                           << R"({"id":1,"after":10,"type":2})"
                                           << "转台成功"
                                           << "10|0"
                                           << "";
}

void RestsTest::leaseMoves()
{
    QFETCH(QString, records);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, moved);
    QFETCH(QString, pauses);
    // The ending has to come off before the text is joined into the insert statement below.
    if (records.endsWith(";0")) {
        records.chop(2);
        QVERIFY(LocalSql::run("update setPoolTableAssitantsNums set setPoolTableAssitantsNums = 0"));
    }
    QVERIFY(LocalSql::run(
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,status) values " + records));
    // Empties the queue before the snapshot, so that the comparison for refused moves begins with
    // no queued statements.
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList stored = everything();
    PoolTable table;
    QCOMPARE(table.turnAssistantLease(json(request)).value("message").toString(), message);
    QCOMPARE(value("select billing_record_id||'|'||status from assistantRecord where id = 1"), moved);
    // With no pause rows the joined text is empty, which is what the rows without a pause expect.
    QCOMPARE(rows("select switchType from stopRecord where type = 1 and parent_id = 1").join(","), pauses);
    // A refused move must leave all the tables in the snapshot alone, not just the record that was
    // to be moved.
    if (message != "转台成功")
        QCOMPARE(everything(), stored);
}

void RestsTest::continuingAPausedRecordCountsThePause()
{
    // Paused at 9:40 with 100 seconds of earlier pauses; moved at 10:00 and running again.
    QVERIFY(LocalSql::runAll({ "insert into assistantRecord (id,billing_record_id,assistant_user_id,"
                               "assistant_user_name,status,start_time,timer,stop_billing_second) values "
                               "(1,12,1,'小美',3,'2024-05-01 09:00:00','2024-05-01 09:40:00',100)",
        "insert into stopRecord (switchType,type,status,parent_id,name,start) values "
        "(0,1,0,1,'小美','2024-05-01 09:40:00')" }));
    PoolTable table;
    QCOMPARE(table.turnAssistantLease(json(R"({"id":1,"befor":12,"after":10,"type":0})"))
                 .value("message")
                 .toString(),
        QString("转台成功"));
    // From 9:40 to 10:00 is 1200 seconds; with the 100 from earlier pauses that makes 1300.
    // Without the addition the twenty minutes of pause would be missing from the record's stopped
    // time.
    QCOMPARE(value("select billing_record_id||'|'||status||'|'||stop_billing_second from assistantRecord"),
        QString("10|0|1300"));
    // The open pause is closed in place: switchType goes from 0 to 1, and the row keeps only its
    // own 1200 seconds, not the total.
    QCOMPARE(value("select switchType||'|'||second from stopRecord"), QString("1|1200"));
}

QTEST_MAIN(RestsTest)
#include "RestsTest.moc"
