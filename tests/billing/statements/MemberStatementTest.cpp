/*
 * Seeds a database with card uses, table sessions, purchases and staff records, then compares the
 * JSON replies of MemberStatement with rows worked out by hand. Before each test init builds the
 * data, names the venue and pins the clock, so relative periods resolve to known dates. A data
 * slot supplies request text and expected rows; its test parses the request with json, makes the
 * call and flattens the reply with lines, so one list comparison covers order, count and values.
 * The last two tests remove a row or rename tables and expect status 400; they undo nothing, since
 * init starts over each time.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/MemberStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The member rankings, the most active members, a member's purchases and staff attendance over
// one business day (10:00 to 01:59 the next morning).
class MemberStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test slot and again for each of its data rows, so
    // no row sees changes made by another. A slot ending in _data feeds the slot of the same name
    // without that ending.
    void init();
    void cleanup();
    void rankings_data();
    void rankings();
    void rankingsKeepPasswordsOut();
    void activity_data();
    void activity();
    void purchases_data();
    void purchases();
    void attendance_data();
    void attendance();
    void unresolvedPeriods();
    void failedRead();

private:
    // Owned for the length of one test or data row: init creates it before touching the database
    // and cleanup destroys it.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    // Text that does not parse gives an empty object rather than an error, so a typo in a request
    // shows up as a request with no keys.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Each row as "key=value|key=value" for the keys asked, in row order.
QStringList lines(const QJsonObject &rows, const QStringList &keys)
{
    QStringList out;
    // Replies hold their rows in an object keyed "0", "1", and so on, not in an array. Looking
    // them up by number restores the row order, which QJsonObject would otherwise give by key
    // text, with "10" before "2". A gap in the numbering yields a row of zeros and fails the
    // comparison.
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.value(QString::number(i)).toObject();
        QStringList cells;
        for (const QString &key : keys) {
            // A string is shown as it stands, an object as its number of entries, and the rest as
            // a number. A missing key therefore prints as 0, so an expected "areaName=" also
            // proves that the key is there and holds an empty string.
            const QJsonValue v = row.value(key);
            cells << key + QLatin1Char('=')
                    + (v.isString()        ? v.toString()
                            : v.isObject() ? QString::number(v.toObject().size())
                                           : QString::number(v.toDouble(), 'g', 15));
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Persons 1 甲 (cards 11 stored-value, 12 times), 2 乙 (card 21 stored-value), 3 丙 (card 31,
// discount, never used), 4 a person whose row and cards are gone.
// Uses of the day: 11 30 (balance 80) and 20 (balance 20); 12 10 (balance 50) and 100 at another
// venue (balance 5); 21 50 (balance 100); 21 999 the day before.
// Sessions: order 900 on card 11 3600 s paid; 901 on card 12 1200 s paid (600 s paused); 902 on
// card 21 7200 s not paid; 903 on card 21 3600 s paid but bound at another venue; 904 on card 31
// 1800 s; 905 of person 4 600 s; 906 on card 21 still open (no payment time).
const QStringList kDay = {
    "insert into user (id, name, tel, add_time, pay_pwd) values (1, '甲', '130', '2023-01-01 10:00:00', "
    "'123456'), (2, '乙', '131', '2023-02-01 10:00:00', '654321'), (3, '丙', '132', '2023-03-01', '')",
    "insert into userMember (id, user_id, type, status, name) values (11, 1, 1, 1, '金卡'), (12, 1, 2, 1, "
    "'次卡'), "
    "(21, 2, 1, 1, '银卡'), (31, 3, 6, 1, '折扣卡')",
    "insert into memberCardUseRecord (member_id, value, balance, date, is_our, type, status) values "
    "(11, 30, 80, '2024-05-22 12:00:00', 1, 1, 1), (11, 20, 20, '2024-05-22 13:00:00', 1, 1, 1), "
    "(12, 10, 50, '2024-05-22 14:00:00', 1, 1, 1), (12, 100, 5, '2024-05-22 15:00:00', 0, 1, 1), "
    "(21, 50, 100, '2024-05-22 12:30:00', 1, 1, 1), (21, 999, 1, '2024-05-21 12:30:00', 1, 1, 1)",
    "insert into memberBindingOrder (order_id, user_id, member_id, member_type, origin_stadium) values "
    "(900, 1, 11, 1, 0), (901, 1, 12, 2, 0), (902, 2, 21, 1, 0), (903, 2, 21, 1, 5), (904, 3, 31, 6, 0), "
    "(905, 4, 41, 1, 0), (906, 2, 21, 1, 0)",
    "insert into billingRecord (order_id, start, \"end\", stop_billing_second, pay_time, is_pay) values "
    "(900, '2024-05-22 12:00:00', '2024-05-22 13:00:00', 0, '2024-05-22 13:00:00', 1), "
    "(901, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 600, '2024-05-22 14:30:00', 1), "
    "(902, '2024-05-22 12:00:00', '2024-05-22 14:00:00', 0, '2024-05-22 14:00:00', 0), "
    "(903, '2024-05-22 15:00:00', '2024-05-22 16:00:00', 0, '2024-05-22 16:00:00', 1), "
    "(904, '2024-05-22 17:00:00', '2024-05-22 17:30:00', 0, '2024-05-22 17:30:00', 1), "
    "(905, '2024-05-22 18:00:00', '2024-05-22 18:10:00', 0, '2024-05-22 18:10:00', 1), "
    "(906, '2024-05-22 19:00:00', '2024-05-22 20:00:00', 0, NULL, 0)",
    "insert into orders (id, member_id) values (950, 11), (951, 0), (952, 21)",
    "insert into userBuyRecord (id, order_id, commodity_id, commodity_name, area_id, is_pay, is_refund, "
    "pay_time, "
    "total_price) values (1, 950, 5, '可乐', 1, 1, 0, '2024-05-22 12:00:00', 5), "
    "(2, 950, 6, '雪碧', 2, 1, 1, '2024-05-22 12:10:00', 5), (3, 950, 7, '红牛', 1, 0, 0, NULL, 8), "
    "(4, 951, 5, '可乐', 9, 1, 0, '2024-05-22 13:00:00', 5), (5, 950, 8, '50%果汁', 1, 1, 0, "
    "'2024-05-22 14:00:00', 12), (6, 952, 5, '可乐', 1, 1, 0, '2024-05-22 14:00:00', 5)",
    "insert into attendance (attendanceTime, name, attendanceType) values ('2024-05-22 11:00:00', '王', 1), "
    "('2024-05-22 20:00:00', '李', 2), ('2024-05-20 09:00:00', '张', 1)",
};

} // namespace

// The database has to exist before the inserts. A failed check here makes Qt Test skip the test
// itself, so the statements never run on half the data.
void MemberStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The id must equal g_strStadiumId below. A closing hour of 2, smaller than the opening hour
    // of 10, puts closing on the following morning.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    g_jsonCommodityArea = QJsonObject { { "1", "吧台" }, { "2", "二楼" } };
    // At 21:00 the venue is open, so type 1 means the 22nd and type 2 the 21st, the two dates the
    // rows in kDay are built around.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(21, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

void MemberStatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void MemberStatementTest::rankings_data()
{
    QTest::addColumn<QString>("request");
    // Person 1 spends 30 + 20 + 10 + 100 = 160 over all cards, but times is 3 because the 100 was
    // used at another venue. The balance of 20 is that of card 11 after its 13:00 use. Play time
    // is 3600 + (1800 - 600 paused) = 4800. Person 2 gets 3600 from order 903, as the 7200 of
    // order 902 are not paid.
    QTest::addColumn<QStringList>("spending");
    // Here person 2 gets the 7200 of order 902 and not order 903, which was bound at venue 5, and
    // so moves ahead of person 1. Person 1's expense is 60, without the 100 spent elsewhere. With
    // a card kind given, only the play time narrows: person 1 drops to 3600 but keeps expense 60
    // and both cards, and person 3, who holds a discount card, disappears.
    QTest::addColumn<QStringList>("duration");
    // Spending counts every use, the entry's own figures only this venue's; play time on the
    // spending side only paid sessions of the cards' orders, on the duration side every session
    // with a payment time whose order was bound here.
    QTest::newRow("every card")
        << R"({"type": 1})"
        << QStringList { "user_id=1|expense=160.00|times=3|balance=20.00|duration=4800|member=2",
               "user_id=2|expense=50.00|times=1|balance=100.00|duration=3600|member=1" }
        << QStringList { "user_id=2|expense=50.00|times=1|balance=100.00|duration=7200|member=1",
               "user_id=1|expense=60.00|times=3|balance=20.00|duration=4800|member=2",
               "user_id=3|expense=0.00|times=0|balance=0.00|duration=1800|member=1",
               "user_id=4|expense=0.00|times=0|balance=0.00|duration=600|member=0" };
    // With a kind: the active cards of that kind, the entry's figures those of its own card.
    QTest::newRow("stored-value cards")
        << R"({"type": 1, "membercardType": 1, "number": 1})"
        << QStringList { "user_id=1|expense=50.00|times=2|balance=20.00|duration=3600|member=1",
               "user_id=2|expense=50.00|times=1|balance=100.00|duration=3600|member=1" }
        << QStringList { "user_id=2|expense=50.00|times=1|balance=100.00|duration=7200|member=1",
               "user_id=1|expense=60.00|times=3|balance=20.00|duration=3600|member=2",
               "user_id=4|expense=0.00|times=0|balance=0.00|duration=600|member=0" };
    // Type 0 takes its dates from the request. A period with no data is still a success with two
    // empty lists, not an error.
    QTest::newRow("a day without uses or sessions")
        << R"({"type": 0, "startTime": "2024-05-01", "endTime": "2024-05-01"})" << QStringList()
        << QStringList();
}

void MemberStatementTest::rankings()
{
    QFETCH(QString, request);
    QFETCH(QStringList, spending);
    QFETCH(QStringList, duration);
    const QJsonObject reply = MemberStatement::business(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    // The rankings are not paged, so the reply carries no row count, unlike the other three
    // statements.
    QVERIFY(!reply.contains("total"));
    // The order of these keys must match the order in the expected strings, since whole lines are
    // compared.
    const QStringList keys { "user_id", "expense", "times", "balance", "duration", "member" };
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(lines(data.value("expenseDesc").toObject(), keys), spending);
    QCOMPARE(lines(data.value("durationDesc").toObject(), keys), duration);
}

// The cards in an entry are joined with their holder's row in user, the table that also holds
// pay_pwd, so the holder's fields must be picked and not copied whole.
void MemberStatementTest::rankingsKeepPasswordsOut()
{
    const QJsonObject reply = MemberStatement::business(json(R"({"type": 1})"));
    const QJsonObject first
        = reply.value("data").toObject().value("expenseDesc").toObject().value("0").toObject();
    // The entry shows the person's latest use of the period (the one at the other venue).
    QCOMPARE(first.value("member_id").toInt(), 12);
    QCOMPARE(first.value("date").toString(), "2024-05-22 15:00:00");
    // The cards listed are all the person's, numbered from 0, so the first is card 11 although the
    // entry's latest use was on card 12.
    const QJsonObject card = first.value("member").toObject().value("0").toObject();
    QCOMPARE(card.value("name").toString(), "金卡");
    QCOMPARE(card.value("userName").toString(), "甲");
    QCOMPARE(card.value("tel").toString(), "130");
    QCOMPARE(card.value("add_time").toString(), "2023-01-01 10:00:00");
    // Searching the whole reply as text covers both lists at every depth. Looking for the seeded
    // values as well as the column name catches a password that comes out under another key.
    const QByteArray text = QJsonDocument(reply).toJson();
    QVERIFY(!text.contains("pay_pwd"));
    QVERIFY(!text.contains("123456"));
    QVERIFY(!text.contains("654321"));
}

void MemberStatementTest::activity_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("everyRow");
    QTest::addColumn<QStringList>("rows");
    // The count takes in uses at other venues: person 1 has 4 here, where the rankings give
    // times=3.
    const QStringList both { "id=1|name=甲|id_count=4", "id=2|name=乙|id_count=1" };
    QTest::newRow("no limit: every holder") << R"({"type": 1})" << false << both;
    QTest::newRow("limit 0: every holder")
        << R"({"type": 1, "page": {"page": 1, "limit": 0}})" << false << both;
    QTest::newRow("first page") << R"({"type": 1, "page": {"page": 1, "limit": 1}})" << false
                                << QStringList { both[0] };
    QTest::newRow("page 0 is the first")
        << R"({"type": 1, "page": {"page": 0, "limit": 1}})" << false << QStringList { both[0] };
    QTest::newRow("second page") << R"({"type": 1, "page": {"page": 2, "limit": 1}})" << false
                                 << QStringList { both[1] };
    // With everyRow set, page 2 of size 1 would leave only the second holder if it were applied;
    // both come back.
    QTest::newRow("everything, page ignored")
        << R"({"type": 1, "page": {"page": 2, "limit": 1}})" << true << both;
    // Only the use of 999 on card 21 falls on the 21st, so person 1 is absent rather than listed
    // with 0.
    QTest::newRow("the day before") << R"({"type": 2})" << false << QStringList { "id=2|name=乙|id_count=1" };
}

void MemberStatementTest::activity()
{
    QFETCH(QString, request);
    QFETCH(bool, everyRow);
    QFETCH(QStringList, rows);
    const QJsonObject reply = MemberStatement::activity(json(request), everyRow);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(lines(reply.value("data").toObject(), { "id", "name", "id_count" }), rows);
    // The total counts the holders of the whole period, not the rows of the page: 2 for the 22nd
    // even when one row is returned, 1 for the day before.
    QCOMPARE(reply.value("total").toInt(), json(request).value("type").toInt() == 2 ? 1 : 2);
}

void MemberStatementTest::purchases_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("total");
    const QString paid = "id=5|commodity_name=50%果汁|areaName=吧台";
    const QString cola = "id=1|commodity_name=可乐|areaName=吧台";
    QTest::newRow("a card's paid lines, newest first")
        << R"({"type": 1, "member_id": 11})" << QStringList { paid, cola } << 2;
    // The request's own is_refund and is_pay do not replace the fixed conditions: the rows are
    // those of the plain request.
    QTest::newRow("refunded lines stay out")
        << R"({"type": 1, "member_id": 11, "is_refund": 1, "is_pay": 0})" << QStringList { paid, cola } << 2;
    QTest::newRow("page of one, size for limit")
        << R"({"type": 1, "member_id": 11, "page": {"page": 2, "size": 1}})" << QStringList { cola } << 2;
    // Without member_id the statement covers orders whose member_id is 0, here order 951, and not
    // the orders of every card.
    QTest::newRow("no card: orders without one")
        << R"({"type": 1})" << QStringList { "id=4|commodity_name=可乐|areaName=" } << 1;
    QTest::newRow("a card without orders") << R"({"type": 1, "member_id": 99})" << QStringList() << 0;
    QTest::newRow("by commodity") << R"({"type": 1, "member_id": 11, "commodity_id": 5})"
                                  << QStringList { cola } << 1;
    // Taken as a plain value, the text equals no commodity name. Read as part of the statement,
    // its "or" would let rows through.
    QTest::newRow("a name holding statement text")
        << R"({"type": 1, "member_id": 11, "commodity_name": "可乐' or '1'='1"})" << QStringList() << 0;
    // Ignoring the key would return the card's two lines, so the empty list shows that it is not
    // silently dropped.
    QTest::newRow("a key that is no filter")
        << R"({"type": 1, "member_id": 11, "order_id": 951})" << QStringList() << 0;
    // Put between back-quotes as it stands, the key would read as area_id = 1 or area_id = 9 and
    // match seeded lines. The reply must be empty instead.
    QTest::newRow("a key holding a back-quote")
        << R"({"type": 1, "member_id": 11, "area_id` = 1 or `area_id": 9})" << QStringList() << 0;
}

void MemberStatementTest::purchases()
{
    QFETCH(QString, request);
    QFETCH(QStringList, rows);
    QFETCH(int, total);
    const QJsonObject reply = MemberStatement::purchases(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(lines(reply.value("data").toObject(), { "id", "commodity_name", "areaName" }), rows);
    QCOMPARE(reply.value("total").toInt(), total);
}

void MemberStatementTest::attendance_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("everyRow");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("total");
    QTest::newRow("the period, newest first, no limit")
        << R"({"type": 1, "sortType": 1})" << false << QStringList { "李", "王" } << 2;
    QTest::newRow("the period, a page") << R"({"type": 1, "sortType": 1, "page": {"page": 2, "limit": 1}})"
                                        << false << QStringList { "王" } << 2;
    // With everyRow the rows keep their stored order, 11:00 before 20:00, the reverse of the paged
    // list.
    QTest::newRow("the period, every row in order kept")
        << R"({"type": 1, "sortType": 1})" << true << QStringList { "王", "李" } << 2;
    // Sort type 2 is not limited to the period, so the record of 2024-05-20 appears and the total
    // is 3. The names sort by character code: 张 (5F20), 李 (674E), 王 (738B).
    QTest::newRow("every row by name")
        << R"({"type": 1, "sortType": 2})" << false << QStringList { "张", "李", "王" } << 3;
    QTest::newRow("by name, a page") << R"({"type": 1, "sortType": 2, "page": {"page": 1, "limit": 2}})"
                                     << false << QStringList { "张", "李" } << 3;
}

void MemberStatementTest::attendance()
{
    QFETCH(QString, request);
    QFETCH(bool, everyRow);
    QFETCH(QStringList, names);
    QFETCH(int, total);
    const QJsonObject reply = MemberStatement::attendance(json(request), everyRow);
    QCOMPARE(reply.value("status").toInt(), 200);
    QStringList got;
    // Each line reads "name=" and the value; mid(5) cuts off those five characters.
    for (const QString &line : lines(reply.value("data").toObject(), { "name" }))
        got << line.mid(5);
    QCOMPARE(got, names);
    QCOMPARE(reply.value("total").toInt(), total);
}

void MemberStatementTest::unresolvedPeriods()
{
    // Type 0 uses the given dates, and a start that is not a date must be refused before anything
    // is read, with the same message from all four calls.
    const QJsonObject injected = json(R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})");
    for (const QJsonObject &reply :
        { MemberStatement::business(injected), MemberStatement::activity(injected, true),
            MemberStatement::purchases(injected), MemberStatement::attendance(injected, true) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), "时间格式错误");
        QVERIFY(!reply.contains("data"));
    }
    // Done after the loop, so that the earlier replies fail on the date alone. Without the venue's
    // row there are no opening hours to turn type 1 into a period, and the message differs.
    QVERIFY(LocalSql::run("delete from stadium"));
    const QJsonObject reply = MemberStatement::business(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "列表查询失败");
}

void MemberStatementTest::failedRead()
{
    // The period resolves here and the read itself fails. That has to come back as an error
    // without data, not as an empty ranking with status 200.
    QVERIFY(LocalSql::run("alter table memberBindingOrder rename to memberBindingOrderGone"));
    const QJsonObject reply = MemberStatement::business(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "查询失败");
    QVERIFY(!reply.contains("data"));
    // Attendance reads its own table, so it needs a separate rename to fail.
    QVERIFY(LocalSql::run("alter table attendance rename to attendanceGone"));
    QCOMPARE(
        MemberStatement::attendance(json(R"({"type": 1, "sortType": 1})"), false).value("status").toInt(),
        400);
}

// Being static, this object is constructed without any call from this file. The moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
static RegisterTestClass<MemberStatementTest> registered;
#include "MemberStatementTest.moc"
