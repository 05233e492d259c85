#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

// The cost pass over a busy evening: 100 open sessions on a database file, in every charge mode,
// some paused, with bound cards, coupon lines and purchases. The pass is measured against the
// same reads and writes done by hand in one transaction without any pricing: wall time (median
// of 20 runs) and the statements SQLite ran. A benchmark, not a timed test: it asserts only that
// the pass priced every session.
class CostPassBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cost_pass_100();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

constexpr int kSessions = 100;
constexpr int kRuns = 20;
const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));
const QString kNowText = QStringLiteral("2024-05-22 20:00:00");

bool run(const QString &sql)
{
    return LocalSql::run(sql);
}

using LocalSql::rowsOf;

// Charge modes 1 to 5 (hourly, a three-hour package with blocks beyond it, periods of the day,
// time segments by the hour, per session), each as its live setting and its snapshot 10 + mode;
// cards may pay and the level discount applies.
QStringList chargeSeed()
{
    const QString columns
        = QStringLiteral("(id,name,mode_id,starting_time,exceed_type,exceed_min_1,"
                         "exceed_price,section_type,member_card_deduct,member_card_discount,"
                         "serve)");
    const QString settings = QStringLiteral(
        "(1,'按时',1,15,1,0,0,0,1,1,0),(2,'套餐',2,0,4,30,10,0,1,1,0),(3,'时段',3,0,6,30,0,0,1,1,0),"
        "(4,'分段',4,0,0,0,0,1,1,1,0),(5,'按次',5,0,0,0,0,0,1,1,0)");
    QString snapshots = settings;
    for (int mode = 1; mode <= 5; ++mode)
        snapshots.replace(
            QStringLiteral("(%1,'").arg(mode), QStringLiteral("(%1,%2,'").arg(10 + mode).arg(mode));
    return {
        "insert into chargeSetting " + columns + " values " + settings,
        "insert into chargeSetting_copy1 (setting_id," + columns.mid(1) + " values " + snapshots,
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (1,1,0,24,30,1),"
        "(2,2,3,0,50,0),(3,3,0,12,30,0),(4,3,12,18,40,0),(5,3,18,24,50,0),(6,4,0,12,20,0),(7,4,12,18,30,0),"
        "(8,4,18,24,45.5,0),(9,5,0,24,25,0)",
        "insert into chargeRule_copy1 "
        "(setting_ids,id,set_id,setting_id,start_time,end_time,price,section_time) values "
        "(1,1,1,11,0,24,30,1),(2,2,2,12,3,0,50,0),(3,3,3,13,0,12,30,0),(4,4,3,13,12,18,40,0),(5,5,3,13,18,24,"
        "50,0),"
        "(6,6,4,14,0,12,20,0),(7,7,4,14,12,18,30,0),(8,8,4,14,18,24,45.5,0),(9,9,5,15,0,24,25,0)",
    };
}

// Session i (1..100) on table i: mode 1 + i % 5, started 13:00 plus i minutes; every 7th paused
// since 19:30; every 3rd with a stored-value card, every 10th with a second card (a times card);
// every 4th with a coupon line; three purchases each, one of a commodity cards may not pay.
QStringList sessionSeed()
{
    const auto mode = [](int i) { return 1 + i % 5; };
    const auto paused = [](int i) { return i % 7 == 0; };
    return {
        "insert into poolTableType (id,name,default_set,else_choose_set,type,weight,is_discount,discount) "
        "values "
        "(1,'中式',1,'1,2,3,4,5',1,1,0,1),(2,'斯诺克',4,'4',2,2,1,0.9)",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount,is_discount) "
        "values "
            + rowsOf(kSessions,
                [](int i) { return QStringLiteral("(%1,%1,%2,1,1,1,1,0)").arg(i).arg(i % 2 + 1); }),
        "insert into orders (id,type,status,source) values "
            + rowsOf(kSessions, [](int i) { return QStringLiteral("(%1,1,0,0)").arg(1000 + i); }),
        "insert into billingRecord "
        "(id,type,number,poolNumber,order_id,charge_id,setting_id,start,startTime,timer,"
        "stop_billing_second,user_id,member_id,member_type,member_time,is_pay,is_charging,start_admin_id) "
        "values "
            + rowsOf(kSessions,
                [&](int i) {
                    const QDateTime start = QDateTime(QDate(2024, 5, 22), QTime(13, 0)).addSecs(60 * i);
                    const bool card = i % 3 == 0;
                    return QStringLiteral("(%1,%2,%1,%1,%3,%4,%5,'%6',%7,'%8',%9,%10,%11,%12,%13,0,0,'收银')")
                        .arg(i)
                        .arg(paused(i) ? 4 : 0)
                        .arg(1000 + i)
                        .arg(mode(i))
                        .arg(10 + mode(i))
                        .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                        .arg(start.toSecsSinceEpoch())
                        .arg(paused(i) ? QStringLiteral("2024-05-22 19:30:00")
                                       : QStringLiteral("2024-05-22 19:59:00"))
                        .arg(paused(i) ? 300 : 0)
                        .arg(card ? i : 0)
                        .arg(card ? i : 0)
                        .arg(card ? 1 : 0)
                        .arg(i % 10 == 0 ? 2 : 0);
                }),
        "insert into user (id,name,tel) values "
            + rowsOf(kSessions,
                [](int i) {
                    return QStringLiteral("(%1,'会员%1','139%2')").arg(i).arg(i, 8, 10, QLatin1Char('0'));
                }),
        "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,serve_status) values "
        "(1,'金卡',0.8,1,0.9,1),(2,'银卡',0.95,1,1,0)",
        "insert into userMember (id,user_id,type,status,balance,give_balance,level_id,times,hour) values "
            + rowsOf(kSessions,
                [](int i) {
                    return QStringLiteral("(%1,%1,1,1,%2,0,%3,0,0),(%4,%1,2,1,0,0,2,10,60)")
                        .arg(i)
                        .arg(500 + i)
                        .arg(i % 2 + 1)
                        .arg(1000 + i);
                }),
        "insert into memberBindingOrder "
        "(member_id,user_id,order_id,member_type,order_type,origin_stadium,status) values "
            + rowsOf(kSessions,
                [](int i) {
                    if (i % 3 != 0)
                        return QStringLiteral("(0,0,0,0,1,0,1)"); // a paid order's binding, never read
                    QString row = QStringLiteral("(%1,%1,%2,1,1,0,0)").arg(i).arg(1000 + i);
                    if (i % 10 == 0)
                        row += QStringLiteral(",(%1,%2,%3,2,1,0,0)").arg(1000 + i).arg(i).arg(1000 + i);
                    return row;
                }),
        "insert into coupon (id,name,price) values (1,'满减券',10)",
        "insert into billingCouponRecord "
        "(billing_id,coupon_id,name,price,page,total_price,pay_price,time,ticket_id) "
        "values "
            + rowsOf(kSessions / 4,
                [](int i) {
                    return QStringLiteral("(%1,1,'满减券',10,1,10,0,'2024-05-22 13:30:00',0)").arg(4 * i);
                }),
        "insert into commodity (id,name,price,member_price,interior_price,allow_mumber_card_pay,units) "
        "values "
        "(1,'可乐',5,4.5,3,1,1),(2,'红牛',8,7,5,1,1),(3,'香烟',25,25,20,0,1)",
        "insert into userBuyRecord "
        "(billing_record_id,order_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "org_unit_price,buy_unit_price,is_pay,is_refund,set_meal_in_out,buy_time) values "
            + rowsOf(kSessions,
                [](int i) {
                    return QStringLiteral("(%1,%2,1,'可乐',2,5,10,5,5,0,0,0,'2024-05-22 14:00:00'),"
                                          "(%1,%2,2,'红牛',1,8,8,8,8,0,0,0,'2024-05-22 15:00:00'),"
                                          "(%1,%2,3,'香烟',1,25,25,25,25,0,0,0,'2024-05-22 16:00:00')")
                        .arg(i)
                        .arg(1000 + i);
                }),
    };
}

// The pass's reads and writes by hand, in one transaction: the paused sessions' time moved into
// their paused seconds; then for each session in play its row, its bound cards with their
// members, its charge setting and rules, its table with the table type's discount, its coupon
// lines, its purchases with their commodities and its assistants; the cost columns written back
// and the table's use of the day counted. No pricing: the amounts written are the stored ones.
void baselinePass()
{
    QSqlQuery q(g_dbLocal);
    const auto each = [](const QString &sql, const std::function<void(const QSqlQuery &)> &row = {}) {
        QSqlQuery r(g_dbLocal);
        r.exec(sql);
        while (r.next())
            if (row)
                row(r);
    };
    const auto write = [](const QString &sql) {
        QSqlQuery w(g_dbLocal);
        w.exec(sql);
    };
    q.exec(QStringLiteral("begin"));
    each(QStringLiteral("select id,timer from billingRecord where type = 4"), [&](const QSqlQuery &r) {
        const qint64 seconds
            = QDateTime::fromString(r.value(1).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                  .secsTo(kNow);
        write(QStringLiteral(
            "update billingRecord set timer = '%1', stop_billing_second = stop_billing_second + %2 "
            "where id = %3")
                  .arg(kNowText)
                  .arg(seconds)
                  .arg(r.value(0).toInt()));
    });
    struct Open
    {
        int id, order, setting, table;
        QString site, serve, buy, comm, start, timer;
    };
    QList<Open> open;
    each(QStringLiteral("select * from billingRecord where type in (0,4) and is_pay = 0 order by id desc"),
        [&](const QSqlQuery &r) {
            open << Open { r.value("id").toInt(), r.value("order_id").toInt(), r.value("setting_id").toInt(),
                r.value("number").toInt(), r.value("site_use_fee").toString(),
                r.value("serve_price").toString(), r.value("buy_fee").toString(), r.value("comm").toString(),
                r.value("start").toString(), r.value("timer").toString() };
        });
    for (const Open &o : qAsConst(open)) {
        const QString id = QString::number(o.id);
        each(
            QStringLiteral("select id from billingRecord where merge_id = %1 or exchange_id = %1").arg(o.id));
        each(QStringLiteral("select billingRecord.*, poolTable.pool_table_type_id, poolTable.is_virtual from "
                            "billingRecord left join poolTable on poolTable.id = billingRecord.number where "
                            "billingRecord.id = ")
            + id);
        QList<int> members;
        each(QStringLiteral("select * from memberBindingOrder where order_id = %1 order by id").arg(o.order),
            [&](const QSqlQuery &r) { members << r.value("member_id").toInt(); });
        for (int member : qAsConst(members))
            each(QStringLiteral(
                "select um.*, uml.* from userMember um left join userMemberLevel uml on uml.id = "
                "um.level_id where um.status = 1 and um.id = %1")
                     .arg(member));
        each(QStringLiteral("select * from chargeSetting_copy1 where setting_id = %1").arg(o.setting));
        each(QStringLiteral("select * from chargeRule_copy1 where setting_id = %1 order by start_time")
                 .arg(o.setting));
        each(QStringLiteral(
            "select poolTable.*, poolTableType.is_discount as type_discount, poolTableType.discount "
            "as type_rate from poolTable join poolTableType on poolTableType.id = "
            "poolTable.pool_table_type_id where poolTable.id = %1")
                 .arg(o.table));
        each(QStringLiteral("select * from billingCouponRecord where billing_id = ") + id);
        each(QStringLiteral(
                 "select ubr.*, c.price, c.member_price, c.interior_price, c.allow_mumber_card_pay from "
                 "userBuyRecord ubr join commodity c on c.id = ubr.commodity_id where ubr.billing_record_id "
                 "= ")
            + id + QStringLiteral(" and ubr.is_refund = 0 and ubr.set_meal_in_out = 0"));
        each(QStringLiteral("select interior_id from billingRecord where id = ") + id);
        each(QStringLiteral("select id, org_unit_price, number, buy_unit_price from userBuyRecord where "
                            "billing_record_id = ")
            + id);
        each(QStringLiteral("select * from assistantRecord where billing_record_id = ") + id);
        write(QStringLiteral(
            "update billingRecord set timer = '%1', site_use_fee = %2, serve_price = %3, buy_fee = %4, "
            "comm = %5, price = %2 + %3 + %4 where id = %6")
                  .arg(kNowText, o.site, o.serve, o.buy, o.comm, id));
        bool counted = false;
        each(QStringLiteral("select id from usageRate where date = '2024-05-22' and poolTableNumber = %1")
                 .arg(o.table),
            [&](const QSqlQuery &) { counted = true; });
        write(counted
                ? QStringLiteral(
                    "update usageRate set useSecond = useSecond + 60 where date = '2024-05-22' and "
                    "poolTableNumber = %1")
                      .arg(o.table)
                : QStringLiteral("insert into usageRate (date,poolTableNumber,useSecond,pool_table_type_id) "
                                 "values ('2024-05-22',%1,60,1)")
                      .arg(o.table));
    }
    q.exec(QStringLiteral("commit"));
}

} // namespace

void CostPassBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(QFileInfo(g_dbLocal.databaseName()).isFile()); // a file, as at the venue
    SystemClock::pin(kNow);
    QVERIFY(g_dbLocal.transaction());
    for (const QString &sql : chargeSeed() + sessionSeed())
        QVERIFY2(run(sql), qPrintable(sql.left(120)));
    QVERIFY(g_dbLocal.commit());
}

void CostPassBenchmarkTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void CostPassBenchmarkTest::cost_pass_100()
{
    {
        StatementCount probe;
        QVERIFY2(probe.isCounting(), "the local connection is not SQLite");
    }
    const BenchmarkMeasure baseline = measureRuns(kRuns, baselinePass);
    // The hand-written pass only copies the stored amounts: cleared, they show what the pass priced.
    QVERIFY(run(QStringLiteral("update billingRecord set site_use_fee = 0, price = 0")));
    const BenchmarkMeasure pass
        = measureRuns(kRuns, [] { BillingMgr::GetInstance().CalculateCostHander(0, 0); });

    // Every session was priced.
    QCOMPARE(LocalSql::column(
                 QStringLiteral("select count(*) from billingRecord where type in (0, 4) and is_pay = 0 "
                                "and site_use_fee > 0")),
        QStringList { QString::number(kSessions) });

    qInfo(
        "cost_pass_100: pass %.2f ms, %lld statements (%lld writes); hand-written reads and writes %.2f ms, "
        "%lld statements (%lld writes); time ratio %.1f, statement ratio %.1f",
        pass.medianMs, pass.statements, pass.writes, baseline.medianMs, baseline.statements, baseline.writes,
        baseline.medianMs > 0 ? pass.medianMs / baseline.medianMs : 0.0,
        baseline.statements > 0 ? double(pass.statements) / baseline.statements : 0.0);
}

QTEST_MAIN(CostPassBenchmarkTest)
#include "CostPassBenchmarkTest.moc"
