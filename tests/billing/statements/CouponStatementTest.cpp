/*
 * Checks the coupon journal, the ranking by coupon name and the list of platform verifications
 * against a handful of seeded coupon lines. init() fixes the time zone, the venue, the table
 * aliases and the clock before loading kDay, and cleanup() restores the zone and clears what would
 * leak into other tests. Each statement takes a JSON request whose "type" picks the period, and a
 * separate number that decides whether its page is used. The replies are flattened by column() and
 * compared by times, names or receipt codes, so the expected lists depend on the seeded ids and
 * times.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/CouponStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// The coupon journal, ranking and platform verifications on one seeded day: channels, paging,
// the checkout-time filter, verification times kept as seconds, a ranking line without coupons.
class CouponStatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void journalLines();
    void journalSelection_data();
    void journalSelection();
    void ranking();
    void verifications();
    void unresolvedPeriod();

private:
    std::unique_ptr<TestAppDir> m_dir;
    // TZ as init() found it, null if it was not set. cleanup() has to restore it before the next
    // init(), which would otherwise save the test's own zone as the original.
    QByteArray m_zone;
};

namespace {

// This helper and column() have namesakes in other test files; the unnamed namespace gives them
// internal linkage, so they do not clash at link time.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        // An absent or null value reads as "0", the same as a real zero, so the checks for absent
        // fields use contains() instead.
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// Business day 10:00 to 01:59:59. Lines (time applied / bill checked out):
//  1  畅打券, the venue's own, on table 3 (id 8, alias VIP8), 12:00 / 13:00; its verification reversed
//  2  团购券 of 美团, 2 coupons paid 40, 12:10 / 13:00, verified at a time kept as seconds (12:00 local)
//  3  团购券 of 抖音, applied the day before, its bill checked out at 11:00
//  4  零元券 of 美团, no coupon counted (page 0), 14:00 / 14:10, verified at 14:05
//  5  团购券, the venue's own, 12:20 / 13:00
const QStringList kDay = {
    "insert into thirdPartyTicket (id, name) values (1, '美团'), (2, '抖音')",
    "insert into orders (id) values (40), (41)",
    "insert into billingRecord (id, order_id, poolNumber, number, already_pay_price) values "
    "(50, 40, 3, 8, 10), (51, 41, 4, 9, 0)",
    "insert into billingCouponRecord (id, billing_id, name, ticket_id, price, pay_price, total_price, page, "
    "realCostOfBill, time, billing_pay_time) values "
    "(1, 50, '畅打券', 0, 30, 0, 30, 1, 30, '2024-05-22 12:00:00', '2024-05-22 13:00:00'), "
    "(2, 50, '团购券', 1, 50, 40, 100, 2, 100, '2024-05-22 12:10:00', '2024-05-22 13:00:00'), "
    "(3, 51, '团购券', 2, 50, 45, 50, 1, 50, '2024-05-21 23:00:00', '2024-05-22 11:00:00'), "
    "(4, 51, '零元券', 1, 10, 0, 0, 0, 0, '2024-05-22 14:00:00', '2024-05-22 14:10:00'), "
    "(5, 50, '团购券', 0, 50, 0, 50, 1, 50, '2024-05-22 12:20:00', '2024-05-22 13:00:00')",
    "insert into antiVerifyCoupon (id, billingCouponRecordId, billing_id, couponId, receipt_code, timestamp, "
    "isAntiVerify) values (1, 2, 50, 7, 'R2', '1716350400', 1), (2, 4, 51, 8, 'R4', '2024-05-22 14:05:00', 1), "
    "(3, 1, 50, 7, 'R1', '2024-05-22 12:30:00', 0)",
    "insert into coupon (id, ticket_id, pay_price, name) values (7, 1, 40, '团购券')",
};

} // namespace

void CouponStatementTest::init()
{
    m_zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // The C library may keep the earlier zone until tzset() is called. The zone matters for the
    // verification time kept as seconds: 1716350400 is 04:00 UTC, which is 12:00 in Shanghai.
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // Keyed by the bill's number, 8, not by its poolNumber, 3. Bill 51 has number 9 and so no
    // alias.
    g_jsonPoolTableAlias = QJsonObject { { "8", "VIP8" } };
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

void CouponStatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
    g_jsonPoolTableAlias = QJsonObject();
    // Null means TZ was not set. Writing it back as an empty value would not be the same, since an
    // empty TZ is read as UTC and an unset one as the system's zone.
    if (m_zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_zone);
    tzset();
}

void CouponStatementTest::journalLines()
{
    const QJsonObject reply = CouponStatement::journal(json(R"({"type": 1, "page": {"page": 1, "limit": 10}})"), 0);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(column(data, "time"),
        QStringList({ "2024-05-22 12:20:00", "2024-05-22 14:00:00", "2024-05-22 12:10:00", "2024-05-22 12:00:00" }));
    QCOMPARE(column(data, "type"), QStringList({ "本地", "美团", "美团", "本地" }));
    QCOMPARE(column(data, "alias"), QStringList({ "VIP8", "", "VIP8", "VIP8" }));
    QCOMPARE(column(data, "is_alias"), QStringList({ "1", "0", "1", "1" }));
    QCOMPARE(column(data, "order_id"), QStringList({ "40", "41", "40", "40" }));
    const auto verification = [&data](int row) {
        return data.value(QString::number(row)).toObject().value("onlineCoupon").toObject().value("0").toObject();
    };
    QCOMPARE(verification(1).value("receipt_code").toString(), "R4");
    QCOMPARE(verification(1).value("timestamp").toString(), "2024-05-22 14:05:00"); // as stored
    QCOMPARE(verification(2).value("receipt_code").toString(), "R2");
    QCOMPARE(verification(2).value("timestamp").toString(), "2024-05-22 12:00:00"); // seconds, in local time
    // A reversed verification: the line's own time.
    QVERIFY(!verification(3).contains("receipt_code"));
    QCOMPARE(verification(3).value("timestamp").toString(), "2024-05-22 12:00:00");
    // These fields must not appear on a journal line. The message of QVERIFY2 names the key that
    // did.
    for (const char *key : { "id", "billing_id", "ticket_id", "already_pay_price", "total_price", "page" })
        QVERIFY2(!data.value("0").toObject().contains(key), key);

    QCOMPARE(reply.value("total").toInt(), 4);
    // The coupons of the four lines, 1 + 2 + 0 + 1.
    QCOMPARE(reply.value("couponAmount").toInt(), 4);
    // 30 + 100 + 0 + 50 over the listed lines.
    QCOMPARE(reply.value("couponLiteralAmount").toString(), "180.00");
    QCOMPARE(reply.value("actualAmount").toString(), "40.00");
}

void CouponStatementTest::journalSelection_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<int>("total");
    const QString t1 = "2024-05-22 12:00:00", t2 = "2024-05-22 12:10:00", t4 = "2024-05-22 14:00:00",
                  t5 = "2024-05-22 12:20:00";
    // With 1 as the second argument the page is ignored and all rows come back; the rows with 0
    // below show the paging rules.
    QTest::newRow("every row ignores the page") << R"({"page": {"page": 2, "limit": 1}})" << 1
                                                << QStringList { t5, t4, t2, t1 } << 4;
    QTest::newRow("no page: every row, not an empty list") << R"({})" << 0 << QStringList { t5, t4, t2, t1 } << 4;
    QTest::newRow("limit 0: every row") << R"({"page": {"page": 1, "limit": 0}})" << 0
                                        << QStringList { t5, t4, t2, t1 } << 4;
    QTest::newRow("second page") << R"({"page": {"page": 2, "limit": 2}})" << 0 << QStringList { t2, t1 } << 4;
    // Taken literally, page 0 would ask for rows before the first one.
    QTest::newRow("page 0 is the first") << R"({"page": {"page": 0, "limit": 2}})" << 0 << QStringList { t5, t4 }
                                         << 4;
    QTest::newRow("the venue's own") << R"({"ticket_id": [0]})" << 0 << QStringList { t5, t1 } << 2;
    QTest::newRow("one platform") << R"({"ticket_id": [1]})" << 0 << QStringList { t4, t2 } << 2;
    QTest::newRow("no channel listed: all") << R"({"ticket_id": []})" << 0 << QStringList { t5, t4, t2, t1 } << 4;
    // A JSON text read as a number gives 0, so the request selects the venue's own coupons, as [0]
    // does, and the text never widens the selection.
    QTest::newRow("channel as text counts as 0") << R"({"ticket_id": ["1) or (1=1"]})" << 0 << QStringList { t5, t1 }
                                                 << 2;
    QTest::newRow("by checkout time")
        << R"({"timeType": 1})" << 0 << QStringList { t5, t4, "2024-05-21 23:00:00", t2, t1 } << 5;
}

void CouponStatementTest::journalSelection()
{
    QFETCH(QString, request);
    QFETCH(int, type);
    QFETCH(QStringList, times);
    QFETCH(int, total);
    QJsonObject r = json(request);
    // This "type" is the period, today; the column of the same name is the second argument of
    // journal().
    r.insert("type", 1);
    const QJsonObject reply = CouponStatement::journal(r, type);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "time"), times);
    QCOMPARE(reply.value("total").toInt(), total);
}

void CouponStatementTest::ranking()
{
    const QJsonObject all = CouponStatement::ranking(json(R"({"type": 1})"), 1);
    QCOMPARE(all.value("status").toInt(), 200);
    const QJsonObject data = all.value("data").toObject();
    QCOMPARE(column(data, "name"), QStringList({ "团购券", "畅打券", "零元券" }));
    QCOMPARE(column(data, "Count"), QStringList({ "3", "1", "0" }));
    // The unit price paid over the whole group; a line without coupons has none.
    QCOMPARE(column(data, "pay_price"), QStringList({ "13.33", "0", "0" }));
    QCOMPARE(column(data, "total_pay_price"), QStringList({ "40", "0", "0" }));
    QCOMPARE(column(data, "is_third_party"), QStringList({ "否", "否", "是" }));
    QCOMPARE(all.value("total").toInt(), 3);

    const QJsonObject page = CouponStatement::ranking(json(R"({"type": 1, "page": {"page": 2, "limit": 2}})"), 0);
    // Three groups in pages of two leave one for the second page, while the total still counts all
    // three.
    QCOMPARE(column(page.value("data").toObject(), "name"), QStringList({ "零元券" }));
    QCOMPARE(page.value("total").toInt(), 3);
}

void CouponStatementTest::verifications()
{
    const QJsonObject reply = CouponStatement::verifications(json(R"({"type": 1})"), 0);
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(column(data, "receipt_code"), QStringList({ "R4", "R1" })); // the reversed one too
    // Name and price come from the coupon row and not from the coupon line. R4 names coupon 8,
    // which has no row, so they are empty and 0; R1 names coupon 7, priced 40, although its line
    // carries another name.
    QCOMPARE(column(data, "name"), QStringList({ "", "团购券" }));
    QCOMPARE(column(data, "pay_price"), QStringList({ "0", "40" }));
    QCOMPARE(column(data, "order_id"), QStringList({ "41", "40" }));
    QCOMPARE(reply.value("total").toInt(), 2);
    const QJsonObject page = CouponStatement::verifications(json(R"({"type": 1, "page": {"page": 2, "limit": 1}})"), 0);
    QCOMPARE(column(page.value("data").toObject(), "receipt_code"), QStringList({ "R1" }));
}

void CouponStatementTest::unresolvedPeriod()
{
    // Without the venue row there are no opening hours to build the day from. All three statements
    // must then answer a failure with no "data", not an empty list.
    QVERIFY(LocalSql::run("delete from stadium"));
    for (const QJsonObject &reply : { CouponStatement::journal(json(R"({"type": 1})"), 0),
             CouponStatement::ranking(json(R"({"type": 1})"), 0),
             CouponStatement::verifications(json(R"({"type": 1})"), 0) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QVERIFY(!reply.contains("data"));
    }
}

// A static object, constructed before main() runs. The .moc include has to stay below the class,
// because it defines the meta-object code of a Q_OBJECT class that lives in a .cpp file.
static RegisterTestClass<CouponStatementTest> registered;
#include "CouponStatementTest.moc"
