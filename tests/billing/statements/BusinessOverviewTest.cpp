#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/DailyStatementRow.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "db/Write.h"
#include "services/BusinessDay.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTimer>
#include <QtTest>
#include "support/BuildPaths.h"

// The business overview of one business day on a seeded venue (every figure's form and text),
// the daily statement row made from it and the statement queued for the cloud.
class BusinessOverviewTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void goldenReply();
    void emptyPeriod();
    void refusedTimes();
    void statementRow();
    void rowFiguresWithoutDivisors();
    void rowKeptWithoutAVenue();
    void paymentColumnsAlone();
    void summedRows();
    void goodsByBillAndBuyer();
    void reversedOrdersOnTheirDays();
    void reversedPaymentsKeepTheirRounding();
    void readOnAWorker();
    void writeAskedOnAWorker();
    void settingsReplacedWhileAWorkerReads();

private:
    static void seed();
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

const QString kGolden = BuildPaths::source(QStringLiteral("tests/billing/statements/business-golden.json"));

QJsonObject today()
{
    return json(R"({"type": 1})");
}

} // namespace

void BusinessOverviewTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Open 10 to 2 the next morning; Wednesday 15:00.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    g_jsonThirdPartyTicketType = json(R"({"0": "本地", "1000": "线上美团", "1001": "线上抖音"})");
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
}

void BusinessOverviewTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// One business day from 2024-05-22 10:00:00 to the next opening, 2024-05-23 09:59:59 (after its
// closing hour, 2), with a few rows just outside.
void BusinessOverviewTest::seed()
{
    QVERIFY(LocalSql::runAll({
        // Payments: WeChat in and out, cash goods and a card refund, a cash line of 0, a card sale,
        // a renewal after midnight, the aggregate payment, a chain renewal, an Alipay refund, and a
        // WeChat line at the next day's opening.
        "insert into payRecord (pay_type, type, status, money, date) values "
        "(1, 1, 0, 100.5, '2024-05-22 12:00:00'), (1, 1, 1, -20, '2024-05-22 13:00:00'),"
        "(3, 2, 0, 12345.67, '2024-05-22 14:00:00'), (3, 5, 1, -30, '2024-05-22 15:00:00'),"
        "(3, 1, 0, 0, '2024-05-22 16:00:00'), (2, 3, 0, 200, '2024-05-22 17:00:00'),"
        "(4, 4, 0, 100, '2024-05-23 00:30:00'), (5, 6, 0, 50, '2024-05-22 18:00:00'),"
        "(6, 9, 0, 80, '2024-05-22 19:00:00'), (2, 1, 1, -5.5, '2024-05-22 20:00:00'),"
        "(1, 1, 0, 999, '2024-05-23 10:00:00')",
        "insert into income (time, paySite, payComm, payServer, payAssistant, paySuperAssistant, payLease, "
        "order_id) "
        "values ('2024-05-22 12:00:00', 80, 10, 5, 40, 0, 15, 1)",
        "insert into erase (time, eraseSite, eraseComm, eraseAssistant) values ('2024-05-22 12:00:00', 3, 2, "
        "1)",
        "insert into poolTable (id, number, is_virtual, use_type) values (11, 1, 0, 0), (12, 2, 0, 1), (13, "
        "3, 1, 0)",
        "insert into billingRecord (id, order_id, type, is_pay, start, \"end\", pay_time, original_price, "
        "site_use_fee, round_amount, erase_price, serve_price, way, exchange_id, stop_billing_second, "
        "number) values "
        "(1, 1, 1, 1, '2024-05-22 10:30:00', '2024-05-22 11:30:00', '2024-05-22 12:00:00', 90, 80, 0.5, 2, "
        "5, 1, 1, 0, 11),"
        "(2, 2, 1, 1, '2024-05-22 11:00:00', '2024-05-22 13:00:00', '2024-05-22 13:00:00', 120, 100, 0, 0, "
        "0, 2, 2, 600, 12),"
        "(3, 0, 0, 0, '2024-05-22 14:00:00', '', '', 0, 0, 0, 0, 0, 0, 3, 0, 13)",
        "insert into orders (id, type, status, pay_time, is_free, order_price, erase_price, pay_price, "
        "user_id, "
        "member_id) values "
        "(1, 1, 1, '2024-05-22 12:00:00', 0, 95, 2, 93, 0, 0), (2, 1, 1, '2024-05-22 13:00:00', 1, 130, 0, "
        "0, 5, 5),"
        "(3, 2, 1, '2024-05-22 14:00:00', 0, 12346.67, 1, 12345.67, 0, 0), (4, 5, 1, '2024-05-22 15:00:00', "
        "0, 30, 0, 30, 5, 5),"
        "(5, 2, 1, '2024-05-22 14:30:00', 1, 8, 0, 0, 5, 5), (6, 4, 1, '2024-05-23 00:30:00', 0, 100, 0, "
        "100, 5, 5), (7, 3, 1, '2024-05-22 17:00:00', 0, 200, 0, 200, 5, 5)",
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, number, "
        "total_price, "
        "org_unit_price, buy_unit_price) values "
        "(2, 2, 1, 0, '2024-05-22 13:00:00', 2, 10, 6, 5), (3, 0, 1, 0, '2024-05-22 14:00:00', 1, 12346.67, "
        "12400, 12346.67),"
        "(5, 0, 1, 0, '2024-05-22 14:30:00', 1, 8, 8, 8), (3, 0, 1, 1, '2024-05-22 14:00:00', 1, 50, 50, 50)",
        "insert into commodityInventoryRecord (id, cost_price, number, allot, time) values "
        "(1, 2.5, 10, 0, '2024-05-22 11:00:00'), (2, 3, 4, 1, '2024-05-22 11:00:00')",
        "insert into commodityProfit (inventory_id, number, time, price) values (1, 4, '2024-05-22 "
        "14:00:00', 20)",
        "insert into assistantRecord (type, status, number, pay_time, origin_billing_price, stadium_price, "
        "assistant_pirce, assistant_money, start_time, end_time, stop_billing_second, order_id, "
        "billing_record_id, "
        "assistant_user_id) values "
        "(0, 1, 0, '2024-05-22 12:00:00', 60, 20, 40, 55, '2024-05-22 10:30:00', '2024-05-22 11:30:00', 0, "
        "0, 1, 1),"
        "(0, 1, 2, '2024-05-22 12:00:00', 0, 0, 0, 50, '', '', 0, 0, 1, 1),"
        "(1, 1, 0, '2024-05-22 12:00:00', 15, 5, 10, 15, '', '', 0, 0, 1, 2)",
        // The card sold by order 7, one imported and one whose two-step sale waits for its money.
        "insert into userMember (id, user_id, buy_time, price, status, balance, type, remark) values (5, 5, "
        "'2024-05-22 17:00:00', 200, 1, 200, 1, ''), (6, 5, '2024-05-22 17:10:00', 300, 1, 300, 1, "
        "'会员导入'), "
        "(7, 5, '2024-05-22 17:20:00', 150, 0, 0, 1, '')",
        "insert into orders (id, type, status, order_price, user_id, member_id) values (8, 3, 0, 150, 5, 7)",
        "insert into user (id, status, add_time) values (5, 1, '2024-05-22 17:00:00')",
        "insert into memberCardUseRecord (is_our, type, status, value, give_value, date) values "
        "(1, 1, 1, 25, 4.5, '2024-05-22 13:00:00'), (0, 1, 1, 7, 0, '2024-05-22 13:00:00'), (1, 2, 1, 0, 0, "
        "'2024-05-22 13:30:00')",
        "insert into memberCardUseRecordCloud (value, date) values (12, '2024-05-22 16:00:00')",
        "insert into memberCardRefillRecord (order_id, time, top_up, give) values (6, '2024-05-23 00:30:00', "
        "100, 20)",
        "insert into memberReturn (type, balance, time) values (1, 30, '2024-05-22 15:00:00')",
        "insert into memberBindingOrder (order_id, user_id) values (2, 5)",
        "insert into billingCouponRecord (billing_id, ticket_id, billing_pay_time, total_price, "
        "realCostOfBill, page, "
        "pay_price) values "
        "(1, 1000, '2024-05-22 12:00:00', 30, 19.9, 1, 19.9), (1, 0, '2024-05-22 12:00:00', 10, 10, 1, 0),"
        "(2, 1000, '2024-05-22 13:00:00', 30, 19.9, 2, 19.9), (2, 77, '2024-05-22 13:00:00', 5, 5, 1, 5)",
        "insert into statement (date, omitLooseChange, hourCardExpend, overMemberCount, "
        "usePoolTableFrequency) values "
        "('2024-05-22', 1.5, 1, 2.5, 2), ('2024-05-23', 0.5, 0, 0, 0)",
        "insert into usageRate (date, poolTableNumber, usageRate, useSecond, pool_table_type_id) values "
        "('2024-05-22', 1, 0.5, 7200, 1), ('2024-05-22', 2, 0.25, 3600, 1), ('2024-05-23', 1, 0, 0, 1),"
        "('2024-05-23', 2, 0.1, 1800, 1)",
        "insert into memberCardCancelStatement (card_id) values (1), (2)",
    }));
}

void BusinessOverviewTest::goldenReply()
{
    seed();
    const QJsonObject reply = BusinessOverview::business(today());
    if (qEnvironmentVariableIsSet("TAV_UPDATE_GOLDEN")) {
        QFile out(kGolden);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(reply).toJson(QJsonDocument::Indented));
    }
    QFile file(kGolden);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject golden = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject data = reply.value("data").toObject();
    const QJsonObject expected = golden.value("data").toObject();
    for (const QString &key : expected.keys())
        QVERIFY2(data.value(key) == expected.value(key),
            qPrintable(key + ": "
                + QJsonDocument(QJsonObject { { "got", data.value(key) } }).toJson(QJsonDocument::Compact)));
    QCOMPARE(data.keys(), expected.keys());
    QCOMPARE(reply, golden);

    // The figures the day's records make, worked by hand.
    QCOMPARE(data.value("cashPay").toString(), "12315.67");
    QCOMPARE(data.value("cashtPayTimes").toString(), "3");
    QCOMPARE(data.value("cashtReturnPay").toString(), "-30.00");
    QCOMPARE(data.value("cashRetrieve").toString(), "55.5"); // 20 + 30 + 5.5, the short form
    QCOMPARE(data.value("polymerizationImmobilizationPayTimes").toInt(), 1);
    QCOMPARE(data.value("payComm").toString(), "12355.67"); // 10 + 12345.67
    QCOMPARE(data.value("paySite").toString(), "79.50");
    QCOMPARE(data.value("assistant_pirce").toString(), "40.00"); // the commission, not the price 60
    QCOMPARE(data.value("profit").toString(), "12805.47"); // 12820.67 − 40 − 10 − 10 + 44.8
    QCOMPARE(data.value("memberReturn").toString(), "30.00");
    // 10800 s on 2 tables in one business day: the next date's usage rows are the next day's.
    QCOMPARE(data.value("tableFullTime").toString(), "1.50");
    QCOMPARE(data.value("storedPoolGive").toString(), "4.50"); // the card's gift part, apart from storedPool
    QCOMPARE(data.value("couponPayPrice").toDouble(), 44.8);
    QCOMPARE(data.value("memberCardCancelAmount").toInt(), 2);
    const QJsonObject groups = data.value("billingCouponRecord").toObject();
    QStringList names;
    for (int i = 0; i < groups.size(); ++i)
        names << groups.value(QString::number(i)).toObject().value("thirdPartyTicketName").toString();
    QCOMPARE(names, (QStringList { "本地券", "", "线上美团" }));
    // The program-wide names are the report's to read, not to change.
    QCOMPARE(g_jsonThirdPartyTicketType.value("0").toString(), QStringLiteral("本地"));
}

void BusinessOverviewTest::emptyPeriod()
{
    QVERIFY(LocalSql::run("insert into memberCardCancelStatement (card_id) values (1)"));
    const QJsonObject reply = BusinessOverview::business(today());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("列表查询成功"));
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
    const QJsonObject data = reply.value("data").toObject();
    for (const char *money : { "pay", "cashPay", "memberReturn", "total", "profit", "earning", "usageRate",
             "tableFullTime", "ticketRealCostOfBill", "online" })
        QCOMPARE(data.value(money).toString(), "0.00");
    for (const char *text :
        { "erase", "overMemberCount", "cashRetrieve", "openPool", "useSecond", "wechatPayTimes" })
        QCOMPARE(data.value(text).toString(), "0");
    for (const char *number :
        { "payTimes", "ticketPage", "ticketOrderCount", "polymerizationImmobilizationPayTimes" })
        QVERIFY2(data.value(number).isDouble() && data.value(number).toInt() == 0, number);
    QCOMPARE(data.value("couponPayPrice").toDouble(), 0.0);
    QCOMPARE(data.value("usageRates").toObject(), QJsonObject());
    QCOMPARE(data.value("billingCouponRecord").toObject(), QJsonObject());
    QCOMPARE(data.value("memberCardCancelAmount").toInt(), 1);
}

void BusinessOverviewTest::refusedTimes()
{
    seed();
    const QJsonObject reply = BusinessOverview::business(
        json(R"({"type": -1, "startTime": "2024-05-22' or 1=1 --", "endTime": "x"})"));
    QCOMPARE(reply, json(R"({"status": 400, "message": "时间格式错误"})"));
}

void BusinessOverviewTest::statementRow()
{
    seed();
    g_nPoolTableCount = 3; // as start-up counts the tables
    // The day is the last one kept: it takes the tables as they stand.
    QVERIFY(LocalSql::run("delete from statement where date = '2024-05-23'"));
    QVERIFY(LocalSql::run("delete from sql"));
    Database::refreshStatement("2024-05-22");

    const QStringList queued = LocalSql::column("select value from sql");
    QCOMPARE(queued.size(), 1);
    QVERIFY2(queued[0].startsWith("update mirt_sync_statement set "), qPrintable(queued[0]));
    for (const char *assignment :
        { "`cashPay` = '12315.67'", "`payComm` = '12355.67'", "`couponPayPrice` = 44.80", "`payTimes` = 10",
            "`perCustomerTransaction` = '4246.22'", "`offlineTotal` = '", "`averageHour` = '1.42'" })
        QVERIFY2(queued[0].contains(QLatin1String(assignment)), assignment);
    QVERIFY2(!queued[0].contains("''"), qPrintable(queued[0]));

    // No figure column of the row is left an empty text, and money reads as written.
    for (const QString &column : Database::tableColumns("statement")) {
        if (column == "date")
            continue;
        QCOMPARE(
            Database::selectCount("select count(*) as count from statement where date = '2024-05-22' and "
                                  "typeof(\""
                + column + "\") = 'text'"),
            0);
    }
    const auto stored = [](const char *column) {
        return Database::selectValue(
            QStringLiteral("select %1 as v from statement where date = '2024-05-22'").arg(column), "v");
    };
    QCOMPARE(stored("cashPay"), "12315.67");
    QCOMPARE(stored("usePoolTableFrequency"), "2"); // kept by the day's own statements
    QCOMPARE(stored("rockover"), "66.67"); // 2 openings, 3 tables
    QCOMPARE(stored("commodityGrossMargin"), "0.16");

    // Refreshed once a later day is kept (a reversal, a rebuild at start), it keeps the tables and
    // assistants it was closed with, whatever stands now.
    const QString tables = stored("truePoolNumber");
    QVERIFY(LocalSql::run("insert into statement (date) values ('2024-05-23')"));
    g_nPoolTableCount = 4;
    QVERIFY(LocalSql::run("insert into poolTable (id, number, is_virtual, use_type) values (90, 90, 0, 0)"));
    Database::refreshStatement("2024-05-22");
    QCOMPARE(stored("rockover"), "66.67");
    QCOMPARE(stored("truePoolNumber"), tables);
    QCOMPARE(stored("cashPay"), "12315.67");
}

void BusinessOverviewTest::rowFiguresWithoutDivisors()
{
    g_nPoolTableCount = 0;
    g_dAssistantCount = 0;
    const QJsonObject row
        = DailyStatementRow::figures(json(R"({"id": 1, "settleCount": "0", "total": "0.00"})"),
            "2024-05-22 10:00:00", "2024-05-23 01:59:59");
    for (const char *key : { "averageSettleCount", "rockover", "memberConsumeProportion", "averageHour",
             "assistantUsageRate", "perCustomerTransaction", "memberPerCustomerTransaction",
             "commodityGrossMargin", "commodityPerCustomerTransaction", "averagePoolHour", "offlineTotal" })
        QCOMPARE(row.value(key).toString(), "0.00");
    for (const char *key : { "truePoolNumber", "onlineOrderNumber", "offlineOrderNumber", "stockNumber" })
        QVERIFY2(row.value(key).isDouble() && row.value(key).toInt() == 0, key);
    QCOMPARE(row.value("id").toInt(), 1);
}

void BusinessOverviewTest::rowKeptWithoutAVenue()
{
    seed();
    QVERIFY(LocalSql::run("update statement set cashPay = 12345.67 where date = '2024-05-22'"));
    QVERIFY(LocalSql::run("delete from stadium"));
    QVERIFY(LocalSql::run("delete from sql"));
    Database::refreshStatement("2024-05-22");
    QCOMPARE(Database::selectValue("select cashPay as v from statement where date = '2024-05-22'", "v"),
        "12345.67");
    QVERIFY(LocalSql::column("select value from sql").isEmpty());
}

void BusinessOverviewTest::paymentColumnsAlone()
{
    seed();
    QVERIFY(LocalSql::run("update statement set rockover = 12.5 where date = '2024-05-22'"));
    Database::refreshStatementPayColumns("2024-05-22 12:00:00");
    QCOMPARE(Database::selectValue("select cashPay as v from statement where date = '2024-05-22'", "v"),
        "12315.67");
    QCOMPARE(
        Database::selectValue("select aliPayTimes as v from statement where date = '2024-05-22'", "v"), "2");
    // The thirty figures are not recomputed for the payment columns.
    QCOMPARE(
        Database::selectValue("select rockover as v from statement where date = '2024-05-22'", "v"), "12.5");
}

void BusinessOverviewTest::summedRows()
{
    QVERIFY(LocalSql::run("insert into statement (date, cashPay, payTimes) values ('2024-05-21', 10.25, 2), "
                          "('2024-05-22', 5, 1), ('2024-05-23', 1, 1), ('2024-05-24', 100, 100)"));
    // A past day sums its stored rows (today's counts with its figures recomputed as they stand).
    SystemClock::pin(QDateTime(QDate(2024, 5, 25), QTime(15, 0)));
    const QJsonObject reply
        = DailyStatementRow::sums(json(R"({"type": 0, "startTime": "2024-05-22", "endTime": "2024-05-22"})"));
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-22");
    // The day that ends after midnight is one business day: the next date's row is the next day's.
    QCOMPARE(reply.value("data").toObject().value("cashPay").toDouble(), 5.0);
    QCOMPARE(reply.value("data").toObject().value("payTimes").toInt(), 1);
    QVERIFY(!reply.value("data").toObject().contains("date"));
}

// A week's overview read on a worker answers as it does in place, from one snapshot of the file,
// while a payment the cashier books meanwhile commits at once and is stored.
// Goods on a bill bound to a member card and on one that is not; goods a member and a walk-in
// bought at the counter.
void BusinessOverviewTest::goodsByBillAndBuyer()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id, type, status, pay_time, user_id, member_id) values "
        "(1, 1, 1, '2024-05-22 12:00:00', 0, 0), (2, 1, 1, '2024-05-22 13:00:00', 5, 5),"
        "(3, 2, 1, '2024-05-22 14:00:00', 0, 0), (4, 2, 1, '2024-05-22 14:30:00', 5, 5)",
        "insert into billingRecord (id, order_id, type, is_pay, pay_time) values "
        "(1, 1, 1, 1, '2024-05-22 12:00:00'), (2, 2, 1, 1, '2024-05-22 13:00:00')",
        "insert into memberBindingOrder (order_id, user_id) values (2, 5)",
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, number, "
        "total_price, org_unit_price, buy_unit_price) values "
        "(1, 1, 1, 0, '2024-05-22 12:00:00', 1, 4, 4, 4), (2, 2, 1, 0, '2024-05-22 13:00:00', 1, 10, 10, 10),"
        "(3, 0, 1, 0, '2024-05-22 14:00:00', 1, 7, 7, 7), (4, 0, 1, 0, '2024-05-22 14:30:00', 1, 8, 8, 8)",
    }));
    const QJsonObject data = BusinessOverview::business(today()).value("data").toObject();
    QCOMPARE(data.value("memberPoolWithinCommodity").toString(), "10");
    QCOMPARE(data.value("temporaryPoolOuterCommodity").toString(), "8");
    QCOMPARE(data.value("tableWithin").toString(), "14.00");
    QCOMPARE(data.value("tableOuter").toString(), "15.00");
    QCOMPARE(data.value("temporaryCommodity").toString(), "2");
}

// Orders a reversal took back, by their records alone: each counts on the day paid as it was and,
// negative, on the reversal's day.
void BusinessOverviewTest::reversedOrdersOnTheirDays()
{
    QVERIFY(LocalSql::run("insert into orderReversal (order_id, type, price, erase, paid_time, time) values "
                          // A card sale paid today, reversed next week; one paid last week, reversed today.
                          "(1, 3, 200, 1.5, '2024-05-22 12:00:00', '2024-05-29 12:00:00'), "
                          "(2, 3, 300, 0.5, '2024-05-15 12:00:00', '2024-05-22 16:00:00'), "
                          // A refill and a counter sale paid today, reversed next week.
                          "(3, 4, 0, 0, '2024-05-22 13:00:00', '2024-05-29 12:00:00'), "
                          "(4, 2, 0, 2, '2024-05-22 14:00:00', '2024-05-29 12:00:00')"));
    const QJsonObject data = BusinessOverview::business(today()).value("data").toObject();
    QCOMPARE(data.value("eraseMemberCard").toString(), "1.00");
    QCOMPARE(data.value("memberTopUp").toString(), "1");
    QCOMPARE(data.value("settleCount").toString(), "1");
    QCOMPARE(data.value("newMember").toString(), "-1");
    QCOMPARE(data.value("cardPrice").toString(), "-300.00");
    QCOMPARE(data.value("eraseComm").toString(), "2.00");
}

// Table bills reversed next week, read through their income rows: today keeps their fees less the
// rounding each payment kept (its own row, or an older row's bill's).
void BusinessOverviewTest::reversedPaymentsKeepTheirRounding()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id, type, status, order_price) values (10, 1, 0, 50), (11, 1, 0, 25)",
        "insert into billingRecord (id, order_id, type, is_pay, original_price, site_use_fee, round_amount) "
        "values (10, 10, 1, 0, 50, 40, 0.5), (11, 11, 5, 0, 25, 20, 0.3)",
        "insert into income (id, time, paySite, order_id) values (1, '2024-05-22 12:00:00', 39.5, 10), "
        "(2, '2024-05-29 12:00:00', -39.5, 10), (3, '2024-05-22 13:00:00', 19.7, 11), "
        "(4, '2024-05-29 13:00:00', -19.7, 11)",
        "insert into incomeRounding (income_id, order_id, time, round_amount) values "
        "(1, 10, '2024-05-22 12:00:00', 0.5), (2, 10, '2024-05-29 12:00:00', -0.5)",
    }));
    const QJsonObject data = BusinessOverview::business(today()).value("data").toObject();
    QCOMPARE(data.value("site_use_fee").toString(), "59.20"); // 40 − 0.5 + 20 − 0.3
    QCOMPARE(data.value("paySite").toString(), "58.40");
    QCOMPARE(data.value("poolTable").toString(), "75.00");
    QCOMPARE(data.value("settleCount").toString(), "2");
}

void BusinessOverviewTest::readOnAWorker()
{
    seed();
    const QJsonObject week = json(R"({"type": 0, "startTime": "2024-05-20", "endTime": "2024-05-26"})");
    const QJsonObject inPlace = BusinessOverview::business(week);
    QCOMPARE(inPlace.value("status").toInt(), 200);
    QVERIFY(ReadWorker::useWal());

    QSemaphore firstRead;
    QSemaphore paid;
    bool stored = false;
    // Served by the GUI thread while the worker holds its read open.
    QTimer::singleShot(0, [&] {
        firstRead.tryAcquire(1, 10000);
        stored = Write::run(QStringLiteral("insert into payRecord (pay_type, type, status, money, date) "
                                           "values (1, 1, 0, 70, '2024-05-24 12:00:00')"),
            Mirror::None, "BusinessOverviewTest", __LINE__);
        paid.release();
    });
    bool onWorker = false;
    QJsonObject before;
    QJsonObject after;
    const bool apart = ReadWorker::run([&](const ReadWorker::Report &) {
        onWorker = ReadWorker::onWorker();
        before = BusinessOverview::business(week);
        if (onWorker) {
            firstRead.release();
            paid.tryAcquire(1, 10000);
        }
        after = BusinessOverview::business(week);
    });
    QVERIFY(apart);
    QVERIFY(onWorker);
    QVERIFY(stored);
    QCOMPARE(before, inPlace);
    QCOMPARE(after, before);
    // The payment is stored and counted by the next read.
    const QJsonObject next = ReadWorker::reply([&] { return BusinessOverview::business(week); });
    const auto wechat = [](const QJsonObject &reply) {
        return reply.value("data").toObject().value("wechatGetPay").toString().toDouble();
    };
    QCOMPARE(wechat(next), wechat(inPlace) + 70);
    QCOMPARE(LocalSql::column("select count(*) from payRecord where money = 70"), QStringList { "1" });
}

// A page call served while a worker reads replaces the venue's hours and its coupon kinds' names:
// the read goes on with them as they stood when it began, and the next read takes the new ones.
void BusinessOverviewTest::settingsReplacedWhileAWorkerReads()
{
    seed();
    const QJsonObject week = json(R"({"type": 0, "startTime": "2024-05-20", "endTime": "2024-05-26"})");
    const QJsonObject inPlace = BusinessOverview::business(week);
    QVERIFY(ReadWorker::useWal());
    const QDateTime early(QDate(2024, 5, 22), QTime(8, 0));

    QSemaphore reading;
    QSemaphore replaced;
    QTimer::singleShot(0, [&] {
        reading.tryAcquire(1, 10000);
        g_strOpenTime = "06";
        g_jsonThirdPartyTicketType = json(R"({"1000": "美团团购"})");
        replaced.release();
    });
    QJsonObject reply;
    QDate day;
    const bool apart = ReadWorker::run([&](const ReadWorker::Report &) {
        if (ReadWorker::onWorker()) {
            reading.release();
            replaced.tryAcquire(1, 10000);
        }
        reply = BusinessOverview::business(week);
        day = BusinessDay::of(early);
    });
    QVERIFY(apart);
    QCOMPARE(g_strOpenTime, QStringLiteral("06"));
    QCOMPARE(reply, inPlace);
    QCOMPARE(day, QDate(2024, 5, 21)); // before the opening at 10
    const QJsonObject next = ReadWorker::reply([&] {
        day = BusinessDay::of(early);
        return BusinessOverview::business(week);
    });
    QVERIFY(next != inPlace);
    QCOMPARE(day, QDate(2024, 5, 22));
}

// A read that writes (a repair some statements make) is refused on the worker and runs again in
// place: the row is written once, on the cashier's connection.
void BusinessOverviewTest::writeAskedOnAWorker()
{
    QVERIFY(ReadWorker::useWal());
    QList<bool> ranOnWorker;
    bool stored = false;
    const bool apart = ReadWorker::run([&](const ReadWorker::Report &) {
        ranOnWorker << ReadWorker::onWorker();
        stored = Write::run(QStringLiteral("insert into payRecord (pay_type, type, status, money, date) "
                                           "values (1, 1, 0, 70, '2024-05-24 12:00:00')"),
            Mirror::None, "BusinessOverviewTest", __LINE__);
    });
    QVERIFY(!apart);
    QCOMPARE(ranOnWorker, (QList<bool> { true, false }));
    QVERIFY(stored);
    QCOMPARE(LocalSql::column("select count(*) from payRecord where money = 70"), QStringList { "1" });
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "0" });
}

static RegisterTestClass<BusinessOverviewTest> registered;

#include "BusinessOverviewTest.moc"
