/*
 * Binds, changes and removes coupons through PoolTable against a real local database, and checks
 * the condition verdict separately as a plain function. The database and venue are built once and
 * shared by the whole class, so init() has to put the session, the coupons and the pinned clock
 * back before each data row. Results are read back as single strings: books() for money, stock and
 * rows, countdown() for the session's timing. Successful requests are also checked for what they
 * queue in the sql table, refused ones for leaving the data as it was.
 */
#include "BindsFixture.h"

#include "billing/coupons/CouponConditions.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

using namespace BindsFixture;

namespace {

// What a binding moves: the day's coupon total, coupon 5's stock, its ticket kind's day value,
// and the rows bound.
QString books()
{
    // Four parts joined by '|': two pieces of coupon 5 give "60.00|8|60.00|5x2=60.00/39.80". The
    // ticket part prints '-' when no row exists, so a row holding zero is told apart from none at
    // all. With nothing bound, group_concat yields NULL and the last part stays empty.
    return value("select printf('%.2f', coupon) from statement where date = '2024-05-01'") + "|"
        + value("select page from coupon where id = 5") + "|"
        + value("select case when count(*) = 0 then '-' else printf('%.2f', sum(data)) end from "
                "thirdPartyTicketStatementValue where ticket_id = 1000")
        + "|"
        + value("select group_concat(coupon_id || 'x' || page || '=' || printf('%.2f', total_price) || '/' "
                "|| printf('%.2f', pay_price), ' ') from billingCouponRecord");
}

// The record's four timing columns in one string. The second is the seconds left and the third the
// seconds granted: two free hours on a session 1800 s old end as "-1|5400|7200|1", and "0|0|0|0"
// means no countdown runs.
QString countdown()
{
    return value(
        "select way || '|' || way_second || '|' || total_way_second || '|' || way_type from billingRecord "
        "where id = 41");
}

// books() right after init(): statement at zero, the ten pieces of coupon 5 in stock, no ticket
// value row and no bound row. It has to change together with the coupon rows inserted there.
const QString kUntouched = "0.00|10|-|";

} // namespace

// Coupons bound to a running session: checked first (stock, usage window, table type), then the
// stock, the statement, the ticket kind's value and the rows written together; free table
// minutes time the session.
class CouponBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void binding_data();
    void binding();
    void freeMinutesTimeTheSession_data();
    void freeMinutesTimeTheSession();
    void bindChangeRemove_data();
    void bindChangeRemove();
    void priceInCents();
    void failedInsertLeavesEverything();
    void voucherVerificationLinked();
    void conditions_data();
    void conditions();

private:
    // Lives from initTestCase() to cleanupTestCase(), so rows written by one case are still there
    // when the next one starts, until init() deletes them.
    std::unique_ptr<TestAppDir> m_dir;
};

void CouponBindingTest::initTestCase()
{
    // The database must exist before seedVenue() can insert the venue and ticket kind 1000 into
    // it.
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(seedVenue());
}

void CouponBindingTest::init()
{
    // Pinned anew for each data row: the usage windows and the seconds played depend on the
    // moment, and the expected figures hold for this one alone.
    SystemClock::pin(kNow);
    // Record 41 of type 0, opened half an hour ago and last counted at the pinned moment, so no
    // uncounted seconds are pending unless a case moves the timer back.
    QVERIFY(resetSession(0, 1800));
    // Inserted after resetSession(), which empties the coupon table. Each coupon has ten pieces in
    // stock. Coupon 5 alone belongs to ticket kind 1000, so it is the one that moves the ticket
    // value in books(); coupon 8 has a price of zero and shows up in the countdown instead.
    QVERIFY(LocalSql::runAll({
        "insert into coupon (id,name,price,pay_price,page,ticket_id,conditions,verify_times) values "
        "(5,'三十元券',30,19.9,10,1000,'','')",
        // Only for table type 2.
        "insert into coupon (id,name,price,pay_price,page,conditions) values "
        "(6,'大台券',20,10,10,'{\"table\":{\"state\":1,\"whole\":0,\"types\":[2]}}')",
        // Usable in the afternoon only.
        "insert into coupon (id,name,price,pay_price,page,verify_times) values "
        "(7,'午后券',20,10,10,'[{\"start_time\":\"14:00\",\"end_time\":\"18:00\"}]')",
        // Two free hours of table time.
        "insert into coupon (id,name,price,pay_price,page,conditions) values "
        "(8,'两小时券',0,0,10,'{\"table\":{\"state\":1,\"deduct\":2,\"whole\":1,\"deduct_minute\":120}}')",
    }));
}

void CouponBindingTest::cleanup()
{
    // QtTest runs this even when a case stops at a failed check, so the trigger of
    // failedInsertLeavesEverything() cannot block the inserts of later cases. "if exists" covers
    // the cases that never create it.
    LocalSql::run("drop trigger if exists refuse");
}

void CouponBindingTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void CouponBindingTest::binding_data()
{
    // The values streamed into each row must follow the order in which these columns are added.
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("books");

    // Two pieces at 30 add 60.00 to the statement and the ticket value, 2 × 19.90 = 39.80 is the
    // price paid, and the stock falls from 10 to 8.
    QTest::newRow("two pieces")
        << R"({"coupon":{"0":{"id":5,"page":2,"coupon_price":30}},"billing_record_id":41})" << 200
        << "添加成功"
        << "60.00|8|60.00|5x2=60.00/39.80";
    // An order without a billing record is enough to bind to. The request names no coupon_price
    // here, and the total still comes out at the 30 of the coupon's own row.
    QTest::newRow("to the order only")
        << R"({"coupon":{"0":{"id":5,"page":1}},"order_id":101})" << 200 << "添加成功"
        << "30.00|9|30.00|5x1=30.00/19.90";
    // The upper limit: taking all ten pieces is allowed and leaves a stock of 0, while eleven in
    // the next row are refused.
    QTest::newRow("all that is left")
        << R"({"coupon":{"0":{"id":5,"page":10}},"billing_record_id":41})" << 200 << "添加成功"
        << "300.00|0|300.00|5x10=300.00/199.00";
    QTest::newRow("more than the stock") << R"({"coupon":{"0":{"id":5,"page":11}},"billing_record_id":41})"
                                         << 400 << "券库存不足，请及时补充" << kUntouched;
    // Each entry alone would fit the stock of 10, but 6 + 5 = 11 does not, so pieces of the same
    // coupon have to be summed over the entries before the comparison.
    QTest::newRow("the stock across entries")
        << R"({"coupon":{"0":{"id":5,"page":6},"1":{"id":5,"page":5}},"billing_record_id":41})" << 400
        << "券库存不足，请及时补充" << kUntouched;
    // The first entry is valid, yet nothing of it may remain once the second is refused. A
    // coupon's own conditions answer with 4002, whereas stock and malformed requests answer with
    // 400.
    QTest::newRow("another table type, after a good one")
        << R"({"coupon":{"0":{"id":5,"page":1},"1":{"id":6,"page":1}},"billing_record_id":41})" << 4002
        << "不适用当前桌台" << kUntouched;
    // The pinned moment lies outside 14:00 to 18:00, the window of coupon 7.
    QTest::newRow("outside its window") << R"({"coupon":{"0":{"id":7,"page":1}},"billing_record_id":41})"
                                        << 4002 << "不在可验券时间范围内" << kUntouched;
    QTest::newRow("no coupons") << R"({"coupon":{},"billing_record_id":41})" << 400 << "未获取到券信息"
                                << kUntouched;
    QTest::newRow("unknown coupon") << R"({"coupon":{"0":{"id":99,"page":1}},"billing_record_id":41})" << 400
                                    << "未获取到券信息" << kUntouched;
    // A record that does not exist gets the same answer as an unknown coupon, so the message does
    // not tell which of the two was not found.
    QTest::newRow("unknown record") << R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":42})" << 400
                                    << "未获取到券信息" << kUntouched;
    QTest::newRow("no pieces") << R"({"coupon":{"0":{"id":5,"page":0}},"billing_record_id":41})" << 400
                               << "参数错误" << kUntouched;
    // The text must be a number as a whole. Reading the leading 2 and dropping the rest would bind
    // two pieces here.
    QTest::newRow("pieces no number")
        << R"({"coupon":{"0":{"id":5,"page":"2 or 1=1"}},"billing_record_id":41})" << 400 << "参数错误"
        << kUntouched;
    // Neither billing_record_id nor order_id is given, so the row would belong to nothing.
    QTest::newRow("bound to nothing")
        << R"({"coupon":{"0":{"id":5,"page":1}}})" << 400 << "参数错误" << kUntouched;
}

void CouponBindingTest::binding()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, books);
    // Taken before the call, so that a refusal can be checked against the stored data beyond the
    // four figures of books().
    const QString before = LocalSql::dump({ "sql", "error" });

    const QJsonObject reply = PoolTable().bindingCoupon(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), status);
    // The fetched column books hides the function of the same name, hence the leading "::".
    QCOMPARE(::books(), books);
    if (status == 200) {
        // The id in the reply must be that of the row just written, since upBindingCoupon() and
        // unBindingCoupon() take it to address the binding later.
        QCOMPARE(reply.value("id").toVariant().toString(), value("select max(id) from billingCouponRecord"));
        // The row reaches the cloud's mirror with the stock and the statement.
        QCOMPARE(value("select count(*) from sql where value like '%billingCouponRecord%'"), "1");
        QCOMPARE(value("select count(*) from error"), "0");
    } else {
        QCOMPARE(LocalSql::dump({ "sql", "error" }), before);
        // A refused request must queue nothing either, or the cloud would apply a change the local
        // data never had.
        QCOMPARE(value("select count(*) from sql"), "0");
    }
}

// The time left is the free seconds of the bound rows less the seconds played. In the second row
// the next coupon gives 4 × 7200 − 18000 = 10800. In the third, 2 × 7200 − 20000 is negative and
// arms nothing, then 3 × 7200 − 20000 = 1600 does. The granted total grows by 7200 per binding
// once a countdown runs, and does not include the rows bound before it was armed.
void CouponBindingTest::freeMinutesTimeTheSession_data()
{
    QTest::addColumn<qint64>("played");
    // How many rows of coupon 8 the session already has when the first request arrives.
    QTest::addColumn<int>("boundBefore");
    // countdown() after the first binding, and in the next column after the same request is sent
    // again.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Just opened: two hours to play, then two more.
    QTest::newRow("fresh session") << qint64(0) << 0 << "-1|7200|7200|1"
                                   << "-1|14400|14400|1";
    // Five hours played with two such coupons bound earlier (not enough then): every bound row
    // counts, so a third leaves an hour (3 × 7200 − 18000).
    QTest::newRow("earlier coupons count") << qint64(18000) << 2 << "-1|3600|7200|1"
                                           << "-1|10800|14400|1";
    // Played beyond all the coupons cover: no countdown.
    QTest::newRow("played beyond") << qint64(20000) << 1 << "0|0|0|0"
                                   << "-1|1600|7200|1";
}

void CouponBindingTest::freeMinutesTimeTheSession()
{
    QFETCH(qint64, played);
    QFETCH(int, boundBefore);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Moves the start alone. The timer stays at the pinned moment, so no seconds since the last
    // count come off the expected figures.
    QVERIFY(LocalSql::run(
        QStringLiteral("update billingRecord set start = '%1' where id = 41").arg(at(-played))));
    // Written straight into the table rather than through bindingCoupon(), which leaves the
    // countdown columns at zero although free minutes are already bound.
    for (int i = 0; i < boundBefore; ++i)
        QVERIFY(LocalSql::run("insert into billingCouponRecord (billing_id,coupon_id,page) values (41,8,1)"));
    const QJsonObject request = json(R"({"coupon":{"0":{"id":8,"page":1}},"billing_record_id":41})");

    QCOMPARE(PoolTable().bindingCoupon(request).value("status").toInt(), 200);
    QCOMPARE(countdown(), first);
    // The clock is pinned, so no time passes between the two calls and the difference comes from
    // the second coupon alone.
    QCOMPARE(PoolTable().bindingCoupon(request).value("status").toInt(), 200);
    QCOMPARE(countdown(), second);
    QCOMPARE(value("select count(*) from error"), "0");
}

void CouponBindingTest::bindChangeRemove_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("bound");
    // What unbinding leaves. Without an earlier countdown the row's 7200 s exceed the 5400 left,
    // and all four columns return to zero. With one, 10190 − 7200 = 2990 stay of the 3000 it had,
    // and the total returns to 3600.
    QTest::addColumn<QString>("removed");

    // Opened 30 minutes ago, last counted 10 seconds ago: 1790 s played as of that count, the
    // two free hours of the row armed from there (5410 s), and the pricing that follows counts
    // the 10 s since.
    QTest::newRow("no countdown yet") << "0|0|0|0"
                                      << "-1|5400|7200|1"
                                      << "0|0|0|0";
    // Timed by an earlier coupon: the row's two hours on top, and exactly those taken back; only
    // the 10 s played since the last count are gone.
    QTest::newRow("counting down") << "-1|3000|3600|1"
                                   << "-1|10190|10800|1"
                                   << "-1|2990|3600|1";
}

void CouponBindingTest::bindChangeRemove()
{
    QFETCH(QString, before);
    QFETCH(QString, bound);
    QFETCH(QString, removed);
    // The parts come in the column order of countdown() and are written back in that same order
    // below.
    const QStringList c = before.split('|');
    // The timer is set 10 s back so that seconds not yet counted are pending when the coupon is
    // bound; a binding that ignored them would be 10 s off.
    QVERIFY(LocalSql::run(
        QStringLiteral("update billingRecord set timer = '%1',way = %2,way_second = %3,total_way_second = %4,"
                       "way_type = %5 where id = 41")
            .arg(at(-10), c.value(0), c.value(1), c.value(2), c.value(3))));

    // Two pieces of the two-hour coupon: the pricing caps a row's table minutes as a whole, so
    // the row gives two hours, not four.
    const QJsonObject reply
        = PoolTable().bindingCoupon(json(R"({"coupon":{"0":{"id":8,"page":2}},"billing_record_id":41})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(countdown(), bound);
    // The cloud's copy follows the countdown.
    QCOMPARE(value("select count(*) from sql where value like '%way_second = way_second +%' or value like "
                   "'%way_second = 5410%'"),
        "1");
    const QString row = reply.value("id").toVariant().toString();

    // Going from two pieces to three must leave the countdown alone, because the free time is
    // granted per row and not per piece.
    QCOMPARE(
        PoolTable().upBindingCoupon(json(QString(R"({"id":%1,"page":3})").arg(row))).value("status").toInt(),
        200);
    QCOMPARE(countdown(), bound);

    // Takes back the two hours this row gave, not three times that for its three pieces.
    QCOMPARE(
        PoolTable().unBindingCoupon(json(QString(R"({"id":%1})").arg(row))).value("status").toInt(), 200);
    QCOMPARE(countdown(), removed);
    QCOMPARE(value("select count(*) from error"), "0");
}

// Rounding is done per piece: 10.005 becomes 10.01, and three pieces make 30.03. Rounding the sum
// of 30.015 instead would give a different figure, and the books would no longer agree with the
// row's own price.
void CouponBindingTest::priceInCents()
{
    // A face value past the cents: the row, the statement and the ticket value carry the same
    // cent figure, and the removal takes exactly that back.
    QVERIFY(LocalSql::run("update coupon set price = 10.005,page = 10 where id = 5"));
    const QJsonObject reply
        = PoolTable().bindingCoupon(json(R"({"coupon":{"0":{"id":5,"page":3}},"billing_record_id":41})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // Printed with four decimals so that a fraction of a cent left in the stored value would show.
    QCOMPARE(
        value("select printf('%.4f', price) || '/' || printf('%.4f', total_price) from billingCouponRecord"),
        "10.0100/30.0300");
    QCOMPARE(value("select printf('%.4f', coupon) from statement"), "30.0300");
    QCOMPARE(value("select printf('%.4f', sum(data)) from thirdPartyTicketStatementValue"), "30.0300");
    QCOMPARE(PoolTable()
                 .unBindingCoupon(json(QString(R"({"id":%1})").arg(reply.value("id").toVariant().toString())))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(value("select printf('%.4f', coupon) from statement"), "0.0000");
    // SQLite's printf shows NULL as 0.0000, so this holds whether the ticket row is set to zero or
    // deleted.
    QCOMPARE(value("select printf('%.4f', sum(data)) from thirdPartyTicketStatementValue"), "0.0000");
}

// Both coupons pass the checks, so the failure comes while writing. Stock, statement, ticket
// value, countdown and the cloud queue must then all be as before, for both entries.
void CouponBindingTest::failedInsertLeavesEverything()
{
    // raise(abort) undoes the refused insert but not earlier statements of the same transaction,
    // so anything already written has to be rolled back by the binding itself.
    QVERIFY(LocalSql::run("create trigger refuse before insert on billingCouponRecord "
                          "begin select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump({ "sql", "error" });
    const QJsonObject reply = PoolTable().bindingCoupon(
        json(R"({"coupon":{"0":{"id":5,"page":2},"1":{"id":8,"page":1}},"billing_record_id":41})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加失败"));
    QCOMPARE(books(), kUntouched);
    // Coupon 8 is in the request for this check: its two free hours would have armed a countdown.
    QCOMPARE(countdown(), "0|0|0|0");
    QCOMPARE(LocalSql::dump({ "sql", "error" }), before);
    QCOMPARE(value("select count(*) from sql"), "0");
}

void CouponBindingTest::voucherVerificationLinked()
{
    // Two verifications of voucher 9, then one of another voucher and one of voucher 9 that
    // another table (record 77) verified.
    QVERIFY(LocalSql::runAll({
        "insert into coupon (id,name,price,pay_price,page,is_online) values (9,'团购券',50,40,10,1)",
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify) values (1,9,'A1',1)",
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify) values (2,9,'A2',1)",
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify) values (3,10,'B1',1)",
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify,billing_id) values "
        "(4,9,'A4',1,77)",
    }));
    PoolTable table;
    // The one named, then the newest of this voucher still unbound.
    const QJsonObject named = table.bindingCoupon(
        json(R"({"coupon":{"0":{"id":9,"page":1,"antiVerifyCouponId":1}},"billing_record_id":41})"));
    QCOMPARE(named.value("status").toInt(), 200);
    // No verification is named. Number 4 has the highest id but is held by record 77, 3 belongs to
    // voucher 10 and 1 was bound just now, which leaves 2.
    const QJsonObject newest
        = table.bindingCoupon(json(R"({"coupon":{"0":{"id":9,"page":1}},"billing_record_id":41})"));
    QCOMPARE(newest.value("status").toInt(), 200);
    // Each verification reads as id>bound row@billing record. The inner select sorts by id so that
    // the joined text has a fixed order. Numbers 3 and 4 must come out exactly as inserted.
    QCOMPARE(value("select group_concat(link, ' ') from (select id || '>' || billingCouponRecordId || '@' || "
                   "billing_id as link from antiVerifyCoupon order by id)"),
        QString("1>%1@41 2>%2@41 3>0@0 4>0@77")
            .arg(named.value("id").toVariant().toString(), newest.value("id").toVariant().toString()));
    // A verification already bound, or of another voucher, is refused; one unit used at the
    // platform is one piece, never more.
    QVERIFY(LocalSql::run(
        "insert into antiVerifyCoupon (id,couponId,receipt_code,isAntiVerify) values (5,9,'A5',1)"));
    // Number 1 is already bound, 3 is of voucher 10, and 5 is free but asked to cover three
    // pieces. Eight pieces of voucher 9 are still in stock, so the last refusal is not about
    // stock.
    const QList<QPair<int, int>> refused { { 1, 1 }, { 3, 1 }, { 5, 3 } }; // verification, pieces
    for (const auto &[id, pieces] : refused)
        QCOMPARE(
            table
                .bindingCoupon(json(QString(R"({"coupon":{"0":{"id":9,"page":%2,"antiVerifyCouponId":%1}},)"
                                            R"("billing_record_id":41})")
                                        .arg(id)
                                        .arg(pieces)))
                .value("message")
                .toString(),
            QStringLiteral("参数错误"));
    // The refused request must leave verification 5 free for a later binding.
    QCOMPARE(value("select billingCouponRecordId from antiVerifyCoupon where id = 5"), "0");
}

void CouponBindingTest::conditions_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("tableType"); // -1: no table named
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // 24:00 is not a valid QTime, so the end of the day cannot simply be parsed and compared;
    // 23:59 must still be inside.
    const QString wholeDay = R"({"verify_times":[{"start_time":"00:00","end_time":"24:00"}]})";
    QTest::newRow("whole day, late") << wholeDay << -1 << QTime(23, 59) << 200 << "校验成功";
    // The start is later than the end, so the window runs over midnight: 01:00 is inside it and
    // 12:00 is not.
    const QString overnight = R"({"verify_times":[{"start_time":"22:00","end_time":"02:00"}]})";
    QTest::newRow("overnight, 01:00") << overnight << -1 << QTime(1, 0) << 200 << "校验成功";
    QTest::newRow("overnight, noon") << overnight << -1 << QTime(12, 0) << 4002 << "不在可验券时间范围内";
    // An empty list sets no limit on the time, rather than leaving no time at which the coupon can
    // be used.
    QTest::newRow("no windows") << R"({"verify_times":[]})" << -1 << QTime(3, 0) << 200 << "校验成功";
    // With state 1 and whole 0 the list decides: table types 1 and 3 pass, 2 does not.
    const QString types = R"({"conditions":{"table":{"state":1,"whole":0,"types":[1,3]}}})";
    QTest::newRow("listed type") << types << 3 << QTime(12, 0) << 200 << "校验成功";
    QTest::newRow("type not listed") << types << 2 << QTime(12, 0) << 4002 << "不适用当前桌台";
    // Without a table there is no type to compare, so the list is skipped instead of refusing the
    // coupon.
    QTest::newRow("no table named") << types << -1 << QTime(12, 0) << 200 << "校验成功";
    // whole 1 overrides the list, so an empty one does not shut out type 2.
    QTest::newRow("every type") << R"({"conditions":{"table":{"state":1,"whole":1,"types":[]}}})" << 2
                                << QTime(12, 0) << 200 << "校验成功";
    // state 0 switches the table condition off, even though whole is 0 and no types are given.
    QTest::newRow("table kind off") << R"({"conditions":{"table":{"state":0,"whole":0}}})" << 2
                                    << QTime(12, 0) << 200 << "校验成功";
}

void CouponBindingTest::conditions()
{
    QFETCH(QString, row);
    QFETCH(int, tableType);
    QFETCH(QTime, now);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The moment is passed in, so the pinned clock plays no part here. The -1 of the data turns
    // into a false flag, which says that no table was named.
    const QJsonObject reply = CouponConditions::verdict(json(row), tableType >= 0, tableType, now);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
}

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
static RegisterTestClass<CouponBindingTest> registered;
#include "CouponBindingTest.moc"
