#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCostPass.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/KernelPricing.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>
#include <ctime>

// The start-up re-pricing of 200 coupon bill groups (a session with goods and a merged record,
// each with a coupon line covering part of its table fee) against a baseline that leaves the same
// money the lean way: the groups' records, their charge settings and rules, their goods and their
// coupon lines each read once, every record's table fee priced by the kernel, the coupon taken off
// the merged record first, the results written with prepared statements. Both must leave the same
// fees, goods and service figures on every record; wall time (median of 5 runs) and the
// statements SQLite ran are printed, no ratio asserted.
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

// Every record's fees as the re-pricing or the baseline left them.
QStringList moneyOfRecords()
{
    return LocalSql::rows(QStringLiteral(
        "select id, printf('%.2f', site_use_fee), printf('%.2f', price), printf('%.2f', original_price), "
        "printf('%.2f', origin_billing_price), billing_second, timer, printf('%.2f', comm), printf('%.2f', "
        "buy_fee), "
        "serve_second, printf('%.2f', serve_price), printf('%.2f', origin_serve_price) from billingRecord "
        "order by id"));
}

void baselineReadsAndWrites()
{
    struct Record
    {
        BillableTime::Span span;
        qint64 root = 0, charge = 0;
        double stored = 0; // a merged record's list fee, as it was charged
    };
    QList<Record> records;
    QList<qint64> charges;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("select id,type,timer,\"end\",start,stop_billing_second,billing_time,merge_id,charge_id,"
                          "original_price from billingRecord where is_pay = 0 and type in (0,3,4) order by id"));
    while (q.next()) {
        Record r;
        r.span.recordId = q.value(0).toLongLong();
        r.span.type = q.value(1).toInt();
        r.span.timer = q.value(2).toString();
        r.span.end = q.value(3).toString();
        r.span.start = q.value(4).toString();
        r.span.pauseSeconds = q.value(5).toLongLong();
        r.span.billingTime = q.value(6).toString();
        r.span.now = kNow;
        r.root = q.value(7).toLongLong() > 0 ? q.value(7).toLongLong() : r.span.recordId;
        r.charge = q.value(8).toLongLong();
        r.stored = q.value(9).toDouble();
        records << r;
        if (!charges.contains(r.charge))
            charges << r.charge;
    }
    const KernelPricing::Charges rules = KernelPricing::read(QStringLiteral("chargeSetting"), QStringLiteral("id"),
        QStringLiteral("chargeRule"), QStringLiteral("set_id"), charges);
    // The goods bought to each record, those cards may pay and the others.
    QHash<qint64, QPair<double, double>> goods;
    q.exec(QStringLiteral(
        "select u.billing_record_id, sum(case when c.allow_mumber_card_pay = 1 then u.total_price "
        "else 0 end), sum(case when c.allow_mumber_card_pay = 0 then u.total_price else 0 end) "
        "from userBuyRecord u join commodity c on c.id = u.commodity_id where u.is_refund = 0 and "
        "u.set_meal_in_out = 0 group by u.billing_record_id"));
    while (q.next())
        goods.insert(q.value(0).toLongLong(), { q.value(1).toDouble(), q.value(2).toDouble() });
    QHash<qint64, double> coupons; // by group, what is left of its coupon lines
    q.exec(QStringLiteral("select billing_id, sum(total_price) from billingCouponRecord group by billing_id"));
    while (q.next())
        coupons.insert(q.value(0).toLongLong(), q.value(1).toDouble());

    // The merged records take the coupon first, then the session's own.
    std::stable_sort(records.begin(), records.end(),
        [](const Record &a, const Record &b) { return (a.span.type == 3) > (b.span.type == 3); });
    // A merged record keeps what it was charged, less the coupon; a session in play is priced again.
    QSqlQuery merged(g_dbLocal);
    merged.prepare(QStringLiteral("update billingRecord set site_use_fee = ?, price = ? where id = ?"));
    QSqlQuery open(g_dbLocal);
    // No service fee in these settings: its seconds and fee are 0.
    open.prepare(QStringLiteral("update billingRecord set site_use_fee = ?, price = ?, original_price = ?, "
                                "origin_billing_price = ?, billing_second = ?, comm = ?, buy_fee = ?, "
                                "serve_second = 0, serve_price = 0, origin_serve_price = 0 where id = ?"));
    for (const Record &r : qAsConst(records)) {
        const bool closed = r.span.type == 3;
        const ChargeKernel::SiteResult fee = closed
            ? ChargeKernel::SiteResult {}
            : KernelPricing::price(r.span, rules.settings.value(r.charge), rules.rules.value(r.charge));
        const double list = closed ? r.stored : fee.fee;
        double &left = coupons[r.root];
        const double taken = std::min(left, list);
        left -= taken;
        const QString payable = Money::fixed(list - taken);
        QSqlQuery &write = closed ? merged : open;
        write.addBindValue(payable);
        if (closed) {
            write.addBindValue(payable);
        } else {
            const QPair<double, double> bought = goods.value(r.span.recordId);
            write.addBindValue(Money::fixed(list - taken + bought.first));
            write.addBindValue(Money::fixed(list));
            write.addBindValue(Money::fixed(list));
            write.addBindValue(fee.coveredSeconds);
            write.addBindValue(Money::fixed(bought.second));
            write.addBindValue(Money::fixed(bought.first));
        }
        write.addBindValue(r.span.recordId);
        write.exec();
    }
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
        // Goods on every session: 10 that cards may pay, 5 they may not.
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (1,'可乐',10,1),(2,'香烟',5,0)",
        "insert into userBuyRecord "
        "(billing_record_id,commodity_id,number,unit_price,total_price,org_unit_price,"
        "buy_unit_price,is_pay,is_refund,set_meal_in_out) values "
            + rowsOf(kGroups,
                [](int i) {
                    return QStringLiteral("(%1,1,1,10,10,10,10,0,0,0),(%1,2,1,5,5,5,5,0,0,0)").arg(i);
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
        Database::ReCalculateCouponCosts(
            [&](const QString &ids, double coupons) {
                ++groups;
                return CouponCostPass::run(ids, coupons, hooks).stored;
            },
            &CouponCostPass::SharedReads::readRecords);
        scope.commit();
        g_nRecalcMode = 0;
    });

    QCOMPARE(groups, kGroups);
    // The merged record of every group took its coupon first.
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from billingRecord where type = 3 and "
                                             "printf('%.2f', site_use_fee) = '10.00'")),
        QStringList { QString::number(kGroups) });
    const QStringList byRepricing = moneyOfRecords();
    // What the baseline must write itself.
    QVERIFY(LocalSql::run(
        QStringLiteral("update billingRecord set site_use_fee = 0, price = 0, original_price = 0, "
                       "origin_billing_price = 0, billing_second = 0, comm = -1, buy_fee = -1, "
                       "serve_second = -1, serve_price = -1, origin_serve_price = -1 where type = 0")));

    const Measure baseline = measure([] {
        LocalSql::run(QStringLiteral("update billingRecord set site_use_fee = 30, price = 30 where type = 3"));
        g_dbLocal.transaction();
        baselineReadsAndWrites();
        g_dbLocal.commit();
    });
    QCOMPARE(moneyOfRecords(), byRepricing);

    qInfo(
        "coupon_repricing_200: re-pricing %.2f ms, %lld statements; set-read baseline leaving the same money "
        "%.2f ms, %lld statements; time ratio %.2f",
        repricing.medianMs, repricing.statements, baseline.medianMs, baseline.statements,
        baseline.medianMs > 0 ? repricing.medianMs / baseline.medianMs : 0.0);
}

QTEST_MAIN(CouponRepricingBenchmarkTest)
#include "CouponRepricingBenchmarkTest.moc"
