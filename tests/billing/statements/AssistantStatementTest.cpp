/*
 * Runs the AssistantStatement functions against a small database and checks their JSON replies
 * figure by figure. Before a test, init builds the database, pins the clock to 21:00 on 22 May
 * 2024 and loads kDay. A test that needs other bookings then runs a list such as kCoached or
 * kUnits, which deletes kDay's assistant records first but keeps its staff, tables, sessions,
 * income and erase rows. Requests are put together by today() and json(), and column() flattens a
 * reply's numbered rows for comparison. Expected figures are sums over the inserted rows, so
 * changing one row can shift several tests.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/AssistantStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The assistant rankings and journal over one business day of assistant records: what each
// ranking orders by, which records count in which figure, the journal's filters and paging,
// and the request texts that must not reach a statement.
class AssistantStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name. init and cleanup run around each test function, and
    // around each data row of a data-driven one, so rows do not see each other's changes. A slot
    // called X_data fills the table that X reads with QFETCH, so the two have to be renamed
    // together.
    void init();
    void cleanup();
    void rankings();
    void rankingPaging_data();
    void rankingPaging();
    void journal();
    void journalFilters_data();
    void journalFilters();
    void coachStatements();
    void leaseStatements();
    void topN_data();
    void topN();
    void summary();
    void summaryNarrowed_data();
    void summaryNarrowed();
    void serving();
    void servingPages_data();
    void servingPages();
    void superAssistantScope_data();
    void superAssistantScope();
    void superAssistantPayments();
    void reconciliation();
    void unitPriceReconciliation();
    void emptyPeriod();
    void unresolvedPeriods_data();
    void unresolvedPeriods();
    void failedRead();

private:
    // Made anew by init and dropped by cleanup, so it lives exactly as long as one test or one
    // data row.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives a null document and so an empty object, without an error. A
// typing slip in a request literal therefore turns into a request without filters, not into a
// failed test.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Takes the request by copy and sets type 1, the business day around the pinned clock. A type
// already in the request is overwritten, so tests of explicit days (type 0) have to call json()
// directly.
QJsonObject today(QJsonObject request = {})
{
    request.insert("type", 1);
    return request;
}

// Reads one field from rows keyed "0", "1", "2" and so on, in that order, which makes the result a
// check of sorting as well as of content. Numbers and texts come out alike, so a test that cares
// about the JSON type has to look at the value itself.
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        // Fifteen significant digits keep an amount such as 12345.67 whole; the default of six
        // would give 12345.7 and hide a wrong cent.
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// The business day runs from 10:00 to 09:59:59 the next morning (it closes at 2).
//  1  小红 (stored "小红'旧"), table 5, 12:00–13:00, charge setting 1
//  2  小红, table 6, 14:00–14:30 paused 600 s, charge setting 2, level 7
//  3  小兰, table 5, 12:00–13:00, 12345.67 charged
//  4  小绿, reversed (status 4)            5  小绿, ended, not paid
//  6  an assistant no longer on the staff ("旧名"), its session gone
//  7  小兰, a super-assistant booking of 2 units    8  a lease to 小红
//  9  小兰, paid the day before
const QStringList kDay = {
    "insert into assistantUser (id, name) values (1, '小红'), (2, '小兰'), (3, '小绿')",
    "insert into poolTable (id, alias, is_alias) values (1, 'A1', 1), (2, '', 0)",
    "insert into billingRecord (id, poolNumber, number, order_id) values (10, 5, 1, 900), (11, 6, 2, 901)",
    "insert into assistantRecord (id, type, status, order_id, number, assistant_user_id, assistant_user_name, "
    "assistant_level_id, charge_id, billing_record_id, start_time, end_time, pay_time, stop_billing_second, "
    "billing_second, assistant_origin_money, assistant_money, assistant_pirce, stadium_price, "
    "origin_billing_price) values "
    "(1, 0, 1, 0, 0, 1, '小红''旧', 3, 1, 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', "
    "'2024-05-22 13:05:00', 0, 3600, 120, 100, 40, 60, 120), "
    "(2, 0, 1, 0, 0, 1, '小红''旧', 7, 2, 11, '2024-05-22 14:00:00', '2024-05-22 14:30:00', "
    "'2024-05-22 14:35:00', 600, 1200, 50, 50, 20, 30, 50), "
    "(3, 0, 1, 0, 0, 2, '小兰', 3, 1, 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', "
    "'2024-05-22 13:05:00', 0, 3600, 12345.67, 12345.67, 5000, 7345.67, 12345.67), "
    "(4, 0, 4, 0, 0, 3, '小绿', 3, 1, 10, '2024-05-22 15:00:00', '2024-05-22 16:00:00', "
    "'2024-05-22 16:05:00', 0, 3600, 999, 999, 999, 999, 999), "
    "(5, 0, 2, 0, 0, 3, '小绿', 3, 1, 10, '2024-05-22 16:00:00', '2024-05-22 17:00:00', "
    "NULL, 0, 3600, 80, 80, 30, 50, 80), "
    "(6, 0, 1, 0, 0, 4, '旧名', 3, 1, 99, '2024-05-22 18:00:00', '2024-05-22 18:20:00', "
    "'2024-05-22 18:30:00', 0, 1200, 30, 30, 100, 20, 30), "
    "(7, 0, 1, 0, 2, 2, '小兰', 3, 1, 10, '2024-05-22 19:00:00', '2024-05-22 20:00:00', "
    "'2024-05-22 20:05:00', 0, 3600, 200, 200, 80, 120, 200), "
    "(8, 1, 1, 0, 0, 1, '小红', 3, 1, 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', "
    "'2024-05-22 13:05:00', 0, 3600, 10, 10, 5, 5, 10), "
    "(9, 0, 1, 0, 0, 2, '小兰', 3, 1, 10, '2024-05-21 12:00:00', '2024-05-21 13:00:00', "
    "'2024-05-21 13:05:00', 0, 3600, 70, 70, 30, 40, 70)",
    "insert into income (payAssistant, time) values (150.5, '2024-05-22 15:00:00'), "
    "(99, '2024-05-21 15:00:00')",
    "insert into erase (eraseAssistant, time) values (5, '2024-05-22 15:00:00')",
};

// Bookings with a coach, in place of the day's records:
//  1  王教练 with 小红, 1234567.5 charged     2  王教练 with 小兰, a super-assistant booking
//  3  李教练 with 小红                        4  李教练, reversed
//  5  a coach no longer on record            6  王教练, sold in an order (55)
//  7  小绿 without a coach
const QStringList kCoached = {
    "delete from assistantRecord",
    "insert into coach (id, name, add_time, is_del) values (1, '王教练', '2024-01-01', 0), "
    "(2, '李教练', '2024-01-02', 0), (3, '赵教练', '2024-01-03', 1)",
    "insert into assistantRecord (id, type, status, order_id, number, coach_id, assistant_user_id, "
    "assistant_user_name, billing_record_id, start_time, end_time, pay_time, stop_billing_second, "
    "assistant_money, assistant_pirce, stadium_price) values "
    "(1, 0, 1, 0, 0, 1, 1, '小红', 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', '2024-05-22 13:05:00', 0, "
    "1234567.5, 10, 20), "
    "(2, 0, 1, 0, 1, 1, 2, '小兰', 11, '2024-05-22 14:00:00', '2024-05-22 14:30:00', '2024-05-22 14:35:00', 0, "
    "80.5, 5, 6), "
    "(3, 0, 1, 0, 0, 2, 1, '小红', 10, '2024-05-22 15:00:00', '2024-05-22 17:00:00', '2024-05-22 17:05:00', 0, "
    "100, 30, 40), "
    "(4, 0, 4, 0, 0, 2, 1, '小红', 10, '2024-05-22 17:00:00', '2024-05-22 17:05:00', '2024-05-22 17:10:00', 0, "
    "999, 999, 999), "
    "(5, 0, 1, 0, 0, 9, 2, '小兰', 10, '2024-05-22 18:00:00', '2024-05-22 18:10:00', '2024-05-22 18:15:00', 0, "
    "7, 0, 7), "
    "(6, 0, 1, 55, 0, 1, 1, '小红', 10, '2024-05-22 19:00:00', '2024-05-22 19:30:00', '2024-05-22 19:35:00', 0, "
    "50, 5, 5), "
    "(7, 0, 1, 0, 0, 0, 3, '小绿', 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', '2024-05-22 13:05:00', 0, "
    "60, 5, 5)",
};

// Leases, in place of the day's records:
//  1  球杆, 10 % of 45 awarded, sold in an order    2  球杆, 8 awarded
//  3  手套, no award                                4  手套, reversed
//  5  球盒
const QStringList kLeased = {
    "delete from assistantRecord",
    "insert into assistantRecord (id, type, status, order_id, assistant_user_id, assistant_user_name, "
    "billing_record_id, start_time, end_time, pay_time, stop_billing_second, assistant_money, award_type, "
    "award_value) values "
    "(1, 1, 1, 7, 21, '球杆', 10, '2024-05-22 12:00:00', '2024-05-22 13:00:00', '2024-05-22 13:05:00', 0, 45, 3, 10), "
    "(2, 1, 1, 0, 21, '球杆', 11, '2024-05-22 14:00:00', '2024-05-22 16:00:00', '2024-05-22 16:05:00', 0, 20, 2, 8), "
    "(3, 1, 1, 0, 22, '手套', 10, '2024-05-22 12:00:00', '2024-05-22 12:30:00', '2024-05-22 12:35:00', 0, 100, 1, 5), "
    "(4, 1, 4, 0, 22, '手套', 10, '2024-05-22 16:00:00', '2024-05-22 16:30:00', '2024-05-22 17:00:00', 0, 999, 0, 0), "
    "(5, 1, 1, 0, 23, '球盒', 10, '2024-05-22 10:00:00', '2024-05-22 10:10:00', '2024-05-22 10:15:00', 0, 1, 0, 0)",
};

// Serving now (21:00), in place of the day's records; 小红 (1) and 小红 (5) share a name:
//  1  小红 (1) at table 1 (alias A1) since 20:00          2  小红 (1) at table 6 since 19:00,
//     600 s paused before, paused again since 20:30      3  小红 (5) at table 6 since 20:59:30
//  4  小兰 at a session without a table number          5  小绿, paid
//  6  someone not on the staff                          7  小红 (1) again at table 1, since 20:30
const QStringList kServing = {
    "delete from assistantRecord",
    "insert into assistantUser (id, name) values (5, '小红')",
    "insert into billingRecord (id, poolNumber, number) values (12, NULL, 2)",
    "insert into assistantRecord (id, type, status, assistant_user_id, assistant_user_name, billing_record_id, "
    "start_time, stop_billing_second, timer) values "
    "(1, 0, 0, 1, '小红', 10, '2024-05-22 20:00:00', 0, '2024-05-22 20:00:00'), "
    "(2, 0, 3, 1, '小红', 11, '2024-05-22 19:00:00', 600, '2024-05-22 20:30:00'), "
    "(3, 0, 0, 5, '小红', 11, '2024-05-22 20:59:30', 0, '2024-05-22 20:59:30'), "
    "(4, 0, 0, 2, '小兰', 12, '2024-05-22 20:00:00', 0, '2024-05-22 20:00:00'), "
    "(5, 0, 1, 3, '小绿', 10, '2024-05-22 20:00:00', 0, '2024-05-22 20:00:00'), "
    "(6, 0, 0, 9, '外人', 10, '2024-05-22 20:00:00', 0, '2024-05-22 20:00:00'), "
    "(7, 0, 0, 1, '小红', 10, '2024-05-22 20:30:00', 0, '2024-05-22 20:30:00')",
};

// Bookings sold in units, in place of the day's records:
//  1  小红, 2 units at table 10 (order 900), paid in cash then by WeChat, by a card of this
//     venue and a chain-store card, with a manual discount
//  2  小兰, 1 unit in assistant order 300, paid by an unknown pay type and a card; free and
//     discounted
//  3  小兰, 3 units of a lease          4  小红, reversed      5  小红, by time
//  6  小红, the day before
const QStringList kUnits = {
    "delete from assistantRecord",
    "insert into assistantRecord (id, type, status, number, assistant_user_id, assistant_user_name, "
    "billing_record_id, order_id, single_assistant_price, stadium_assistant_price, assistant_money, "
    "assistant_pirce, stadium_price, pay_time) values "
    "(1, 0, 1, 2, 1, '小红', 10, 0, 30, 5, 70, 50, 50, '2024-05-22 13:00:00'), "
    "(2, 0, 1, 1, 2, '小兰', 0, 300, 30, 5, 35, 10, 25, '2024-05-22 14:00:00'), "
    "(3, 1, 1, 3, 2, '小兰', 10, 0, 30, 0, 90, 30, 60, '2024-05-22 15:00:00'), "
    "(4, 0, 4, 5, 1, '小红', 10, 0, 30, 5, 500, 100, 400, '2024-05-22 15:30:00'), "
    "(5, 0, 1, 0, 1, '小红', 10, 0, 0, 0, 999, 99, 900, '2024-05-22 16:00:00'), "
    "(6, 0, 1, 1, 1, '小红', 10, 0, 30, 5, 35, 10, 25, '2024-05-21 16:00:00')",
    "insert into payRecord (type, billing_record_id, pay_type) values (1, 10, 3), (1, 10, 1), (6, 300, 9)",
    "insert into orders (id, type, is_free, erase_price) values (900, 1, 0, 2), (300, 6, 1, 1)",
    "insert into memberBindingOrder (order_id, member_id, origin_stadium) values (900, 7, 3), (300, 8, 0)",
    "insert into memberCardUseRecord (is_our, status, billing_id) values (1, 1, 10), (1, 4, 300)",
    "insert into memberCardUseRecordCloud (is_our, status, billing_id, member_id, origin_stadium) values "
    "(1, 1, 10, 7, 3)",
};

// Beside the bookings sold in units: 小红's time-billed bookings under two charge-setting copies
// (5 is moved to copy 10) and one more unit price (40); 小绿 with a reversed booking only; the
// assistant order 300 paid (its payment line of 35); income and erase rows for super-assistant fees.
const QStringList kReconciled = {
    "update assistantRecord set setting_id = 10, charge_id = 1 where id = 5",
    "insert into assistantRecord (id, type, status, number, assistant_user_id, assistant_user_name, setting_id, "
    "charge_id, single_assistant_price, stadium_assistant_price, assistant_money, billing_second, start_time, "
    "end_time, pay_time) values "
    "(7, 0, 1, 0, 1, '小红', 11, 1, 0, 0, 100, 3600, '2024-05-22 12:00:00', '2024-05-22 13:00:00', "
    "'2024-05-22 13:00:00'), "
    "(8, 0, 1, 1, 1, '小红', 0, 0, 30, 10, 40, 0, NULL, NULL, '2024-05-22 13:00:00'), "
    "(9, 0, 4, 0, 3, '小绿', 0, 0, 0, 0, 77, 0, NULL, NULL, '2024-05-22 13:00:00')",
    "update orders set status = 1, pay_price = 35, pay_time = '2024-05-22 14:00:00' where id = 300",
    "update payRecord set money = 35, date = '2024-05-22 14:00:00' where type = 6 and billing_record_id = 300",
    "insert into income (paySuperAssistant, time) values (20, '2024-05-22 15:00:00'), (50, '2024-05-21 15:00:00')",
    "insert into erase (eraseSuperAssistant, time) values (3, '2024-05-22 15:00:00')",
};

} // namespace

// The order matters: the directory and its tables come first, then the venue whose hours define
// the business day, then the clock, and the day's records last. A QVERIFY that fails here ends the
// set-up at that point.
void AssistantStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Without this row a type 1 request cannot be turned into a period; unresolvedPeriods deletes
    // it to show that. The id has to agree with g_strStadiumId below.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // 21:00 lies inside the business day that runs from 10:00 on the 22nd to 09:59:59 on the 23rd.
    // It is also the moment up to which serving() counts running bookings.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(21, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

// Runs after a failed test too, which is why the clock is released here and not at the end of the
// tests that pin it again.
void AssistantStatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// Compares the four orderings of one reply, then the totals, then the same reply narrowed to one
// assistant. The sums per assistant leave out super-assistant bookings (number above 0), leases,
// reversed and unpaid records, and the day before.
void AssistantStatementTest::rankings()
{
    const QJsonObject reply = AssistantStatement::ranking(today());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    const QJsonObject data = reply.value("data").toObject();
    // Paid service records of the period only; 小红's two charge settings make one entry.
    QCOMPARE(column(data.value("durationDesc").toObject(), "assistant_user_id"), QStringList({ "1", "2", "4" }));
    // By money charged: 小兰 12345.67, 小红 100 + 50 = 150, 旧名 30. The super-assistant booking of 200
    // is not in 小兰's sum.
    QCOMPARE(column(data.value("expenseDesc").toObject(), "assistant_user_id"), QStringList({ "2", "1", "4" }));
    // By the assistant's share: 小兰 5000, 旧名 100, 小红 40 + 20 = 60. The second and third places swap
    // against the money ranking, so a ranking sorted by the wrong column shows up.
    QCOMPARE(column(data.value("assistantDesc").toObject(), "assistant_user_id"), QStringList({ "2", "4", "1" }));
    QCOMPARE(column(data.value("stadiumDesc").toObject(), "assistant_user_id"), QStringList({ "2", "1", "4" }));
    // Records 1 and 2 merged: 3600 s plus 1800 − 600 paused = 1200 s gives 4800. The stored
    // billing seconds, 3600 + 1200, agree with the time worked out from start, end and pause.
    const QJsonObject red = data.value("durationDesc").toObject().value("0").toObject();
    QCOMPARE(red.value("temps").toInt(), 4800);
    QCOMPARE(red.value("stop_billing_second").toInt(), 600);
    QCOMPARE(red.value("billingSecond").toInt(), 4800);
    QCOMPARE(red.value("assistant_moneys").toDouble(), 150.0);
    QCOMPARE(red.value("assistant_origin_moneys").toDouble(), 170.0);
    // The current name; one no longer on the staff keeps the name on the record.
    QCOMPARE(column(data.value("durationDesc").toObject(), "assistant_user_name"),
        QStringList({ "小红", "小兰", "旧名" }));
    QCOMPARE(data.value("expenseDesc").toObject().value("0").toObject().value("assistant_moneys").toDouble(),
        12345.67);
    // Everyone on the staff who served in the period, whatever the record's state.
    QCOMPARE(column(data.value("assistant").toObject(), "assistant_user_name"),
        QStringList({ "小兰", "小绿", "小红" }));

    // total counts assistants, count below counts their records: 1, 2, 3 and 6.
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("duration").toInt(), 13200); // the super-assistant hour included
    // 40 + 20 + 5000 + 100 from records 1, 2, 3 and 6. Record 7 adds its hour to the duration
    // above but none of its money to this sum or the two that follow.
    QCOMPARE(reply.value("assistantPrice").toString(), "5160.00");
    QCOMPARE(reply.value("stadiumPrice").toString(), "7455.67");
    QCOMPARE(reply.value("assistantMoney").toString(), "12525.67");
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");

    // Narrowing by assistant reaches the rankings and the totals, the duration included, which
    // falls to 小红's own 4800 s.
    const QJsonObject one = AssistantStatement::ranking(today({ { "assistant_user_id", 1 } }));
    QCOMPARE(column(one.value("data").toObject().value("stadiumDesc").toObject(), "assistant_user_id"),
        QStringList({ "1" }));
    QCOMPARE(one.value("total").toInt(), 1);
    QCOMPARE(one.value("count").toInt(), 2);
    QCOMPARE(one.value("duration").toInt(), 4800);
    QCOMPARE(one.value("assistantMoney").toString(), "150.00");
    // The list of assistants to choose from keeps its three names under a filter, so another one
    // can still be picked.
    QCOMPARE(one.value("data").toObject().value("assistant").toObject().size(), 3);
}

// Rows are cut from the duration ranking 1, 2, 4. The empty page text stands for a request with no
// page key at all, which is a different case from a page object with limit 0.
void AssistantStatementTest::rankingPaging_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("no page: every assistant") << "" << QStringList { "1", "2", "4" };
    QTest::newRow("second page of one") << R"({"page": 2, "limit": 1})" << QStringList { "2" };
    // Here limit 0 means the default of twenty, and three assistants fit within it. summary()
    // treats the same value as no rows and serving() as everyone, so the three cannot share one
    // paging rule unchanged.
    QTest::newRow("limit 0: the first twenty") << R"({"page": 1, "limit": 0})" << QStringList { "1", "2", "4" };
    QTest::newRow("past the end") << R"({"page": 3, "limit": 2})" << QStringList {};
}

void AssistantStatementTest::rankingPaging()
{
    QFETCH(QString, page);
    QJsonObject request = today();
    if (!page.isEmpty())
        request.insert("page", json(page));
    QFETCH(QStringList, ids);
    const QJsonObject reply = AssistantStatement::ranking(request);
    QCOMPARE(column(reply.value("data").toObject().value("durationDesc").toObject(), "assistant_user_id"), ids);
    // total ignores the page: past the end the list is empty and total is still 3.
    QCOMPARE(reply.value("total").toInt(), 3);
}

// Lists the period's paid service records one by one, joined to their session and table, and adds
// the same totals as the ranking plus the income and erase figures.
void AssistantStatementTest::journal()
{
    const QJsonObject reply = AssistantStatement::journal(today({ { "page", json(R"({"page": 1, "limit": 10})") } }));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Newest end first: 18:20, 14:30, then two that end at 13:00, where the higher id comes first.
    // Without that second key the order of records 3 and 1 would not be fixed and pages could
    // overlap.
    QCOMPARE(column(data, "id"), QStringList({ "6", "2", "3", "1" }));
    QCOMPARE(column(data, "temps"), QStringList({ "1200", "1200", "3600", "3600" }));
    // Record 6 points at session 99, which has no row. It still has to appear, with 未知 for the
    // table and empty or zero fields, so the join must not drop records without a session.
    QCOMPARE(column(data, "poolNumber"), QStringList({ "未知", "6", "5", "5" }));
    // The alias is found through the session's number (1 is table row 1, alias A1), not through
    // the displayed poolNumber, which is 5 for the same session.
    QCOMPARE(column(data, "alias"), QStringList({ "", "", "A1", "A1" }));
    QCOMPARE(column(data, "is_alias"), QStringList({ "0", "0", "1", "1" }));
    // These come from the sessions (900 and 901); the records themselves hold order 0.
    QCOMPARE(column(data, "order_id"), QStringList({ "0", "901", "900", "900" }));
    // The share as text with two decimals, under a name of its own beside the raw column.
    QCOMPARE(column(data, "assistantDouble"), QStringList({ "100.00", "20.00", "5000.00", "40.00" }));
    QCOMPARE(column(data, "stadiumDouble"), QStringList({ "20.00", "30.00", "7345.67", "60.00" }));
    // Stored names, newest end first.
    QCOMPARE(column(reply.value("assistant").toObject(), "assistant_user_name"),
        QStringList({ "旧名", "小红'旧", "小兰" }));
    QCOMPARE(reply.value("total").toInt(), 4);
    // count is the number of rows on this page, unlike in the ranking, where it counts records
    // behind the totals. It equals total here because the limit of 10 holds all four.
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("duration").toInt(), 13200);
    QCOMPARE(reply.value("assistantPrice").toString(), "5160.00");
    QCOMPARE(reply.value("stadiumPrice").toString(), "7455.67");
    QCOMPARE(reply.value("assistantMoney").toString(), "12525.67");
    // The period's income rows only: the 99 taken the day before stays out.
    QCOMPARE(reply.value("payAssistant").toString(), "150.50");
    QCOMPARE(reply.value("eraseAssistant").toString(), "25.00"); // 120 − 100 discounted, 5 erased
}

// Any other key in the request is taken as a column to match, and these rows fix what that may and
// may not do. ids and total show the rows matched, money the sum over them, and duration the one
// figure that follows assistant_user_id but not the other filters.
void AssistantStatementTest::journalFilters_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("money");
    QTest::addColumn<int>("duration");
    QTest::newRow("one assistant") << R"({"assistant_user_id": 1})" << QStringList { "2", "1" } << 2 << "150.00"
                                   << 4800;
    // Record 2 alone has level 7, so the money falls to its 50, while the duration stays at the
    // period's 13200 s. Only a filter on the assistant's id brings it down.
    QTest::newRow("a level: duration not narrowed")
        << R"({"assistant_level_id": 7})" << QStringList { "2" } << 1 << "50.00" << 13200;
    // The second two of 6, 2, 3, 1. Total and money describe the whole match, not the page.
    QTest::newRow("second page") << R"({"page": {"page": 2, "limit": 2}})" << QStringList { "3", "1" } << 4
                                 << "12525.67" << 13200;
    // A page without a limit is not cut. coachJournal() does read size as its limit, so the key
    // names are not interchangeable between the two journals.
    QTest::newRow("size is not a limit") << R"({"page": {"page": 1, "size": 1}})"
                                         << QStringList { "6", "2", "3", "1" } << 4 << "12525.67" << 13200;
    // The apostrophe has to arrive as part of the value; it matches the name stored on records 1
    // and 2, not the current staff name.
    QTest::newRow("a stored name with an apostrophe")
        << R"({"assistant_user_name": "小红'旧"})" << QStringList { "2", "1" } << 2 << "150.00" << 13200;
    QTest::newRow("a value that reads as statement text")
        << R"({"assistant_user_name": "* from poolTable order by id limit 1` --"})" << QStringList {} << 0
        << "0.00" << 13200;
    // An unknown key gives an empty page with status 200 and zero money. It is neither skipped,
    // which would list everything, nor answered as a failed query.
    QTest::newRow("a key that names no column") << R"({"nope": 1})" << QStringList {} << 0 << "0.00" << 13200;
    QTest::newRow("a key with a back-quote")
        << R"({"assistant_user_id` = 1 or `id": 1})" << QStringList {} << 0 << "0.00" << 13200;
    // The journal sets these conditions itself and ignores the request's values. Were status 4
    // taken over, the reversed record 4 would be listed instead of the paid ones.
    QTest::newRow("status, type and number are the journal's own")
        << R"({"status": 4, "number": 2, "order_id": 5})" << QStringList { "6", "2", "3", "1" } << 4
        << "12525.67" << 13200;
}

void AssistantStatementTest::journalFilters()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(QString, money);
    QFETCH(int, duration);
    const QJsonObject reply = AssistantStatement::journal(today(json(request)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    // The expected ids double as the expected page size, so a second page of two has count 2
    // beside total 4.
    QCOMPARE(reply.value("count").toInt(), ids.size());
    QCOMPARE(reply.value("assistantMoney").toString(), money);
    QCOMPARE(reply.value("duration").toInt(), duration);
    // The two table rows of kDay must still be there after each request, including those whose key
    // or value reads like part of a statement.
    QCOMPARE(LocalSql::column("select count(*) from poolTable").value(0), "2");
}

// Runs the coach ranking and the coach journal over kCoached, plain and narrowed to one coach.
// Both list paid bookings with a coach that were not sold in an order, but they differ in how they
// treat a coach without a row and in the lists they return for choosing.
void AssistantStatementTest::coachStatements()
{
    QVERIFY(LocalSql::runAll(kCoached));
    const QJsonObject ranking = AssistantStatement::coachRanking(today());
    QCOMPARE(ranking.value("status").toInt(), 200);
    QCOMPARE(ranking.value("message").toString(), "查询成功");
    const QJsonObject data = ranking.value("data").toObject();
    // Paid bookings with a coach on record; the super-assistant one counts, the reversed one not.
    QCOMPARE(column(data.value("durationDesc").toObject(), "id"), QStringList({ "2", "1" }));
    // Coach 2 has one booking of 7200 s. Coach 1 has 3600 + 1800 = 5400; the 1800 s of booking 6
    // would bring a tie, but that one belongs to order 55 and is left out.
    QCOMPARE(column(data.value("durationDesc").toObject(), "temps"), QStringList({ "7200", "5400" }));
    QCOMPARE(column(data.value("expenseDesc").toObject(), "coach_name"), QStringList({ "王教练", "李教练" }));
    QCOMPARE(column(data.value("expenseDesc").toObject(), "add_time"), QStringList({ "2024-01-01", "2024-01-02" }));
    // Coach 2 earned 30 and coach 1 10 + 5 = 15, the reverse of the money ranking above, where
    // 1234648 stands against 100.
    QCOMPARE(column(data.value("assistantDesc").toObject(), "assistantPirce"), QStringList({ "30", "15" }));
    QCOMPARE(column(data.value("stadiumDesc").toObject(), "coach_id"), QStringList({ "2", "1" }));
    QCOMPARE(column(data.value("coach").toObject(), "name"), QStringList({ "李教练", "王教练" }));
    // Drawn from the period's service bookings with or without a coach: 小绿 (3) is listed although
    // her only booking has none.
    QCOMPARE(column(data.value("assistant").toObject(), "assistant_user_id"), QStringList({ "3", "2", "1" }));
    // Bookings 1, 2, 3 and 5. Booking 5 has coach 9, who has no row, so it is missing from the
    // rankings but counts here and in the money: 1234567.5 + 80.5 + 100 + 7.
    QCOMPARE(ranking.value("count").toInt(), 4);
    // Two decimals whatever the size; the reversed booking earned nothing.
    QCOMPARE(ranking.value("assistantMoney").toString(), "1234755.00");
    QCOMPARE(ranking.value("assistantPrice").toString(), "45.00");
    QCOMPARE(ranking.value("stadiumPrice").toString(), "73.00");
    // Unlike the assistant ranking, this reply has no total key, and its absence is part of what
    // is fixed here.
    QVERIFY(!ranking.contains("total"));

    const QJsonObject one = AssistantStatement::coachRanking(today({ { "coach_id", 1 } }));
    QCOMPARE(column(one.value("data").toObject().value("durationDesc").toObject(), "id"), QStringList({ "1" }));
    QCOMPARE(one.value("count").toInt(), 2);
    QCOMPARE(one.value("assistantMoney").toString(), "1234648.00");
    // The coach filter narrows rankings and totals but leaves both coaches in the list to choose
    // from.
    QCOMPARE(one.value("data").toObject().value("coach").toObject().size(), 2);

    const QJsonObject journal = AssistantStatement::coachJournal(today());
    QCOMPARE(journal.value("message").toString(), "查询成功！");
    const QJsonObject page = journal.value("data").toObject();
    // Newest end first, without the reversed booking 4, booking 6 from an order and booking 7
    // without a coach.
    QCOMPARE(column(page, "id"), QStringList({ "5", "3", "2", "1" }));
    // Booking 5 keeps its place with a null name. column() would show the null as "0", so this row
    // is checked by itself and skipped in the comparison below.
    QVERIFY(page.value("0").toObject().value("coach_name").isNull());
    QCOMPARE(column(page, "coach_name").mid(1), QStringList({ "李教练", "王教练", "王教练" }));
    QCOMPARE(column(page, "assistantDouble"), QStringList({ "0.00", "30.00", "5.00", "10.00" }));
    QCOMPARE(column(page, "poolNumber"), QStringList({ "5", "5", "6", "5" }));
    // The journal offers the whole coach table, the deleted 赵教练 included, while the ranking above
    // offers the two who had bookings.
    QCOMPARE(column(journal.value("coach").toObject(), "name"), QStringList({ "王教练", "李教练", "赵教练" }));
    QCOMPARE(column(journal.value("assistant").toObject(), "assistant_user_id"), QStringList({ "2", "1" }));
    QCOMPARE(journal.value("total").toInt(), 4);
    // 3600 + 1800 + 7200 + 600 for the four rows listed, plus 1800 for booking 6, whose money is
    // left out of the sum below.
    QCOMPARE(journal.value("duration").toInt(), 15000); // the order's booking included
    QCOMPARE(journal.value("assistantMoney").toString(), "1234755.00");
    QCOMPARE(column(AssistantStatement::coachJournal(today({ { "page", json(R"({"page": 1, "size": 2})") } }))
                        .value("data")
                        .toObject(),
                 "id"),
        QStringList({ "5", "3" }));
    // Here the filter also narrows the money, to the 100 of booking 3; leaseJournal() keeps the
    // period's sum in the same case.
    const QJsonObject second = AssistantStatement::coachJournal(today({ { "coach_id", 2 } }));
    QCOMPARE(column(second.value("data").toObject(), "id"), QStringList({ "3" }));
    QCOMPARE(second.value("assistantMoney").toString(), "100.00");
}

// Leased items take the place of assistants: the assistant columns hold the item's id and name.
// Lease 1 was sold in an order and still counts, which is where leases part from coach bookings.
void AssistantStatementTest::leaseStatements()
{
    QVERIFY(LocalSql::runAll(kLeased));
    const QJsonObject ranking = AssistantStatement::leaseRanking(today());
    QCOMPARE(ranking.value("status").toInt(), 200);
    const QJsonObject data = ranking.value("data").toObject();
    // 球杆 3600 + 7200 = 10800 s, 手套 1800 s, 球盒 600 s. The reversed lease 4 would have doubled the
    // time of 手套.
    QCOMPARE(column(data.value("durationDesc").toObject(), "assistant_user_id"), QStringList({ "21", "22", "23" }));
    QCOMPARE(column(data.value("durationDesc").toObject(), "count"), QStringList({ "2", "1", "1" }));
    // 手套 took 100, 球杆 45 + 20 = 65 and 球盒 1, so the first two swap places against the duration
    // ranking.
    QCOMPARE(column(data.value("expenseDesc").toObject(), "assistant_user_id"), QStringList({ "22", "21", "23" }));
    QCOMPARE(column(data.value("assistant").toObject(), "assistant_user_name"),
        QStringList({ "球盒", "手套", "球杆" }));
    QCOMPARE(ranking.value("count").toInt(), 4);
    QCOMPARE(ranking.value("assistantMoney").toString(), "166.00"); // not the reversed 999
    QCOMPARE(AssistantStatement::leaseRanking(today({ { "assistant_user_id", 21 } })).value("assistantMoney").toString(),
        "65.00");

    const QJsonObject journal = AssistantStatement::leaseJournal(today());
    QCOMPARE(journal.value("message").toString(), "查询成功！");
    QCOMPARE(column(journal.value("data").toObject(), "id"), QStringList({ "2", "1", "3", "5" }));
    // The award depends on award_type: 2 pays the value itself (8.00), 3 pays that percentage of
    // the money (10 % of 45 = 4.50), while 1 and 0 pay nothing, even with the value 5 set on lease
    // 3.
    QCOMPARE(column(journal.value("data").toObject(), "assistantDouble"),
        QStringList({ "8.00", "4.50", "0.00", "0.00" }));
    QCOMPARE(column(journal.value("data").toObject(), "temps"), QStringList({ "7200", "3600", "1800", "600" }));
    QCOMPARE(journal.value("total").toInt(), 4);
    QCOMPARE(journal.value("assistantMoney").toString(), "166.00");
    QVERIFY(!journal.contains("assistant"));
    // A filter narrows the page, not the period's totals.
    const QJsonObject one = AssistantStatement::leaseJournal(today({ { "assistant_user_id", 21 } }));
    QCOMPARE(column(one.value("data").toObject(), "id"), QStringList({ "2", "1" }));
    QCOMPARE(one.value("total").toInt(), 2);
    QCOMPARE(one.value("assistantMoney").toString(), "166.00");
}

// The request's number caps the ranking lists: −1 means no cap, 0 means twenty, and an absent
// number leaves these short lists whole. Both rankings are run through one table because they
// share the rule.
void AssistantStatementTest::topN_data()
{
    QTest::addColumn<bool>("coach");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("coaches, absent") << true << "{}" << QStringList { "2", "1" };
    QTest::newRow("coaches, 1") << true << R"({"number": 1})" << QStringList { "2" };
    QTest::newRow("coaches, -1: all") << true << R"({"number": -1})" << QStringList { "2", "1" };
    QTest::newRow("leases, absent") << false << "{}" << QStringList { "21", "22", "23" };
    QTest::newRow("leases, 0: twenty") << false << R"({"number": 0})" << QStringList { "21", "22", "23" };
    QTest::newRow("leases, 2") << false << R"({"number": 2})" << QStringList { "21", "22" };
    QTest::newRow("leases, -1: all") << false << R"({"number": -1})" << QStringList { "21", "22", "23" };
}

void AssistantStatementTest::topN()
{
    QFETCH(bool, coach);
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QVERIFY(LocalSql::runAll(coach ? kCoached : kLeased));
    const QJsonObject reply = coach ? AssistantStatement::coachRanking(today(json(request)))
                                    : AssistantStatement::leaseRanking(today(json(request)));
    // Rows are named by the coach's id in one ranking and by the item's id, held in
    // assistant_user_id, in the other.
    QCOMPARE(column(reply.value("data").toObject().value("durationDesc").toObject(), coach ? "id" : "assistant_user_id"),
        ids);
}

// One row per assistant, with time-billed and unit-sold bookings added together and then split
// again. 小红 gets a level with a unit price and a charge setting; the others have no level, which
// shows what a row looks like without one.
void AssistantStatementTest::summary()
{
    QVERIFY(LocalSql::runAll({ "update assistantUser set assistant_level_id = 1 where id = 1",
        "insert into assistantLevel (id, charge_id, single_assistant_price) values (1, 3, 30)",
        "insert into chargeSetting (id, name) values (3, '助教计费')" }));
    g_dStadiumAssistantPrice = 5;
    const QJsonObject reply = AssistantStatement::summary(today());
    // Put back before the first check, because a failing QCOMPARE returns from the function at
    // once and would leave the price set for later tests.
    g_dStadiumAssistantPrice = 0;
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Ordered by the total money: 小兰 has 12345.67 by time plus 200 for the booking of 2 units,
    // which makes 12545.67.
    QCOMPARE(column(data, "assistant_user_id"), QStringList({ "2", "1", "4" }));
    QCOMPARE(column(data, "assistant_money"), QStringList({ "12545.67", "150.00", "30.00" }));
    // The unit-sold part of the money; classFee below is the rest, so the two add up to
    // assistant_money in each row.
    QCOMPARE(column(data, "single_assistant_price_total"), QStringList({ "200.00", "0.00", "0.00" }));
    QCOMPARE(column(data, "classFee"), QStringList({ "12345.67", "150.00", "30.00" }));
    QCOMPARE(column(data, "number"), QStringList({ "2", "0", "0" }));
    // Both kinds of booking count: 小兰's 7200 s are the hour of record 3 and the hour of record 7.
    QCOMPARE(column(data, "duration"), QStringList({ "7200", "4800", "1200" }));
    // The venue's 5 plus the level's 30 gives 35 for 小红; an assistant without a level is left with
    // the venue's 5.
    QCOMPARE(column(data, "uniPirce"), QStringList({ "5.00", "35.00", "5.00" }));
    QCOMPARE(column(data, "assistant_user_name"), QStringList({ "小兰", "小红", "旧名" }));
    QCOMPARE(data.value("1").toObject().value("chargeSetting").toObject().value("name").toString(), "助教计费");
    QVERIFY(data.value("2").toObject().value("chargeSetting").toObject().isEmpty());
    // total counts the assistants listed. The number, count and assistant_money that follow cover
    // unit-sold bookings alone: 2 units in 1 booking for 200.
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(reply.value("number").toInt(), 2);
    QCOMPARE(reply.value("count").toInt(), 1);
    QCOMPARE(reply.value("assistant_money").toString(), "200.00");
}

// ids shows the page, total the assistants matched and units the super-assistant units, which
// follow the assistant filter but not the page.
void AssistantStatementTest::summaryNarrowed_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("units");
    QTest::newRow("second page of one") << R"({"page": {"page": 2, "limit": 1}})" << QStringList { "1" } << 3 << 2;
    // Limit 0 is taken literally and gives no rows, with the totals intact.
    QTest::newRow("limit 0") << R"({"page": {"page": 1, "limit": 0}})" << QStringList {} << 3 << 2;
    // Id 0 stands for no choice made, not for an assistant whose id is 0.
    QTest::newRow("id 0: everyone") << R"({"assistant_user_id": 0})" << QStringList { "2", "1", "4" } << 3 << 2;
    QTest::newRow("one assistant") << R"({"assistant_user_id": 2})" << QStringList { "2" } << 1 << 2;
    // 小红's bookings are all billed by time, so her row is listed while the unit total falls to 0.
    QTest::newRow("no super-assistant bookings") << R"({"assistant_user_id": 1})" << QStringList { "1" } << 1 << 0;
}

void AssistantStatementTest::summaryNarrowed()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(int, units);
    const QJsonObject reply = AssistantStatement::summary(today(json(request)));
    QCOMPARE(column(reply.value("data").toObject(), "assistant_user_id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("number").toInt(), units);
}

// Groups the unfinished bookings by assistant id and, within that, by table, with the seconds
// served up to the pinned clock. Paid bookings and people not on the staff are left out, so five
// bookings remain for three assistants.
void AssistantStatementTest::serving()
{
    QVERIFY(LocalSql::runAll(kServing));
    const QJsonObject reply = AssistantStatement::serving(today(), false);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(reply.value("total").toInt(), 3);
    const QJsonObject data = reply.value("data").toObject();
    // These rows are keyed from "1", not from "0", so column() cannot be used on them.
    QCOMPARE(data.keys(), QStringList({ "1", "2", "3" }));
    const QJsonObject red = data.value("1").toObject();
    QCOMPARE(red.value("assistant_user_name").toString(), "小红");
    // Table 1 has run since 20:00, which is 3600 s; booking 7 at the same table adds neither an
    // entry nor time. Table 6 stopped at 20:30, so 19:00 to 20:30 less 600 s gives 4800. A table
    // shows its alias when is_alias is set and its number otherwise.
    QCOMPARE(red.value("combined_dataJsons").toObject(),
        json(R"({"1": {"poolNumber": "A1", "time": 3600}, "2": {"poolNumber": "6", "time": 4800}})"));
    QCOMPARE(red.value("total_time").toInt(), 8400);
    // The other 小红, serving for thirty seconds, is an assistant of her own.
    QCOMPARE(data.value("2").toObject().value("combined_dataJsons").toObject(),
        json(R"({"1": {"poolNumber": "6", "time": 30}})"));
    // 小兰's session has no table number, so she is listed with no tables and no time, though her
    // booking has run for an hour.
    const QJsonObject blue = data.value("3").toObject();
    QCOMPARE(blue.value("assistant_user_name").toString(), "小兰");
    QVERIFY(blue.value("combined_dataJsons").toObject().isEmpty());
    QCOMPARE(blue.value("total_time").toInt(), 0);
    // toInt() above would give 0 for a text or a null as well; this makes sure that the zero is
    // sent as a number.
    QVERIFY(blue.value("total_time").isDouble());

    // The paused table's time stands still; the others run on.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(21, 10)));
    const QJsonObject later = AssistantStatement::serving(today(), true).value("data").toObject();
    QCOMPARE(later.value("1").toObject().value("total_time").toInt(), 9000);
}

// The flag wins over the page. Without it, a missing limit or a limit of 0 lists everyone, and a
// real limit cuts the three assistants into pages.
void AssistantStatementTest::servingPages_data()
{
    QTest::addColumn<bool>("everyone");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("rows");
    QTest::newRow("no limit: everyone") << false << "{}" << 3;
    QTest::newRow("limit 0: everyone") << false << R"({"page": 1, "limit": 0})" << 3;
    QTest::newRow("page 2 of 2") << false << R"({"page": 2, "limit": 2})" << 1;
    QTest::newRow("past the end") << false << R"({"page": 3, "limit": 2})" << 0;
    QTest::newRow("everyone, whatever the page") << true << R"({"page": 2, "limit": 1})" << 3;
}

void AssistantStatementTest::servingPages()
{
    QFETCH(bool, everyone);
    QFETCH(QString, page);
    QFETCH(int, rows);
    QVERIFY(LocalSql::runAll(kServing));
    const QJsonObject reply = AssistantStatement::serving(today({ { "page", json(page) } }), everyone);
    QCOMPARE(reply.value("data").toObject().size(), rows);
    // Keys start at "1" again on each page, so the one row of the second page is "1" and not "3".
    if (rows > 0)
        QVERIFY(reply.value("data").toObject().contains("1"));
    QCOMPARE(reply.value("total").toInt(), 3);
}

void AssistantStatementTest::superAssistantScope_data()
{
    // The journal takes assistant service only; the rankings and totals every kind of booking.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("money");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("commission");
    // Records 1, 2 and 3 count: 2 + 1 + 3 units, money 70 + 35 + 90, venue 50 + 25 + 60, assistant
    // 50 + 10 + 30. Record 5 has number 0, so its 999 is not unit-sold money; 4 is reversed and 6
    // belongs to the day before.
    QTest::newRow("everyone") << "{}" << QStringList { "2", "1" } << 6 << 3 << "195.00" << "135.00" << "90.00";
    QTest::newRow("小红") << R"({"assistant_user_id": 1})" << QStringList { "1" } << 2 << 1 << "70.00" << "50.00"
                          << "50.00";
    // Lease 3 raises her figures from 1 unit and 35 to 4 units and 125, but the journal still
    // lists record 2 alone.
    QTest::newRow("小兰: the lease in the totals only")
        << R"({"assistant_user_id": 2})" << QStringList { "2" } << 4 << 2 << "125.00" << "85.00" << "40.00";
    QTest::newRow("id 0: everyone") << R"({"assistant_user_id": 0})" << QStringList { "2", "1" } << 6 << 3
                                    << "195.00" << "135.00" << "90.00";
    // The page takes the second of 2, 1 and leaves the totals as they are for everyone.
    QTest::newRow("second page of one") << R"({"page": {"page": 2, "limit": 1}})" << QStringList { "1" } << 6 << 3
                                        << "195.00" << "135.00" << "90.00";
}

void AssistantStatementTest::superAssistantScope()
{
    QFETCH(QString, request);
    QFETCH(QStringList, journal);
    QFETCH(int, units);
    QFETCH(int, count);
    QFETCH(QString, money);
    QFETCH(QString, cut);
    QFETCH(QString, commission);
    QVERIFY(LocalSql::runAll(kUnits));
    const QJsonObject reply = AssistantStatement::superAssistant(today(json(request)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    QCOMPARE(column(reply.value("data").toObject(), "id"), journal);
    QCOMPARE(reply.value("number").toInt(), units);
    QCOMPARE(reply.value("count").toInt(), count);
    QCOMPARE(reply.value("assistant_money").toString(), money);
    QCOMPARE(reply.value("total_stadium_price").toString(), cut);
    QCOMPARE(reply.value("total_assistant_pirce").toString(), commission);
    // A paged row lists fewer ids than there are bookings, so total cannot be compared with the
    // list's size there.
    if (!request.contains("page")) {
        QCOMPARE(reply.value("total").toInt(), journal.size());
        // The rankings never narrow.
        QCOMPARE(column(reply.value("assistantNumberDesc").toObject(), "number"), QStringList({ "4", "2" }));
        QCOMPARE(column(reply.value("commidityPriceDesc").toObject(), "assistant_money"),
            QStringList({ "125", "70" }));
        // 小红 leads with 50 against 10 + 30 = 40, although she is second by units and by money.
        QCOMPARE(column(reply.value("extractPriceDesc").toObject(), "pirce"), QStringList({ "50", "40" }));
        QCOMPARE(column(reply.value("extractPriceDesc").toObject(), "assistant_user_name"),
            QStringList({ "小红", "小兰" }));
    }
}

// Checks how a journal row gathers its means of payment from several tables. Pay lines come first
// in stored order, then the cards, then free of charge and the manual discount, joined with a plus
// sign.
void AssistantStatementTest::superAssistantPayments()
{
    QVERIFY(LocalSql::runAll(kUnits));
    QVERIFY(LocalSql::run("update assistantUser set name = '红姐' where id = 1"));
    const QJsonObject data = AssistantStatement::superAssistant(today()).value("data").toObject();
    QCOMPARE(column(data, "payType"),
        QStringList({ "未知+会员卡+免单+手动优惠", "现金+微信+会员卡+连锁会员卡+手动优惠" }));
    // Record 2 carries order 300 itself; record 1 has order 0 and takes 900 from its session 10.
    // The payments are looked up by the order in the first case and by the session in the second.
    QCOMPARE(column(data, "order_id"), QStringList({ "300", "900" }));
    // The assistant's 30 and the venue's 5 for one unit, whatever number of units was sold.
    QCOMPARE(column(data, "uniPirce"), QStringList({ "35", "35" }));
    // The journal shows the current staff name: the row says 红姐 although the record still holds
    // 小红.
    QCOMPARE(column(data, "assistant_user_name"), QStringList({ "小兰", "红姐" }));
}

// Builds one row per assistant with the paid money of every kind, and under info a breakdown:
// time-billed bookings by charge-setting copy (type 1) and unit-sold ones by unit price (type 2).
void AssistantStatementTest::reconciliation()
{
    QVERIFY(LocalSql::runAll(kUnits));
    // Has to follow kUnits, because it updates that list's record 5, order 300 and payment line;
    // run first, it would find none of them as intended.
    QVERIFY(LocalSql::runAll(kReconciled));
    // With the staff row marked deleted, the new name 兰兰 must not appear and the name on the
    // records is used.
    QVERIFY(LocalSql::run("update assistantUser set is_del = 1, name = '兰兰' where id = 2"));
    g_jsonCharge = QJsonObject { { "1", "助教按时" } };
    g_jsonChargeSetting = QJsonObject { { "10", "60元/小时" }, { "11", "---" } };
    const QJsonObject reply = AssistantStatement::reconciliation(today());
    // Both lookups are emptied before any check, so that a failed comparison cannot leave them
    // filled for the next test.
    g_jsonCharge = QJsonObject();
    g_jsonChargeSetting = QJsonObject();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Paid money of every kind; 小绿's reversed booking brought nothing.
    QCOMPARE(column(data, "assistant_user_id"), QStringList({ "1", "2" }));
    // 小红: 70 + 999 + 100 + 40 = 1209. 小兰: 35 + 90 = 125, the lease included.
    QCOMPARE(column(data, "price"), QStringList({ "1209", "125" }));
    QCOMPARE(column(data, "assistant_user_name"), QStringList({ "小红", "小兰" })); // 小兰 left the staff
    const QJsonObject red = data.value("0").toObject().value("info").toObject();
    // Time-billed groups come first. The comparisons below take the first two rows for
    // charge-setting fields and the last two for unit-price fields, since the groups are checked
    // by different columns.
    QCOMPARE(column(red, "type"), QStringList({ "1", "1", "2", "2" }));
    // Both copies belong to charge 1 and so share a name, yet they stay separate groups because
    // their price texts differ.
    QCOMPARE(column(red, "setting_id").mid(0, 2), QStringList({ "10", "11" }));
    QCOMPARE(column(red, "price").mid(0, 2), QStringList({ "60元/小时", "---" }));
    QCOMPARE(column(red, "charge_name").mid(0, 2), QStringList({ "助教按时", "助教按时" }));
    QCOMPARE(column(red, "assistant_money").mid(0, 2), QStringList({ "999", "100" }));
    // Seconds as numbers, 0 for bookings without times.
    QCOMPARE(column(red, "duration").mid(0, 2), QStringList({ "0", "3600" }));
    QCOMPARE(column(red, "uniPirce").mid(2), QStringList({ "35", "40" }));
    QCOMPARE(column(red, "number").mid(2), QStringList({ "2", "1" }));
    QCOMPARE(column(red, "super_rest_money").mid(2), QStringList({ "70", "40" }));
    // A lease sold in units is a group of its own.
    const QJsonObject blue = data.value("1").toObject().value("info").toObject();
    // The lease's unit price is 30 + 0 and record 2's is 30 + 5.
    QCOMPARE(column(blue, "uniPirce"), QStringList({ "30", "35" }));
    QCOMPARE(reply.value("total").toInt(), 2);
    // Units 2 + 1 + 3 + 1 over four bookings, with money 70 + 35 + 90 + 40 = 235. Time-billed
    // bookings are not in these three.
    QCOMPARE(reply.value("number").toInt(), 7);
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("assistant_money").toString(), "235.00");
    // 20 from the day's income row plus 35 paid for order 300; the income of 50 is from the day
    // before.
    QCOMPARE(reply.value("paySuperAssistant").toString(), "55.00");
    // 3 from the erase row plus the 1 taken off order 300. The 2 taken off order 900, a different
    // type of order, is not included.
    QCOMPARE(reply.value("eraseSuperAssistant").toString(), "4.00");

    const QJsonObject one = AssistantStatement::reconciliation(
        today({ { "assistant_user_id", 2 }, { "page", json(R"({"page": 1, "limit": 5})") } }));
    QCOMPARE(column(one.value("data").toObject(), "assistant_user_id"), QStringList({ "2" }));
    QCOMPARE(one.value("total").toInt(), 1);
    QCOMPARE(one.value("number").toInt(), 4);
    // The filter narrows rows and units, but the fees paid stay those of the whole period.
    QCOMPARE(one.value("paySuperAssistant").toString(), "55.00");
    const QJsonObject second = AssistantStatement::reconciliation(today({ { "page", json(R"({"page": 2, "limit": 1})") } }));
    QCOMPARE(column(second.value("data").toObject(), "assistant_user_id"), QStringList({ "2" }));
    QCOMPARE(second.value("total").toInt(), 2);
}

// Lists one row per assistant and unit price, where reconciliation() nests the groups. Time-billed
// bookings share the unit price 0, whatever their charge setting.
void AssistantStatementTest::unitPriceReconciliation()
{
    QVERIFY(LocalSql::runAll(kUnits));
    QVERIFY(LocalSql::runAll(kReconciled));
    QVERIFY(LocalSql::runAll({ "update assistantUser set assistant_level_id = 1 where id = 1",
        "insert into assistantLevel (id, charge_id) values (1, 3)",
        "insert into chargeSetting (id, name) values (3, '助教计费')" }));
    const QJsonObject reply = AssistantStatement::unitPriceReconciliation(today());
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(column(data, "assistant_user_id"), QStringList({ "1", "1", "1", "2" }));
    QCOMPARE(column(data, "uniPirce"), QStringList({ "0", "35", "40", "35" }));
    // 小红's first row joins both time-billed bookings, 999 + 100 = 1099. The lease of 90 has no
    // row, so 小兰 shows 35 alone.
    QCOMPARE(column(data, "assistant_money"), QStringList({ "1099.00", "70.00", "40.00", "35.00" }));
    QCOMPARE(column(data, "single_assistant_price_total"), QStringList({ "1099", "70", "40", "35" }));
    // The time-billed sum belongs to the assistant and is repeated on each of her rows; adding
    // this column up would count 1099 three times.
    QCOMPARE(column(data, "classFee"), QStringList({ "1099.00", "1099.00", "1099.00", "0.00" }));
    QCOMPARE(data.value("1").toObject().value("chargeSetting").toObject().value("name").toString(), "助教计费");
    // 小兰 has no level and so no charge setting: an empty object takes its place.
    QVERIFY(data.value("3").toObject().value("chargeSetting").toObject().isEmpty());
    // The totals do include the lease's 3 units and 90, so they exceed what the rows add up to.
    QCOMPARE(reply.value("number").toInt(), 7);
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("assistant_money").toString(), "235.00");
    QVERIFY(!reply.contains("total"));
    QCOMPARE(AssistantStatement::unitPriceReconciliation(today({ { "assistant_user_id", 2 } })).value("number").toInt(), 4);
}

// A period without records is a success with empty lists and zeros. The checks cover the ranking,
// the journal, the super-assistant statement and the reconciliation.
void AssistantStatementTest::emptyPeriod()
{
    // Type 0 takes its days from the request, so the pinned clock plays no part.
    const QJsonObject request = json(R"({"type": 0, "startTime": "2024-06-01", "endTime": "2024-06-01"})");
    const QJsonObject ranking = AssistantStatement::ranking(request);
    QCOMPARE(ranking.value("status").toInt(), 200);
    for (const char *key : { "durationDesc", "expenseDesc", "assistantDesc", "stadiumDesc", "assistant" })
        QVERIFY2(ranking.value("data").toObject().value(key).toObject().isEmpty(), key);
    const QJsonObject journal = AssistantStatement::journal(request);
    QVERIFY(journal.value("data").toObject().isEmpty());
    for (const QJsonObject &reply : { ranking, journal }) {
        QCOMPARE(reply.value("total").toInt(), 0);
        QCOMPARE(reply.value("count").toInt(), 0);
        QCOMPARE(reply.value("duration").toInt(), 0);
        // A sum over no rows is null in SQL, and toInt() would read that as 0 too, so the JSON
        // type is checked as well.
        QVERIFY(reply.value("duration").isDouble());
        QCOMPARE(reply.value("assistantMoney").toString(), "0.00");
    }
    QCOMPARE(journal.value("payAssistant").toString(), "0.00");
    QCOMPARE(journal.value("eraseAssistant").toString(), "0.00");
    const QJsonObject units = AssistantStatement::superAssistant(request);
    for (const char *key : { "data", "assistantNumberDesc", "commidityPriceDesc", "extractPriceDesc" })
        QVERIFY2(units.value(key).toObject().isEmpty(), key);
    QCOMPARE(units.value("number").toInt(), 0);
    QCOMPARE(units.value("total_assistant_pirce").toString(), "0.00");
    const QJsonObject reconciled = AssistantStatement::reconciliation(request);
    QVERIFY(reconciled.value("data").toObject().isEmpty());
    QCOMPARE(reconciled.value("total").toInt(), 0);
    QCOMPARE(reconciled.value("paySuperAssistant").toString(), "0.00");
    QCOMPARE(reconciled.value("eraseSuperAssistant").toString(), "0.00");
}

// Two ways for the period to stay unresolved, each with its own message: the venue's hours cannot
// be read, or a given day is not a date.
void AssistantStatementTest::unresolvedPeriods_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("venue");
    QTest::addColumn<QString>("message");
    QTest::newRow("no venue row") << R"({"type": 1})" << false << "列表查询失败";
    QTest::newRow("a day that is statement text")
        << R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})" << true << "时间格式错误";
}

// The period is worked out before any list is read, so a failure there has to end both statements
// with 400 and no data key.
void AssistantStatementTest::unresolvedPeriods()
{
    QFETCH(QString, request);
    QFETCH(bool, venue);
    QFETCH(QString, message);
    if (!venue)
        QVERIFY(LocalSql::run("delete from stadium"));
    // Uses json() alone, since today() would replace the type 0 of the second request.
    for (const QJsonObject &reply :
        { AssistantStatement::ranking(json(request)), AssistantStatement::journal(json(request)) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), message);
        QVERIFY(!reply.contains("data"));
    }
}

// Breaks one table at a time to show which statement depends on it and that the failure reaches
// the status.
void AssistantStatementTest::failedRead()
{
    // A failed list is a failure, never one row of {"message"}.
    QVERIFY(LocalSql::run("alter table poolTable rename to poolTableGone"));
    const QJsonObject journal = AssistantStatement::journal(today());
    QCOMPARE(journal.value("status").toInt(), 400);
    QCOMPARE(journal.value("message").toString(), "查询失败");
    QVERIFY(!journal.contains("data"));
    // The ranking does not read poolTable, so it still succeeds here; it fails below, once the
    // staff table is gone as well.
    QCOMPARE(AssistantStatement::ranking(today()).value("status").toInt(), 200);
    QVERIFY(LocalSql::run("alter table assistantUser rename to assistantUserGone"));
    QCOMPARE(AssistantStatement::ranking(today()).value("status").toInt(), 400);
}

// The static object is constructed before main() runs, and no other line here names the class to a
// runner. The .moc include has to stay after the class, because Q_OBJECT is used in a .cpp file
// and the generated code needs the full definition.
static RegisterTestClass<AssistantStatementTest> registered;
#include "AssistantStatementTest.moc"
