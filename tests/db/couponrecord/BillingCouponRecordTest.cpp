#include "db/tables/billingCouponRecord.h"
#include "app/state/globals.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The coupons bound to a bill as the pricing loads them, and the write-back of what they took.
class BillingCouponRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void load_data();
    void load();
    void writeBack_data();
    void writeBack();
    void failedWriteRollsBackWithTheCaller();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kRow = QStringLiteral(
    "select printf('%.2f %.2f %.2f %.2f %.2f %.2f %.2f = %.2f', table_deduct, assistant_deduct, "
    "leave_deduct, "
    "rant_deduct, commodity_deduct, card_deduct, renew_deduct, realCostOfBill) from billingCouponRecord "
    "where id = 1");

} // namespace

void BillingCouponRecordTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::runAll({
        "insert into coupon (id,name,conditions,deduct_times) values "
        "(1,'台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":20}}',"
        "'[{\"start_time\":\"22:00\",\"end_time\":\"02:00\"}]'),(2,'商品券','{}','')",
        // Bound in the order 1, 2, 3 to two records, and one to an order; the row of coupon 9
        // has lost its coupon.
        "insert into billingCouponRecord (id,billing_id,order_id,coupon_id,page) values "
        "(1,20,0,1,2),(2,20,0,2,1),(3,10,0,2,1),(4,0,101,1,1),(5,20,0,9,1)",
        "delete from sql",
    }));
}

void BillingCouponRecordTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void BillingCouponRecordTest::load_data()
{
    QTest::addColumn<QString>("billingIds");
    QTest::addColumn<int>("orderId");
    QTest::addColumn<QString>("loaded"); // row@record:coupon:pieces, apart by blanks

    QTest::newRow("in the order of binding") << "20,10" << 0 << "1@20:1:2 2@20:2:1 3@10:2:1";
    QTest::newRow("one record") << "10" << 0 << "3@10:2:1";
    QTest::newRow("an order") << "" << 101 << "4@0:1:1";
    QTest::newRow("no ids and no order") << "" << 0 << "";
    QTest::newRow("blanks around ids") << " 10 , 20 " << 0 << "1@20:1:2 2@20:2:1 3@10:2:1";
    QTest::newRow("ids that are not numbers") << "10) or (1=1" << 0 << "";
    QTest::newRow("an id with a statement after it") << "10); delete from coupon; --" << 0 << "";
}

void BillingCouponRecordTest::load()
{
    QFETCH(QString, billingIds);
    QFETCH(int, orderId);
    QFETCH(QString, loaded);
    QStringList got;
    for (const CouponDeduct &c : tables::billingCouponRecord::loadCouponDeducts(billingIds, orderId))
        got << QStringLiteral("%1@%2:%3:%4").arg(c.recordId).arg(c.billingId).arg(c.couponId).arg(c.usePage);
    QCOMPARE(got.join(QLatin1Char(' ')), loaded);
    QCOMPARE(LocalSql::column("select count(*) from coupon"), QStringList { "2" });

    if (loaded.startsWith(QLatin1String("1@"))) {
        // The row carries its coupon's rules and windows.
        const CouponDeduct first
            = tables::billingCouponRecord::loadCouponDeducts(billingIds, orderId).first();
        QCOMPARE(first.name, QStringLiteral("台费券"));
        QCOMPARE(first.conditions.value(CouponTable).deduct_price, 20.0);
        QCOMPARE(first.deductTimes.size(), 1);
        QCOMPARE(first.deductTimes.first().first, QTime(22, 0));
    }
}

void BillingCouponRecordTest::writeBack_data()
{
    QTest::addColumn<QString>("stored"); // the row's columns before the pass
    QTest::addColumn<int>("priced"); // the kinds the pass owns
    QTest::addColumn<QString>("amounts"); // what the pass took, kinds 1 to 7
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("queued");

    const int tableAndGoods = couponKind(CouponTable) | couponKind(CouponCommodity);
    // The goods it covered were refunded since the last pass: 0.00 is written, not left at 10.
    QTest::newRow("a refunded item's share falls to 0")
        << "table_deduct=5,commodity_deduct=10,assistant_deduct=7,realCostOfBill=22" << tableAndGoods
        << "5 0 0 0 0 0 0"
        << "5.00 7.00 0.00 0.00 0.00 0.00 0.00 = 12.00"
        << "update mirt_sync_billingCouponRecord set table_deduct='5.00',commodity_deduct='0.00',"
           "realCostOfBill=5.00+assistant_deduct+leave_deduct+rant_deduct+card_deduct+renew_deduct "
           "where ( id =1) and stadium_id = 7;";
    QTest::newRow("two decimals") << "" << int(kAllCouponKinds) << "0 0 0 0 3.333 0 0"
                                  << "0.00 0.00 0.00 0.00 3.33 0.00 0.00 = 3.33"
                                  << "update mirt_sync_billingCouponRecord set table_deduct='0.00',"
                                     "assistant_deduct='0.00',leave_deduct='0.00',rant_deduct='0.00',"
                                     "commodity_deduct='3.33',card_deduct='0.00',renew_deduct='0.00',"
                                     "realCostOfBill=3.33 where ( id =1) and stadium_id = 7;";
    QTest::newRow("thousands exactly") << "" << int(couponKind(CouponTable)) << "12345.67 0 0 0 0 0 0"
                                       << "12345.67 0.00 0.00 0.00 0.00 0.00 0.00 = 12345.67"
                                       << "";
    QTest::newRow("a pricing that owns nothing writes nothing")
        << "table_deduct=5,realCostOfBill=5" << 0 << "9 9 9 9 9 9 9"
        << "5.00 0.00 0.00 0.00 0.00 0.00 0.00 = 5.00"
        << "";
}

void BillingCouponRecordTest::writeBack()
{
    QFETCH(QString, stored);
    QFETCH(int, priced);
    QFETCH(QString, amounts);
    QFETCH(QString, row);
    QFETCH(QString, queued);
    if (!stored.isEmpty())
        QVERIFY(LocalSql::run("update billingCouponRecord set " + stored + " where id = 1"));
    QList<CouponDeduct> coupons = tables::billingCouponRecord::loadCouponDeducts(QStringLiteral("20"), 0);
    QCOMPARE(coupons.first().recordId, 1);
    coupons = coupons.mid(0, 1);
    coupons[0].pricedKinds = CouponKinds(priced);
    const QStringList taken = amounts.split(QLatin1Char(' '));
    for (int kind = 1; kind <= 7; ++kind)
        coupons[0].addAmount(kind, taken[kind - 1].toDouble());
    QVERIFY(tables::billingCouponRecord::updateCouponBatchDeduct(coupons));
    QCOMPARE(LocalSql::column(kRow), QStringList { row });
    if (!queued.isEmpty())
        QCOMPARE(LocalSql::column("select value from sql"), QStringList { queued });
}

void BillingCouponRecordTest::failedWriteRollsBackWithTheCaller()
{
    QVERIFY(LocalSql::run("create trigger refuse before update of commodity_deduct on billingCouponRecord "
                          "when new.id = 2 begin select raise(abort, 'refused'); end"));
    QList<CouponDeduct> coupons = tables::billingCouponRecord::loadCouponDeducts(QStringLiteral("20"), 0);
    QCOMPARE(coupons.size(), 2);
    coupons[0].table_deduct = 8;
    coupons[1].commodity_deduct = 4;
    {
        TransactionScope pass("the pass");
        QVERIFY(pass.isActive());
        QVERIFY(Write::run(
            QStringLiteral("update billingRecord set site_use_fee = 1"), Mirror::Update, "pass", __LINE__));
        QVERIFY(!tables::billingCouponRecord::updateCouponBatchDeduct(coupons));
        // The caller carries on as if nothing failed; its commit still keeps nothing.
        QVERIFY(!pass.commit());
    }
    QCOMPARE(LocalSql::column("select printf('%.2f', table_deduct) from billingCouponRecord where id = 1"),
        QStringList { "0.00" });
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select function from error"), QStringList { "Coupon::updateCouponDeduct" });
}

QTEST_GUILESS_MAIN(BillingCouponRecordTest)
#include "BillingCouponRecordTest.moc"
