/*
 * Checks what the billing engine reports about bills that are already stored. One database is
 * filled once and shared by all the tests, so they must leave it as they found it; the
 * configuration test, which renames a table, puts it back before it judges the result. Expected
 * summaries and totals are written as JSON and compared as whole objects, which also catches an
 * extra or missing key. The printout is checked by catching the log messages while it runs.
 */
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/payment/PaymentJournal.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QtTest>

#include <ctime>

// The engine's read-only reports over a small set of bills (one bill's payment summary with
// its card plan, the income of the bills finished in a span), its configuration check, and the
// card plan printout.
class BillSummaryTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, not before each test, so the bills, the plan and the pinned
    // clock serve every data row.
    void initTestCase();
    void cleanupTestCase();
    void billSummary_data();
    void billSummary();
    void incomeTotals_data();
    void incomeTotals();
    void configuration_data();
    void configuration();
    void planPrintout();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Global because a Qt message handler is a plain function pointer and cannot carry a list of its
// own.
QStringList g_lines;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines << message;
}

} // namespace

void BillSummaryTest::initTestCase()
{
    // Fixes the zone for local time conversions, so the results do not depend on the machine; set
    // before any time is used.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Nine hours after the latest end among the bills, so each stored end lies in the past.
    SystemClock::pin(QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0)));
    const QStringList setUp {
        "insert into billingRecord "
        "(id,type,price,site_use_fee,round_amount,serve_price,buy_fee,already_pay_price,"
        "remaining_payment,payment_status,start,\"end\") values "
        // finished within 2024-05-01, both ends of the day included
        "(1,1,45.5,30.3,0.3,5.2,10,20,25.5,'paid','2024-05-01 10:00:00','2024-05-01 12:00:00'),"
        "(2,3,12345.67,12000,0,345.67,0,0,12345.67,NULL,'2024-05-01 18:00:00','2024-05-01 23:59:59'),"
        "(3,7,10.5,10.5,0.5,0,0,0,10.5,NULL,'2024-04-30 22:00:00','2024-05-01 00:00:00'),"
        // pending, but finished the next day
        "(4,5,99,99,0,0,0,0,99,NULL,'2024-05-01 23:00:00','2024-05-02 00:00:00'),"
        // running and paused: never counted, whatever their end
        "(5,0,50,50,0,0,0,0,50,NULL,'2024-05-01 09:00:00','2024-05-01 12:00:00'),"
        "(6,4,60,60,0,0,0,0,60,NULL,'2024-05-01 09:00:00','2024-05-01 12:00:00')",
    };
    for (const QString &sql : setUp)
        QVERIFY(LocalSql::run(sql));
    CardPaymentDetail first;
    first.card_id = 7;
    first.deductible_amount = 12.5;
    first.actual_cost = 10;
    first.discount_rate = 0.8;
    CardPaymentDetail second;
    second.card_id = 8;
    second.deductible_amount = 7.5;
    second.actual_cost = 7.5;
    second.discount_rate = 1;
    // Saved through the journal itself, so the summary reads the plan as the program writes it.
    // The two deductible amounts add up to 12.5 + 7.5 = 20.
    QVERIFY(PaymentJournal::savePaymentPlan(1, { first, second }));
    // One card executed and one not, so the summary has to tell them apart.
    QVERIFY(LocalSql::run("update payment_plan set is_executed = 1 where card_id = 7"));
}

void BillSummaryTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void BillSummaryTest::billSummary_data()
{
    QTest::addColumn<int>("billingId");
    QTest::addColumn<QJsonObject>("summary");

    // The table's part is the fee less its rounding, 30.3 - 0.3 = 30, and card_deductible equals
    // the sum of the two plan lines, 20.
    QTest::newRow("with a card plan")
        << 1 << json(R"({"order_id":1,"total_price":45.5,"site_price":30,"serve_price":5.2,
        "commodity_price":10,"already_pay_price":20,"remaining_payment":25.5,"card_deductible":20,
        "payment_status":"paid","start_time":"2024-05-01 10:00:00","end_time":"2024-05-01 12:00:00",
        "payment_plans":[{"card_id":7,"deductible_amount":12.5,"actual_cost":10,"discount_rate":0.8,"is_executed":true},
                         {"card_id":8,"deductible_amount":7.5,"actual_cost":7.5,"discount_rate":1,"is_executed":false}]})");
    // A NULL payment status comes back as an empty string, and a bill without a plan still has the
    // payment_plans key, with an empty array.
    QTest::newRow("without a plan") << 2 << json(R"({"order_id":2,"total_price":12345.67,"site_price":12000,
        "serve_price":345.67,"commodity_price":0,"already_pay_price":0,"remaining_payment":12345.67,
        "card_deductible":0,"payment_status":"","start_time":"2024-05-01 18:00:00",
        "end_time":"2024-05-01 23:59:59","payment_plans":[]})");
    // An unknown bill gives an empty object, not one filled with zeros.
    QTest::newRow("no such bill") << 99 << QJsonObject();
}

void BillSummaryTest::billSummary()
{
    QFETCH(int, billingId);
    QTEST(BillingMgr::GetInstance().getBillSummary(billingId), "summary");
}

void BillSummaryTest::incomeTotals_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QJsonObject>("totals");

    // Bills 1, 2 and 3 count: tables 30 + 12000 + 10 = 12040, service 5.2 + 345.67 = 350.87, goods
    // 10, together 12400.87. The plain prices would add up to 12401.67; the difference is the
    // rounding of 0.3 and 0.5. Bill 3 ends on the first second of the day and bill 2 on the last.
    QTest::newRow("the day, both ends included")
        << "2024-05-01 00:00:00"
        << "2024-05-01 23:59:59"
        << json(R"({"total_income":12400.87,"table_income":12040,"serve_income":350.87,"commodity_income":10,
                    "order_count":3})");
    // An empty span still gives every key, each at zero.
    QTest::newRow("nothing finished")
        << "2024-06-01 00:00:00"
        << "2024-06-01 23:59:59" << json(R"({"total_income":0,"table_income":0,"serve_income":0,
                    "commodity_income":0,"order_count":0})");
    // Taken as one text, this bound sorts after every stored end, so no bill matches. Pasted into
    // the statement, its "or" would let bills in.
    QTest::newRow("a bound is a value, not SQL")
        << "9999' or '1'='1"
        << "2024-05-01 23:59:59"
        << json(
               R"({"total_income":0,"table_income":0,"serve_income":0,"commodity_income":0,"order_count":0})");
}

void BillSummaryTest::incomeTotals()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QTEST(BillingMgr::GetInstance().getIncomeTotals(from, to), "totals");
}

void BillSummaryTest::configuration_data()
{
    QTest::addColumn<double>("vip");
    QTest::addColumn<QString>("missingTable");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("vipAfter");

    QTest::newRow("every table readable, empty ones too") << 0.8 << QString() << true << 0.8;
    // The factor is accepted above 0 and up to 10 inclusive; outside that it becomes 1.0 and the
    // configuration still counts as valid.
    QTest::newRow("VIP factor 0 put back") << 0.0 << QString() << true << 1.0;
    QTest::newRow("VIP factor 10 kept") << 10.0 << QString() << true << 10.0;
    QTest::newRow("VIP factor above 10 put back") << 10.5 << QString() << true << 1.0;
    // An unreadable table makes the configuration invalid but leaves a factor within its range
    // alone.
    QTest::newRow("charge rules missing") << 0.8 << "chargeRule" << false << 0.8;
    QTest::newRow("last table missing") << 0.8 << "poolTableType" << false << 0.8;
}

void BillSummaryTest::configuration()
{
    QFETCH(double, vip);
    QFETCH(QString, missingTable);
    g_strStadiumName = QStringLiteral("测试球馆");
    g_dVipDiscount = vip;
    // Renamed, not dropped, so that its structure and rows come back unchanged.
    if (!missingTable.isEmpty())
        QVERIFY(LocalSql::run(QStringLiteral("alter table %1 rename to gone").arg(missingTable)));
    const bool valid = BillingMgr::GetInstance().validateConfiguration();
    // Put back before the checks below: a failed check returns at once, and the following rows
    // would then find the shared database without this table.
    if (!missingTable.isEmpty())
        QVERIFY(LocalSql::run(QStringLiteral("alter table gone rename to %1").arg(missingTable)));
    QTEST(valid, "valid");
    // The check corrects the global itself, so the new factor is read from there.
    QTEST(g_dVipDiscount, "vipAfter");
}

void BillSummaryTest::planPrintout()
{
    CardPaymentPlan plan;
    plan.card_deductible = 25;
    plan.remaining_payment = 0;
    plan.cards_used = 2;
    CardPaymentDetail known;
    known.card_id = 7;
    known.deductible_amount = 20;
    known.actual_cost = 16;
    known.remaining_balance = 84;
    known.discount_rate = 0.8;
    CardPaymentDetail unknown;
    unknown.card_id = 9;
    unknown.deductible_amount = 5;
    unknown.actual_cost = 5;
    // No discount rate is set for this card, and the printout is expected to show 1.00.
    unknown.remaining_balance = 1;
    plan.payment_details = { known, unknown };
    // Only card 7 is handed over, so card 9 prints an original balance of 0.00. The sums follow
    // from that: 100 + 0 before, 84 + 1 = 85 after, a decrease of 15, although the two cards are
    // charged 16 + 5 = 21.
    BillingMemberCard card;
    card.id = 7;
    card.balance = 100;

    g_lines.clear();
    // The printout is one of the pass's debug lines, off unless that level is asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("tav.pass.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    BillingMgr::GetInstance().printFinalBillingSummary("12", 30, plan, 3);
    BillingMgr::GetInstance().printPaymentPlanDetails(plan, { card });
    // The former handler returns before the comparison; otherwise a failed check would leave the
    // function with later messages still going into the list.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Nothing left to pay, yet the cards do not cover the total: neither hint.
    QCOMPARE(g_lines,
        QStringList(
            { "=== 最终计费结果 ===", "订单ID: 12", "订单总价: 30.00元", "可用卡数: 3张", "实际使用: 2张",
                "会员卡可抵扣: 25.00元", "仍需支付: 0.00元", "=====================", "=== 详细扣款方案 ===",
                "卡ID:7: 原余额=100.00 本次抵扣=20.00 实扣=16.00 剩余余额=84.00 折扣=0.80",
                "卡ID:9: 原余额=0.00 本次抵扣=5.00 实扣=5.00 剩余余额=1.00 折扣=1.00",
                "=== 统计信息 ===", "总原余额: 100.00元", "总剩余余额: 85.00元", "余额减少: 15.00元",
                "总可抵扣: 25.00元", "使用卡数: 2张", "仍需支付: 0.00元" }));
}

// A core application without a GUI is enough, so the tests also run where there is no display.
QTEST_GUILESS_MAIN(BillSummaryTest)
#include "BillSummaryTest.moc"
