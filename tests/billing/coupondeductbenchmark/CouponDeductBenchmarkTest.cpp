#include "app/state/globals.h"
#include "billing/pass/CouponCalls.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/CouponHooks.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

// The coupons' part of a cost pass over a busy evening: 100 open sessions on a database file,
// two coupons bound to each (money off the table time inside a window, and goods by the unit).
// For each session, as the pass runs it: its coupons loaded once, its table fee and its
// purchases offered to them, its own list loaded again for its assistants, and what each coupon
// took written back with the mirror statement queued. Measured against the same loads and
// write-backs done by hand in one transaction, with no rules read and nothing computed: wall
// time (median of 20 runs) and the statements SQLite ran. A benchmark, not a timed test: it
// asserts only that every coupon took its share.
class CouponDeductBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coupon_pass_100();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kSessions = 100;
constexpr int kRuns = 20;
const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));

using LocalSql::rowsOf;

QStringList seed()
{
    return {
        "insert into coupon (id,name,price,conditions,deduct_times) values "
        "(1,'台费券',20,'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":0,\"types\":[1,2],\"deduct_price\":"
        "20}}',"
        "'[{\"start_time\":\"18:00\",\"end_time\":\"02:00\"}]'),"
        "(2,'饮料券',5,'{\"commodity\":{\"state\":1,\"deduct\":1,\"items\":[{\"id\":1,\"deduct_price\":2.5,"
        "\"number\":2}]}}','[]')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,name,price,page,total_price,time) values "
            + rowsOf(kSessions,
                [](int i) {
                    return QStringLiteral("(%1,%2,1,'台费券',20,1,20,'2024-05-22 13:30:00'),"
                                          "(%3,%2,2,'饮料券',5,1,5,'2024-05-22 13:30:00')")
                        .arg(2 * i - 1)
                        .arg(i)
                        .arg(2 * i);
                }),
    };
}

// One session's coupon calls as the pass makes them: the batch's list, the table fee of 45.50,
// two units of goods at 5, the assistants' own list (no bookings: nothing of it is written),
// the batch's write-back.
void couponPass()
{
    TransactionScope pass("coupon_pass_100");
    for (int id = 1; id <= kSessions; ++id) {
        QList<CouponDeduct> coupons = CouponCalls::loadCouponDeducts(QString::number(id), 0, 0);
        CouponCalls::pricing(coupons, id, couponKind(CouponTable) | couponKind(CouponCommodity));
        double left = 45.5;
        for (CouponDeduct &coupon : coupons) {
            if (!CouponCalls::checkCouponApplicable(CouponTable, 1, id, coupon))
                continue;
            const double g = CouponCalls::calcCouponDeduct(CouponTable, 1, id, left, coupon);
            coupon.addAmount(CouponTable, g);
            left -= g;
        }
        for (int unit = 0; unit < 2; ++unit)
            CouponCalls::applyCouponsDeduct(CouponCommodity, 1, 1, 5, coupons);
        QList<CouponDeduct> own = CouponCalls::loadCouponDeducts(
            QString::number(id), 0, couponKind(CouponAssistant) | couponKind(CouponRant));
        Q_UNUSED(own)
        CouponCalls::updateCouponBatchDeduct(coupons);
    }
    pass.commit();
}

// The same loads and write-backs by hand: the rows read twice a session, each coupon's columns
// written with the amounts known beforehand and its mirror statement queued.
// The queue as the upload leaves it between passes.
void emptyQueue()
{
    LocalSql::run(QStringLiteral("delete from sql"));
}

void baselinePass()
{
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("begin"));
    QSqlQuery load(g_dbLocal);
    QSqlQuery write(g_dbLocal);
    QSqlQuery queue(g_dbLocal);
    queue.prepare(QStringLiteral("insert into sql (value) values(?);"));
    for (int id = 1; id <= kSessions; ++id) {
        QList<int> rows;
        for (int pass = 0; pass < 2; ++pass) {
            load.exec(QStringLiteral(
                "SELECT c.id, c.name, c.conditions, c.deduct_times, b.page, b.id, b.billing_id "
                "FROM billingCouponRecord b JOIN coupon c ON b.coupon_id = c.id WHERE "
                "b.billing_id IN (%1) ORDER BY b.id")
                          .arg(id));
            while (load.next())
                if (pass == 0)
                    rows << load.value(5).toInt();
        }
        for (int row : qAsConst(rows)) {
            const QString sql
                = QStringLiteral("update billingCouponRecord set table_deduct='%1',"
                                 "commodity_deduct='%2',realCostOfBill=%3+assistant_deduct+"
                                 "leave_deduct+rant_deduct+card_deduct+renew_deduct where id =%4")
                      .arg(row % 2 ? "20.00" : "0.00", row % 2 ? "0.00" : "5.00", row % 2 ? "20.00" : "5.00")
                      .arg(row);
            write.exec(sql);
            queue.addBindValue(sql);
            queue.exec();
        }
    }
    q.exec(QStringLiteral("commit"));
}

} // namespace

void CouponDeductBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(QFileInfo(g_dbLocal.databaseName()).isFile()); // a file, as at the venue
    SystemClock::pin(kNow);
    g_strStadiumId = QStringLiteral("7");
    CouponHooks::connect();
    QVERIFY(LocalSql::runAll(seed()));
}

void CouponDeductBenchmarkTest::cleanupTestCase()
{
    CouponCalls::disconnect();
    SystemClock::release();
    m_dir.reset();
}

void CouponDeductBenchmarkTest::coupon_pass_100()
{
    {
        StatementCount probe;
        QVERIFY2(probe.isCounting(), "the local connection is not SQLite");
    }
    const BenchmarkMeasure baseline = measureRuns(kRuns, baselinePass, emptyQueue);
    QVERIFY(
        LocalSql::run(QStringLiteral("update billingCouponRecord set table_deduct = 0, commodity_deduct = 0, "
                                     "realCostOfBill = 0")));
    const BenchmarkMeasure pass = measureRuns(kRuns, couponPass, emptyQueue);

    // Every coupon took its share: 20.00 of the table time, 2 × 2.50 of the goods.
    QCOMPARE(
        LocalSql::column(QStringLiteral(
            "select printf('%.2f', sum(table_deduct)) || ' ' || printf('%.2f', sum(commodity_deduct)) || "
            "' ' || printf('%.2f', sum(realCostOfBill)) from billingCouponRecord")),
        QStringList { QStringLiteral("2000.00 500.00 2500.00") });

    qInfo("coupon_pass_100: coupons %.2f ms, %lld statements (%lld writes); by hand %.2f ms, %lld statements "
          "(%lld writes); time ratio %.1f, statement ratio %.1f",
        pass.medianMs, pass.statements, pass.writes, baseline.medianMs, baseline.statements, baseline.writes,
        baseline.medianMs > 0 ? pass.medianMs / baseline.medianMs : 0.0,
        baseline.statements > 0 ? double(pass.statements) / baseline.statements : 0.0);
}

QTEST_MAIN(CouponDeductBenchmarkTest)
#include "CouponDeductBenchmarkTest.moc"
