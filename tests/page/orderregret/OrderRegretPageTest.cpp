#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000057");
const QString kSecret = QStringLiteral("Regret-0wner-pass");
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

QString dialogShows(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.includes(%2) === true")
        .arg(quoted(".regret-dialog " + selector), quoted(text));
}

} // namespace

// The reversal of a paid counter sale from the order journal in the real program: 反结账 on the
// order's row, the refund typed key by key, a refund above what was paid refused on the page,
// then the order reversed: its cash given back, its units back in their batch, the order shown
// as paid and, beside it, as reversed, and a parked order with the same goods; the row as paid
// says it cannot be reversed again; a sale paid by the venue's fixed code
// (聚合固码) reversed with its money given back by hand on that channel. Screenshot
// "order-regret.png".
class OrderRegretPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reverseACounterSale();
    void fixedCodeGivenBackByHand();

private:
    QString one(const QString &sql) const { return storedRows(m_venue.db(), sql).value(0); }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OrderRegretPageTest::initTestCase()
{
    // Order 900 sold 2 colas at 5 over the counter for 10 in cash at 14:00, both from batch 1.
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set regret_day = 3650",
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0)",
            "insert into commodity (id, name, price, member_price, interior_price, type, area_id, repertory, "
            "is_del, "
            "allow_mumber_card_pay) values (1, '可乐', 5, 5, 5, 1, 1, 8, 0, 0)",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, "
            "surplus, "
            "cost_price, time) values (1, 1, '可乐', 1, 2, 0, 2.5, '2026-12-01 10:00:00'), "
            "(2, 1, '可乐', 1, 8, 8, 3, '2026-12-05 10:00:00')",
            "insert into orders (id, trade_no, type, status, order_price, pay_price, erase_price, pay_time, "
            "payTime, "
            "update_time, order_time, admin_name) values (900, 'T900', 2, 1, 10, 10, 0, '2026-12-14 "
            "14:00:00', "
            "1797228000, '2026-12-14 14:00:00', '2026-12-14 14:00:00', '前台小王')",
            "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, "
            "area_id, number, "
            "unit_price, buy_unit_price, org_unit_price, total_price, is_pay, is_refund) values "
            "(901, 0, 900, 1, '可乐', 1, 2, 5, 5, 5, 10, 1, 0)",
            "insert into payRecord (billing_record_id, type, pay_type, money, is_pay, status, date) values "
            "(900, 2, 3, 10, 1, 0, '2026-12-14 14:00:00')",
            "insert into commodityProfit (number, commodity_id, price, time, inventory_id, order_id, type) "
            "values "
            "(2, 1, 5, '2026-12-14 14:00:00', 1, 900, 1)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
}

void OrderRegretPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void OrderRegretPageTest::reverseACounterSale()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T900", "商品订单", "已支付", "10.00" })));
    QVERIFY(m_page.waitUntil(clickInRow(".order-row", "T900", ".row-regret")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-trade-no", "T900")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-paid", "¥10.00")));
    // The refund line starts from what the order took in cash.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.regret-dialog .regret-money input').value === '10.00'")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-type .ivu-select-selected-value", "现金")));
    QCOMPARE(
        m_page.evaluate(QStringLiteral("document.querySelectorAll('.regret-dialog .regret-line').length"))
            .toInt(),
        1);

    // More than was paid is refused on the page; nothing reaches the order.
    QVERIFY(Keyboard::typeKeys(m_page, ".regret-dialog .regret-money input", "12"));
    QVERIFY(m_page.evaluate(click(".regret-dialog .regret-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("退款金额不能超过实收金额")));
    QCOMPARE(one("select status from orders where id = 900"), QStringLiteral("1"));

    QVERIFY(Keyboard::typeKeys(m_page, ".regret-dialog .regret-money input", "10"));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.regret-dialog .regret-money input').value === '10.00'")));
    QVERIFY(m_venue.shoot(QStringLiteral("order-regret.png")));
    QVERIFY(m_page.evaluate(click(".regret-dialog .regret-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品订单反结账成功")));

    // The cash went back, the units are in their batch again, the order is reversed and its
    // goods wait in a parked order for the customer to pay again.
    QCOMPARE(one("select status from orders where id = 900"), QStringLiteral("5"));
    QCOMPARE(storedRows(m_venue.db(),
                 "select money from payRecord where billing_record_id = 900 and type = 2 order by id"),
        QStringList({ "10", "-10" }));
    QCOMPARE(one("select surplus from commodityInventoryRecord where id = 1"), QStringLiteral("2"));
    QCOMPARE(one("select count(*) from commodityProfit"), QStringLiteral("0"));
    QCOMPARE(one("select o.status || '|' || o.pending || '|' || l.commodity_name || 'x' || l.number from "
                 "orders o join "
                 "userBuyRecord l on l.order_id = o.id where o.id <> 900"),
        QStringLiteral("0|1|可乐x2"));
    // The day's list keeps the order as it was paid: what the day took stays listed, the reversal
    // shows on its own day's figures.
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T900", "已支付", "10.00" })));
    // Its reversal is listed beside it with the money given back, so the day's 实收 is what the
    // day took; the row as paid says why it cannot be reversed again.
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T900", "已反结账", "-10.00" })));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.order-paid').textContent.includes('¥0.00')")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(() => { const r = [...document.querySelectorAll('.order-row')].find((x) => "
                       "x.textContent.includes('T900')"
                       " && x.textContent.includes('已支付')); const b = r && "
                       "r.querySelector('.row-regret'); if (!b) return false;"
                       " b.click(); return true })()")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-not-paid", "该订单现为已反结账，不可反结账")));
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.regret-dialog .regret-confirm').disabled === true"))
                .toBool());
    QVERIFY(m_page.evaluate(click(".regret-dialog .regret-cancel")).toBool());
}

// Order 910 sold a cola at 5 for 5 taken by the fixed code, booked by hand: the refund line starts
// from that channel and its money goes back by hand on it.
void OrderRegretPageTest::fixedCodeGivenBackByHand()
{
    QVERIFY(runStored(m_venue.db(),
        { "insert into orders (id, trade_no, type, status, order_price, pay_price, erase_price, pay_time, payTime, "
          "update_time, order_time, admin_name) values (910, 'T910', 2, 1, 5, 5, 0, '2026-12-14 14:30:00', "
          "1797229800, '2026-12-14 14:30:00', '2026-12-14 14:30:00', '前台小王')",
            "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, area_id, "
            "number, unit_price, buy_unit_price, org_unit_price, total_price, is_pay, is_refund) values "
            "(911, 0, 910, 1, '可乐', 1, 1, 5, 5, 5, 5, 1, 0)",
            "insert into payRecord (billing_record_id, type, pay_type, money, is_pay, status, date) values "
            "(910, 2, 6, 5, 1, 0, '2026-12-14 14:30:00')",
            "update commodityInventoryRecord set surplus = 7 where id = 2",
            "insert into commodityProfit (number, commodity_id, price, time, inventory_id, order_id, type) "
            "values (1, 1, 5, '2026-12-14 14:30:00', 2, 910, 1)" }));
    // The journal is read again as it opens.
    QVERIFY(m_venue.openScreen(QStringLiteral("commodity")));
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T910", "商品订单", "已支付", "5.00" })));
    QVERIFY(m_page.waitUntil(clickInRow(".order-row", "T910", ".row-regret")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-trade-no", "T910")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.regret-dialog .regret-money input').value === '5.00'")));
    QVERIFY(m_page.waitUntil(dialogShows(".regret-type .ivu-select-selected-value", "聚合固码")));
    QVERIFY(Keyboard::typeKeys(m_page, ".regret-dialog .regret-money input", "5"));
    QVERIFY(m_page.evaluate(click(".regret-dialog .regret-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品订单反结账成功")));
    QCOMPARE(one("select status from orders where id = 910"), QStringLiteral("5"));
    QCOMPARE(storedRows(m_venue.db(),
                 "select pay_type || ':' || printf('%.2f', money) || ':' || ifnull(is_online_pay, 0) from payRecord "
                 "where billing_record_id = 910 and type = 2 order by id"),
        QStringList({ "6:5.00:0", "6:-5.00:0" }));
    QCOMPARE(one("select surplus from commodityInventoryRecord where id = 2"), QStringLiteral("8"));
}

QTEST_MAIN(OrderRegretPageTest)
#include "OrderRegretPageTest.moc"
