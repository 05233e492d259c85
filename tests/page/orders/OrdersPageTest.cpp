#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PrintedPdf.h"
#include "support/TestAppDir.h"
#include "tests/bridge/orders/OrderFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000056");
const QString kSecret = QStringLiteral("Orders-0wner-pass");
// Late on the 14th: the business day runs from 10:00 to 01:59 the next morning.
const QString kPinned = QStringLiteral("2026-12-14 23:55:00");
const QString kPrinter = QStringLiteral("前台票据机");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

QString rowCount(const QString &selector, int n)
{
    return QStringLiteral("document.querySelectorAll(%1).length === %2").arg(quoted(selector)).arg(n);
}

QString shows(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.includes(%2) === true")
        .arg(quoted(selector), quoted(text));
}

} // namespace

// The order screens in the real program on a pinned clock, over a venue's orders of every kind
// (OrderFixture): today's paid orders with their totals, a customer's search, the unpaid list;
// a table bill and an assistant order in detail; the parked assistant bills on the assistant
// bill screen. Screenshots "orders.png" and "order-detail.png" go to $TAV_SCREENSHOT_DIR.
class OrdersPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void journal();
    void tableBillInDetail();
    void smartScreenPaymentInDetail();
    void onlineRefundsInDetail();
    void reprintOfPaidOrder();
    void parkedAssistantBills();
    void recordLists();

private:
    bool openOrder(int id);

    QTemporaryDir m_prints;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OrdersPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList rows = OrderFixture::seed();
        rows.removeFirst(); // the venue row is the registration's own
        rows << "update stadium set openTime = '10', closeTime = '2'"
             << "update stadium set printer_name = '" + kPrinter
                + "', printerSize = 80, printer_font_size = 2"
             // Goods order 2 paid 36.00 by payment code, 20.00 of it refunded, a refund of 10.00
             // failed and one of 5.00 under way; a second payment came after the order was
             // settled at the counter and is to go back whole.
             << "insert into online_pay_order_record "
                "(id,orders_tb_id,order_id,status,pay_amt,refund_amt,source,"
                "resp_desc) values (7002,2,'N-7002',8,36,25,0,''),(7003,2,'N-7003',8,36,0,0,"
                "'订单已用其他方式结账，本笔在线支付未入账，请全额退款')"
             << "insert into online_pay_refund_record "
                "(primary_id,id,transaction_id,refund_amt,status,resp_desc,"
                "created_at) values ('R1','501',7002,20,8,'','2026-12-14 23:40:00'),"
                "('R2','502',7002,10,9,'余额不足','2026-12-14 23:41:00'),"
                "('R3','503',7002,5,1,'','2026-12-14 23:42:00')"
             // The goods sold over the counter tonight, and one of yesterday's.
             << "update userBuyRecord set buy_time = '2026-12-14 23:30:00' where billing_record_id = 0"
             << "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,commodity_name,number,"
                "unit_price,total_price,is_pay,is_refund,buy_time) values "
                "(9,0,0,1,'矿泉水',1,3,3,1,0,'2026-12-13 12:00:00'),(10,0,0,1,'退掉的水',1,3,3,1,1,"
                "'2026-12-14 23:31:00')";
        return LocalSql::runAll(rows);
    };
    // The counter's receipt printer writes each job as a PDF.
    QVERIFY(m_prints.isValid());
    QVERIFY2(m_venue.startPinned(kPinned, seed, {},
                                 { { QStringLiteral("TAV_FILE_PRINTER"), kPrinter + QLatin1Char('=') + m_prints.path() } }),
             qPrintable(m_venue.errorText()));
}

void OrdersPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool OrdersPageTest::openOrder(int id)
{
    return m_page.evaluate(QStringLiteral("(location.hash = '#/orderinfo?id=%1') !== ''").arg(id)).toBool()
        && m_page.waitUntil(QStringLiteral("document.querySelector('.order-info')?.dataset.orderId === '%1'").arg(id))
        && m_page.waitUntil(QStringLiteral("document.querySelectorAll('.info-lines .info-line').length > 2"));
}

// Today's paid orders, nine of them past midnight's cut, newest payment first, with what the
// kinds were paid (table 70, goods 36, card sale 200, refund 80, assistants 120) and the free
// bill's 12345.67; the customer 张三's orders of today; the unpaid orders of every kind.
void OrdersPageTest::journal()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(rowCount(".order-table .order-row", 9)));
    QVERIFY(m_page.waitUntil(textIs(".order-totals .order-count", "9")));
    QVERIFY(m_page.waitUntil(textIs(".order-totals .order-paid", "¥506.00")));
    QVERIFY(m_page.waitUntil(textIs(".order-totals .order-free", "¥12345.67")));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T003", "会员开卡", "已支付", "200.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T001", "桌台订单", "93.00", "球桌：中式_3号" })));
    QVERIFY(m_venue.shoot(QStringLiteral("orders.png")));

    QVERIFY(m_page.evaluate(typeInto(".order-search input", QStringLiteral("张"))).toBool());
    QVERIFY(m_page.waitUntil(click(".order-find")));
    QVERIFY(m_page.waitUntil(rowCount(".order-table .order-row", 6)));
    QVERIFY(m_page.waitUntil(textIs(".order-totals .order-paid", "¥350.00")));
    QVERIFY(!m_page.evaluate(rowShows(".order-row", { "T002" })).toBool());

    QVERIFY(m_page.evaluate(typeInto(".order-search input", QString())).toBool());
    QVERIFY(m_page.waitUntil(pick(".order-status", "待支付")));
    QVERIFY(m_page.waitUntil(rowCount(".order-table .order-row", 2)));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T010", "商品订单", "待支付", "12.50" })));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T011", "待支付", "90.00" })));
}

// Table bill 1: both records, the purchase, the assistant, the online coupon with its receipt,
// the bound member with his level and the customer, two counter payments that go back only
// through a reversal, and its printable lines.
void OrdersPageTest::tableBillInDetail()
{
    QVERIFY(openOrder(1));
    QVERIFY(m_page.waitUntil(textIs(".order-info .info-price", "¥93.00")));
    QVERIFY(m_page.waitUntil(rowCount(".info-sessions .ivu-table-tbody tr", 2)));
    QVERIFY(m_page.waitUntil(shows(".info-sessions", "贵宾")));
    QVERIFY(m_page.waitUntil(shows(".info-goods", "可乐")));
    QVERIFY(m_page.waitUntil(shows(".info-assistants", "小美")));
    QVERIFY(m_page.waitUntil(shows(".info-coupons", "R-778")));
    QVERIFY(m_page.waitUntil(shows(".info-members", "金卡")));
    QVERIFY(m_page.waitUntil(textIs(".info-customer", "顾客：张三 13800000000")));
    QVERIFY(m_page.waitUntil(rowCount(".info-payments .ivu-table-tbody tr", 2)));
    QVERIFY(m_page.waitUntil(textIs(".info-refund", "退款方式：需反结账退款")));
    QVERIFY(m_page.waitUntil(shows(".info-returnable", "现金 ¥50.00")));
    QVERIFY(m_page.waitUntil(shows(".info-lines", "抹零¥0.50")));
    QVERIFY(!m_page.evaluate(QStringLiteral("document.body.innerHTML.includes('secret-pwd')")).toBool());
    QVERIFY(m_venue.shoot(QStringLiteral("order-detail.png")));
}

// Assistant order 6 was paid on a smart screen: it goes back directly, and its payment number is
// the payment service's request id.
void OrdersPageTest::smartScreenPaymentInDetail()
{
    QVERIFY(openOrder(6));
    QVERIFY(m_page.waitUntil(textIs(".info-refund", "退款方式：可直接退款")));
    QVERIFY(m_page.waitUntil(shows(".info-lines", "REQ-6006")));
    QVERIFY(m_page.waitUntil(shows(".info-assistants", "小美")));
}

// Goods order 2's online payments with their refunds and what became of each: made, failed with
// the service's reason, under way; and a payment to be given back whole.
void OrdersPageTest::onlineRefundsInDetail()
{
    QVERIFY(openOrder(2));
    QVERIFY(m_page.waitUntil(rowCount(".info-online .online-payment", 2)));
    const QString first = QStringLiteral(".online-payment[data-transaction='7002']");
    QVERIFY(m_page.waitUntil(textIs(first + " .online-paid", "已付 ¥36.00")));
    QVERIFY(m_page.waitUntil(textIs(first + " .online-refunded", "已退 ¥25.00")));
    QVERIFY(m_page.waitUntil(rowCount(first + " .online-refund", 3)));
    QCOMPARE(m_page
                 .evaluate(QStringLiteral("[...document.querySelectorAll(%1)].map((e) => [e.firstChild.textContent, "
                                          "...[...e.querySelectorAll('span')].map((s) => s.textContent)]"
                                          ".map((t) => t.trim()).join('/')).join('|')")
                         .arg(quoted(first + " .online-refund")))
                 .toString(),
        QStringLiteral("退款 ¥20.00/退款成功/2026-12-14 23:40:00|退款 ¥10.00/退款失败/余额不足/2026-12-14 23:41:00|"
                       "退款 ¥5.00/退款中/2026-12-14 23:42:00"));
    const QString second = QStringLiteral(".online-payment[data-transaction='7003']");
    QVERIFY(m_page.waitUntil(textIs(second + " .online-note", "订单已用其他方式结账，本笔在线支付未入账，请全额退款")));
    QVERIFY(m_page.waitUntil(textIs(second + " .online-state", "已支付")));
    QVERIFY(m_venue.shoot(QStringLiteral("order-refunds.png")));
}

// Table bill 1's receipt printed again from its detail: one job on the counter's printer with
// the venue's head, what the bill held and its printable lines in the detail's order. The
// preview prints nothing; its 打印 prints the same receipt. An unpaid order offers no reprint.
void OrdersPageTest::reprintOfPaidOrder()
{
    QVERIFY(openOrder(1));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.order-info .info-print')")));
    QVERIFY(m_page.evaluate(click(".order-info .info-print")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("请求成功")));
    QTRY_COMPARE(PrintedPdf::jobs(m_prints.path()).size(), 1);
    const QStringList printed = PrintedPdf::lines(PrintedPdf::jobs(m_prints.path()).constLast());
    const QString rule(54, QLatin1Char('-'));
    const int head = printed.indexOf(rule);
    QVERIFY(head > 0);
    QVERIFY(printed.mid(0, head).contains(QStringLiteral("收银员:") + kOwner));
    QCOMPARE(printed.mid(head + 1, printed.indexOf(rule, head + 1) - head - 1), QStringList({
        "桌台：3号台 ¥60.00", "开始：2026-12-14 18:00:00", "结束：2026-12-14 19:00:00",
        "桌台：贵宾 ¥30.00", "开始：2026-12-14 18:30:00", "结束：2026-12-14 19:30:00",
        "可乐 x2 ¥8.00", "事假：小美 x1 ¥35.00",
        "订单编号：T001", "订单总额：¥93.00", "抹零 ¥0.50", "优惠-美团100抵60 美团100抵60 ¥12.50", "会员卡抵扣：¥10.00",
        "线下支付（现金）：¥50.00", "支付单号：1", "支付时间：2026-12-14 20:00:00",
        "线下支付（微信）：¥20.00", "支付单号：2", "支付时间：2026-12-14 20:00:00",
        "操作人：前台小王" }));

    QVERIFY(m_page.evaluate(click(".order-info .info-preview")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.receipt-preview iframe.receipt-pdf')?.src.startsWith('blob:')")));
    QCOMPARE(PrintedPdf::jobs(m_prints.path()).size(), 1);
    QVERIFY(m_page.evaluate(click(".receipt-preview .preview-print")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("请求成功")));
    QTRY_COMPARE(PrintedPdf::jobs(m_prints.path()).size(), 2);
    QCOMPARE(PrintedPdf::lines(PrintedPdf::jobs(m_prints.path()).constLast()), printed);
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.receipt-preview .ivu-modal')?.offsetParent")));

    QVERIFY(openOrder(10));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.order-info .info-print')")).toBool());
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.order-info .info-preview')")).toBool());
}

// The parked assistant order 11 is listed on the assistant bill screen and opens its checkout.
void OrdersPageTest::parkedAssistantBills()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("assistantorder")));
    QVERIFY(m_page.waitUntil(rowCount(".parked-bills .parked-row", 1)));
    QVERIFY(m_page.waitUntil(rowShows(".parked-row", { "T011", "90.00" })));
    QVERIFY(m_venue.shoot(QStringLiteral("assistant-parked-bills.png")));
    QVERIFY(m_page.waitUntil(clickInRow(".parked-row", "T011", ".parked-pay")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.startsWith('#/assistantorderinfo?id=11')")));
}

// The record lists beside the journal: today's table sessions with their fees (the table fee less
// its rounding) and the goods of one of them, then the goods sold over the counter today and at
// any time, a refunded one never.
void OrdersPageTest::recordLists()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(click(".order-records")));
    QVERIFY(m_page.waitUntil(rowCount(".record-sessions .session-row", 3)));
    QVERIFY(m_page.waitUntil(rowShows(".session-row",
        { "2026-12-14 18:00:00", "2026-12-14 19:00:00", "已支付", "60.00", "8.00", "60.30" })));
    QVERIFY(m_page.waitUntil(rowShows(".session-row", { "2026-12-14 19:00:00", "12345.60" })));
    QVERIFY(m_page.waitUntil(clickInRow(".session-row", "2026-12-14 18:00:00", ".session-goods")));
    QVERIFY(m_page.waitUntil(rowCount(".purchase-table .purchase-row", 1)));
    QVERIFY(m_page.waitUntil(rowShows(".purchase-row", { "可乐", "4.00", "8.00", "已支付" })));
    QVERIFY(m_venue.shoot(QStringLiteral("record-lists.png")));

    QVERIFY(m_page.waitUntil(showTab("散客消费", ".record-tabs")));
    QVERIFY(m_page.waitUntil(rowCount(".record-walkins .walkin-row", 3)));
    QVERIFY(m_page.waitUntil(rowShows(".walkin-row", { "红牛", "12.50", "未支付", "2026-12-14 23:30:00" })));
    QVERIFY(m_venue.shoot(QStringLiteral("record-lists-walk-in.png")));
    QVERIFY(m_page.waitUntil(choose(".record-period", "全部")));
    QVERIFY(m_page.waitUntil(rowCount(".record-walkins .walkin-row", 4)));
    QVERIFY(m_page.waitUntil(rowShows(".walkin-row", { "矿泉水", "3.00", "2026-12-13 12:00:00" })));
    QVERIFY(!m_page.evaluate(rowShows(".walkin-row", { "退掉的水" })).toBool());
}

QTEST_MAIN(OrdersPageTest)
#include "OrdersPageTest.moc"
