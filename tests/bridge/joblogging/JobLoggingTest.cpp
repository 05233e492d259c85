#include "bridge/joblogging/JobLogging.h"
#include "bridge/xprinter/Xprinter.h"
#include "app/state/globals.h"
#include "billing/statements/HandoverReceipt.h"
#include "billing/statements/ShiftHandover.h"
#include "platform/PrintDevice.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PrintedPdf.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>
#include "support/BuildPaths.h"

// The cashier's shift as the page reaches it: the open shift's report, the handover that stamps
// its records, the receipt and its reprint, past handovers and the operation log.
class JobLoggingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openShiftGolden();
    void emptyShift();
    void firstShiftStoresItsStart_data();
    void firstShiftStoresItsStart();
    void newRecordsStartInTheOpenShift();
    void handoverStampsTheShift();
    void goodsKeptWithoutTheirRowListAsCounted();
    void discountsCountInOneShift();
    void eraseCountsInOneShift_data();
    void eraseCountsInOneShift();
    void secondTerminalHandsOverAStaleShift();
    void failedStampStoresNothing();
    void badAmountRefused();
    void reprintEqualsOriginal();
    void receiptSections_data();
    void receiptSections();
    void handoverListFilters();
    void operationLog();
    void requestTimeRecordQuoted();

private:
    std::unique_ptr<TestAppDir> m_dir;
    QString m_prints;
};

namespace {

const QString kGolden = BuildPaths::source(QStringLiteral("tests/bridge/joblogging/open-shift-golden.json"));
const QString kPrinter = QStringLiteral("交班打印机");

// The eleven tables carrying the shift number, with the column that holds it.
const QList<QPair<QString, QString>> kShiftTables = {
    { "payRecord", "job_id" },
    { "userBuyRecord", "job_id" },
    { "billingRecord", "job_id" },
    { "memberCardUseRecord", "job_id" },
    { "memberCardUseRecordCloud", "job_id" },
    { "orders", "job_id" },
    { "billingCouponRecord", "job_id" },
    { "assistantRecord", "job_id" },
    { "commodityAllot", "job_id" },
    { "commodityInventoryRecord", "job_id" },
    { "income", "job" },
};

int count(const QString &sql)
{
    const QStringList c = LocalSql::column(sql);
    return c.isEmpty() ? -1 : c.first().toInt();
}

// A shift with every channel, card kinds, coupons, refunds, goods and transfers, plus one
// record of an earlier shift that must not count.
void seedShift()
{
    QVERIFY(LocalSql::runAll({
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, is_online_pay, "
        "job_id) values"
        " (1, 1, 1, 1, 50, 1, 1, 0, 0)," // WeChat at the counter
        " (2, 2, 1, 1, 30, 1, 1, 1, 0)," // WeChat online: takings, not the channel
        " (3, 10, 2, 2, 20, 1, 1, 0, 0)," // goods order by Alipay
        " (4, 3, 1, 3, 100, 1, 1, 0, 0)," // cash table bill
        " (5, 1, 3, 4, 200, 1, 1, 0, 0)," // card sale by UnionPay
        " (6, 22, 4, 5, 80, 1, 1, 1, 0)," // renewal by aggregate payment
        " (7, 23, 9, 6, 40, 1, 1, 0, 0)," // chain-store renewal, fixed code
        " (8, 1, 5, 3, -35, 1, 1, 0, 0)," // card refund: billing_record_id is the memberReturn id
        " (9, 1, 1, 3, -20, 1, 1, 0, 0)," // cash refund of a table bill
        " (10, 24, 6, 3, 15, 1, 1, 0, 0)," // super-assistant fee
        " (11, 4, 1, 3, 60, 1, 0, 0, 0)," // prepaid
        " (12, 10, 2, 5, -5, 1, 1, 1, 0)," // aggregate refund of the goods order
        " (13, 9, 1, 3, 999, 1, 1, 0, 99)", // an earlier shift
        // The goods refund dated as this version writes it (an undated one is an earlier
        // version's refund of a prepayment, of no shift).
        "update payRecord set date = '2026-12-14 16:00:00' where id = 12",
        // Free order 11's row as older versions wrote it (a free bill now books none).
        "insert into income (paySite, payComm, payServer, payAssistant, paySuperAssistant, payLease, "
        "order_id, job) values"
        " (59.5, 0, 5, 30, 0, 0, 11, 0), (100, 0, 0, 0, 0, 20, 12, 0), (1000, 0, 0, 0, 0, 0, 9, 99)",
        "insert into orders (id, type, status, is_free, order_price, erase_price, the_pool_discount, "
        "the_member_discount,"
        " order_time, job_id) values"
        " (10, 2, 1, 0, 22, 2, 0, 0, '2026-12-14 12:00:00', 0),"
        " (11, 1, 1, 1, 40, 0, 5, 0, '2026-12-14 13:00:00', 0),"
        " (12, 1, 0, 0, 30, 0, 0, 3, '2026-12-14 14:00:00', 0),"
        " (21, 5, 1, 0, 35, 0, 0, 0, '2026-12-14 15:00:00', 0)",
        "insert into billingRecord (id, is_pay, site_use_fee, round_amount, serve_price, original_price, "
        "origin_serve_price,"
        " order_id, type, job_id) values (1, 1, 60, 0.5, 5, 70, 5, 11, 1, 0), (2, 0, 30, 0, 0, 30, 0, 12, 1, "
        "0),"
        " (3, 1, 100, 0, 0, 100, 0, 11, 1, 0)",
        "insert into userBuyRecord (commodity_id, commodity_name, area_id, number, total_price, is_pay, "
        "is_refund, job_id) values"
        " (1, '可乐', 1, 2, 20, 1, 0, 0), (1, '可乐', 1, 1, 10, 0, 0, 0), (1, '可乐', 1, 5, 50, 1, 1, 0),"
        " (1, '可乐', 2, 1, 10, 1, 0, 0)",
        "insert into assistantRecord (type, status, assistant_money, assistant_origin_money, job_id) values"
        " (0, 1, 30, 40, 0), (1, 1, 20, 20, 0), (0, 0, 50, 50, 0)",
        // Bill 1's second deduction also took 5 of the card's gift.
        "insert into memberCardUseRecord (billing_id, value, give_value, is_our, type, status, job_id) values"
        " (1, 25, 0, 1, 1, 1, 0), (1, 15, 5, 1, 1, 1, 0), (10, 10, 0, 1, 5, 2, 0), (3, 12, 0, 0, 1, 1, 0)",
        "insert into memberCardUseRecordCloud (billing_id, value, job_id) values (1, 18, 0)",
        // The coupon on bill 2, still running, counts in the shift that takes its payment.
        "insert into billingCouponRecord (billing_id, coupon_id, name, price, total_price, pay_price, "
        "realCostOfBill, page,"
        " ticket_id, job_id, billing_pay_time) values"
        " (1, 1, '十元券', 10, 10, 8, 10, 1, 0, 0, '2026-12-14 13:00:00'), (2, 1, '十元券', 10, 10, 8, 0, 1, "
        "0, 0, ''),"
        " (3, 1, '十元券', 20, 20, 16, 20, 1, 0, 0, '2026-12-14 13:00:00'),"
        " (1, 2, '团购券', 30, 30, 25, 30, 1, 1000, 0, '2026-12-14 13:00:00')",
        "insert into commodityAllot (commodity_id, name, befor, \"after\", number, job_id) values (1, "
        "'可乐', 1, 2, 4, 0)",
        "insert into commodityInventoryRecord (commodity_id, commodity_name, area_id, number, surplus, "
        "repertory,"
        " total_repertory, record_id, job_id) values (1, '可乐', 1, 50, 40, 50, 60, 0, 0), (1, '可乐', 1, "
        "10, 2, 60, 60, 5, 0)",
        "insert into userMember (id, type, status, balance) values (1, 1, 1, 300), (2, 2, 1, 100)",
        "insert into memberReturn (id, order_id) values (1, 21)",
        "insert into online_pay_order_record (id, orders_tb_id, status, req_id) values (1, 10, 8, 'REQ-10')",
    }));
}

QJsonObject openShift()
{
    return JobLogging().unHandoverList().value("data").toObject();
}

QJsonObject request(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QStringList queued()
{
    return LocalSql::column("select value from sql order by id");
}

} // namespace

void JobLoggingTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime, registerTime) values"
                          " (7, '10', '02', '2026-01-01 09:00:00')"));
    QVERIFY(LocalSql::run("delete from sql"));
    g_strStadiumId = "7";
    g_strOperatorName = QStringLiteral("小林");
    g_strSuperAssistantMessage = QStringLiteral("事假");
    g_jsonCommodityArea = QJsonObject { { "1", QStringLiteral("吧台") }, { "2", QStringLiteral("仓库") } };
    g_jsonThirdPartyTicketType
        = QJsonObject { { "0", QStringLiteral("本地") }, { "1000", QStringLiteral("线上美团") } };
    TestAppDir::logIn(3, 2);
    m_prints = m_dir->filePath(QStringLiteral("prints"));
    PrintDevice::useFilePrinter(kPrinter, m_prints);
    g_strPrinterName = kPrinter;
    g_nPrinterSize = 80;
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(18, 0, 0)));
}

void JobLoggingTest::cleanup()
{
    SystemClock::release();
    PrintDevice::useFilePrinter(QString(), QString());
    m_dir.reset();
}

void JobLoggingTest::openShiftGolden()
{
    seedShift();
    const QJsonObject reply = JobLogging().unHandoverList();
    QCOMPARE(reply.value("status").toInt(), 200);
    if (qEnvironmentVariableIsSet("TAV_UPDATE_GOLDEN")) {
        QFile out(kGolden);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(reply).toJson(QJsonDocument::Indented));
    }
    QFile file(kGolden);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject golden = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject d = reply.value("data").toObject();
    const QJsonObject expected = golden.value("data").toObject();
    for (const QString &key : expected.keys())
        QVERIFY2(d.value(key) == expected.value(key),
            qPrintable(key + ": "
                + QJsonDocument(QJsonObject { { "got", d.value(key) } }).toJson(QJsonDocument::Compact)));
    QCOMPARE(d.keys(), expected.keys());
    QCOMPARE(reply, golden);

    // Worked by hand.
    QCOMPARE(d.value("wechat").toString(), "50.00"); // the online WeChat payment is not the counter's
    QCOMPARE(d.value("wechatTimes").toInt(), 1);
    QCOMPARE(
        d.value("turnoverProceeds").toString(), "535.00"); // every payment of the shift, refunds included
    QCOMPARE(d.value("polymerization").toString(), "75.00"); // 80 online and the -5 refund
    QCOMPARE(d.value("totalTimes").toInt(), 11);
    QCOMPARE(d.value("cash").toString(), "120.00");
    QCOMPARE(d.value("returnPrice").toString(), "-60.00");
    QCOMPARE(d.value("returnCount").toInt(), 3);
    QCOMPARE(d.value("memberReturn").toString(), "35.00");
    QCOMPARE(d.value("cashRetrieve").toString(), "185.00"); // 50 + 30 + 100 - 20 + 60 - 35
    QCOMPARE(d.value("continueMember").toString(), "120.00");
    QCOMPARE(d.value("payComm").toString(), "15.00"); // goods orders 20 - 5
    QCOMPARE(d.value("paySuperAssistant").toString(), "15.00");
    // Both deductions on bill 1 count, and the status-2 one.
    QCOMPARE(d.value("memberCardDeduct").toString(), "50.00");
    QCOMPARE(d.value("balanceDeduct").toString(), "40.00");
    QCOMPARE(d.value("memberCardGiveDeduct").toString(), "5.00"); // its own figure, in no other
    QCOMPARE(d.value("leave").toString(), "12.00");
    QCOMPARE(d.value("toFro").toString(), "6.00");
    QCOMPARE(d.value("memberDiscount").toString(), "0.00"); // the running order is not this shift's yet
    QCOMPARE(d.value("elseDiscount").toString(), "47.00"); // 2 + 40 + 5
    QCOMPARE(d.value("elseDiscountCount").toString(), "3");
    QCOMPARE(d.value("couponNumber").toString(), "3"); // not the one on the running bill
    QCOMPARE(d.value("couponPayPrice").toString(), "49.00");
    QCOMPARE(d.value("practical_proceeds").toString(), "584.00");
    QCOMPARE(d.value("turnover").toString(), "682.00"); // 535 + 60 + 40 + 2 + 5 + 40
    QCOMPARE(d.value("balance").toString(), "300.00");
    QCOMPARE(d.value("pay_start_id").toInt(), 1);
    QCOMPARE(d.value("pay_end_id").toInt(), 12);
    QCOMPARE(d.value("start_time").toString(), "2026-01-01 09:00:00");

    // Coupon lines: one coupon at two face values shows its two paid bills on both lines.
    const QJsonObject lines = d.value("billingCouponRecord").toObject();
    QCOMPARE(lines.size(), 3);
    for (const QString &k : lines.keys()) {
        const QJsonObject line = lines.value(k).toObject();
        QCOMPARE(line.value("number").toInt(), line.value("coupon_id").toInt() == 1 ? 2 : 1);
    }
    const QJsonObject stat = d.value("billingCouponStat").toObject();
    QCOMPARE(stat.value("0").toObject().value("thirdPartyTicketName").toString(), QStringLiteral("本地券"));
    QCOMPARE(stat.value("0").toObject().value("pay_price").toString(), "24.00");
    QCOMPARE(stat.value("1").toObject().value("thirdPartyTicketName").toString(), QStringLiteral("线上美团"));

    // Refund lines: the card refund names its memberReturn's order and keeps its own reference.
    const QJsonObject refunds = d.value("payRecord").toObject();
    QCOMPARE(refunds.size(), 3);
    QHash<int, QJsonObject> byId;
    for (const QJsonValue v : refunds)
        byId.insert(v.toObject().value("id").toInt(), v.toObject());
    QCOMPARE(byId[8].value("order_id").toInt(), 21);
    QCOMPARE(byId[8].value("billing_record_id").toInt(), 1);
    QCOMPARE(byId[8].value("req_id").toInt(), 8);
    QCOMPARE(byId[9].value("order_id").toInt(), 11);
    QCOMPARE(byId[9].value("order_time").toString(), "2026-12-14 13:00:00");
    QCOMPARE(byId[12].value("req_id").toString(), "REQ-10");

    // Goods per area: the unpaid one counts in its area's stock.
    const QJsonObject goods = d.value("commodity").toObject();
    QCOMPARE(goods.size(), 2);
    const QJsonObject bar = goods.value("0").toObject();
    QCOMPARE(bar.value("areaName").toString(), QStringLiteral("吧台"));
    QCOMPARE(bar.value("totalCount").toInt(), 3);
    QCOMPARE(bar.value("notPayCount").toInt(), 1);
    QCOMPARE(bar.value("surplus").toInt(), 41);
    QCOMPARE(d.value("commodityAllot").toObject().value("0").toObject().value("afterAreaName").toString(),
        QStringLiteral("仓库"));
    QCOMPARE(d.value("commodityInventoryRecord").toObject().size(), 1);
    QCOMPARE(d.value("paid").toObject().size(), 2);
    QCOMPARE(d.value("unpaid").toObject().size(), 1);

    // Reading the report writes nothing.
    QVERIFY(queued().isEmpty());
}

void JobLoggingTest::emptyShift()
{
    const QJsonObject d = openShift();
    QCOMPARE(d.value("pay_start_id").toString(), "-");
    QCOMPARE(d.value("pay_end_id").toString(), "-");
    QCOMPARE(d.value("id").toInt(), 1);
    QCOMPARE(d.value("couponNumber").toString(), "0");
    QCOMPARE(d.value("elseDiscountCount").toString(), "0");
    QCOMPARE(d.value("turnover").toString(), "0.00");
    QCOMPARE(d.value("wechatTimes").toInt(), 0);
    QCOMPARE(d.value("start_time").toString(), "2026-01-01 09:00:00");
    const QJsonObject before = d.value("before").toObject().value("0").toObject();
    QCOMPARE(before.value("be_extant_money").toInt(), 0);
    QCOMPARE(before.value("current").toString(), QString());
    QVERIFY(d.value("commodity").toObject().isEmpty());
}

// The first shift starts at the venue's registration; a venue the cloud registered without its
// time starts at the first login on this PC. The handover stores that start and its reprint
// prints it.
void JobLoggingTest::firstShiftStoresItsStart_data()
{
    QTest::addColumn<QString>("registerTime"); // SQL literal
    QTest::addColumn<QString>("start");
    QTest::newRow("the venue's registration") << "'2026-01-01 09:00:00'"
                                              << "2026-01-01 09:00:00";
    QTest::newRow("registered without a time") << "''"
                                               << "2026-12-14 09:30:00";
    QTest::newRow("no time column filled") << "null"
                                           << "2026-12-14 09:30:00";
}

void JobLoggingTest::firstShiftStoresItsStart()
{
    QFETCH(QString, registerTime);
    QFETCH(QString, start);
    QVERIFY(LocalSql::runAll({ "update stadium set registerTime = " + registerTime,
        "insert into adminLoginLog (name, status, time, admin_id) values ('小林', 1, '', 3), "
        "('小林', 1, '2026-12-14 09:30:00', 3), ('小林', 0, '2026-12-14 12:00:00', 3), "
        "('小林', 1, '2026-12-14 12:05:00', 3)" }));
    QCOMPARE(openShift().value("start_time").toString(), start);
    const QJsonObject reply = JobLogging().handover(request(
        R"({"current":"小林","accept":"小王","start_time":"","end_time":"2026-12-14 18:00:00","print":0})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select start_time from jobLogging"), QStringList { start });
    QCOMPARE(JobLogging().printHandoverInfo(request(R"({"id":1})")).value("status").toInt(), 200);
    const QStringList jobs = PrintedPdf::jobs(m_prints);
    QCOMPARE(jobs.size(), 1);
    QVERIFY2(PrintedPdf::lines(jobs.first()).contains(QStringLiteral("开始时间：") + start),
        qPrintable(PrintedPdf::lines(jobs.first()).join('\n')));
}

void JobLoggingTest::newRecordsStartInTheOpenShift()
{
    // Every table that carries the shift number starts a new row in the open shift.
    for (const auto &t : kShiftTables) {
        const QStringList defaults = LocalSql::column(
            QStringLiteral("select dflt_value from pragma_table_info('%1') where name = '%2'")
                .arg(t.first, t.second));
        QCOMPARE(defaults, QStringList { "0" });
    }
}

void JobLoggingTest::handoverStampsTheShift()
{
    seedShift();
    // The page's own takings figure is not what is stored: the shift's figures are.
    const QJsonObject reply = JobLogging().handover(request(
        R"({"current":"小林","accept":"小王","start_time":"","end_time":"2026-12-14 18:00:00",)"
        R"("practical_proceeds":999,"discounts_total":999,"hand_in_money":"500.50","be_extant_money":200,)"
        R"("remark":"零钱'够","print":0})"));
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", QStringLiteral("交班成功") } }));

    const QStringList row = LocalSql::column(
        "select id || '|' || balance || '|' || pay_start_id || '|' || pay_end_id || '|' || current || '|' || "
        "accept || '|'"
        " || start_time || '|' || end_time || '|' || number_as || '|' || practical_proceeds || '|' || "
        "discounts_total"
        " || '|' || hand_in_money || '|' || be_extant_money || '|' || remark from jobLogging");
    QCOMPARE(row,
        QStringList { QStringLiteral("1|300.0|1|12|小林|小王|2026-01-01 09:00:00|2026-12-14 18:00:00|"
                                     "WORK_20261214180000VX147|584.0|2.0|500.5|200.0|零钱'够") });

    // Every record of the shift carries its number; unpaid and running ones stay open.
    for (const auto &t : kShiftTables)
        QVERIFY2(count(QStringLiteral("select count(*) from %1 where %2 = 0").arg(t.first, t.second))
                == (t.first == "userBuyRecord" || t.first == "billingRecord" || t.first == "orders"
                            || t.first == "assistantRecord" || t.first == "billingCouponRecord"
                        ? 1
                        : 0),
            qPrintable(t.first));
    QCOMPARE(count("select count(*) from payRecord where job_id = 1"), 12);
    QCOMPARE(count("select count(*) from payRecord where job_id = 99"), 1);
    QCOMPARE(count("select count(*) from userBuyRecord where job_id = 0 and is_pay = 0"), 1);
    QCOMPARE(count("select count(*) from orders where job_id = 0 and status = 0"), 1);

    // Mirrored: the row, the eleven stamps; the staff member is logged out.
    const QStringList sql = queued();
    QVERIFY(sql.first().contains("jobLogging"));
    QCOMPARE(sql.filter("job_id = 1").size() + sql.filter("job = 1").size(), 11);
    QCOMPARE(count("select count(*) from adminLoginLog where status = 0 and admin_id = 3"), 1);

    // The next shift begins where this one ended, with nothing in it.
    const QJsonObject next = openShift();
    QCOMPARE(next.value("id").toInt(), 2);
    QCOMPARE(next.value("start_time").toString(), "2026-12-14 18:00:00");
    QCOMPARE(next.value("turnoverProceeds").toString(), "0.00");
    QCOMPARE(
        next.value("before").toObject().value("0").toObject().value("be_extant_money").toDouble(), 200.0);
    QCOMPARE(next.value("unpaid").toObject().size(), 1);

    // The handed-over shift is shown again from its stamped records.
    const QJsonObject info = JobLogging().handoverInfo(request(R"({"id":1})"));
    QCOMPARE(info.value("status").toInt(), 200);
    const QJsonObject d = info.value("data").toObject();
    QCOMPARE(d.value("practical_proceeds").toString(), "584.00");
    QCOMPARE(d.value("wechat").toString(), "80.00"); // the online one too, here
    QCOMPARE(d.value("wechatTimes").toInt(), 1);
    QCOMPARE(d.value("memberCardDeduct").toString(), "50.00");
    QCOMPARE(d.value("renew").toString(), "120.00");
    QVERIFY(!d.contains("continueMember"));
    QVERIFY(!d.contains("billingCouponStat"));
    QCOMPARE(d.value("pay_end_id").toInt(), 12);
    QCOMPARE(d.value("before").toObject().value("0").toObject().value("id").toInt(), 0);
    QCOMPARE(JobLogging().handoverInfo(request(R"({"id":0})")).value("status").toInt(), 400);
    QCOMPARE(JobLogging().handoverInfo(request(R"({"id":5})")).value("message").toString(),
        QStringLiteral("查询失败"));
}

// A handed-over shift whose goods line a later reversal of the previous version took back: that
// version kept the line's figures but not its row (no `paid_row`). The paid list shows the line
// as it was paid, so it counts the units the goods by area count.
void JobLoggingTest::goodsKeptWithoutTheirRowListAsCounted()
{
    QVERIFY(LocalSql::run(
        "insert into userBuyRecord (id, commodity_id, commodity_name, area_id, number, unit_price, total_price, "
        "is_pay, is_refund, pay_time, billing_record_id, job_id) values"
        " (1, 1, '可乐', 1, 2, 10, 20, 1, 0, '2026-12-14 12:00:00', 0, 0),"
        " (2, 1, '可乐', 1, 12, 10, 120, 1, 0, '2026-12-14 13:00:00', 7, 0)"));
    QCOMPARE(JobLogging()
                 .handover(request(R"({"current":"小林","accept":"小王","end_time":"2026-12-14 18:00:00",)"
                                   R"("hand_in_money":"0","be_extant_money":0,"remark":"","print":0})"))
                 .value("status")
                 .toInt(),
        200);
    // The next day line 2's bill was reversed in shift 2.
    QVERIFY(LocalSql::runAll({ "update userBuyRecord set is_pay = 0, pay_time = '', job_id = 0 where id = 2",
        "insert into goodsReversal (line_id, order_id, billing_record_id, area_id, commodity_id, commodity_name, "
        "number, unit_price, org_unit_price, total_price, paid_time, paid_job, time, job) values "
        "(2, 70, 7, 1, 1, '可乐', 12, 10, 10, 120, '2026-12-14 13:00:00', 1, '2026-12-15 11:00:00', 2)" }));

    const QJsonObject d = JobLogging().handoverInfo(request(R"({"id":1})")).value("data").toObject();
    int paid = 0;
    for (const QJsonValue line : d.value("paid").toObject())
        paid += line.toObject().value("number").toVariant().toInt();
    int byArea = 0;
    for (const QJsonValue line : d.value("commodity").toObject())
        byArea += line.toObject().value("totalCount").toInt();
    QCOMPARE(byArea, 14);
    QCOMPARE(paid, byArea);
    // Line 2 as it was paid in the shift.
    QJsonObject line2;
    for (const QJsonValue line : d.value("paid").toObject())
        if (line.toObject().value("id").toVariant().toInt() == 2)
            line2 = line.toObject();
    QCOMPARE(line2.value("pay_time").toString(), QString("2026-12-14 13:00:00"));
    QCOMPARE(line2.value("is_pay").toVariant().toInt(), 1);
    QCOMPARE(line2.value("job_id").toVariant().toInt(), 1);
}

// A discount belongs to the shift that takes its order: an order still unpaid, or reversed in the
// shift, is not handed over, so its discount must not follow it into every later shift.
void JobLoggingTest::discountsCountInOneShift()
{
    QVERIFY(LocalSql::runAll({
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, job_id) values"
        " (1, 1, 1, 3, 45, 1, 1, 0), (2, 2, 1, 3, 30, 1, 1, 0), (3, 2, 1, 3, -30, 1, 1, 0)",
        "insert into orders (id, type, status, order_price, the_pool_discount, the_member_discount, job_id)"
        " values (1, 1, 1, 50, 5, 0, 0)," // paid
        " (2, 1, 5, 34, 4, 0, 0)," // paid and reversed in this shift
        " (3, 1, 0, 30, 0, 3, 0)", // still running
    }));
    QJsonObject open = openShift();
    QCOMPARE(open.value("poolDiscount").toString(), "5.00");
    QCOMPARE(open.value("memberDiscount").toString(), "0.00");
    QCOMPARE(open.value("elseDiscountCount").toString(), "1");
    QCOMPARE(open.value("turnover").toString(), "50.00"); // 45 taken + 5 off

    QCOMPARE(JobLogging()
                 .handover(request(R"({"current":"小林","accept":"小王","end_time":"2026-12-14 18:00:00"})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(count("select count(*) from orders where job_id = 0"), 2);

    // Nothing happened since: the next shift has no discount and no turnover.
    open = openShift();
    QCOMPARE(open.value("poolDiscount").toString(), "0.00");
    QCOMPARE(open.value("memberDiscount").toString(), "0.00");
    QCOMPARE(open.value("elseDiscount").toString(), "0.00");
    QCOMPARE(open.value("turnover").toString(), "0.00");

    // The running order is paid now: its discount lands here, once.
    QVERIFY(LocalSql::runAll({ "update orders set status = 1 where id = 3",
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, job_id) values"
        " (4, 3, 1, 3, 27, 1, 1, 0)" }));
    open = openShift();
    QCOMPARE(open.value("memberDiscount").toString(), "3.00");
    QCOMPARE(open.value("turnover").toString(), "30.00");

    // The handed-over shift keeps the discount of the order it took, also once it is reversed.
    QVERIFY(LocalSql::run("update orders set status = 5 where id = 1"));
    const QJsonObject past = JobLogging().handoverInfo(request(R"({"id":1})")).value("data").toObject();
    QCOMPARE(past.value("poolDiscount").toString(), "5.00");
    QCOMPARE(past.value("memberDiscount").toString(), "0.00");
}

void JobLoggingTest::eraseCountsInOneShift_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("end");

    QTest::newRow("both in the handover's second") << "2026-12-14 18:00:00"
                                                   << "2026-12-14 18:00:00";
    QTest::newRow("taken after the end the page showed") << "2026-12-14 17:58:00"
                                                         << "2026-12-14 17:55:00";
}

// A table bill's erase rows carry no shift: one booked before the handover goes with it, one
// booked after with the next shift, whatever second each was written in.
void JobLoggingTest::eraseCountsInOneShift()
{
    QFETCH(QString, before);
    QFETCH(QString, end);

    QVERIFY(LocalSql::run(
        QString("insert into erase (time, eraseSite, order_id) values ('%1', 5, 1)").arg(before)));
    QCOMPARE(JobLogging()
                 .handover(request(QString(R"({"current":"小林","accept":"小王","end_time":"%1"})").arg(end)))
                 .value("status")
                 .toInt(),
        200);
    QVERIFY(
        LocalSql::run("insert into erase (time, eraseSite, order_id) values ('2026-12-14 18:00:00', 3, 2)"));

    const QJsonObject past = JobLogging().handoverInfo(request(R"({"id":1})")).value("data").toObject();
    const QJsonObject open = openShift();
    QCOMPARE(past.value("erasePrice").toString() + "/" + QString::number(past.value("eraseTimes").toInt()),
        QString("5.00/1"));
    QCOMPARE(open.value("erasePrice").toString() + "/" + QString::number(open.value("eraseTimes").toInt()),
        QString("3.00/1"));
    QCOMPARE(ShiftHandover::storedReport(1).value("erasePrice").toString(), QString("5.00"));
}

// Two terminals show the same open shift; the first hands it over. The second still sends the
// shift it showed: its figures and the cash it counted are gone, so it must not close another shift.
void JobLoggingTest::secondTerminalHandsOverAStaleShift()
{
    seedShift();
    // The fingerprint reader has logged a staff member in; only a handover that went through
    // logs the staff member out of it.
    Xprinter printer;
    const auto restore = qScopeGuard([before = g_pXprinter] { g_pXprinter = before; });
    g_pXprinter = &printer;
    printer.setStaffLoginDone(true);
    const QString shown = openShift().value("start_time").toString();
    const QString ask = QStringLiteral(
        R"({"current":"小林","accept":"小王","start_time":"%1","end_time":"%2","hand_in_money":500,)"
        R"("be_extant_money":200})");
    QCOMPARE(
        JobLogging().handover(request(ask.arg(shown, "2026-12-14 18:00:00"))).value("status").toInt(), 200);
    QVERIFY(!printer.staffLoginDone());

    printer.setStaffLoginDone(true);
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(18, 0, 5)));
    const QJsonObject second = JobLogging().handover(request(ask.arg(shown, "2026-12-14 18:00:05")));
    QCOMPARE(second.value("status").toInt(), 400);
    QVERIFY(printer.staffLoginDone());
    QCOMPARE(count("select count(*) from jobLogging"), 1);
    QCOMPARE(count("select count(*) from jobLoggingReport"), 1);
    QCOMPARE(count("select count(*) from adminLoginLog where status = 0 and admin_id = 3"), 1);

    // Asked again with the shift now open, the handover goes through.
    const QString now = openShift().value("start_time").toString();
    QCOMPARE(now, "2026-12-14 18:00:00");
    QCOMPARE(
        JobLogging().handover(request(ask.arg(now, "2026-12-14 18:00:05"))).value("status").toInt(), 200);
    QCOMPARE(count("select count(*) from jobLogging"), 2);

    // Sent with no start, a handover is of the open shift: it starts where the last one ended and
    // finds nothing taken, whatever the venue took before.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(18, 0, 9)));
    QCOMPARE(JobLogging()
                 .handover(request(R"({"current":"小林","accept":"小王","end_time":"2026-12-14 18:00:09"})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(LocalSql::column("select start_time || '|' || practical_proceeds || '|' || discounts_total from "
                              "jobLogging order by id desc limit 1"),
        QStringList { "2026-12-14 18:00:05|0.0|0.0" });
}

void JobLoggingTest::failedStampStoresNothing()
{
    seedShift();
    // The eighth stamp, assistant records, fails.
    QVERIFY(LocalSql::run("create trigger refuse_stamp before update of job_id on assistantRecord"
                          " begin select raise(abort, 'refused'); end"));
    const QJsonObject reply
        = JobLogging().handover(request(R"({"current":"小林","end_time":"2026-12-14 18:00:00","print":1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("交班失败"));
    QCOMPARE(count("select count(*) from jobLogging"), 0);
    QCOMPARE(count("select count(*) from jobLoggingReport"), 0);
    for (const auto &t : kShiftTables)
        QVERIFY2(
            count(QStringLiteral("select count(*) from %1 where %2 not in (0, 99)").arg(t.first, t.second))
                == 0,
            qPrintable(t.first));
    QVERIFY(queued().isEmpty());
    QCOMPARE(count("select count(*) from adminLoginLog"), 0);
    QVERIFY(PrintedPdf::jobs(m_prints).isEmpty());
    // The failed statement is kept for the record.
    QCOMPARE(count("select count(*) from error where function = 'JobLogging::handover' and value like "
                   "'%assistantRecord%'"),
        1);
}

void JobLoggingTest::badAmountRefused()
{
    seedShift();
    const QJsonObject reply = JobLogging().handover(request(R"({"current":"小林","hand_in_money":"12abc"})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(count("select count(*) from jobLogging"), 0);
    QCOMPARE(count("select count(*) from payRecord where job_id = 0"), 12);
}

void JobLoggingTest::reprintEqualsOriginal()
{
    seedShift();
    const QJsonObject reply = JobLogging().handover(
        request(R"({"current":"小林","accept":"小王","end_time":"2026-12-14 18:00:00","hand_in_money":500,)"
                R"("be_extant_money":200,"remark":"交接完毕","print":1,"print_commodity":1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(PrintedPdf::jobs(m_prints).size(), 1);

    // A day later, with the shift's records changed since and a new shift running.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(11, 0, 0)));
    QVERIFY(LocalSql::runAll({ "update payRecord set money = 1 where id = 1",
        "insert into payRecord (type, pay_type, money, is_pay) values (1, 3, 77, 1)" }));
    g_strOperatorName = QStringLiteral("小王");
    const QJsonObject again = JobLogging().printHandoverInfo(request(R"({"id":1,"print_commodity":1})"));
    QCOMPARE(again, (QJsonObject { { "status", 200 }, { "message", QStringLiteral("正在打印") } }));
    const QStringList jobs = PrintedPdf::jobs(m_prints);
    QCOMPARE(jobs.size(), 2);
    // The printer's own head and foot say who printed each copy and when; every line of the handover agrees.
    const auto handoverLines = [](const QString &pdf) {
        QStringList lines = PrintedPdf::lines(pdf);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                        [](const QString &l) {
                            return l.startsWith(QStringLiteral("打印时间"))
                                || l.startsWith(QStringLiteral("收银员"));
                        }),
            lines.end());
        return lines;
    };
    const QStringList original = handoverLines(jobs.at(0));
    const QStringList reprint = handoverLines(jobs.at(1));
    QVERIFY(!original.isEmpty());
    QCOMPARE(reprint, original);
    QVERIFY(original.contains(QStringLiteral("结束时间：2026-12-14 18:00:00")));
    QVERIFY(original.contains(QStringLiteral("当班员工：小林")));
    QVERIFY(original.contains(QStringLiteral("交接班id：1")));
    QVERIFY(original.contains(QStringLiteral("营业实收：535.00")));
    QVERIFY(original.contains(QStringLiteral("预留金额：200.00")));
    QVERIFY(original.contains(QStringLiteral("备注：交接完毕")));
    QVERIFY(original.contains(QStringLiteral("商品销售明细")));

    QCOMPARE(JobLogging().printHandoverInfo(request(R"({"id":9})")).value("message").toString(),
        QStringLiteral("打印失败"));
    QCOMPARE(PrintedPdf::jobs(m_prints).size(), 2);
}

void JobLoggingTest::receiptSections_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("printCommodity");
    QTest::addColumn<QStringList>("tail");

    QTest::newRow("no goods section: ends with the refunds")
        << R"({"returnPrice":"-5.00","returnCount":1})" << 0 << QStringList { " ", "退款：-5.00    1" };
    QTest::newRow("remark last") << R"({"remark":"r"})" << 0 << QStringList { "退款：    ", " ", "备注：r" };
    QTest::newRow("goods section without goods: one blank")
        << R"({})" << 1 << QStringList { "退款：    ", " " };
    QTest::newRow("stock without sales: straight after the blank")
        << R"({"commodityInventoryRecord":{"0":{"commodity_name":"可乐","number":5,"repertory":9,"total_repertory":9}}})"
        << 1
        << QStringList { " ", "商品入库/减库", "名称    入库量    操作后库存    净库存",
               "可乐    5    9    9" };
    QTest::newRow("sales and transfers: no blank between")
        << R"({"commodity":{"0":{"commodity_name":"可乐","areaName":"吧台","totalCount":3,"notPayCount":1,"surplus":41}},)"
           R"("commodityAllot":{"0":{"name":"可乐","beforAreaName":"吧台","afterAreaName":"仓库","number":4}}})"
        << 1
        << QStringList { "可乐    吧台    3    1    41", "商品调库",
               "名称    调出区域    调入区域    调出数量", "可乐    吧台调出    调入仓库    4" };
}

void JobLoggingTest::receiptSections()
{
    QFETCH(QString, report);
    QFETCH(int, printCommodity);
    QFETCH(QStringList, tail);
    const QStringList lines = HandoverReceipt::lines(request(report), printCommodity, "2026-12-14 18:00:00");
    QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
    QCOMPARE(lines.at(1), QStringLiteral("交接班id：0"));
    // A figure sent as a number prints empty; counts print as they are.
    const QStringList wechat = HandoverReceipt::lines(request(R"({"wechat":12,"wechatTimes":2})"), 0, "");
    QVERIFY(wechat.contains(QStringLiteral("微信：     2")));
    const QJsonObject data = HandoverReceipt::receiptData(lines);
    QCOMPARE(data.value("printHandover").toInt(), 1);
    QCOMPARE(data.value(QString::number(lines.size() - 1)).toString(), lines.last());
}

void JobLoggingTest::handoverListFilters()
{
    QVERIFY(LocalSql::runAll({
        "insert into jobLogging (current, accept, start_time, end_time) values"
        " ('小林', '小王', '2026-12-01 09:00:00', '2026-12-01 18:00:00'),"
        " ('小王', '小林', '2026-12-01 18:00:00', '2026-12-02 09:00:00'),"
        " ('小林', '小王', '2026-12-02 09:00:00', '2026-12-02 18:00:00')",
    }));
    JobLogging j;
    QJsonObject r = j.handoverList(request(R"({"page":{"page":1,"limit":1},"current":"小林"})"));
    QCOMPARE(r.value("total").toInt(), 2);
    QCOMPARE(r.value("data").toObject().size(), 1);
    QCOMPARE(r.value("data").toObject().value("0").toObject().value("id").toInt(), 3);
    // A start without an end applies no range, and is no filter either.
    r = j.handoverList(request(R"({"start_time":"2026-12-02 00:00:00"})"));
    QCOMPARE(r.value("total").toInt(), 3);
    r = j.handoverList(request(R"({"start_time":"2026-12-01 10:00:00","end_time":"2026-12-02 12:00:00"})"));
    QCOMPARE(r.value("total").toInt(), 2);
    // Only jobLogging columns filter: anything else, however written, matches nothing.
    r = j.handoverList(request(R"({"current = current or 1 = 1 --":"x"})"));
    QCOMPARE(r.value("total").toInt(), 0);
    QVERIFY(r.value("data").toObject().isEmpty());
    QCOMPARE(r.value("status").toInt(), 200);
}

void JobLoggingTest::operationLog()
{
    QVERIFY(LocalSql::runAll({
        "insert into log (log_level, log_type, description, operator, time) values"
        " ('重要', '营业', '交班', '小林', '2026-12-14 10:00:00'),"
        " ('一般', '营业', '开台', 'O''Brien', '2026-12-14 11:00:00'),"
        " ('一般', '设置', '改价', '小王', '2026-12-14 12:00:00')",
        "insert into loglevel (log_level) values ('重要'), ('一般')",
        "insert into admin (name) values ('小林')",
    }));
    JobLogging j;
    QJsonObject r = j.loginfo(request(R"({"log":{"log_level":"一般"},"page":{"page":1,"limit":1}})"));
    QCOMPARE(r.value("totalPages").toInt(), 2);
    QCOMPARE(r.value("data").toObject().size(), 1);
    QCOMPARE(r.value("data").toObject().value("0").toObject().value("description").toString(),
        QStringLiteral("改价"));
    // A quote is part of the value, not of the statement.
    r = j.loginfo(request(R"({"log":{"operator":"O'Brien"},"page":{"page":1,"limit":10}})"));
    QCOMPARE(r.value("totalPages").toInt(), 1);
    r = j.loginfo(request(R"({"log":{"operator":"x' or '1'='1"},"page":{"page":1,"limit":10}})"));
    QCOMPARE(r.value("totalPages").toInt(), 0);
    QVERIFY(r.value("data").toObject().isEmpty());
    r = j.loginfo(request(
        R"({"time":{"starttime":"2026-12-14 10:30:00","endtime":"2026-12-14 23:00:00"},"page":{"page":2,"limit":1}})"));
    QCOMPARE(r.value("totalPages").toInt(), 2);
    QCOMPARE(r.value("data").toObject().value("0").toObject().value("description").toString(),
        QStringLiteral("开台"));

    const QJsonObject c = j.getLogTypeAndClassify();
    QCOMPARE(c.value("Data").toObject().value("totalPages").toInt(), 3);
    QVERIFY(!c.value("data").toObject().contains("totalPages"));
    QCOMPARE(c.value("data").toObject().value("loglevels").toObject().size(), 2);
    QCOMPARE(c.value("data")
                 .toObject()
                 .value("operatornames")
                 .toObject()
                 .value("0")
                 .toObject()
                 .value("name")
                 .toString(),
        QStringLiteral("小林"));
}

void JobLoggingTest::requestTimeRecordQuoted()
{
    JobLogging j;
    g_nRequestTimeRecord = 0;
    QCOMPARE(j.requestTimeRecord(request(R"({"tel":"1"})")).value("message").toString(),
        QStringLiteral("记录未开启"));
    QVERIFY(queued().isEmpty());

    g_nRequestTimeRecord = 1;
    const QJsonObject reply = j.requestTimeRecord(
        request(R"({"tel":"138","message":"a'b');drop table payRecord;--","is_wx":true})"));
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", QStringLiteral("执行成功") } }));
    QCOMPARE(queued(),
        QStringList { QStringLiteral("insert into mirt_sync_request_time_record(message,stadium_id) value("
                                     "'is_wx_true;message_a''b'');drop table payRecord;--;tel_138;',7);") });
}

QTEST_MAIN(JobLoggingTest)
#include "JobLoggingTest.moc"
