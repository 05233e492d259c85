#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "billing/members/CardOrders.h"
#include "billing/statements/HandoverReceipt.h"
#include "billing/statements/ShiftHandover.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/excel/Excel.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/statement/Statement.h"
#include "bridge/xprinter/Xprinter.h"
#include "db/Database.h"
#include "db/SyncQueue.h"
#include "export/ExportMonitor.h"
#include "platform/XlsxReader.h"
#include "services/FileChooser.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QtTest>

#include <ctime>
#include <functional>
#include <memory>

// A day at the counter run through the program's own operations, then every screen that shows
// its money read back: the open shift, the stored handover, the business overview, the payment
// statement, the daily row, the erase and coupon statements. Each money kind must show the same
// figure on each of them, equal to what its rows hold.
class DayLedgerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dayThroughEveryScreen();
    void everyQueuedStatementLoadsIntoTheCloud();
    void reversalsLeaveTheClosedDay();
    void reversedOrdersKeepTheDaysAverages();
    void reversalsLeaveTheClosedShift();
    void cardAndAssistantReversalsLeaveTheClosedDay();
    void counterSaleEraseLeavesTheClosedDay();
    void billPaidAgainCountsInItsOwnShift_data();
    void billPaidAgainCountsInItsOwnShift();
    void tableAssistantsLeaveTheClosedDay();
    void counterSalesLeaveTheClosedDaysGoods();
    void reversedServiceFeeLeavesTheClosedDaysTrend();
    void reversedMoneyRowsCountOneLess_data();
    void reversedMoneyRowsCountOneLess();
    void billReversedTwiceLeavesEveryClosedDayAndShift_data();
    void billReversedTwiceLeavesEveryClosedDayAndShift();

private:
    static QJsonObject json(const QString &text) { return CounterDay::json(text); }
    static QString value(const QString &sql) { return CounterDay::value(sql); }
    static void at(const QString &moment) { CounterDay::at(moment); }
    static qint64 session(int table) { return CounterDay::session(table); }
    QJsonObject open(int table) { return m_day.open(table); }
    QJsonObject close(int table, const QString &money) { return m_day.close(table, money); }
    // The sum of one column of the workbook an export wrote.
    double exported(const std::function<QJsonObject(Excel &)> &run, const QString &column);

    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
    // The counts of the card uses' and payment lines' day, run once for all their cases: day 1
    // before and after the reversals, and day 2.
    QMap<QString, QString> m_countsBefore, m_countsAfter, m_countsBack;
    bool m_countsRun = false;
};

static RegisterTestClass<DayLedgerTest> registered;

namespace {

QString g_exportPath;

QString chosenFile(const QString &, const QString &, const QString &)
{
    return g_exportPath;
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject cash(int type, double money)
{
    return CounterDay::cash(type, money);
}

// The open shift handed over at `moment`.
bool handover(const QString &moment)
{
    CounterDay::at(moment);
    return CounterDay::ok(JobLogging().handover(CounterDay::json(
        QString(R"({"current":"前台小王","accept":"前台小李","end_time":"%1","hand_in_money":"0",)"
                R"("be_extant_money":0,"remark":"","print":0})")
            .arg(moment))));
}

// The report of handover `job`.
QJsonObject handedOver(qint64 job)
{
    return JobLogging().handoverInfo(QJsonObject { { "id", job } }).value("data").toObject();
}

} // namespace

void DayLedgerTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    FileChooser::saveAs = &chosenFile;
    QStringList venue = CounterDay::venueRows(4);
    venue += QStringList {
        "insert into memberCard (id,type,name,price,`key`,`value`,is_del) values (4,1,'奖品卡',100,100,0,0)",
        // A lucky draw among the members whose prize is 100 onto the card.
        "insert into activity (id,name,startTime,endTime,range,raffleStart,raffleEnd,checkPerson,foundDate,"
        "isOnline,alreadyPrizeAmount,todayPrizeAmount,todayDate) values "
        "(1,'周年庆','2026-12-14','2026-12-15',2,"
        "'10:00','22:00','小李','2026-12-01 09:00:00',1,0,0,'2026-12-14')",
        "insert into prize (id,name,img,amount,probability,activityID,prizeType,integral,prizeID,"
        "commodityAmount,alreadyPrizeAmount) values (9,'百元卡',1,5,10,1,2,0,4,0,0)",
        // A coupon of face 30 (the platform pays 19.90) taken off the table time.
        "insert into coupon (id,name,price,pay_price,page,conditions) values (5,'台费券',30,19.9,10,"
        "'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":30}}')",
    };
    QVERIFY(LocalSql::runAll(venue));
}

void DayLedgerTest::cleanupTestCase()
{
    FileChooser::saveAs = nullptr;
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

void DayLedgerTest::dayThroughEveryScreen()
{
    const auto ok = [](const QJsonObject &reply) {
        if (reply.value("status").toInt() != 200)
            qWarning().noquote() << compact(reply);
        return reply.value("status").toInt() == 200;
    };
    // ---- shift 1, day 1 ----
    // 10:00 a card of 100 + 20 sold in cash, in two steps.
    at("2026-12-14 10:00:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 11 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value("select id from userMember where user_id = 11").toLongLong();
    QVERIFY(card > 0);

    // 10:05 tables 1 and 2 opened; a coupon of 30 bound to table 2 at 10:30.
    at("2026-12-14 10:05:00");
    QVERIFY(ok(open(1)));
    QVERIFY(ok(open(2)));
    at("2026-12-14 10:30:00");
    QVERIFY(ok(PoolTable().bindingCoupon(
        json(QString(R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":%1})").arg(session(2))))));

    // 10:40 two colas over the counter by WeChat; one cola on table 1.
    at("2026-12-14 10:40:00");
    const QJsonObject counter = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":2,"unit_price":10}},"pay":{"0":{"money":20,"type":1,"is_online_pay":0}}})"));
    QVERIFY(ok(counter));
    QVERIFY(ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})")
                 .arg(session(1))))));

    // 11:05 table 1 closed: an hour at 60 and the cola, 5 erased by hand, 65 in cash.
    at("2026-12-14 11:05:00");
    const qint64 table1Order
        = value(QString("select order_id from billingRecord where id = %1").arg(session(1))).toLongLong();
    QVERIFY(ok(close(1, R"("erase_price":5,"pay":{"0":{"type":3,"money":"65.00","is_online_pay":0}})")));

    // 11:10 the card refilled with 50 + 10 by Alipay.
    at("2026-12-14 11:10:00");
    const QJsonObject refill
        = CardOrders::refillPending(QJsonObject { { "user_id", 11 }, { "member_id", card }, { "status", 0 },
            { "balance", 50 }, { "presenter_balance", 10 }, { "order_price", 50 } });
    QVERIFY(ok(refill));
    QVERIFY(ok(CardOrders::refillPay(
        QJsonObject { { "id", refill.value("order_id") }, { "data", cash(2, 50) }, { "erase_price", 0 } },
        nullptr)));

    // 11:20 the card wins 100 in the lucky draw.
    at("2026-12-14 11:20:00");
    QVERIFY(ok(Xprinter().exchangePrize(
        json(R"({"id":9,"activityID":1,"type":2,"prize":"百元卡","prizeID":4,"integral":0})"))));

    // 12:00 the shift is read and handed over.
    at("2026-12-14 12:00:00");
    const QJsonObject shift1 = JobLogging().unHandoverList();
    QVERIFY(ok(JobLogging().handover(
        json(R"({"current":"前台小王","accept":"前台小李","end_time":"2026-12-14 12:00:00",)"
             R"("hand_in_money":"165","be_extant_money":0,"remark":"","print":0})"))));

    // ---- shift 2 ----
    // 12:05 table 3 opened with the card bound; table 4 opened.
    at("2026-12-14 12:05:00");
    QVERIFY(ok(open(3)));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":11,"member_id":%2})").arg(session(3)).arg(card)))));
    QVERIFY(ok(open(4)));

    // 12:05 table 2 closed: two hours at 60, the coupon's 30 off, 90 by WeChat.
    QVERIFY(ok(close(2, R"("pay":{"0":{"type":1,"money":"90.00","is_online_pay":0}})")));
    // 13:05 table 3 paid by the card, table 4 free.
    at("2026-12-14 13:05:00");
    QVERIFY(ok(close(3, R"("pay":{})")));
    QVERIFY(ok(close(4, R"("is_free":1)")));

    // 13:30 the counter's colas returned for 20 in cash.
    at("2026-12-14 13:30:00");
    QVERIFY(ok(pageSalesReturn(json(QString(R"({"order_id":%1,"commodity_id":5,"attribute":"",)"
                                            R"("specification":"","pay":{"0":{"money":20,"type":3}}})")
                                        .arg(counter.value("order_id").toVariant().toLongLong())))));

    // 02:00 at night: six colas for 60 in cash, still the first business day.
    at("2026-12-15 02:00:00");
    const QJsonObject night = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":6,"unit_price":10}},"pay":{"0":{"money":60,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(night));

    // One line per money kind: what the rows hold (by hand, from the day above) for shift 1, shift 2,
    // day 1 and day 2, then the figure of each screen that shows it.
    struct Kind
    {
        QString name;
        QVector<double> rows; // shift 1, shift 2, day 1, day 2
        QString shift, overview, daily, payments;
    };
    const QVector<Kind> kinds {
        { "takings", { 235, -25, 365, -155 }, "turnoverProceeds", "payRecord", "payRecord", "*" },
        { "cash", { 165, -25, 205, -65 }, "cash", "cashPay", "cashPay", "Cash" },
        { "WeChat", { 20, 0, 110, -90 }, "wechat", "wechatPay", "wechatPay", "Wx" },
        { "Alipay", { 50, 0, 50, 0 }, "ali", "aliPay", "aliPay", "Ali" },
        { "gift", { 0, 0, 130, 0 }, "", "memberGiveAmount", "memberGiveAmount", "" },
        { "manual erase", { 5, -5, 5, -5 }, "erasePrice", "erase", "omitLooseChange", "" },
        { "coupon face value", { 0, 0, 30, -30 }, "couponRealCostOfBill", "coupon", "coupon", "" },
        { "coupon paid by the platform", { 0, 0, 19.9, -19.9 }, "couponPayPrice", "couponPayPrice",
            "couponPayPrice", "" },
        { "free bill", { 0, 0, 60, -60 }, "freePrice", "", "", "" },
        { "card value used", { 0, 60, 60, 0 }, "memberCardDeduct", "storedPool", "storedPool", "Member" },
        { "money paid back", { 0, -175, -20, -155 }, "returnPrice", "returnPay", "returnPay", "" },
        { "table fee taken", { 55, -55, 145, -145 }, "paySite", "paySite", "paySite", "" },
        // The list fee of every paid session, the free bill's too.
        { "table fee before discounts", { 0, 0, 300, -240 }, "", "poolTable", "", "" },
        // Before the erase; a free bill's left out.
        { "table fee after discounts", { 0, 0, 210, -150 }, "", "site_use_fee", "", "" },
        // List fee less the fee, with the erase: table 1 erased 5, table 2 took a 30 coupon.
        { "pool discounts", { 0, 0, 35, -35 }, "", "poolDiscounts", "", "" },
        // Every paid session's fee less its rounding, the free bill's too; a bill reversed later stays
        // on the day it was paid.
        { "table fee of paid sessions", { 0, 0, 270, -210 }, "", "", "", "" },
        { "hours played", { 0, 0, 5, -4 }, "", "", "", "" },
    };
    const auto number
        = [](const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
    // The payment statement's figures of one channel (suffix), or of every channel ("*").
    const auto channel = [&](const QJsonObject &statement, const QString &suffix) {
        static const QStringList all { "Cash", "Wx", "Ali", "Unionpay", "Polymerization",
            "PolymerizationImmobilization" };
        double sum = 0;
        for (const QJsonValue &value : statement) {
            const QJsonObject group = value.toObject();
            for (auto it = group.begin(); it != group.end(); ++it) {
                if (!it.value().isString())
                    continue;
                for (const QString &end : suffix == "*" ? all : QStringList { suffix })
                    if (it.key().endsWith(end)
                        && !(end == "Polymerization" && it.key().endsWith("Immobilization")))
                        sum += number(it.value());
            }
        }
        return sum;
    };
    // Every screen's figure of each money kind for one business day, keyed "kind on screen".
    const auto dayFigures = [&](const QString &day) {
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        const QJsonObject overview = st.business(period).value("data").toObject();
        const QJsonObject daily = st.newBusiness(period).value("data").toObject();
        const QJsonObject payments = st.payBusines(period).value("data").toObject();
        QMap<QString, double> figures;
        for (const Kind &k : kinds) {
            if (!k.overview.isEmpty())
                figures.insert(k.name + " on the overview", number(overview.value(k.overview)));
            if (!k.daily.isEmpty())
                figures.insert(k.name + " on the daily row", number(daily.value(k.daily)));
            if (!k.payments.isEmpty())
                figures.insert(k.name + " on the payment statement", channel(payments, k.payments));
        }
        figures.insert("manual erase on the erase statement", number(st.eraseBusines(period).value("price")));
        figures.insert("manual erase on the erase export",
            exported([&](Excel &excel) { return excel.exportEraseBusinesStatement(period); }, "手动优惠"));
        const QJsonObject tableFees = st.poolBusines(period);
        figures.insert(
            "coupon face value on the table-fee statement", number(tableFees.value("couponPrice")));
        figures.insert(
            "table fee of paid sessions on the table-fee statement", number(tableFees.value("site_use_fee")));
        figures.insert("hours played on the table-fee statement", number(tableFees.value("duration")) / 3600);
        double lineFees = 0, lineSeconds = 0;
        for (const QJsonValue &type : tableFees.value("data").toObject())
            for (const QJsonValue &line : type.toObject().value("data").toObject()) {
                lineFees += number(line.toObject().value("site_use_fee"));
                lineSeconds += number(line.toObject().value("duration"));
            }
        figures.insert("table fee of paid sessions on the table lines", lineFees);
        figures.insert("hours played on the table lines", lineSeconds / 3600);
        figures.insert("table fee of paid sessions on the dashboard",
            number(st.doBusines(period)
                       .value("data")
                       .toObject()
                       .value("poolBusines")
                       .toObject()
                       .value("poolTablePrice")));
        // The coupon statement by the time the coupons' bills were paid.
        QJsonObject paidCoupons = period;
        paidCoupons.insert("timeType", 1);
        const QJsonObject coupons = st.couponStatement(paidCoupons);
        figures.insert(
            "coupon face value on the coupon statement", number(coupons.value("couponLiteralAmount")));
        figures.insert(
            "coupon paid by the platform on the coupon statement", number(coupons.value("actualAmount")));
        figures.insert("coupon paid by the platform on the coupon export",
            exported([&](Excel &excel) { return excel.exportCouponStatement(paidCoupons); }, "购券金额"));
        return figures;
    };
    // 订单金额 on the order list and the order detail: each order's price before erase, coupon and
    // card payment, whatever kind of bill it is (of what is left after a return).
    const auto tableOrder = [](int table) {
        return value(QString("select order_id from billingRecord where number = %1").arg(table)).toLongLong();
    };
    const auto orderOf
        = [](const QJsonObject &reply) { return reply.value("order_id").toVariant().toLongLong(); };
    const QVector<QPair<QString, QPair<qint64, double>>> orderPrices {
        { "a card sale", { orderOf(sale), 100 } },
        { "a refill with a gift", { orderOf(refill), 50 } },
        { "goods at the counter, all returned since", { orderOf(counter), 0 } },
        { "goods at night", { orderOf(night), 60 } },
        { "a table bill with goods and an erase", { table1Order, 70 } },
        { "a table bill with a coupon", { tableOrder(2), 120 } },
        { "a table bill paid by the card", { tableOrder(3), 60 } },
        { "a free table bill", { tableOrder(4), 60 } },
    };
    QStringList orderPricesWrong;
    for (const auto &line : orderPrices) {
        const QJsonObject request { { "id", line.second.first } };
        const double listed = number(
            Orders().orderList(request).value("data").toObject().value("0").toObject().value("order_price"));
        const double shown = number(
            Orders().orderShow(request).value("data").toObject().value("0").toObject().value("order_price"));
        if (qRound64(listed * 100) != qRound64(line.second.second * 100)
            || qRound64(shown * 100) != qRound64(line.second.second * 100))
            orderPricesWrong << QString("%1: list %2, detail %3, the price %4")
                                    .arg(line.first)
                                    .arg(listed, 0, 'f', 2)
                                    .arg(shown, 0, 'f', 2)
                                    .arg(line.second.second, 0, 'f', 2);
    }
    const QMap<QString, double> day1Before = dayFigures("2026-12-14");
    // A free bill is given, not taken: the overview's table fee (60 + 90 + 60) leaves table 4 out.
    // Every table settled while running has its end written: four sessions of 1, 2, 1 and 1 hours.
    const QString unended
        = value("select count(*) from billingRecord where is_pay = 1 and ifnull(\"end\", '') = ''");
    const QJsonValue played = Statement()
                                  .poolBusines(QJsonObject { { "type", 0 }, { "startTime", "2026-12-14" },
                                      { "endTime", "2026-12-14" } })
                                  .value("duration");
    const double tableFee = number(Statement()
                                       .business(QJsonObject { { "type", 0 }, { "startTime", "2026-12-14" },
                                           { "endTime", "2026-12-14" } })
                                       .value("data")
                                       .toObject()
                                       .value("site_use_fee"));

    // Shift 2 before the reversals: the coupon and the free bill it took, each on its own (the
    // reversals below net them to nothing by the end of the shift).
    const QJsonObject shift2Given = JobLogging().unHandoverList().value("data").toObject();

    // Day 2, 11:00: table 1's bill reversed, its 65 given back in cash.
    at("2026-12-15 11:00:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":65,"type":3,"is_online_pay":0}}})")
                 .arg(table1Order)))));
    // 11:30: table 2's bill, with its coupon, reversed, its 90 given back by WeChat.
    at("2026-12-15 11:30:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":90,"type":1,"is_online_pay":0}}})")
                 .arg(tableOrder(2))))));
    // 11:40: table 4's free bill reversed.
    at("2026-12-15 11:40:00");
    QVERIFY(ok(Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(tableOrder(4))))));
    const QJsonObject shift2 = JobLogging().unHandoverList();

    // ---- every screen read back ----
    const QJsonObject s1 = shift1.value("data").toObject();
    const QJsonObject s2 = shift2.value("data").toObject();
    const QVector<QMap<QString, double>> days { dayFigures("2026-12-14"), dayFigures("2026-12-15") };
    QStringList wrong;
    const auto check = [&](const QString &figure, double shown, double rows) {
        if (qRound64(shown * 100) != qRound64(rows * 100))
            wrong << QString("%1: %2, the rows %3").arg(figure).arg(shown, 0, 'f', 2).arg(rows, 0, 'f', 2);
    };
    for (const Kind &k : kinds) {
        if (!k.shift.isEmpty()) {
            check(k.name + " on shift 1", number(s1.value(k.shift)), k.rows[0]);
            check(k.name + " on shift 2", number(s2.value(k.shift)), k.rows[1]);
        }
        for (int d = 0; d < 2; ++d)
            for (auto it = days[d].begin(); it != days[d].end(); ++it)
                if (it.key().startsWith(k.name + " on "))
                    check(it.key() + (d ? " of day 2" : " of day 1"), it.value(), k.rows[2 + d]);
    }
    // A reversal on the next day leaves the day first paid as it was.
    for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
        check(it.key() + " of day 1 before the reversal", it.value(), days[0].value(it.key()));
    // The handover stored what its shift showed: the takings with the platform's coupon money, and
    // the discounts.
    const QStringList handedOver
        = LocalSql::column("select printf('%.2f|%.2f', practical_proceeds, discounts_total) from jobLogging");
    if (handedOver
        != QStringList {
            s1.value("practical_proceeds").toString() + "|" + s1.value("discounts_total").toString() })
        wrong << "the stored handover: " + handedOver.join(',') + ", its shift "
                + s1.value("practical_proceeds").toString() + "|" + s1.value("discounts_total").toString();
    check("takings with the platform's coupon money on the handover", number(s1.value("practical_proceeds")),
        235);
    check("discounts on the handover", number(s1.value("discounts_total")), 5);
    check("coupon face value on shift 2 before the reversals",
        number(shift2Given.value("couponRealCostOfBill")), 30);
    check("coupon paid by the platform on shift 2 before the reversals",
        number(shift2Given.value("couponPayPrice")), 19.9);
    check("free bill on shift 2 before the reversals", number(shift2Given.value("freePrice")), 60);
    check("table fee after discounts on the overview of day 1", tableFee, 210);
    check("paid sessions without an end", unended.toDouble(), 0);
    check("hours played on the table-fee statement of day 1", number(played) / 3600, 5);
    wrong << orderPricesWrong;
    for (const QString &line : wrong)
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ from the rows").arg(wrong.size())));
}

// What the day above queued for the cloud, and a full re-upload of every table after it, run on a
// cloud built from the cloud's own schema alone, in strict mode: each statement must load.
void DayLedgerTest::everyQueuedStatementLoadsIntoTheCloud()
{
    QVERIFY(value("select count(*) from orders") != "0"); // the day of the slot before
    QStringList mirrored;
    for (const QString &table : g_dbLocal.tables(QSql::Tables))
        if (SyncQueue::isMirrored(table) && !table.startsWith("sqlite_"))
            mirrored << table;
    for (const QString &table : mirrored) {
        QVERIFY(SyncQueue::append(
            "delete from mirt_sync_" + table + " where stadium_id = " + g_strStadiumId + ";"));
        Database::createAll(table);
    }
    CloudDatabase cloud;
    QVERIFY2(cloud.start(), qPrintable(cloud.errorText()));
    QStringList refused;
    QSet<QString> loaded;
    {
        QSqlDatabase db = cloud.open("day-ledger-cloud");
        QSqlQuery q(db);
        QVERIFY(q.exec("SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ZERO_DATE,"
                       "NO_ENGINE_SUBSTITUTION'"));
        static const QRegularExpression mirrorTable(QStringLiteral("mirt_sync_(\\w+)"));
        const SyncQueue::Batch queued = SyncQueue::read(1000000);
        QVERIFY(queued.statements.size() > 100);
        for (const QString &statement : queued.statements) {
            const QString table = mirrorTable.match(statement).captured(1);
            if (q.exec(statement))
                loaded.insert(table);
            else
                refused << table + ": " + q.lastError().text() + " | " + statement.left(300);
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("day-ledger-cloud");
    cloud.stop();
    for (const QString &line : refused)
        qWarning().noquote() << line;
    QVERIFY2(
        refused.isEmpty(), qPrintable(QString("%1 statements refused by the cloud").arg(refused.size())));
    // Every mirrored table took its statements; the card's uses went up without the program's own key.
    for (const QString &table : mirrored)
        QVERIFY2(loaded.contains(table), qPrintable(table));
    QVERIFY(loaded.contains("memberCardUseRecord"));
}

double DayLedgerTest::exported(const std::function<QJsonObject(Excel &)> &run, const QString &column)
{
    static int files = 0;
    g_exportPath = m_dir->filePath(QString("导出%1.xlsx").arg(++files));
    Excel excel;
    const QJsonObject reply = run(excel);
    if (reply.value("status").toInt() != 200 || !ExportMonitor::instance().waitForIdle(20000))
        return -1e9;
    XlsxReader book;
    if (!book.open(g_exportPath))
        return -1e9;
    const auto rows = book.rows(0);
    if (rows.isEmpty())
        return 0;
    const int at = Workbook::texts(rows.at(0)).indexOf(column);
    if (at < 0)
        return -1e9;
    double sum = 0;
    for (int r = 1; r < rows.size(); ++r)
        sum += Workbook::texts(rows.at(r)).value(at).toDouble();
    return sum;
}

// Every figure of a reply, flattened to "path: value", for comparing screens whole.
static void flatten(const QJsonValue &value, const QString &path, QMap<QString, QString> &into)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            flatten(it.value(), path + "/" + it.key(), into);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            flatten(array.at(i), path + "/" + QString::number(i), into);
    } else if (value.isDouble()) {
        into.insert(path, QString::number(value.toDouble(), 'f', 2));
    } else {
        into.insert(path, value.toVariant().toString());
    }
}

// Every screen of a business day, whole, by the path of each figure.
static QMap<QString, QString> screensOf(const QString &day)
{
    Statement st;
    const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
    QMap<QString, QString> all;
    flatten(st.business(period).value("data"), "overview", all);
    flatten(st.payBusines(period).value("data"), "payments", all);
    flatten(st.commidityBusines(period), "goods", all);
    flatten(st.commodityProfit(period), "goods profit", all);
    flatten(st.assistantBusines(period), "assistants", all);
    flatten(st.assistantConfluence(period), "assistant summary", all);
    flatten(st.poolBusines(period), "table fees", all);
    const QJsonObject dashboard = st.doBusines(period).value("data").toObject();
    flatten(dashboard.value("poolBusines"), "dashboard/poolBusines", all);
    for (const char *key : { "commodityProfit", "commodityGrossMargin", "commodityConcessions", "settleCount",
             "assistant_pirce", "stadium_price" })
        flatten(dashboard.value("newBusinesColumn").toObject().value(key), QString("dashboard/") + key, all);
    const QJsonObject daily = st.newBusiness(period).value("data").toObject();
    for (const char *key : { "commodityConcessions", "commodityProfit", "commodityGrossMargin" })
        flatten(daily.value(key), QString("daily/") + key, all);
    return all;
}

void DayLedgerTest::reversalsLeaveTheClosedDay()
{
    const auto ok = [](const QJsonObject &reply) {
        if (reply.value("status").toInt() != 200)
            qWarning().noquote() << compact(reply);
        return reply.value("status").toInt() == 200;
    };
    const auto number
        = [](const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,comChannel,"
        "fee_time,is_free) values (5,5,1,1,0,0,5,1,'',0),(6,6,1,1,0,0,6,1,'',0),(7,7,1,1,0,0,7,1,'',0)",
        "insert into user (id,tel,status) values (12,'13900000000',1),(13,'13700000000',1)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(1,'小美','',0,0,0,0)",
    }));

    // A shift of its own: the open one is handed over first.
    at("2026-12-20 09:00:00");
    QVERIFY(ok(JobLogging().handover(
        json(R"({"current":"前台小王","accept":"前台小李","end_time":"2026-12-20 09:00:00",)"
             R"("hand_in_money":"0","be_extant_money":0,"remark":"","print":0})"))));

    // ---- day 1 ----
    // 10:00 table 5 opened; a card of 100 + 20 sold in cash whose id is the number of table 5's
    // session: its payment line carries that number in the same column as the bill's lines.
    at("2026-12-20 10:00:00");
    QVERIFY(ok(open(5)));
    const qint64 bill5 = session(5);
    QVERIFY(value("select ifnull(max(id),0) from userMember").toLongLong() < bill5);
    QVERIFY(LocalSql::runAll({ "delete from sqlite_sequence where name = 'userMember'",
        QString("insert into sqlite_sequence (name,seq) values ('userMember',%1)").arg(bill5 - 1) }));
    const auto sellCard = [&](int user) {
        const QJsonObject sale = CardOrders::salePending(
            QJsonObject { { "user_id", user }, { "card_id", 3 }, { "level_id", 1 } });
        const bool sold = ok(sale)
            && ok(CardOrders::salePay(QJsonObject {
                { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } }));
        return sold
            ? value(QString("select max(id) from userMember where user_id = %1").arg(user)).toLongLong()
            : 0;
    };
    const qint64 partCard = sellCard(12);
    QCOMPARE(partCard, bill5);
    // The card holds 20 only: it pays part of the bill.
    QVERIFY(LocalSql::run(
        QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(partCard)));
    const qint64 wholeCard = sellCard(13);
    QVERIFY(wholeCard > 0);

    // 10:05 tables 6 and 7 opened. Table 5: two colas, an assistant's hour of 30, a coupon of 30
    // and the card with 20; table 7 (given free) a cola.
    at("2026-12-20 10:05:00");
    QVERIFY(ok(open(6)));
    QVERIFY(ok(open(7)));
    const qint64 bill6 = session(6);
    const auto cola = [&](int table, int count) {
        return ok(Commodity().buyRecord(
            json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                         R"("commodity_id":5,"commodity_name":"可乐","number":%2,"unit_price":10}}})")
                     .arg(session(table))
                     .arg(count))));
    };
    QVERIFY(cola(5, 2));
    QVERIFY(cola(7, 1));
    QVERIFY(LocalSql::run(QString(
        "insert into assistantRecord (billing_record_id,assistant_user_id,assistant_user_name,type,"
        "status,number,start_time,end_time,assistant_money,assistant_origin_money,origin_billing_price,"
        "assistant_pirce,stadium_price) values (%1,1,'小美',0,2,0,'2026-12-20 10:00:00',"
        "'2026-12-20 11:00:00',30,30,30,21,9)")
                              .arg(bill5)));
    QVERIFY(ok(PoolTable().bindingCoupon(
        json(QString(R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":%1})").arg(bill5)))));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":12,"member_id":%2})").arg(bill5).arg(partCard)))));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":13,"member_id":%2})").arg(bill6).arg(wholeCard)))));

    // 10:30 three colas over the counter for 30 in cash.
    at("2026-12-20 10:30:00");
    const QJsonObject counter = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":3,"unit_price":10}},"pay":{"0":{"money":30,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(counter));

    // 11:00 the tables closed: table 5 by the card and cash (the change given back), table 6 wholly by
    // its card, table 7 free.
    at("2026-12-20 11:00:00");
    const qint64 order5
        = value(QString("select order_id from billingRecord where id = %1").arg(bill5)).toLongLong();
    const qint64 order6
        = value(QString("select order_id from billingRecord where id = %1").arg(bill6)).toLongLong();
    const qint64 order7
        = value(QString("select order_id from billingRecord where id = %1").arg(session(7))).toLongLong();
    QVERIFY(ok(close(5, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
    QVERIFY(ok(close(6, R"("pay":{})")));
    QVERIFY(ok(close(7, R"("is_free":1)")));
    const double cash5 = value(
        QString("select sum(money) from payRecord where type = 1 and billing_record_id = %1").arg(bill5))
                             .toDouble();
    // Every kind of money and part the bills hold.
    QVERIFY(cash5 > 0);
    QVERIFY(value(QString("select sum(value) from memberCardUseRecord where billing_id = %1").arg(bill5))
                .toDouble()
        > 0);
    QVERIFY(
        value(QString("select count(*) from userBuyRecord where is_pay = 1 and order_id = %1").arg(order5))
            .toInt()
        > 0);
    QCOMPARE(value(QString("select status from assistantRecord where billing_record_id = %1").arg(bill5)),
        QString("1"));
    QCOMPARE(value(QString("select count(*) from income where order_id = %1").arg(order6)), QString("0"));

    // 12:00 the shift handed over.
    at("2026-12-20 12:00:00");
    QVERIFY(ok(JobLogging().handover(
        json(R"({"current":"前台小王","accept":"前台小李","end_time":"2026-12-20 12:00:00",)"
             R"("hand_in_money":"0","be_extant_money":0,"remark":"","print":0})"))));

    const QMap<QString, QString> day1Before = screensOf("2026-12-20");
    const QStringList otherKinds = LocalSql::column(QString(
        "select id || ' ' || type || ' ' || is_pay || ' ' || money from payRecord where type <> 1 and "
        "billing_record_id in (%1, %2) order by id")
                                                        .arg(bill5)
                                                        .arg(bill6));
    QVERIFY(!otherKinds.isEmpty());

    // ---- day 2: each reversed ----
    at("2026-12-21 11:00:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                 .arg(order5)
                 .arg(cash5)))));
    QVERIFY(ok(Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(order6)))));
    QVERIFY(ok(Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(order7)))));
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":30,"type":3,"is_online_pay":0}}})")
                 .arg(counter.value("order_id").toVariant().toLongLong())))));
    const QMap<QString, QString> day1After = screensOf("2026-12-20");
    const QMap<QString, QString> day2 = screensOf("2026-12-21");
    const QJsonObject reversing = JobLogging().unHandoverList().value("data").toObject();

    QStringList wrong;
    // A closed day never changes: every figure and line of every screen, to the cent (a list's
    // line names how its own payment paid it).
    for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
        if (day1After.value(it.key()) != it.value())
            wrong << QString("%1 of day 1: %2, before the reversals %3")
                         .arg(it.key(), day1After.value(it.key()), it.value());
    // The reversals' day shows each part negative: day 1 held only these sales (and the cards).
    static const QStringList negated { "overview/site_use_fee", "overview/poolTable", "overview/paySite",
        "overview/payComm", "overview/commodity", "overview/tableWithin", "overview/tableOuter",
        "overview/totalCommodityConcessions", "overview/comm_cost_price", "overview/assistant_pirce",
        "overview/stadium_price", "overview/storedPool", "overview/coupon", "overview/couponPayPrice",
        "daily/commodityConcessions", "daily/commodityProfit", "goods/count", "goods/total_price",
        "goods/profit", "assistants/assistantPrice", "assistants/stadiumPrice", "table fees/site_use_fee",
        "table fees/duration", "table fees/couponPrice", "dashboard/poolBusines/poolTablePrice",
        "dashboard/commodityProfit", "dashboard/commodityConcessions", "dashboard/assistant_pirce",
        "dashboard/stadium_price" };
    for (const QString &key : negated) {
        const double paid = day1Before.value(key).toDouble();
        const double back = day2.value(key).toDouble();
        if (!day1Before.contains(key) || !day2.contains(key) || qAbs(paid) < 1e-9
            || qRound64(paid + back) != 0)
            wrong << QString("%1 of day 2: %2, day 1 %3").arg(key, day2.value(key), day1Before.value(key));
    }
    // 结账数: the day paid keeps its six (the two cards and the four sales), the reversals' day
    // shows the four reversals.
    for (const char *key : { "overview/settleCount", "dashboard/settleCount" })
        if (day1Before.value(key).toDouble() != 6 || day2.value(key).toDouble() != -4)
            wrong << QString("%1: day 1 %2, day 2 %3").arg(key, day1Before.value(key), day2.value(key));
    // One split of the money given back on every screen: the payment statement's table fee, goods
    // and assistants as the overview's.
    const auto channels = [](const QMap<QString, QString> &day, const QString &group) {
        double sum = 0;
        for (auto it = day.begin(); it != day.end(); ++it)
            if (it.key().startsWith("payments/" + group + "/") && !it.key().contains("Member")
                && !it.key().contains("Ticket") && !it.key().contains("poolInsideComm")
                && !it.key().contains("thirdPartyTicket"))
                sum += it.value().toDouble();
        return sum;
    };
    for (const auto &day : { day1Before, day2 }) {
        const QString which = &day == &day2 ? "day 2" : "day 1";
        const double site = day.value("overview/truePoolTable").toDouble();
        const double assistants = day.value("overview/payAssistant").toDouble();
        if (qRound64(channels(day, "pool") * 100) != qRound64(site * 100))
            wrong << QString("table fee taken on the payment statement of %1: %2, the overview %3")
                         .arg(which)
                         .arg(channels(day, "pool"))
                         .arg(site);
        if (qRound64(channels(day, "assistant") * 100) != qRound64(assistants * 100))
            wrong << QString("assistants taken on the payment statement of %1: %2, the overview %3")
                         .arg(which)
                         .arg(channels(day, "assistant"))
                         .arg(assistants);
    }
    // The shift of the reversals shows them negative.
    for (const char *key : { "comm", "freePrice" })
        if (number(reversing.value(key)) >= 0)
            wrong << QString("%1 of the reversing shift: %2").arg(key).arg(number(reversing.value(key)));
    // The lines of other kinds carrying the bills' numbers are as they were.
    const QStringList otherKindsAfter = LocalSql::column(QString(
        "select id || ' ' || type || ' ' || is_pay || ' ' || money from payRecord where type <> 1 and "
        "billing_record_id in (%1, %2) order by id")
                                                             .arg(bill5)
                                                             .arg(bill6));
    if (otherKindsAfter != otherKinds)
        wrong << "payment lines of other kinds: " + otherKindsAfter.join(',') + ", before "
                + otherKinds.join(',');
    for (const QString &line : wrong)
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));
}

// The day's counts of orders and customers and what member cards paid: a table bill bound to a card
// (paid part by the card, goods on it), a walk-in's table bill and a counter sale, each reversed the
// next day. The day paid keeps its averages, order counts and card parts to the cent on the daily
// row, the dashboard, the payment statement and the overview; the reversals' day shows them negative.
void DayLedgerTest::reversedOrdersKeepTheDaysAverages()
{
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,comChannel,"
        "fee_time,is_free) values (8,8,1,1,0,0,8,1,'',0),(9,9,1,1,0,0,9,1,'',0)",
        "insert into user (id,tel,status) values (14,'13600000000',1)",
    }));

    // ---- day 1 ----
    at("2026-12-24 10:00:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 14 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(CounterDay::ok(sale));
    QVERIFY(CounterDay::ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value("select max(id) from userMember where user_id = 14").toLongLong();
    QVERIFY(card > 0);
    // The card holds 20 only: it pays part of the bill.
    QVERIFY(LocalSql::run(
        QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
    QVERIFY(CounterDay::ok(open(8)));
    QVERIFY(CounterDay::ok(open(9)));
    const qint64 bill8 = session(8);
    QVERIFY(CounterDay::ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})")
                 .arg(bill8)))));
    QVERIFY(CounterDay::ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":14,"member_id":%2})").arg(bill8).arg(card)))));
    at("2026-12-24 10:30:00");
    const QJsonObject counter = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":3,"unit_price":10}},"pay":{"0":{"money":30,"type":3,"is_online_pay":0}}})"));
    QVERIFY(CounterDay::ok(counter));
    at("2026-12-24 11:00:00");
    const qint64 order8
        = value(QString("select order_id from billingRecord where id = %1").arg(bill8)).toLongLong();
    const qint64 order9
        = value(QString("select order_id from billingRecord where id = %1").arg(session(9))).toLongLong();
    QVERIFY(CounterDay::ok(close(8, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
    QVERIFY(CounterDay::ok(close(9, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
    QVERIFY(value(QString("select sum(value) from memberCardUseRecord where billing_id = %1").arg(bill8))
                .toDouble()
        > 0);

    const auto figures = [](const QString &day) {
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        QMap<QString, QString> all;
        flatten(st.newBusiness(period).value("data"), "daily", all);
        const QJsonObject dashboard = st.doBusines(period).value("data").toObject();
        for (const char *key :
            { "perCustomerTransaction", "averageSettleCount", "memberPerCustomerTransaction",
                "memberConsumeProportion", "commodityPerCustomerTransaction", "settleCount" })
            flatten(
                dashboard.value("newBusinesColumn").toObject().value(key), QString("dashboard/") + key, all);
        const QJsonObject payments = st.payBusines(period).value("data").toObject();
        flatten(payments.value("pool").toObject().value("poolPayMember"), "payments/poolPayMember", all);
        flatten(payments.value("commidity").toObject().value("commidityPayMember"),
            "payments/commidityPayMember", all);
        flatten(
            payments.value("commidity").toObject().value("poolInsideComm"), "payments/poolInsideComm", all);
        flatten(st.business(period).value("data").toObject().value("memberPoolWithinCommodity"),
            "overview/memberPoolWithinCommodity", all);
        return all;
    };
    at("2026-12-24 12:00:00");
    const QMap<QString, QString> day1Before = figures("2026-12-24");

    // ---- day 2: each reversed, the money given back in cash ----
    at("2026-12-25 11:00:00");
    const auto cashPaid = [](qint64 bill) {
        return value(
            QString("select sum(money) from payRecord where type = 1 and billing_record_id = %1").arg(bill))
            .toDouble();
    };
    const double cash8 = cashPaid(bill8);
    const double cash9 = cashPaid(
        value(QString("select id from billingRecord where order_id = %1").arg(order9)).toLongLong());
    const auto regret = [](qint64 order, double money) {
        return Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(order)
                     .arg(money)));
    };
    QVERIFY(CounterDay::ok(regret(order8, cash8)));
    QVERIFY(CounterDay::ok(regret(order9, cash9)));
    QVERIFY(CounterDay::ok(regret(counter.value("order_id").toVariant().toLongLong(), 30)));
    at("2026-12-25 12:00:00");
    const QMap<QString, QString> day1After = figures("2026-12-24");
    const QMap<QString, QString> day2 = figures("2026-12-25");

    QStringList wrong;
    for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
        if (day1After.value(it.key()) != it.value())
            wrong << QString("%1 of day 1: %2, before the reversals %3")
                         .arg(it.key(), day1After.value(it.key()), it.value());
    // The day held a card payment of table goods and the two tables' and the counter's orders.
    for (const char *key :
        { "daily/poolOrderNumber", "daily/commodityOrderNumber", "daily/perCustomerTransaction",
            "daily/averageSettleCount", "overview/memberPoolWithinCommodity", "payments/poolPayMember" })
        if (day1Before.value(key).toDouble() <= 0)
            wrong << QString("%1 of day 1: %2").arg(key, day1Before.value(key));
    // The reversals' day: the orders and the card parts negative.
    for (const char *key : { "daily/poolOrderNumber", "daily/commodityOrderNumber", "payments/poolPayMember",
             "payments/commidityPayMember", "payments/poolInsideComm",
             "overview/memberPoolWithinCommodity" }) {
        const double paid = day1Before.value(key).toDouble();
        const double back = day2.value(key).toDouble();
        if (!day2.contains(key) || qRound64((paid + back) * 100) != 0)
            wrong << QString("%1 of day 2: %2, day 1 %3").arg(key, day2.value(key), day1Before.value(key));
    }
    for (const QString &line : wrong)
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));
}

// The shift side of the same rule. Two bills of a shift reversed in the next one, one giving all
// its money back, one part of it (its lines left waiting for the next checkout): the closed shift's
// figures stay as they were, to the cent; the reversing shift shows the table and service fees
// negative, its table fee split as the overview's, and only a real prepayment as 预付费.
void DayLedgerTest::reversalsLeaveTheClosedShift()
{
    const auto ok = &CounterDay::ok;
    const auto number
        = [](const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
    QVERIFY(LocalSql::run(
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,comChannel,"
        "fee_time,is_free) values "
        "(10,10,1,1,0,0,10,1,'',0),(11,11,1,1,0,0,11,1,'',0),(12,12,1,1,0,0,12,1,'',0)"));
    QVERIFY(LocalSql::run("insert into user (id,tel,status) values (15,'13500000000',1)"));
    QVERIFY(handover("2026-12-27 09:00:00"));

    // 10:00 tables 10 and 11 opened; table 10 takes 50 in advance, table 11's card pays 20 of its bill.
    at("2026-12-27 10:00:00");
    QVERIFY(ok(open(10)));
    QVERIFY(ok(open(11)));
    const qint64 bill10 = session(10);
    const qint64 bill11 = session(11);
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 15 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value("select max(id) from userMember where user_id = 15").toLongLong();
    QVERIFY(LocalSql::run(
        QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":15,"member_id":%2})").arg(bill11).arg(card)))));
    QVERIFY(ok(BillingRecord().payBalance(QJsonObject { { "id", bill10 }, { "price", 50 }, { "type", 3 } })));

    // 11:00 both closed in cash (the change given back). Each carries a service fee of 5 (the
    // standard charge has none): the reversal prices the sessions again without it.
    at("2026-12-27 11:00:00");
    const auto orderOf = [](qint64 bill) {
        return value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    };
    const qint64 order10 = orderOf(bill10);
    const qint64 order11 = orderOf(bill11);
    QVERIFY(ok(close(10, R"("pay":{"0":{"type":3,"money":"100.00","is_online_pay":0}})")));
    QVERIFY(ok(close(11, R"("pay":{"0":{"type":3,"money":"100.00","is_online_pay":0}})")));
    QVERIFY(LocalSql::run(
        QString("update billingRecord set serve_price = 5 where id in (%1, %2)").arg(bill10).arg(bill11)));
    const auto cashOf = [](qint64 bill) {
        return value(
            QString("select sum(money) from payRecord where type = 1 and billing_record_id = %1").arg(bill))
            .toDouble();
    };
    const double cash10 = cashOf(bill10);
    const double cash11 = cashOf(bill11);
    QVERIFY(cash10 > 0 && cash11 > 0);
    QVERIFY(handover("2026-12-27 12:00:00"));
    // The payment journal of the day: its 预付费 and table fee, and how each line reads.
    const auto journal = [] {
        const QJsonObject tab = Statement().runningTab(
            QJsonObject { { "type", 0 }, { "startTime", "2026-12-27" }, { "endTime", "2026-12-27" } });
        QStringList figures { "imprest " + tab.value("imprest").toString(),
            "pool " + tab.value("pool").toString() };
        for (const QJsonValue &row : tab.value("data").toObject())
            figures << QString("line %1: %2")
                           .arg(row.toObject().value("id").toInt())
                           .arg(row.toObject().value("typeName").toString());
        return figures;
    };
    const QStringList journalBefore = journal();
    QVERIFY(journalBefore.size() > 2);
    const qint64 paidShift = value("select max(id) from jobLogging").toLongLong();
    QMap<QString, QString> before;
    flatten(handedOver(paidShift), "", before);
    QVERIFY(number(before.value("/poolTable")) > 0);
    QCOMPARE(before.value("/serve"), QString("10.00"));
    QCOMPARE(before.value("/prepay"), QString("0.00"));
    const auto overviewServe = [&number](const QString &day) {
        return number(Statement()
                          .business(QJsonObject { { "type", 0 }, { "startTime", day }, { "endTime", day } })
                          .value("data")
                          .toObject()
                          .value("serve"));
    };
    QCOMPARE(overviewServe("2026-12-27"), 10.0);

    // ---- the next day: table 10's bill reversed with all its money back, table 11's with half of
    // its cash; table 12 opened and 30 taken in advance ----
    at("2026-12-28 11:00:00");
    const auto regret = [&](qint64 order, double money) {
        return ok(Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(order)
                     .arg(money))));
    };
    QVERIFY(regret(order10, cash10));
    QVERIFY(regret(order11, cash11 / 2));
    // Table 11 keeps half of its cash; its lines keep the mark of the day that took them.
    QVERIFY(value(QString("select already_pay_price from billingRecord where id = %1").arg(bill11)).toDouble()
        > 0);
    QCOMPARE(value(QString("select count(*) from payRecord where is_pay = 0 and money > 0 and type = 1 and "
                           "billing_record_id = %1")
                       .arg(bill11)),
        QString("0"));
    QVERIFY(ok(open(12)));
    QVERIFY(ok(
        BillingRecord().payBalance(QJsonObject { { "id", session(12) }, { "price", 30 }, { "type", 3 } })));

    QStringList wrong;
    // The closed shift, every figure to the cent, its orders counted included.
    QMap<QString, QString> after;
    flatten(handedOver(paidShift), "", after);
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value())
            wrong << QString("%1 of the closed shift: %2, before the reversals %3")
                         .arg(it.key(), after.value(it.key()), it.value());
    const QStringList journalAfter = journal();
    if (journalAfter != journalBefore)
        wrong << "payment journal of the closed day: " + journalAfter.join(", ") + "; before the reversals "
                + journalBefore.join(", ");
    // The reversing shift: both fees negative, the table fee as the overview splits the day's,
    // and the prepayment of table 12 alone as 预付费.
    const QJsonObject reversing = JobLogging().unHandoverList().value("data").toObject();
    Statement st;
    const QJsonObject day2 = st.business(QJsonObject { { "type", 0 }, { "startTime", "2026-12-28" },
                                             { "endTime", "2026-12-28" } })
                                 .value("data")
                                 .toObject();
    const double overviewFee = number(day2.value("site_use_fee"));
    if (overviewFee >= 0
        || qRound64(number(reversing.value("poolTable")) * 100) != qRound64(overviewFee * 100))
        wrong << QString("table fee of the reversing shift %1, the overview's %2")
                     .arg(number(reversing.value("poolTable")))
                     .arg(overviewFee);
    if (number(reversing.value("serve")) != -10)
        wrong << QString("service fee of the reversing shift: %1").arg(number(reversing.value("serve")));
    // The overview's service fee: the closed day keeps it, the reversals' day gives it back.
    if (overviewServe("2026-12-27") != 10 || number(day2.value("serve")) != -10)
        wrong << QString("overview's service fee: day 1 %1, day 2 %2")
                     .arg(overviewServe("2026-12-27"))
                     .arg(number(day2.value("serve")));
    // Two orders of the closed shift taken back in this one.
    if (reversing.value("orderCount").toInt() != -2)
        wrong << QString("orders of the reversing shift: %1").arg(reversing.value("orderCount").toInt());
    if (number(reversing.value("prepay")) != 30 || reversing.value("prepayTimes").toInt() != 1)
        wrong << QString("预付费 of the reversing shift: %1 (%2 lines)")
                     .arg(number(reversing.value("prepay")))
                     .arg(reversing.value("prepayTimes").toInt());
    // Handed over, it shows the closed shift's fees negative by the same rule.
    QVERIFY(handover("2026-12-28 12:00:00"));
    const QJsonObject reversed = handedOver(value("select max(id) from jobLogging").toLongLong());
    for (const char *key : { "poolTable", "serve" })
        if (qRound64((number(reversed.value(key)) + before.value(QString("/") + key).toDouble()) * 100) != 0)
            wrong << QString("%1 of the reversing shift handed over: %2, the closed shift %3")
                         .arg(key)
                         .arg(number(reversed.value(key)))
                         .arg(before.value(QString("/") + key));
    for (const QString &line : wrong)
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));
}

// An assistant bill paid in cash, one paid by a card, a card sale and a refill, each reversed on the
// next business day: the day paid keeps every figure of every screen, card statements included, and
// the reversals' day shows each part negative.
void DayLedgerTest::cardAndAssistantReversalsLeaveTheClosedDay()
{
    const auto ok = &CounterDay::ok;
    QVERIFY(LocalSql::runAll({
        "insert into user (id,tel,status) values (16,'13600000002',1)",
        // A tenth of an assistant's money goes to the venue.
        "insert into assistantLevel (id,name,super_award_type,super_award_value,super_award_total) values "
        "(7,'金牌',3,10,0)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(2,'小丽','',0,0,7,0)",
    }));
    g_dStadiumAssistantPrice = 10;
    g_nSuperAssistantDeduction = 1;
    at("2026-12-30 09:00:00");
    QVERIFY(ok(JobLogging().handover(
        json(R"({"current":"前台小王","accept":"前台小李","end_time":"2026-12-30 09:00:00",)"
             R"("hand_in_money":"0","be_extant_money":0,"remark":"","print":0})"))));

    // ---- day 1 ----
    // 10:00 a card of 100 + 20 sold in cash; 10:10 refilled with 50 + 10 by Alipay.
    at("2026-12-30 10:00:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 16 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value("select max(id) from userMember where user_id = 16").toLongLong();
    QVERIFY(card > 0);
    at("2026-12-30 10:10:00");
    const QJsonObject refill
        = CardOrders::refillPending(QJsonObject { { "user_id", 16 }, { "member_id", card }, { "status", 0 },
            { "balance", 50 }, { "presenter_balance", 10 }, { "order_price", 50 } });
    QVERIFY(ok(refill));
    QVERIFY(ok(CardOrders::refillPay(
        QJsonObject { { "id", refill.value("order_id") }, { "data", cash(2, 50) }, { "erase_price", 0 } },
        nullptr)));
    // 10:20 an hour of 小丽 (50 and the venue's 10) paid in cash, 5 erased; 10:30 another by the card.
    const QJsonObject hour { { "0",
        QJsonObject { { "assistant_user_id", 2 }, { "assistant_user_name", "小丽" },
            { "assistant_level_id", 7 }, { "assistant_level_name", "金牌" }, { "coach_id", 0 },
            { "number", 1 }, { "single_assistant_price", 50 } } } };
    at("2026-12-30 10:20:00");
    QVERIFY(ok(BillingRecord().assistantPay(
        QJsonObject { { "assistant", hour }, { "pay", cash(3, 55) }, { "erase_price", 5 } })));
    const qint64 cashBill = value("select max(id) from orders where type = 6").toLongLong();
    at("2026-12-30 10:30:00");
    QVERIFY(ok(BillingRecord().assistantPay(QJsonObject {
        { "assistant", hour }, { "user_id", 16 }, { "member_id", card }, { "pay", QJsonObject() } })));
    const qint64 cardBill = value("select max(id) from orders where type = 6").toLongLong();
    QVERIFY(cardBill > cashBill);
    QCOMPARE(value(QString("select printf('%.2f', sum(value)) from memberCardUseRecord where billing_id = %1")
                       .arg(cardBill)),
        QString("60.00"));

    at("2026-12-30 12:00:00");
    QVERIFY(ok(JobLogging().handover(
        json(R"({"current":"前台小王","accept":"前台小李","end_time":"2026-12-30 12:00:00",)"
             R"("hand_in_money":"0","be_extant_money":0,"remark":"","print":0})"))));

    // Every screen of the day, the card statements with them.
    const auto screens = [](const QString &day) {
        QMap<QString, QString> all = screensOf(day);
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        const QJsonObject dashboard = st.doBusines(period).value("data").toObject();
        flatten(dashboard.value("newBusinesColumn"), "dashboard", all);
        flatten(st.newBusiness(period).value("data"), "daily", all);
        flatten(st.statistics(period), "sales", all);
        flatten(st.memberCardRefillRecordStatement(period), "refills", all);
        flatten(st.memberCardUseRecordStatement(period), "card uses", all);
        flatten(st.memberBusines(period), "members", all);
        flatten(st.memberRunningTab(period), "card journal", all);
        flatten(st.membercardDeductionPayStatement(period), "card deductions", all);
        flatten(st.memberIntegralBusines(period), "points", all);
        flatten(st.assistant(period), "assistant ranking", all);
        flatten(st.superAssistant(period), "super assistants", all);
        flatten(st.superRestCheckBill(period), "super assistant units", all);
        flatten(st.superRestCheckBillFinal(period), "assistant reconciliation", all);
        flatten(st.divideStatement(period), "commissions", all);
        flatten(st.eraseBusines(period), "erase", all);
        flatten(st.orderStatement(period), "order journal", all);
        flatten(st.memberActivityStatement(period), "member activity", all);
        flatten(st.userBuyRecordStatement(period), "purchases", all);
        return all;
    };
    // The day's row as its refresh leaves it (an assistant bill's erase reaches it there).
    Database::refreshStatement("2026-12-30");
    const QMap<QString, QString> day1Before = screens("2026-12-30");

    // ---- day 2: each reversed, the money given back in cash ----
    at("2026-12-31 11:00:00");
    // The money goes back by the channel that took it: the refill's by Alipay.
    const auto reverse = [&](qint64 order, double money, int payType = 3) {
        return ok(Orders().regret(json(money == 0
                ? QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(order)
                : QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":%3,"is_online_pay":0}}})")
                      .arg(order)
                      .arg(money)
                      .arg(payType))));
    };
    QVERIFY(reverse(cardBill, 0));
    QVERIFY(reverse(cashBill, 55));
    QVERIFY(reverse(refill.value("order_id").toVariant().toLongLong(), 50, 2));
    QVERIFY(reverse(sale.value("order_id").toVariant().toLongLong(), 100));
    const QMap<QString, QString> day1After = screens("2026-12-30");
    const QMap<QString, QString> day2 = screens("2026-12-31");
    const QJsonObject reversing = JobLogging().unHandoverList().value("data").toObject();

    QStringList wrong;
    // A closed day never changes. Not figures of the day: the card's balance now, the orders parked
    // now, how a line's order was paid (its payments since included), the erase list's order as it
    // stands beside the erase it lists.
    static const QStringList notFigures { "/member/0/balance", "dashboard/pendding", "/payName", "/payType",
        "erase/data/0/status", "erase/data/0/pay_price", "erase/data/0/assistantRecord/0/status" };
    const auto isFigure = [](const QString &key) {
        for (const QString &part : notFigures)
            if (key.endsWith(part))
                return false;
        return true;
    };
    for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
        if (isFigure(it.key()) && day1After.value(it.key()) != it.value())
            wrong << QString("%1 of day 1: %2, before the reversals %3")
                         .arg(it.key(), day1After.value(it.key()), it.value());
    // The reversals' day shows each part negative, in the same split on every screen.
    static const QStringList negated { "overview/newMember", "overview/cardPrice",
        "overview/memberGiveAmount", "overview/memberActualAmount", "overview/memberDepositAmount",
        "overview/memberCleanTopUp", "overview/memberTopUp", "overview/memberCardRenewPay",
        "overview/takingVip", "overview/superAssistant", "overview/storedPool", "overview/total",
        "overview/settleCount", "daily/newMember", "daily/newMemberCount", "daily/memberPrice",
        "daily/memberGiveAmount", "daily/memberDepositAmount", "daily/memberTopUp", "daily/superAssistant",
        "daily/total", "daily/settleCount", "daily/assistantOrderNumber", "dashboard/memberDepositAmount",
        "dashboard/settleCount", "assistant summary/assistant_money", "sales/newMemberCount",
        "sales/renewMemberCount", "overview/paySuperAssistant", "assistant reconciliation/paySuperAssistant",
        "assistant reconciliation/eraseSuperAssistant", "overview/erase", "daily/erase",
        "daily/omitLooseChange", "erase/price" };
    for (const QString &key : negated) {
        const double paid = day1Before.value(key).toDouble();
        const double back = day2.value(key).toDouble();
        if (!day1Before.contains(key) || !day2.contains(key) || qAbs(paid) < 1e-9
            || qRound64((paid + back) * 100) != 0)
            wrong << QString("%1 of day 2: %2, day 1 %3").arg(key, day2.value(key), day1Before.value(key));
    }
    // Four orders settled on day 1 (the card, its refill, two assistant bills), four reversed on day 2.
    if (day1Before.value("overview/settleCount").toDouble() != 4)
        wrong << "orders settled on day 1: " + day1Before.value("overview/settleCount");
    // The reversing shift gives the assistants and the erase back.
    if (qRound64(reversing.value("assistant").toString().toDouble() * 100)
        != -qRound64(day1Before.value("assistant summary/assistant_money").toDouble() * 100))
        wrong << "assistants of the reversing shift: " + reversing.value("assistant").toString();
    if (reversing.value("erasePrice").toString() != "-5.00" || reversing.value("eraseTimes").toInt() != -1)
        wrong << "erase of the reversing shift: " + reversing.value("erasePrice").toString() + " in "
                + QString::number(reversing.value("eraseTimes").toInt());
    for (const QString &line : wrong)
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));
}

// A counter sale with a hand erase, reversed on the next business day: the erase stays on the day
// and shift paid (erase statement, daily row, handover), the reversal's day and shift show it
// negative.
void DayLedgerTest::counterSaleEraseLeavesTheClosedDay()
{
    const auto ok = &CounterDay::ok;
    const auto shiftErase = [](const QJsonObject &shift) {
        return QString("%1 in %2, %3 orders")
            .arg(shift.value("erasePrice").toString())
            .arg(shift.value("eraseTimes").toInt())
            .arg(shift.value("orderCount").toInt());
    };
    const auto erased = [](const QString &day) {
        Database::refreshStatement(day);
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        const auto cents
            = [](const QJsonValue &v) { return QString::number(v.toVariant().toDouble(), 'f', 2); };
        return QString("statement %1, daily row %2")
            .arg(cents(st.eraseBusines(period).value("price")),
                cents(st.newBusiness(period).value("data").toObject().value("omitLooseChange")));
    };
    QVERIFY(handover("2027-01-02 09:00:00"));
    // 10:00 three colas over the counter: 28 in cash, 2 waived.
    at("2027-01-02 10:00:00");
    const QJsonObject sale = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"erase_price":2,"data":{"0":{"area_id":1,"commodity_id":5,)"
        R"("commodity_name":"可乐","number":3,"unit_price":10}},"pay":{"0":{"money":28,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(sale));
    QVERIFY(handover("2027-01-02 12:00:00"));
    const qint64 paidShift = value("select max(id) from jobLogging").toLongLong();
    const QString shiftBefore = shiftErase(handedOver(paidShift));
    QCOMPARE(shiftBefore, QString("2.00 in 1, 1 orders"));
    const QString dayBefore = erased("2027-01-02");
    QCOMPARE(dayBefore, QString("statement 2.00, daily row 2.00"));

    at("2027-01-03 11:00:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":28,"type":3,"is_online_pay":0}}})")
                 .arg(sale.value("order_id").toVariant().toLongLong())))));
    QCOMPARE(shiftErase(handedOver(paidShift)), shiftBefore);
    QCOMPARE(erased("2027-01-02"), dayBefore);
    QCOMPARE(erased("2027-01-03"), QString("statement -2.00, daily row -2.00"));
    QCOMPARE(shiftErase(JobLogging().unHandoverList().value("data").toObject()),
        QString("-2.00 in -1, -1 orders"));
}

// A table bill with a table and a member discount paid in one shift, reversed in the next and paid
// again, in the reversal's shift or a later one: the shift first paid keeps every figure (as
// recomputed and as stored at its handover), the reversal's shift shows the first payment
// negative, and the shift taking the second payment counts it once: its order, discounts and money.
void DayLedgerTest::billPaidAgainCountsInItsOwnShift_data()
{
    QTest::addColumn<QDate>("paidOn");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("user");
    // The second payment after the reversal's shift was handed over, on the day after it.
    QTest::addColumn<bool>("laterShift");
    QTest::newRow("paid again in the reversal's shift") << QDate(2027, 1, 5) << 13 << 17 << false;
    QTest::newRow("paid again in a later shift") << QDate(2027, 1, 8) << 14 << 18 << true;
}

void DayLedgerTest::billPaidAgainCountsInItsOwnShift()
{
    QFETCH(QDate, paidOn);
    QFETCH(int, table);
    QFETCH(int, user);
    QFETCH(bool, laterShift);
    const auto ok = &CounterDay::ok;
    const auto moment = [&paidOn](int day, const char *time) {
        return paidOn.addDays(day).toString("yyyy-MM-dd") + " " + time;
    };
    QVERIFY(LocalSql::runAll({
        // A table whose fee is a tenth off.
        QString("insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,"
                "comChannel,fee_time,is_free,is_discount,discount) values (%1,%1,1,1,0,0,%1,1,'',0,1,0.9)")
            .arg(table),
        QString("insert into user (id,tel,status) values (%1,'1330000%2',1)")
            .arg(user)
            .arg(user, 4, 10, QChar('0')),
        // A level that takes a fifth off the table fee.
        "insert or ignore into userMemberLevel (id,name,play_discount,play_status,zero_play_discount,"
        "zero_play_status) values (8,'八折',0.8,1,0.8,1)",
    }));
    // Before the shift: a card of the level, holding 20, sold in the night.
    at(moment(0, "08:30:00"));
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", user }, { "card_id", 3 }, { "level_id", 8 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card
        = value(QString("select max(id) from userMember where user_id = %1").arg(user)).toLongLong();
    QVERIFY(card > 0);
    QVERIFY(LocalSql::run(
        QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
    QVERIFY(handover(moment(0, "09:00:00")));

    // ---- shift A: the bill paid, the card's 20 and the rest in cash ----
    at(moment(0, "10:00:00"));
    QVERIFY(ok(open(table)));
    const qint64 bill = session(table);
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":%2,"member_id":%3})").arg(bill).arg(user).arg(card)))));
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    at(moment(0, "11:00:00"));
    QVERIFY(ok(close(table, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
    const QString discounts = QString("select printf('%.2f/%.2f', the_pool_discount, the_member_discount) "
                                      "from orders where id = %1")
                                  .arg(order);
    QCOMPARE(value(discounts), QString("6.00/10.80"));
    // The cash a payment took: its lines after line `after`, change given back included.
    const auto cashAfter = [bill](qint64 after) {
        return value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and "
                             "billing_record_id = %1 and id > %2")
                         .arg(bill)
                         .arg(after))
            .toDouble();
    };
    const double firstCash = cashAfter(0);
    QVERIFY(firstCash > 0);
    QVERIFY(handover(moment(0, "12:00:00")));
    const qint64 paidShift = value("select max(id) from jobLogging").toLongLong();

    // A shift's orders, table and member discounts (amount in bills) and takings.
    const auto number
        = [](const QJsonValue &v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
    const auto line
        = [](double orders, double pool, double pools, double member, double members, double takings) {
              return QString("orders %1, table discount %2 in %3, member discount %4 in %5, takings %6")
                  .arg(orders)
                  .arg(pool, 0, 'f', 2)
                  .arg(pools)
                  .arg(member, 0, 'f', 2)
                  .arg(members)
                  .arg(takings, 0, 'f', 2);
          };
    const auto shiftLine = [&](const QJsonObject &r) {
        return line(number(r.value("orderCount")), number(r.value("poolDiscount")),
            number(r.value("poolDiscountCount")), number(r.value("memberDiscount")),
            number(r.value("memberDiscountCount")), number(r.value("turnoverProceeds")));
    };
    // The bill alone in its shift.
    const QString firstPayment = line(1, 6, 1, 10.8, 1, firstCash);
    QCOMPARE(shiftLine(handedOver(paidShift)), firstPayment);
    QCOMPARE(shiftLine(ShiftHandover::storedReport(paidShift)), firstPayment);
    QMap<QString, QString> before;
    flatten(handedOver(paidShift), "", before);
    // The day's bills settled (结账数) of the day paid and the two after it.
    const auto settled = [&](int day) {
        const QString date = paidOn.addDays(day).toString("yyyy-MM-dd");
        return number(Statement()
                          .business(QJsonObject { { "type", 0 }, { "startTime", date }, { "endTime", date } })
                          .value("data")
                          .toObject()
                          .value("settleCount"));
    };
    QCOMPARE(settled(0), 1.0);

    // ---- the next day: reversed, its cash given back ----
    at(moment(1, "11:00:00"));
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                 .arg(order)
                 .arg(firstCash)))));
    const QString reversal = line(-1, -6, -1, -10.8, -1, -firstCash);
    // The table's discount is a fifth since: the second payment's discounts differ from the first's.
    QVERIFY(LocalSql::run(QString("update poolTable set discount = 0.8 where id = %1").arg(table)));
    // Paid again by its bill, the card bound as before and the rest in cash.
    qint64 lastLine = 0;
    QString secondPayment;
    const auto payAgain = [&](const QString &at) {
        CounterDay::at(at);
        lastLine = value("select max(id) from payRecord").toLongLong();
        if (!ok(BillingRecord().pendingOrderPay(QJsonObject { { "id", bill }, { "pay", cash(3, 200) } })))
            return false;
        const QStringList paid = value(discounts).split('/');
        secondPayment = line(1, paid.value(0).toDouble(), paid.value(0).toDouble() > 0 ? 1 : 0,
            paid.value(1).toDouble(), paid.value(1).toDouble() > 0 ? 1 : 0, cashAfter(lastLine));
        return true;
    };
    QStringList wrong;
    const auto check = [&wrong](const QString &what, const QString &shown, const QString &expected) {
        if (shown != expected)
            wrong << QString("%1: %2; expected %3").arg(what, shown, expected);
    };
    // The reversal's shift and the one taking the second payment, open, handed over and stored.
    const auto checkShift = [&](const QString &name, const QString &at, const QString &expected) {
        check(name + " open", shiftLine(JobLogging().unHandoverList().value("data").toObject()), expected);
        if (!handover(at)) {
            wrong << name + ": not handed over";
            return;
        }
        const qint64 job = value("select max(id) from jobLogging").toLongLong();
        check(name + " handed over", shiftLine(handedOver(job)), expected);
        check(name + " stored", shiftLine(ShiftHandover::storedReport(job)), expected);
    };
    const auto sum = [&line](const QString &a, const QString &b) {
        static const QRegularExpression figure(QStringLiteral("-?\\d+(\\.\\d+)?"));
        QVector<double> values;
        auto ia = figure.globalMatch(a), ib = figure.globalMatch(b);
        while (ia.hasNext() && ib.hasNext())
            values << ia.next().captured(0).toDouble() + ib.next().captured(0).toDouble();
        return values.size() == 6 ? line(values[0], values[1], values[2], values[3], values[4], values[5])
                                  : QString("unreadable");
    };
    if (laterShift) {
        checkShift("the reversal's shift", moment(1, "12:00:00"), reversal);
        QVERIFY(payAgain(moment(2, "11:00:00")));
        checkShift("the shift paying again", moment(2, "12:00:00"), secondPayment);
    } else {
        QVERIFY(payAgain(moment(1, "11:30:00")));
        checkShift(
            "the shift reversing and paying again", moment(1, "12:00:00"), sum(reversal, secondPayment));
    }
    qInfo().noquote() << "the second payment:" << secondPayment;

    // The shift first paid, every figure as it was, to the cent; its stored report as well.
    QMap<QString, QString> after;
    flatten(handedOver(paidShift), "", after);
    for (auto it = before.begin(); it != before.end(); ++it)
        check(it.key() + " of the shift first paid", after.value(it.key()), it.value());
    check("the shift first paid, stored", shiftLine(ShiftHandover::storedReport(paidShift)), firstPayment);
    // The days: the day paid keeps its bill, the reversal's shows it taken back, the second payment
    // counts on its own day.
    check("bills settled on the three days",
        QString("%1 %2 %3").arg(settled(0)).arg(settled(1)).arg(settled(2)),
        laterShift ? QString("1 -1 1") : QString("1 0 0"));
    for (const QString &w : wrong)
        qWarning().noquote() << w;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));
}

// Two table bills, each with an hour of an assistant booked at the table (no assistant order),
// paid on day 1 and reversed on day 2, one of them paid again on day 2: the daily row of day 1
// keeps every figure (its assistant orders and hours), day 2 counts each bill reversed -1 and its
// hour negative, a bill paid again +1 by its new payment.
void DayLedgerTest::tableAssistantsLeaveTheClosedDay()
{
    const auto ok = &CounterDay::ok;
    QVERIFY(LocalSql::run(
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,comChannel,"
        "fee_time,is_free) values (16,16,1,1,0,0,16,1,'',0),(17,17,1,1,0,0,17,1,'',0)"));
    QVERIFY(handover("2027-01-15 09:00:00"));
    // Each table's bill and its order.
    QMap<int, QPair<qint64, qint64>> bills;
    at("2027-01-15 10:00:00");
    for (int table : { 16, 17 }) {
        QVERIFY(ok(open(table)));
        const qint64 bill = session(table);
        bills.insert(table,
            { bill,
                value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong() });
        QVERIFY(LocalSql::run(QString(
            "insert into assistantRecord (billing_record_id,order_id,assistant_user_id,assistant_user_name,"
            "type,status,number,start_time,end_time,assistant_money,assistant_origin_money,"
            "origin_billing_price,assistant_pirce,stadium_price) values (%1,0,1,'小美',0,2,0,"
            "'2027-01-15 10:00:00','2027-01-15 11:00:00',30,30,30,21,9)")
                                  .arg(bill)));
    }
    at("2027-01-15 11:00:00");
    for (int table : { 16, 17 }) {
        QVERIFY(ok(close(table, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
        QCOMPARE(value(QString("select status from assistantRecord where billing_record_id = %1")
                           .arg(bills.value(table).first)),
            QString("1"));
    }

    // The day's row as a refresh leaves it, whole, with the dashboard's figures read from the day
    // rows and the tables' use; and its assistant figures.
    const auto daily = [](const QString &day) {
        Database::refreshStatement(day);
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        QMap<QString, QString> all;
        flatten(st.newBusiness(period).value("data"), "daily", all);
        const QJsonObject dashboard
            = st.doBusines(period).value("data").toObject().value("newBusinesColumn").toObject();
        for (const char *key : { "usePoolAverageHour", "rockover" })
            flatten(dashboard.value(key), QString("dashboard/") + key, all);
        return all;
    };
    const auto assistants = [](const QMap<QString, QString> &row) {
        return QString("%1 orders, %2 h")
            .arg(row.value("daily/assistantOrderNumber").toDouble())
            .arg(row.value("daily/assistantWorkHour").toDouble(), 0, 'f', 2);
    };
    at("2027-01-15 12:00:00");
    const QMap<QString, QString> day1Before = daily("2027-01-15");
    QCOMPARE(assistants(day1Before), QString("2 orders, 2.00 h"));

    // ---- day 2: both reversed, the money given back in cash; table 17's bill paid again ----
    at("2027-01-16 11:00:00");
    for (const QPair<qint64, qint64> &bill : qAsConst(bills))
        QVERIFY(ok(Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(bill.second)
                     .arg(value(QString("select sum(money) from payRecord where type = 1 and "
                                        "billing_record_id = %1")
                                    .arg(bill.first))
                              .toDouble())))));
    const auto unchanged = [&day1Before](const QMap<QString, QString> &after) {
        QStringList wrong;
        for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
            if (after.value(it.key()) != it.value())
                wrong
                    << QString("%1 of day 1: %2, before %3").arg(it.key(), after.value(it.key()), it.value());
        return wrong.join('\n');
    };
    QCOMPARE(unchanged(daily("2027-01-15")), QString());
    QCOMPARE(assistants(daily("2027-01-16")), QString("-2 orders, -2.00 h"));
    // Today's hours on the dashboard as the daily row reads them.
    const auto dashboardHours = [] {
        return Statement()
            .doBusines(
                QJsonObject { { "type", 0 }, { "startTime", "2027-01-16" }, { "endTime", "2027-01-16" } })
            .value("data")
            .toObject()
            .value("newBusinesColumn")
            .toObject()
            .value("assistantWorkHour")
            .toVariant()
            .toString();
    };
    QCOMPARE(dashboardHours(), QString("-2.00"));

    at("2027-01-16 11:30:00");
    const qint64 bill17 = bills.value(17).first;
    QVERIFY(ok(BillingRecord().pendingOrderPay(QJsonObject { { "id", bill17 }, { "pay", cash(3, 200) } })));
    QCOMPARE(value(QString("select status from assistantRecord where billing_record_id = %1").arg(bill17)),
        QString("1"));
    QCOMPARE(unchanged(daily("2027-01-15")), QString());
    QCOMPARE(assistants(daily("2027-01-16")), QString("-1 orders, -1.00 h"));
    QCOMPARE(dashboardHours(), QString("-1.00"));
}

// Two counter sales reversed on the next business day: one to a customer with a hand erase, one
// given free. The day paid keeps every goods figure of the overview, the daily row's and the
// dashboard's 商品优惠 (the erase and the gift), the overview's goods erase, the customer's counter
// goods and the gift at the counter (not at the tables); the reversals' day shows each negative.
void DayLedgerTest::counterSalesLeaveTheClosedDaysGoods()
{
    const auto figures = [](const QString &day) {
        Database::refreshStatement(day);
        Statement st;
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        QMap<QString, QString> all;
        flatten(st.business(period).value("data"), "overview", all);
        flatten(st.newBusiness(period).value("data").toObject().value("commodityConcessions"),
            "daily/commodityConcessions", all);
        flatten(st.doBusines(period)
                    .value("data")
                    .toObject()
                    .value("newBusinesColumn")
                    .toObject()
                    .value("commodityConcessions"),
            "dashboard/commodityConcessions", all);
        return all;
    };
    const auto goods = [](const QMap<QString, QString> &day) {
        QStringList shown;
        for (const char *key : { "daily/commodityConcessions", "dashboard/commodityConcessions",
                 "overview/eraseComm", "overview/totalCommodityConcessions", "overview/tableWithin",
                 "overview/tableOuter", "overview/temporaryPoolOuterCommodity" })
            shown << QString::number(day.value(key).toDouble(), 'f', 2);
        return shown.join(' ');
    };
    // 10:00 three colas over the counter to customer 11: 28 in cash, 2 waived; 10:10 a cola given.
    at("2027-01-18 10:00:00");
    const QJsonObject sale = Commodity().buyRecord(
        json(R"({"billing_record_id":0,"is_pay":1,"user_id":11,"erase_price":2,"data":{"0":{"area_id":1,)"
             R"("commodity_id":5,"commodity_name":"可乐","number":3,"unit_price":10}},)"
             R"("pay":{"0":{"money":28,"type":3,"is_online_pay":0}}})"));
    QVERIFY(CounterDay::ok(sale));
    at("2027-01-18 10:10:00");
    const QJsonObject gift = Commodity().buyRecord(
        json(R"({"billing_record_id":0,"is_pay":1,"is_free":1,"data":{"0":{"area_id":1,"commodity_id":5,)"
             R"("commodity_name":"可乐","number":1,"unit_price":10}}})"));
    QVERIFY(CounterDay::ok(gift));
    at("2027-01-18 12:00:00");
    const QMap<QString, QString> day1Before = figures("2027-01-18");
    // 商品优惠 12 (the erase and the gift); goods erase -8 (the erase 2, less the gift's 10 at the
    // buy price its definition takes off); the gift of 10 at the counter; the customer's goods 30.
    QCOMPARE(goods(day1Before), QString("12.00 12.00 -8.00 10.00 0.00 30.00 30.00"));

    at("2027-01-19 11:00:00");
    const auto orderOf
        = [](const QJsonObject &reply) { return reply.value("order_id").toVariant().toLongLong(); };
    QVERIFY(CounterDay::ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":28,"type":3,"is_online_pay":0}}})")
                 .arg(orderOf(sale))))));
    QVERIFY(CounterDay::ok(
        Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(orderOf(gift))))));
    const QMap<QString, QString> day1After = figures("2027-01-18");
    QStringList wrong;
    for (auto it = day1Before.begin(); it != day1Before.end(); ++it)
        if (day1After.value(it.key()) != it.value())
            wrong
                << QString("%1 of day 1: %2, before %3").arg(it.key(), day1After.value(it.key()), it.value());
    QCOMPARE(wrong.join('\n'), QString());
    QCOMPARE(goods(figures("2027-01-19")), QString("-12.00 -12.00 8.00 -10.00 0.00 -30.00 -30.00"));
}

// A table bill with a service fee, reversed on the next business day: the dashboard's trend keeps
// the fee on the day paid and shows it negative on the reversal's, as the overview does.
void DayLedgerTest::reversedServiceFeeLeavesTheClosedDaysTrend()
{
    QVERIFY(LocalSql::run(
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,comChannel,"
        "fee_time,is_free) values (15,15,1,1,0,0,15,1,'',0)"));
    // Today's trend, point by point from today back: "day fee" each.
    const auto trend = [] {
        const QJsonObject line = Statement()
                                     .doBusines(QJsonObject { { "type", 1 } })
                                     .value("data")
                                     .toObject()
                                     .value("brokenLine")
                                     .toObject();
        QStringList points;
        for (int k = 0; k < 2 && line.contains(QString::number(k)); ++k) {
            const QJsonObject point = line.value(QString::number(k)).toObject();
            points << point.value("time").toString() + " "
                    + QString::number(point.value("serve").toDouble(), 'f', 2);
        }
        return points.join(", ");
    };
    const auto overviewServe = [](const QString &day) {
        return QString::number(
            Statement()
                .business(QJsonObject { { "type", 0 }, { "startTime", day }, { "endTime", day } })
                .value("data")
                .toObject()
                .value("serve")
                .toVariant()
                .toDouble(),
            'f', 2);
    };
    at("2027-01-21 10:00:00");
    QVERIFY(CounterDay::ok(open(15)));
    const qint64 bill = session(15);
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    at("2027-01-21 11:00:00");
    QVERIFY(CounterDay::ok(close(15, R"("pay":{"0":{"type":3,"money":"100.00","is_online_pay":0}})")));
    // A service fee of 5 (the standard charge has none): the reversal prices the session again
    // without it.
    QVERIFY(LocalSql::run(QString("update billingRecord set serve_price = 5 where id = %1").arg(bill)));
    at("2027-01-21 12:00:00");
    QCOMPARE(trend().left(16), QString("2027-01-21 5.00,"));
    QCOMPARE(overviewServe("2027-01-21"), QString("5.00"));

    at("2027-01-22 11:00:00");
    const double paid = value(
        QString("select sum(money) from payRecord where type = 1 and billing_record_id = %1").arg(bill))
                            .toDouble();
    QVERIFY(CounterDay::ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                 .arg(order)
                 .arg(paid)))));
    QCOMPARE(trend(), QString("2027-01-22 -5.00, 2027-01-21 5.00"));
    QCOMPARE(overviewServe("2027-01-21") + " " + overviewServe("2027-01-22"), QString("5.00 -5.00"));

    // Paid again, with a service fee of 3 as the first payment had 5: that payment's day counts it,
    // the earlier days stay.
    at("2027-01-23 11:00:00");
    QVERIFY(CounterDay::ok(
        BillingRecord().pendingOrderPay(QJsonObject { { "id", bill }, { "pay", cash(3, 200) } })));
    QVERIFY(LocalSql::run(
        QString("update billingRecord set serve_price = 3 where id = %1 and is_pay = 1").arg(bill)));
    QCOMPARE(
        overviewServe("2027-01-21") + " " + overviewServe("2027-01-22") + " " + overviewServe("2027-01-23"),
        QString("5.00 -5.00 3.00"));
}

void DayLedgerTest::reversedMoneyRowsCountOneLess_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("paid");
    QTest::addColumn<int>("back");
    // Day 1: a card paying part of a table bill, a times card's use, an hours card's, a use of
    // this venue's card elsewhere and one of a card from elsewhere here. Day 2: the bill reversed,
    // each other use given back.
    QTest::newRow("overview card uses") << "overview/memberDeductMoneyTimes" << 3 << -3;
    QTest::newRow("overview times card uses") << "overview/times" << 1 << -1;
    QTest::newRow("overview hours card uses") << "overview/hour" << 1 << -1;
    QTest::newRow("overview uses elsewhere") << "overview/leaveConsumptionCount" << 1 << -1;
    QTest::newRow("overview uses from elsewhere") << "overview/comeConsumptionCount" << 1 << -1;
    QTest::newRow("shift card uses") << "shift/memberCardDeductCount" << 3 << -3;
    QTest::newRow("shift uses elsewhere") << "shift/leaveCount" << 1 << -1;
    QTest::newRow("shift uses from elsewhere") << "shift/comeCount" << 1 << -1;
}

void DayLedgerTest::reversedMoneyRowsCountOneLess()
{
    QFETCH(QString, count);
    QFETCH(int, paid);
    QFETCH(int, back);
    const auto ok = &CounterDay::ok;
    // The day is run for the first case only: a failure there leaves the others without figures.
    if (!m_countsRun) {
        m_countsRun = true;
        QVERIFY(LocalSql::runAll({
            "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,"
            "comChannel,fee_time,is_free) values (30,30,1,1,0,0,30,1,'',0)",
            "insert into user (id,tel,status) values (40,'13600000040',1)",
        }));
        QVERIFY(handover("2027-02-01 09:00:00"));
        const auto figures = [](const QString &day, const QJsonObject &shift) {
            QMap<QString, QString> all;
            flatten(Statement()
                        .business(QJsonObject { { "type", 0 }, { "startTime", day }, { "endTime", day } })
                        .value("data"),
                "overview", all);
            flatten(shift, "shift", all);
            return all;
        };
        // A use row of a card as the checkout writes it and, negative, as a reversal does.
        const auto use
            = [](const char *table, qint64 card, double value, int type, int isOur, const QString &moment) {
                  return LocalSql::run(
                      QString("insert into %1 (billing_id,value,member_id,date,type,status,is_our) "
                              "values (0,%2,%3,'%4',%5,1,%6)")
                          .arg(table)
                          .arg(value)
                          .arg(card)
                          .arg(moment)
                          .arg(type)
                          .arg(isOur));
              };
        const auto uses = [&use](qint64 card, int sign, const QString &moment) {
            return use("memberCardUseRecord", card, sign * 2, 2, 1, moment)
                && use("memberCardUseRecord", card, sign * 1.5, 3, 1, moment)
                && use("memberCardUseRecord", card, sign * 12, 1, 0, moment)
                && use("memberCardUseRecordCloud", card, sign * 8, 1, 1, moment);
        };

        // ---- day 1 ----
        at("2027-02-01 10:00:00");
        const QJsonObject sale
            = CardOrders::salePending(QJsonObject { { "user_id", 40 }, { "card_id", 3 }, { "level_id", 1 } });
        QVERIFY(ok(sale));
        QVERIFY(ok(CardOrders::salePay(QJsonObject {
            { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
        const qint64 card = value("select max(id) from userMember where user_id = 40").toLongLong();
        // The card holds 20 only: it pays part of the bill.
        QVERIFY(LocalSql::run(
            QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
        QVERIFY(ok(open(30)));
        const qint64 bill = session(30);
        const qint64 order
            = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
        QVERIFY(ok(PoolTable().bindingMember(
            json(QString(R"({"id":%1,"user_id":40,"member_id":%2})").arg(bill).arg(card)))));
        QVERIFY(uses(card, 1, "2027-02-01 10:40:00"));
        at("2027-02-01 11:00:00");
        QVERIFY(ok(close(30, R"("pay":{"0":{"type":3,"money":"200.00","is_online_pay":0}})")));
        QCOMPARE(
            value(QString("select sum(value) from memberCardUseRecord where billing_id = %1 and status = 1")
                      .arg(bill))
                .toDouble(),
            20.0);
        QVERIFY(handover("2027-02-01 12:00:00"));
        const qint64 job = value("select max(id) from jobLogging").toLongLong();
        m_countsBefore = figures("2027-02-01", handedOver(job));

        // ---- day 2: the bill reversed, its money given back in cash ----
        at("2027-02-02 11:00:00");
        QVERIFY(ok(Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(order)
                     .arg(value(QString("select sum(money) from payRecord where type = 1 and "
                                        "billing_record_id = %1")
                                    .arg(bill))
                              .toDouble())))));
        // The bill's card use given back as a negative row.
        QCOMPARE(
            value(QString("select sum(value) from memberCardUseRecord where billing_id = %1 and status = 1")
                      .arg(bill))
                .toDouble(),
            0.0);
        QVERIFY(uses(card, -1, "2027-02-02 11:00:00"));
        m_countsAfter = figures("2027-02-01", handedOver(job));
        m_countsBack = figures("2027-02-02", JobLogging().unHandoverList().value("data").toObject());
    }
    QVERIFY2(m_countsBefore.contains(count), qPrintable(count));
    // Figures read as texts, counts of a report's numbers with two decimals.
    QCOMPARE(m_countsBefore.value(count).toDouble(), double(paid));
    QCOMPARE(m_countsAfter.value(count), m_countsBefore.value(count));
    QCOMPARE(m_countsBack.value(count).toDouble(), double(back));
}

void DayLedgerTest::billReversedTwiceLeavesEveryClosedDayAndShift_data()
{
    // The month of the case's three days, its table and member.
    QTest::addColumn<QString>("month");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("user");
    // What the cashier erases at the first payment and at the second, and whether a coupon of 30
    // is on the bill.
    QTest::addColumn<int>("erase");
    QTest::addColumn<int>("eraseAgain");
    QTest::addColumn<bool>("coupon");
    QTest::newRow("card and cash") << "2027-03" << 19 << 23 << 0 << 0 << false;
    QTest::newRow("card and cash, an erase and a coupon") << "2027-05" << 20 << 24 << 5 << 2 << true;
}

// A table bill with a table fee, goods, an hourly and a timed assistant, paid by its member card
// and cash on day 1; reversed on day 2 (the card then taken off the bill) and paid again in cash in
// a later shift through the parked bill's payment; reversed again on day 3. Each earlier day's
// statements and each handed-over shift's report (figures, lists, reprinted receipt) stay as they
// were dumped when closed; each shift counts its own payment once; one split of the bill's money
// (table fee, goods, assistants, service) on the payment statement and the overview. In one case
// the bill also carries an erase at each payment and a coupon.
void DayLedgerTest::billReversedTwiceLeavesEveryClosedDayAndShift()
{
    QFETCH(QString, month);
    QFETCH(int, table);
    QFETCH(int, user);
    QFETCH(int, erase);
    QFETCH(int, eraseAgain);
    QFETCH(bool, coupon);
    const auto ok = &CounterDay::ok;
    // The case's days: the dates below in its month.
    const auto on = [&month](QString text) { return text.replace("2027-03", month); };
    QVERIFY(LocalSql::runAll({
        QString("insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,comNumber,"
                "comChannel,fee_time,is_free) values (%1,%1,1,1,0,0,%1,1,'',0)")
            .arg(table),
        QString("insert into user (id,tel,status) values (%1,'136000000%1',1)").arg(user),
        // A level priced on the standard charge when timed, 30 an hour when booked by the hour.
        "insert or ignore into assistantLevel (id,name,type,charge_id,single_assistant_price) values "
        "(9,'计时',0,1,30)",
        "insert or ignore into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(9,'小雅','',0,0,9,0)",
    }));
    QVERIFY(handover(on("2027-03-01 09:00:00")));
    const qint64 firstShift = value("select max(id) from jobLogging").toLongLong() + 1;

    // ---- day 1: a card holding 20 sold, the bill paid by it and cash ----
    at(on("2027-03-01 10:00:00"));
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", user }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(
        QJsonObject { { "id", sale.value("order_id") }, { "data", cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card
        = value(QString("select max(id) from userMember where user_id = %1").arg(user)).toLongLong();
    QVERIFY(LocalSql::run(
        QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
    QVERIFY(ok(open(table)));
    const qint64 bill = session(table);
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})")
                 .arg(bill)))));
    // An hour of an assistant booked by the hour (30) and a timed one, priced on the table's charge.
    QVERIFY(LocalSql::run(on(QString(
        "insert into assistantRecord (billing_record_id,order_id,assistant_user_id,assistant_user_name,"
        "assistant_level_id,charge_id,setting_id,single_assistant_price,type,status,number,start_time,end_"
        "time,"
        "timer,assistant_money,assistant_origin_money,origin_billing_price,assistant_pirce,stadium_price) "
        "values "
        "(%1,0,9,'小雅',9,1,0,30,0,2,1,'2027-03-01 10:00:00','2027-03-01 11:00:00','2027-03-01 "
        "11:00:00',30,30,"
        "30,21,9),(%1,0,9,'小雅',9,1,0,30,0,2,0,'2027-03-01 10:00:00','2027-03-01 10:12:00',"
        "'2027-03-01 10:12:00',12,12,12,8.4,3.6)")
                                 .arg(bill))));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":%2,"member_id":%3})").arg(bill).arg(user).arg(card)))));
    if (coupon)
        QVERIFY(ok(PoolTable().bindingCoupon(
            json(QString(R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":%1})").arg(bill)))));
    at(on("2027-03-01 11:00:00"));
    QVERIFY(ok(close(table,
        QString(R"("erase_price":%1,"pay":{"0":{"type":3,"money":"300.00","is_online_pay":0}})")
            .arg(erase))));
    // The cash a payment took: the bill's lines after line `after`, change given back included.
    const auto cashAfter = [bill](qint64 after) {
        return value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and "
                             "billing_record_id = %1 and id > %2")
                         .arg(bill)
                         .arg(after))
            .toDouble();
    };
    const double firstCash = cashAfter(0);
    QVERIFY(firstCash > 0);
    // The erase and the coupon the payment took.
    const auto eraseAndCoupon = [bill, order] {
        return value(QString("select printf('%.2f', erase_price) from orders where id = %1").arg(order))
            + " / "
            + value(QString("select printf('%.2f', ifnull(sum(realCostOfBill), 0)) from billingCouponRecord "
                            "where billing_id = %1")
                        .arg(bill));
    };
    const auto taken = [coupon](int erased) {
        return QString("%1 / %2").arg(double(erased), 0, 'f', 2).arg(coupon ? 30.0 : 0.0, 0, 'f', 2);
    };
    QCOMPARE(eraseAndCoupon(), taken(erase));
    const double cardPaid
        = value(QString("select sum(value) from memberCardUseRecord where billing_id = %1").arg(bill))
              .toDouble();
    QVERIFY(cardPaid > 0);
    // The assistants as paid: their time and money.
    const QString assistantsSql
        = QString("select group_concat(number || ' ' || start_time || ' ' || end_time || ' ' || "
                  "printf('%.2f', assistant_money), '; ') from (select * from assistantRecord where "
                  "billing_record_id = %1 order by id)")
              .arg(bill);
    const QString assistantsPaid = value(assistantsSql);
    // Both priced by the checkout.
    QVERIFY2(assistantsPaid.startsWith(on("1 2027-03-01 10:00:00 2027-03-01 11:00:00 30.00; 0 "))
            && !assistantsPaid.endsWith(" 0.00"),
        qPrintable(assistantsPaid));
    QVERIFY(handover(on("2027-03-01 12:00:00")));

    // A handed-over shift whole: its report, the reprinted receipt with its goods, and the receipt
    // of its report as worked out again.
    const auto shiftOf = [](qint64 job) {
        QMap<QString, QString> all;
        const QJsonObject report = handedOver(job);
        flatten(report, "report", all);
        const QJsonObject stored = ShiftHandover::storedReport(job);
        const QString end = report.value("end_time").toString();
        const QStringList reprint = HandoverReceipt::lines(stored.isEmpty() ? report : stored, 1, end);
        for (int i = 0; i < reprint.size(); ++i)
            all.insert(QString("reprint/%1").arg(i, 3, 10, QChar('0')), reprint.at(i));
        const QStringList again = HandoverReceipt::lines(report, 1, end);
        for (int i = 0; i < again.size(); ++i)
            all.insert(QString("receipt of the report/%1").arg(i, 3, 10, QChar('0')), again.at(i));
        return all;
    };
    // Every screen of a day, and its payment statement's money by share.
    QMap<QString, QMap<QString, QString>> dumps;
    dumps.insert("day 1", screensOf(on("2027-03-01")));
    dumps.insert("shift 1", shiftOf(firstShift));
    QStringList wrong;
    const auto sameAs = [&](const QString &what, const QMap<QString, QString> &now) {
        const QMap<QString, QString> &was = dumps[what];
        for (auto it = was.begin(); it != was.end(); ++it)
            if (now.value(it.key()) != it.value())
                wrong << QString("%1 %2: %3, when closed %4")
                             .arg(what, it.key(), now.value(it.key()), it.value());
        for (auto it = now.begin(); it != now.end(); ++it)
            if (!was.contains(it.key()))
                wrong << QString("%1 %2: %3, not there when closed").arg(what, it.key(), it.value());
    };
    // The bill's goods among a shift's paid goods and its goods lines.
    const auto goodsOf = [&](const QMap<QString, QString> &shift) {
        int lines = 0, sold = 0;
        for (auto it = shift.begin(); it != shift.end(); ++it) {
            if (it.key().startsWith("report/paid/") && it.key().endsWith("/billing_record_id")
                && qint64(it.value().toDouble()) == bill)
                ++lines;
            if (it.key().startsWith("report/commodity/") && it.key().endsWith("/totalCount"))
                sold += it.value().toDouble();
        }
        return QString("%1 lines, %2 sold").arg(lines).arg(sold);
    };
    QCOMPARE(goodsOf(dumps["shift 1"]), QString("1 lines, 2 sold"));
    // One split rule: the payment statement's table fee, goods and assistants as the overview's.
    const auto oneSplit = [&](const QString &day, const QMap<QString, QString> &screens) {
        const auto channels = [&screens](const QString &group) {
            double sum = 0;
            for (auto it = screens.begin(); it != screens.end(); ++it)
                if (it.key().startsWith("payments/" + group + "/") && !it.key().contains("Member")
                    && !it.key().contains("Ticket") && !it.key().contains("poolInsideComm"))
                    sum += it.value().toDouble();
            return QString::number(sum, 'f', 2);
        };
        const auto overview = [&screens](std::initializer_list<const char *> keys) {
            double sum = 0;
            for (const char *key : keys)
                sum += screens.value(QString("overview/") + key).toDouble();
            return QString::number(sum, 'f', 2);
        };
        const QString shown
            = QString("table fee %1, goods %2, assistants %3, service %4")
                  .arg(channels("pool"), channels("commidity"), channels("assistant"), channels("serve"));
        const QString booked
            = QString("table fee %1, goods %2, assistants %3, service %4")
                  .arg(overview({ "truePoolTable" }), overview({ "payComm" }),
                      overview({ "payAssistant", "paySuperAssistant" }), overview({ "payServer" }));
        if (shown != booked)
            wrong << QString("the payment statement of %1: %2; the overview %3").arg(day, shown, booked);
    };
    oneSplit("day 1", dumps["day 1"]);

    // ---- day 2: reversed, its cash given back, the card taken off the bill; the shift handed
    // over; paid again in cash in the next shift ----
    // The bill reversed at `moment`, `money` given back in cash; its assistants after it.
    const auto reverse = [&](const QString &moment, double money) {
        at(moment);
        if (!ok(Orders().regret(
                json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                         .arg(order)
                         .arg(money)))))
            return QString("not reversed");
        return value(assistantsSql);
    };
    const QString assistantsAfterFirst = reverse(on("2027-03-02 11:00:00"), firstCash);
    const QString bindings
        = value(QString("select group_concat(id) from memberBindingOrder where order_id = %1").arg(order));
    QVERIFY(!bindings.isEmpty());
    QVERIFY(ok(PoolTable().unBindingMoreMember(QJsonObject { { "id", bindings } })));
    QVERIFY(handover(on("2027-03-02 12:00:00")));
    const qint64 reversalShift = value("select max(id) from jobLogging").toLongLong();
    at(on("2027-03-02 14:00:00"));
    const qint64 beforeSecond = value("select max(id) from payRecord").toLongLong();
    QVERIFY(ok(BillingRecord().pendingOrderPay(
        QJsonObject { { "id", bill }, { "pay", cash(3, 1000) }, { "erase_price", eraseAgain } })));
    const double secondCash = cashAfter(beforeSecond);
    QCOMPARE(eraseAndCoupon(), taken(eraseAgain));
    QVERIFY(handover(on("2027-03-02 15:00:00")));
    const qint64 secondShift = value("select max(id) from jobLogging").toLongLong();
    sameAs("day 1", screensOf(on("2027-03-01")));
    sameAs("shift 1", shiftOf(firstShift));
    dumps.insert("day 2", screensOf(on("2027-03-02")));
    dumps.insert("reversal's shift", shiftOf(reversalShift));
    dumps.insert("shift paying again", shiftOf(secondShift));
    oneSplit("day 2", dumps["day 2"]);

    // ---- day 3: reversed again ----
    const QString assistantsAfterSecond = reverse(on("2027-03-03 11:00:00"), secondCash);
    QVERIFY(handover(on("2027-03-03 12:00:00")));
    const qint64 lastShift = value("select max(id) from jobLogging").toLongLong();
    for (const char *day : { "day 1", "day 2" })
        sameAs(day, screensOf(on(QString(day) == "day 1" ? "2027-03-01" : "2027-03-02")));
    sameAs("shift 1", shiftOf(firstShift));
    sameAs("reversal's shift", shiftOf(reversalShift));
    sameAs("shift paying again", shiftOf(secondShift));
    oneSplit("day 3", screensOf(on("2027-03-03")));

    // Each shift counts its own payment once: takings and the bill's goods.
    const auto takings = [](const QMap<QString, QString> &shift) {
        return QString::number(shift.value("report/turnoverProceeds").toDouble(), 'f', 2);
    };
    const QString counted = QString("%1 / %2 / %3 / %4")
                                .arg(takings(dumps["shift 1"]), takings(dumps["reversal's shift"]),
                                    takings(dumps["shift paying again"]), takings(shiftOf(lastShift)));
    // The first shift also took the card's 100.
    const QString expected = QString("%1 / %2 / %3 / %4")
                                 .arg(100 + firstCash, 0, 'f', 2)
                                 .arg(-firstCash, 0, 'f', 2)
                                 .arg(secondCash, 0, 'f', 2)
                                 .arg(-secondCash, 0, 'f', 2);
    if (counted != expected)
        wrong << QString("the shifts' takings: %1, expected %2").arg(counted, expected);
    for (const auto &shift : { qMakePair(QString("shift 1"), firstShift),
             qMakePair(QString("shift paying again"), secondShift) }) {
        const QString goods = goodsOf(shiftOf(shift.second));
        if (goods != "1 lines, 2 sold")
            wrong << QString("%1's goods: %2").arg(shift.first, goods);
    }
    for (const QString &w : wrong)
        qWarning().noquote() << w;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures differ").arg(wrong.size())));

    // A reversal re-times nothing: the assistants keep the time and money they were paid with, and the
    // bill paid again takes the money it was paid with.
    QCOMPARE(assistantsAfterFirst, assistantsPaid);
    QCOMPARE(assistantsAfterSecond, assistantsPaid);
    // The card was taken off the bill before it was paid again: the cash pays what the card did,
    // and what the first erase took and the second does not.
    QCOMPARE(QString::number(secondCash, 'f', 2),
        QString::number(firstCash + cardPaid + erase - eraseAgain, 'f', 2));
}

#include "DayLedgerTest.moc"
