/*
 * Drives the real program's order screen as a cashier would and checks both what the page shows
 * and what the database holds afterwards. One venue is started with seeded rows and a fixed clock,
 * and both tests share that running program and its database. They stay independent by working on
 * different orders: 910 is paid, 900 has goods returned. Page steps are JavaScript expressions
 * polled until true, and the stored rows are read only once the success message has appeared, so a
 * check does not run ahead of the booking.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000058");
const QString kSecret = QStringLiteral("Pay-0wner-pass58");
// Later on the same day as both seeded orders: 900 was paid at 14:00 and 910 dates from 14:30.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

// A missing element falls back to an empty object, so the expression is false instead of throwing
// and can be polled while the dialog is still rendering. The match is by substring, so labels
// around the text do no harm.
QString shows(const QString &dialog, const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.includes(%2) === true")
        .arg(quoted(dialog + " " + selector), quoted(text));
}

// Clicks the goods entry of the return dialog that names the text.
QString pickGoods(const QString &text)
{
    // Gives false until the entry exists, then clicks it and gives true, so polling it waits for
    // the list and stops at the click.
    return QStringLiteral("(() => { const w = [...document.querySelectorAll('.sales-return-dialog .return-item')]"
                          ".find((x) => x.textContent.includes(%1)); if (!w) return false; w.click(); return true })()")
        .arg(quoted(text));
}

} // namespace

// Paying an unpaid goods order from the order journal, the money typed key by key (a note above
// what is owed gives change), and giving one commodity of a paid order back in cash, in the real
// program. Screenshots "order-pay.png" and "sales-return.png".
class OrderPayPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void payAnUnpaidOrder();
    void returnOneCommodity();

private:
    // With no matching row this is an empty string, so a missing record fails the comparison
    // instead of reading past the end.
    QString one(const QString &sql) const { return storedRows(m_venue.db(), sql).value(0); }

    // Must stay declared before m_page, which binds to this object's page during construction.
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OrderPayPageTest::initTestCase()
{
    // Order 910 parked 2 colas at 5; order 900 sold a cola (5) and two chips (6) for 11 in cash.
    const auto seed = [] {
        // The rows have to agree with each other: batch 1 holds 10 - 1 = 9 colas and batch 2 holds
        // 10 - 2 = 8 chips after order 900. Its payRecord row carries the order's id in
        // billing_record_id, while its userBuyRecord rows carry it in order_id. The payTime
        // 1797228000 is 14:00 at UTC+8, the same moment as pay_time.
        return LocalSql::runAll({
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0)",
            "insert into commodity (id, name, price, member_price, interior_price, type, area_id, repertory, is_del, "
            "allow_mumber_card_pay) values (1, '可乐', 5, 5, 5, 1, 1, 8, 0, 0), (2, '薯片', 3, 3, 3, 1, 1, 8, 0, 0)",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, surplus, "
            "cost_price, time) values (1, 1, '可乐', 1, 10, 9, 2.5, '2026-12-01 10:00:00'), "
            "(2, 2, '薯片', 1, 10, 8, 1, '2026-12-01 10:00:00')",
            "insert into orders (id, trade_no, type, status, order_price, pay_price, erase_price, pay_time, payTime, "
            "update_time, order_time, admin_name, pending) values "
            "(900, 'T900', 2, 1, 11, 11, 0, '2026-12-14 14:00:00', 1797228000, '2026-12-14 14:00:00', "
            "'2026-12-14 14:00:00', '前台小王', 0), "
            "(910, 'T910', 2, 0, 10, 0, 0, '', 0, '2026-12-14 14:30:00', '2026-12-14 14:30:00', '前台小王', 1)",
            "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, area_id, number, "
            "unit_price, buy_unit_price, org_unit_price, total_price, is_pay, is_refund) values "
            "(901, 0, 900, 1, '可乐', 1, 1, 5, 5, 5, 5, 1, 0), (902, 0, 900, 2, '薯片', 1, 2, 3, 3, 3, 6, 1, 0), "
            "(911, 0, 910, 1, '可乐', 1, 2, 5, 5, 5, 10, 0, 0)",
            "insert into payRecord (billing_record_id, type, pay_type, money, is_pay, status, date) values "
            "(900, 2, 3, 11, 1, 0, '2026-12-14 14:00:00')",
            "insert into commodityProfit (number, commodity_id, price, time, inventory_id, order_id, type) values "
            "(1, 1, 2.5, '2026-12-14 14:00:00', 1, 900, 1), (2, 2, 2, '2026-12-14 14:00:00', 2, 900, 1)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
}

void OrderPayPageTest::cleanupTestCase()
{
    // Qt Test calls this after the last test, and also when initTestCase has failed.
    m_venue.stop();
}

void OrderPayPageTest::payAnUnpaidOrder()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(pick(".order-status", "待支付")));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T910", "商品订单" })));
    QVERIFY(m_page.waitUntil(clickInRow(".order-row", "T910", ".row-pay")));
    QVERIFY(m_page.waitUntil(shows(".order-pay-dialog", ".pay-trade-no", "T910")));
    QVERIFY(m_page.waitUntil(shows(".order-pay-dialog", ".pay-payable", "¥10.00")));

    // A 20 note for the 10 owed: the change is shown and told, and the order books 10 in cash.
    QVERIFY(Keyboard::typeKeys(m_page, ".order-pay-dialog .pay-money input", "20"));
    // The field rewrites 20 as 20.00; waiting for that form shows that the keys arrived whole
    // before the change is checked.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.order-pay-dialog .pay-money input').value === '20.00'")));
    QVERIFY(m_page.waitUntil(shows(".order-pay-dialog", ".pay-difference.change", "找零 ¥10.00")));
    QVERIFY(m_venue.shoot(QStringLiteral("order-pay.png")));
    QVERIFY(m_page.evaluate(click(".order-pay-dialog .pay-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("支付成功")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("找零 ¥10.00")));

    // The order takes 20 - 10 = 10, not the note's 20. Joining inside SQL prints a real with its
    // decimal, hence 10.0, whereas a column selected alone is expected without it, as 11 and -6
    // are in the return test.
    QCOMPARE(one("select status || '|' || pay_price from orders where id = 910"), QStringLiteral("1|10.0"));
    // Comparing the whole list also proves there is a single payment row, with no separate one for
    // the change.
    QCOMPARE(storedRows(m_venue.db(), "select pay_type || ':' || money from payRecord where billing_record_id = 910"),
        QStringList { "3:10.0" });
    QCOMPARE(one("select is_pay from userBuyRecord where id = 911"), QStringLiteral("1"));
}

void OrderPayPageTest::returnOneCommodity()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(pick(".order-status", "已支付")));
    QVERIFY(m_page.waitUntil(rowShows(".order-row", { "T900", "已支付" })));
    QVERIFY(m_page.waitUntil(clickInRow(".order-row", "T900", ".row-return")));
    QVERIFY(m_page.waitUntil(shows(".sales-return-dialog", ".return-trade-no", "T900")));
    QVERIFY(m_page.waitUntil(pickGoods("薯片")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.sales-return-dialog .return-money input')")));

    // A cent short is the system's own refusal; nothing changes.
    QVERIFY(Keyboard::typeKeys(m_page, ".sales-return-dialog .return-money input", "5.99"));
    QVERIFY(m_page.evaluate(click(".sales-return-dialog .return-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("订单不可退，商品金额与退款金额不一致")));
    // The dialog stays open after the refusal, so the next amount is typed into the same field.
    QCOMPARE(one("select is_refund from userBuyRecord where id = 902"), QStringLiteral("0"));

    QVERIFY(Keyboard::typeKeys(m_page, ".sales-return-dialog .return-money input", "6"));
    // Seeing exactly 6.00 confirms that the new keys replaced 5.99 instead of being added to it.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.sales-return-dialog .return-money input').value === '6.00'")));
    QVERIFY(m_venue.shoot(QStringLiteral("sales-return.png")));
    QVERIFY(m_page.evaluate(click(".sales-return-dialog .return-confirm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品退款成功")));

    QCOMPARE(one("select is_refund from userBuyRecord where id = 902"), QStringLiteral("1"));
    QCOMPARE(one("select is_refund from userBuyRecord where id = 901"), QStringLiteral("0"));
    // The original payment is left as it was and the refund is a new negative row: 11 - 6 = 5, the
    // amount the order keeps.
    QCOMPARE(storedRows(m_venue.db(), "select money from payRecord where billing_record_id = 900 order by id"),
        QStringList({ "11", "-6" }));
    // Both packets return to the batch they were sold from: 8 + 2 = 10.
    QCOMPARE(one("select surplus from commodityInventoryRecord where id = 2"), QStringLiteral("10"));
    QCOMPARE(one("select pay_price || '|' || order_price from orders where id = 900"), QStringLiteral("5.0|5.0"));
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included here, after
// it.
QTEST_MAIN(OrderPayPageTest)
#include "OrderPayPageTest.moc"
