#include "SessionFixture.h"

#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace SessionFixture;

namespace {

// What a binding moves: the day's coupon total, the coupon's sheets left, the ticket kind's value.
QString books()
{
    return value("select printf('%.2f', coupon) from statement where date = '2024-05-01'") + "|"
        + value("select page from coupon where id = 5") + "|"
        + value("select printf('%.2f', data) from thirdPartyTicketStatementValue where ticket_id = 1000");
}

QString countdown()
{
    return value(
        "select way || '|' || way_second || '|' || total_way_second || '|' || way_type from billingRecord "
        "where id = 41");
}

const QJsonObject kChanged = json(R"({"status":200,"message":"修改成功"})");

} // namespace

// Coupons bound to a running session: the sheets changed and the binding removed, with the
// statement, the coupon's sheets, the ticket kind's value and the countdown of coupon minutes
// kept in step; refusals and a failed write that change nothing.
class SessionCouponsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sheetsUpThenNone();
    void couponMinutesSteerTheCountdown_data();
    void couponMinutesSteerTheCountdown();
    void bindingAfterMidnightCountsOnItsBusinessDay();
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void SessionCouponsTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(seedVenue());
    QVERIFY(LocalSql::run("insert into thirdPartyTicket (id,name,is_record_cost) values (1000,'美团',1)"));
}

void SessionCouponsTest::init()
{
    SystemClock::pin(kNow);
    // Before the binding: nothing on the statement, 100 sheets, no ticket value. The binding of
    // 3 sheets at 10.00 (paid 8.00 each) at 9:30 took 30.00 onto the statement and the ticket
    // value and 3 sheets off the coupon.
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from billingCouponRecord",
        "delete from coupon",
        "delete from statement",
        "delete from thirdPartyTicketStatementDate",
        "delete from thirdPartyTicketStatementValue",
        "delete from antiVerifyCoupon",
        "delete from sql",
        "delete from error",
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,timer,"
        "\"end\",stop_billing_second) values (41,0,0,1,0,1,'8',101,'"
            + at(-1800) + "','" + at(-10) + "','',0)",
        "insert into coupon (id,name,price,pay_price,page,ticket_id,minute,conditions) values "
        "(5,'十元券',10,8,97,1000,0,'')",
        "insert into billingCouponRecord "
        "(id,billing_id,coupon_id,name,price,page,total_price,pay_price,time,ticket_id) "
        "values (61,41,5,'十元券',10,3,30,24,'2024-05-01 09:30:00',1000)",
        "insert into statement (date,coupon) values ('2024-05-01',30)",
        "insert into thirdPartyTicketStatementDate (id,date) values (1,'2024-05-01')",
        "insert into thirdPartyTicketStatementValue (date_id,ticket_id,data) values (1,1000,30)",
    }));
}

void SessionCouponsTest::cleanup()
{
    LocalSql::run("drop trigger if exists refuse");
}

void SessionCouponsTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void SessionCouponsTest::sheetsUpThenNone()
{
    QCOMPARE(books(), "30.00|97|30.00");
    QCOMPARE(PoolTable().upBindingCoupon(json(R"({"id":61,"page":5})")), kChanged);
    QCOMPARE(value("select page || '|' || printf('%.2f', total_price) || '|' || printf('%.2f', pay_price) "
                   "from billingCouponRecord where id = 61"),
        "5|50.00|40.00");
    QCOMPARE(books(), "50.00|95|50.00");
    // A money coupon leaves the session's countdown alone.
    QCOMPARE(countdown(), "0|0|0|0");

    QCOMPARE(PoolTable().upBindingCoupon(json(R"({"id":61,"page":0})")), kChanged);
    QCOMPARE(value("select count(*) from billingCouponRecord"), "0");
    // Exactly as before the binding.
    QCOMPARE(books(), "0.00|100|0.00");
    QCOMPARE(value("select count(*) from error"), "0");
    QCOMPARE(value("select count(*) from sql where value like '%delete from mirt_sync_billingCouponRecord%'"),
        "1");
}

void SessionCouponsTest::couponMinutesSteerTheCountdown_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    // The row's hour armed the countdown; less than that is left: the removal clears it.
    QTest::newRow("less left than the row gave") << "-1|2000|3600|1"
                                                 << "0|0|0|0";
    // An earlier coupon's time is left too: the removal takes exactly the row's hour (and the
    // pricing after it the 10 s played since the last count).
    QTest::newRow("more left") << "-1|9000|10000|1"
                               << "-1|5390|6400|1";
}

void SessionCouponsTest::couponMinutesSteerTheCountdown()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QStringList countdown0 = before.split('|');
    // An hour of table time per bound row, whatever its sheets.
    QVERIFY(LocalSql::runAll({ "update coupon set minute = 0,conditions = "
                               "'{\"table\":{\"state\":1,\"deduct\":2,\"deduct_minute\":60}}' where id = 5",
        "update billingCouponRecord set page = 1,total_price = 10,pay_price = 8 where id = 61",
        QStringLiteral(
            "update billingRecord set way = %1,way_second = %2,total_way_second = %3,way_type = %4 "
            "where id = 41")
            .arg(countdown0.value(0), countdown0.value(1), countdown0.value(2), countdown0.value(3)) }));
    // More sheets of the row give no more table time.
    QCOMPARE(PoolTable().upBindingCoupon(json(R"({"id":61,"page":2})")), kChanged);
    QCOMPARE(countdown(), before);

    QCOMPARE(
        PoolTable().unBindingCoupon(json(R"({"id":61})")), json(R"({"status":200,"message":"删除成功"})"));
    QCOMPARE(countdown(), after);
    // One sheet more added 10.00 and took a sheet; the removal gives back both sheets' 20.00.
    QCOMPARE(books(), "20.00|98|20.00");
}

void SessionCouponsTest::bindingAfterMidnightCountsOnItsBusinessDay()
{
    // The day begins at 10:00: a binding at 01:00 on 2 May belongs to the business day of 1 May.
    const QString openTime = g_strOpenTime;
    g_strOpenTime = QStringLiteral("10");
    QVERIFY(LocalSql::run("update billingCouponRecord set time = '2024-05-02 01:00:00' where id = 61"));
    QCOMPARE(PoolTable().upBindingCoupon(json(R"({"id":61,"page":5})")), kChanged);
    g_strOpenTime = openTime;
    QCOMPARE(LocalSql::column("select date || '|' || printf('%.2f', coupon) from statement"),
        QStringList { "2024-05-01|50.00" });
}

void SessionCouponsTest::refusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("reply");

    const QString badRequest = R"({"status":400,"message":"参数错误"})";
    const QString notChanged = R"({"status":400,"message":"修改失败"})";
    const QString notRemoved = R"({"status":400,"message":"删除失败"})";
    const QString refuse = QStringLiteral(" begin select raise(abort, 'refused'); end");
    QTest::newRow("sheets: unknown binding") << "up"
                                             << R"({"id":99,"page":2})"
                                             << "" << badRequest;
    QTest::newRow("sheets: negative") << "up"
                                      << R"({"id":61,"page":-1})"
                                      << "" << badRequest;
    QTest::newRow("sheets: none given") << "up"
                                        << R"({"id":61})"
                                        << "" << badRequest;
    QTest::newRow("sheets: a binding without sheets")
        << "up"
        << R"({"id":61,"page":2})"
        << "update billingCouponRecord set page = 0" << notChanged;
    QTest::newRow("sheets: more than the coupon has left") << "up"
                                                           << R"({"id":61,"page":101})"
                                                           << "" << notChanged;
    QTest::newRow("sheets: the coupon's stock not written")
        << "up"
        << R"({"id":61,"page":5})"
        << "create trigger refuse before update on coupon" + refuse << notChanged;
    QTest::newRow("sheets: the ticket value not written")
        << "up"
        << R"({"id":61,"page":0})"
        << "create trigger refuse before update on thirdPartyTicketStatementValue" + refuse << notChanged;
    QTest::newRow("removal: unknown binding") << "remove"
                                              << R"({"id":99})"
                                              << "" << notRemoved;
    QTest::newRow("removal: reverse-verified voucher")
        << "remove"
        << R"({"id":61})"
        << "insert into antiVerifyCoupon (billingCouponRecordId,isAntiVerify) values (61,1)"
        << R"({"status":400,"message":"删除失败，系统异常"})";
    // A voucher used at the platform stands for one sheet of its binding, no more and no less.
    const QString voucherInUse
        = "insert into antiVerifyCoupon (billingCouponRecordId,billing_id,couponId,isAntiVerify) values (61,41,5,1)";
    QTest::newRow("sheets: a voucher in use, more sheets") << "up"
                                                           << R"({"id":61,"page":5})"
                                                           << voucherInUse << notChanged;
    QTest::newRow("sheets: a voucher in use, none left") << "up"
                                                         << R"({"id":61,"page":0})"
                                                         << voucherInUse << notChanged;
    QTest::newRow("removal: the statement not written")
        << "remove"
        << R"({"id":61})"
        << "create trigger refuse before update on statement" + refuse << notRemoved;
}

void SessionCouponsTest::refusals()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, prepare);
    QFETCH(QString, reply);
    if (!prepare.isEmpty())
        QVERIFY(LocalSql::run(prepare));
    const QString before = LocalSql::dump();
    const QJsonObject answer = operation == "up" ? PoolTable().upBindingCoupon(json(request))
                                                 : PoolTable().unBindingCoupon(json(request));
    QCOMPARE(answer, json(reply));
    QCOMPARE(LocalSql::dump(), before);
}

static RegisterTestClass<SessionCouponsTest> registered;
#include "SessionCouponsTest.moc"
