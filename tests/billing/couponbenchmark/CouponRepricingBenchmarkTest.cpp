#include "app/state/globals.h"
#include "billing/BillingMgr.h"
#include "billing/CouponCostPass.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>
#include <ctime>

// The start-up re-pricing of 200 coupon bill groups (a session with a merged record, each with a
// coupon line covering part of its table fee) against the periodic cost pass over the same
// records: wall time (median of 5 runs) and the statements SQLite ran. A benchmark, not a timed
// test: it asserts only that every group was re-priced.
class CouponRepricingBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coupon_repricing_200();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kGroups = 200;
constexpr int kRuns = 5;
const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));

using LocalSql::rowsOf;

struct Measure
{
    double medianMs = 0;
    qint64 statements = 0;
};

Measure measure(const std::function<void()> &task)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    task();
    QList<qint64> ns;
    StatementCount count;
    for (int i = 0; i < kRuns; ++i) {
        count.reset();
        QElapsedTimer clock;
        clock.start();
        task();
        ns << clock.nsecsElapsed();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    std::sort(ns.begin(), ns.end());
    return { ns.at(kRuns / 2) / 1e6, count.total() };
}

} // namespace

void CouponRepricingBenchmarkTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    SystemClock::pin(kNow);
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting "
        "(id,name,mode_id,starting_time,exceed_type,section_type,member_card_deduct,"
        "member_card_discount,serve) values (1,'按时',1,0,1,0,1,1,0)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (1,1,0,24,30)",
        "insert into poolTableType (id,name,is_discount,discount) values (1,'中式',0,1)",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual,is_discount,discount) values "
            + rowsOf(kGroups, [](int i) { return QStringLiteral("(%1,%1,1,0,0,1)").arg(i); }),
        // Group i: record i in play since 18:00, record 1000 + i merged into it (17:00 to 18:00).
        "insert into billingRecord "
        "(id,type,number,poolNumber,order_id,merge_id,charge_id,setting_id,start,timer,"
        "\"end\",original_price,site_use_fee,price,is_pay,is_charging) values "
            + rowsOf(kGroups,
                [](int i) {
                    return QStringLiteral(
                        "(%1,0,%1,%1,%2,0,1,0,'2024-05-22 18:00:00','2024-05-22 19:59:00','',60,60,60,0,0),"
                        "(%3,3,%1,%1,%2,%1,1,0,'2024-05-22 17:00:00','2024-05-22 18:00:00',"
                        "'2024-05-22 18:00:00',30,30,30,0,0)")
                        .arg(i)
                        .arg(5000 + i)
                        .arg(1000 + i);
                }),
        "insert into billingCouponRecord (billing_id,total_price) values "
            + rowsOf(kGroups, [](int i) { return QStringLiteral("(%1,20)").arg(i); }),
    }));
    QVERIFY(g_dbLocal.commit());
}

void CouponRepricingBenchmarkTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void CouponRepricingBenchmarkTest::coupon_repricing_200()
{
    const Measure baseline = measure([] { BillingMgr::GetInstance().CalculateCostHander(0, 0); });
    int groups = 0;
    const Measure repricing = measure([&] {
        groups = 0;
        g_nRecalcMode = 2;
        TransactionScope scope(Q_FUNC_INFO);
        // Each run starts from the merged records' fees as charged: a closed record's coupon
        // share comes off what it stored.
        LocalSql::run(QStringLiteral("update billingRecord set site_use_fee = 30, price = 30 where type = 3"));
        const CouponCostPass::SharedReads reads;
        // A due timed end is carried out by the engine's own form of the action.
        CouponPassHooks hooks;
        hooks.reminders = &g_listTimedCloseTables;
        hooks.timedEnd = [](const QString &id, const QString &time, int waySecond) {
            return BillingMgr::GetInstance().timer_close_lights(id, time, waySecond);
        };
        Database::ReCalculateCouponCosts([&](const QString &ids, double coupons) {
            ++groups;
            return CouponCostPass::run(ids, coupons, hooks).stored;
        });
        scope.commit();
        g_nRecalcMode = 0;
    });

    QCOMPARE(groups, kGroups);
    // The merged record of every group took its coupon first.
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from billingRecord where type = 3 and "
                                             "printf('%.2f', site_use_fee) = '10.00'")),
        QStringList { QString::number(kGroups) });

    qInfo(
        "coupon_repricing_200: re-pricing %.2f ms, %lld statements; periodic cost pass over the same records "
        "%.2f ms, %lld statements; time ratio %.2f",
        repricing.medianMs, repricing.statements, baseline.medianMs, baseline.statements,
        baseline.medianMs > 0 ? repricing.medianMs / baseline.medianMs : 0.0);
}

QTEST_MAIN(CouponRepricingBenchmarkTest)
#include "CouponRepricingBenchmarkTest.moc"
