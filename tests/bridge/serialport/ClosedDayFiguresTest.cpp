#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/excel/Excel.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/orders/Orders.h"
#include "bridge/statement/Statement.h"
#include "export/ExportMonitor.h"
#include "platform/XlsxReader.h"
#include "services/FileChooser.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

// Figures of a closed day that a later day's reversal, return or payment must leave as they were
// read at the close, each on a day of its own: a bill's whole-bill discount, a table's goods given
// back later, the marks of a super-assistant booking, the payment names of the goods profit list, a
// handed-over shift's stock line; and the lists that must agree with the day: the order list's
// takings, the goods journal's columns.
class ClosedDayFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reversedBillKeepsItsDiscountAndMarks();
    void tableGoodsGivenBackLater();
    void goodsProfitNamesEveryPayment();
    void handedOverStockLine();
    void orderListTakesWhatTheDayTook();

private:
    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
};

static RegisterTestClass<ClosedDayFiguresTest> registered;

namespace {

QString g_exportPath;

QString chosenFile(const QString &, const QString &, const QString &)
{
    return g_exportPath;
}

const auto at = &CounterDay::at;
const auto ok = &CounterDay::ok;
const auto json = &CounterDay::json;
const auto value = &CounterDay::value;

// Every figure of `reply` whose path ends with one of `names`, as "path=value" lines.
QStringList figures(const QJsonValue &reply, const QStringList &names, const QString &path = QString())
{
    QStringList out;
    if (reply.isObject()) {
        const QJsonObject object = reply.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out += figures(it.value(), names, path + "/" + it.key());
    } else if (reply.isArray()) {
        const QJsonArray array = reply.toArray();
        for (int i = 0; i < array.size(); ++i)
            out += figures(array.at(i), names, path + "/" + QString::number(i));
    } else {
        for (const QString &name : names)
            if (path.endsWith("/" + name))
                out << path + "="
                        + (reply.isDouble() ? QString::number(reply.toDouble(), 'f', 2)
                                            : reply.toVariant().toString());
    }
    return out;
}

QJsonObject period(const QString &day)
{
    return QJsonObject { { "type", 0 }, { "startTime", day }, { "endTime", day } };
}

bool handover(const QString &moment)
{
    at(moment);
    return ok(JobLogging().handover(
        json(QString(R"({"current":"前台小王","accept":"前台小李","end_time":"%1","hand_in_money":"0",)"
                     R"("be_extant_money":0,"remark":"","print":0})")
                 .arg(moment))));
}

qint64 lastShift()
{
    return value("select max(id) from jobLogging").toLongLong();
}

qint64 orderOf(qint64 bill)
{
    return value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
}

// The money the bill's payments took in cash, after payment line `after`.
double cashOf(qint64 bill, qint64 after = 0)
{
    return value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and pay_type = 3 and "
                         "billing_record_id = %1 and id > %2")
                     .arg(bill)
                     .arg(after))
        .toDouble();
}

bool reverse(qint64 order, double money)
{
    return ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                 .arg(order)
                 .arg(money))));
}

// Colas worth `money` sold at the counter, paid by pay type `type`.
QJsonObject sellColas(double money, int type = 3)
{
    return Commodity().buyRecord(
        json(QString(R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":%1,"unit_price":10}},)"
                     R"("pay":{"0":{"money":%2,"type":%3,"is_online_pay":0}}})")
                 .arg(int(money / 10))
                 .arg(money)
                 .arg(type)));
}

// The colas of order `order` given back, `money` paid back by pay type `type`.
bool giveColasBack(qint64 order, double money, int type)
{
    return ok(pageSalesReturn(json(QString(R"({"order_id":%1,"commodity_id":5,"attribute":"",)"
                                           R"("specification":"","pay":{"0":{"money":%2,"type":%3}}})")
                                       .arg(order)
                                       .arg(money)
                                       .arg(type))));
}

// An hour of assistant 9 booked by the hour on session `bill`.
bool bookAssistant(qint64 bill, const QString &from, const QString &to)
{
    return LocalSql::run(
        QString("insert into assistantRecord (billing_record_id,order_id,assistant_user_id,"
                "assistant_user_name,assistant_level_id,charge_id,setting_id,"
                "single_assistant_price,type,status,number,start_time,end_time,timer,"
                "assistant_money,assistant_origin_money,origin_billing_price,assistant_pirce,"
                "stadium_price) values (%1,0,9,'小雅',9,1,0,30,0,2,1,'%2','%3','%3',30,30,30,21,9)")
            .arg(bill)
            .arg(from, to));
}

} // namespace

void ClosedDayFiguresTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    FileChooser::saveAs = &chosenFile;
    QStringList venue = CounterDay::venueRows(6);
    venue += QStringList {
        "insert into assistantLevel (id,name,type,charge_id,single_assistant_price) values (9,'计时',0,1,30)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(9,'小雅','',0,0,9,0)",
    };
    QVERIFY(LocalSql::runAll(venue));
}

void ClosedDayFiguresTest::cleanupTestCase()
{
    FileChooser::saveAs = nullptr;
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

// A bill closed with a whole-bill discount of 0.8, 5.00 waived and an assistant's hour, reversed the
// next day and paid again without either: the day paid keeps its table fee, discount, erase and the
// booking's marks as its checkout recorded them, though the reversal prices the bill again. While
// parked, the list and the checkout say which whole-bill discount it was given (its checkout's to
// give again); once paid again, neither does.
void ClosedDayFiguresTest::reversedBillKeepsItsDiscountAndMarks()
{
    QVERIFY(handover("2027-08-01 09:00:00"));
    at("2027-08-01 10:00:00");
    QVERIFY(ok(m_day.open(1)));
    const qint64 bill = CounterDay::session(1);
    const qint64 order = orderOf(bill);
    QVERIFY(bookAssistant(bill, "2027-08-01 10:00:00", "2027-08-01 11:00:00"));
    at("2027-08-01 11:00:00");
    QVERIFY(ok(m_day.close(1,
        R"("entire_discount":0.8,"erase_price":5,"pay":{"0":{"type":3,"money":"500.00","is_online_pay":0}})")));
    QVERIFY(handover("2027-08-01 20:00:00"));

    const auto day = [] {
        const QJsonObject one = period("2027-08-01");
        return figures(
                   Statement().business(one), { "site_use_fee", "truePoolTable1", "poolDiscounts", "total" })
            + figures(Statement().poolBusines(one), { "site_use_fee" })
            + figures(Statement().superAssistant(one), { "payType" });
    };
    const QStringList closed = day();
    QVERIFY2(closed.filter("/payType=").join(' ').contains("手动优惠"), qPrintable(closed.join('\n')));
    QVERIFY2(!closed.filter("/poolDiscounts=").isEmpty()
            && !closed.filter("/poolDiscounts=").first().endsWith("=0.00"),
        qPrintable(closed.join('\n')));

    // Whether the parked list's row of the bill and its checkout say the discount given before.
    const auto discountSaid = [bill] {
        QString listed = QStringLiteral("not listed");
        const QJsonObject list = BillingRecord().pendingOrder(QJsonObject { { "type", 0 } });
        for (const QJsonValue &row : list.value("data").toObject())
            if (row.toObject().value("id").toVariant().toLongLong() == bill)
                listed = row.toObject().value("entire_discount_before").toString();
        const QJsonObject figures = BillingRecord().endComputational(QJsonObject { { "id", bill } });
        return listed + '|' + figures.value("entire_discount_before").toString();
    };

    at("2027-08-02 11:00:00");
    QVERIFY(reverse(order, cashOf(bill)));
    QCOMPARE(day(), closed);
    QCOMPARE(discountSaid(), QStringLiteral("0.8|0.8"));
    at("2027-08-02 14:00:00");
    const qint64 before = value("select max(id) from payRecord").toLongLong();
    QVERIFY(ok(BillingRecord().pendingOrderPay(
        QJsonObject { { "id", bill }, { "pay", CounterDay::cash(3, 1000) }, { "erase_price", 0 } })));
    QVERIFY(cashOf(bill, before) > 0);
    QCOMPARE(day(), closed);
    QCOMPARE(discountSaid(), QStringLiteral("not listed|"));
}

// A line of goods on a table's bill given back two days after the bill was paid: the day and the
// handed-over shift that took the bill keep its goods.
void ClosedDayFiguresTest::tableGoodsGivenBackLater()
{
    QVERIFY(handover("2027-08-11 09:00:00"));
    at("2027-08-11 10:00:00");
    QVERIFY(ok(m_day.open(2)));
    const qint64 bill = CounterDay::session(2);
    QVERIFY(ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})")
                 .arg(bill)))));
    at("2027-08-11 11:00:00");
    QVERIFY(ok(m_day.close(2, R"("pay":{"0":{"type":3,"money":"500.00","is_online_pay":0}})")));
    QVERIFY(handover("2027-08-11 20:00:00"));
    const qint64 shift = lastShift();

    const auto day = [shift] {
        const QJsonObject span { { "type", 0 }, { "startTime", "2027-08-11 00:00:00" },
            { "endTime", "2027-08-11 23:59:59" } };
        return figures(Statement().payBusines(period("2027-08-11")), { "poolInsideComm", "commidityPay3" })
            + figures(
                JobLogging().handoverInfo(QJsonObject { { "id", shift } }), { "data/comm", "data/payComm" })
            + figures(Statement().commidityByTable(span), { "nUsedTotalPrice" })
            + figures(Statement().commidityByNumAndPrice(span), { "nTableFee" });
    };
    const QStringList closed = day();
    QVERIFY2(closed.contains("/data/nUsedTotalPrice=20.00"), qPrintable(closed.join('\n')));

    at("2027-08-13 11:00:00");
    QVERIFY(giveColasBack(orderOf(bill), 20, 3));
    QCOMPARE(day(), closed);
}

// Colas sold at the counter in cash and by WeChat: the goods profit list names both payments, and
// the next day's return of one sale leaves the names, units and profit of the day sold as they were.
void ClosedDayFiguresTest::goodsProfitNamesEveryPayment()
{
    at("2027-08-21 10:30:00");
    QVERIFY(ok(sellColas(20, 3)));
    at("2027-08-21 10:40:00");
    const QJsonObject byWechat = sellColas(30, 1);
    QVERIFY(ok(byWechat));
    const auto day = [] {
        return figures(Statement().commodityProfit(period("2027-08-21")), { "payType", "sale", "price" });
    };
    const QStringList closed = day();
    QVERIFY2(closed.contains("/data/0/payType=现金+微信"), qPrintable(closed.join('\n')));

    at("2027-08-22 11:00:00");
    QVERIFY(giveColasBack(byWechat.value("order_id").toVariant().toLongLong(), 30, 1));
    QCOMPARE(day(), closed);
}

// A stock change made during a shift: the handed-over shift shows the batch's stock left as it was
// handed over, however the batch moves later.
void ClosedDayFiguresTest::handedOverStockLine()
{
    QVERIFY(handover("2027-08-25 09:00:00"));
    at("2027-08-25 10:00:00");
    QVERIFY(
        LocalSql::run("insert into commodityInventoryRecord (id,commodity_id,commodity_name,area_id,number,"
                      "surplus,cost_price,time,job_id,record_id) values (40,5,'可乐',1,6,6,4,"
                      "'2027-08-25 10:00:00',0,0)"));
    QVERIFY(handover("2027-08-25 20:00:00"));
    const qint64 shift = lastShift();
    const auto stock = [shift] {
        return figures(JobLogging()
                           .handoverInfo(QJsonObject { { "id", shift } })
                           .value("data")
                           .toObject()
                           .value("commodityInventoryRecord"),
            { "surplus" });
    };
    const QStringList handed = stock();
    QCOMPARE(handed, QStringList { "/0/surplus=6.00" });
    // Later sales take the batch down.
    QVERIFY(LocalSql::run("update commodityInventoryRecord set surplus = 2 where id = 40"));
    QCOMPARE(stock(), handed);
}

// A counter sale reversed the day it was made and one reversed the next day: the order list of
// each day takes what the day's payment lines took, and lists the reversal beside the sale; the
// goods journal's export fills each column it heads.
void ClosedDayFiguresTest::orderListTakesWhatTheDayTook()
{
    const auto regret = [](const QJsonObject &sale, double money) {
        return reverse(sale.value("order_id").toVariant().toLongLong(), money);
    };
    at("2027-09-01 10:30:00");
    QVERIFY(ok(sellColas(20)));
    const QJsonObject sameDay = sellColas(10);
    QVERIFY(ok(sameDay));
    const QJsonObject nextDay = sellColas(30);
    QVERIFY(ok(nextDay));
    at("2027-09-01 11:00:00");
    QVERIFY(regret(sameDay, 10));
    at("2027-09-02 11:00:00");
    QVERIFY(regret(nextDay, 30));

    for (const QString &d : { QString("2027-09-01"), QString("2027-09-02") }) {
        const QJsonObject list = Orders().orderList(QJsonObject { { "timeType", 0 },
            { "between",
                QJsonObject { { "column", "pay_time" }, { "start_time", d + " 00:00:00" },
                    { "end_time", d + " 23:59:59" } } },
            { "page", QJsonObject { { "page", 1 }, { "limit", 50 } } } });
        const QString took = QString::number(
            value(QString("select ifnull(sum(money), 0) from payRecord where date between '%1 10:00:00' and "
                          "'%1 23:59:59'")
                      .arg(d))
                .toDouble(),
            'f', 2);
        QCOMPARE(list.value("orderTotalPrice").toString(), took);
        QVERIFY2(figures(list, { "status" }).join(' ').contains("=5"),
            qPrintable(figures(list, { "status" }).join(' ')));
    }

    // The goods journal of the first day: every row fills 下单时间.
    g_exportPath = m_dir->filePath("销售流水.xlsx");
    QFile::remove(g_exportPath);
    QVERIFY(ok(Excel().exportCommodity(period("2027-09-01"))));
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    XlsxReader book;
    QVERIFY(book.open(g_exportPath));
    const int sheet = int(book.sheetNames().indexOf("销售流水"));
    QVERIFY(sheet >= 0);
    const auto rows = book.rows(sheet);
    QVERIFY(rows.size() > 1);
    const QStringList heads = Workbook::texts(rows.at(0));
    const int ordered = int(heads.indexOf("下单时间"));
    QVERIFY(ordered >= 0);
    for (int r = 1; r < rows.size(); ++r)
        QVERIFY2(!Workbook::texts(rows.at(r)).value(ordered).isEmpty(),
            qPrintable(Workbook::texts(rows.at(r)).join('|')));
}

#include "ClosedDayFiguresTest.moc"
