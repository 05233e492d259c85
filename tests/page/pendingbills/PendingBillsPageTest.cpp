#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000035");
const QString kSecret = QStringLiteral("Parked-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

QString rowCount(const QString &selector, int n)
{
    return QStringLiteral("document.querySelectorAll(%1).length === %2").arg(quoted(selector)).arg(n);
}

// A parked bill on table 1 played for an hour up to 11:00 + `id` minutes, at 60.00, order 100 + id.
QString parked(int id)
{
    return QStringLiteral("(%1, 5, 1, 1, %2, 1, 11, '2024-05-22 10:%3:00', '2024-05-22 11:%3:00', "
                          "'2024-05-22 10:%3:00', 60, 60, 60, 60, 0, 0, '')")
        .arg(id)
        .arg(100 + id)
        .arg(id, 2, 10, QLatin1Char('0'));
}

} // namespace

// The parked-bill screens in the real program on a pinned clock: twelve parked bills listed ten
// to a page and narrowed to the AA parts; a bill paid short and refused with the checkout's own
// message, nothing changed, then paid in cash; a parked bill merged into the bill of a table in
// play and the merge undone; one AA part split off and paid alone. Screenshot
// "pending-bills.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class PendingBillsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagedAndFiltered();
    void paidAfterRefusal();
    void mergedAndUndone();
    void aaPartPaidAlone();

private:
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }
    bool openBill(int id);
    bool enterMoney(const QString &text);
    bool settle();

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Eleven parked bills (1 to 11) on table 1 and an AA bill on table 2 ended at 10:00 (head 20 of
// 王五 with part 21 of 李四, 07:00–08:00, and part 22 of 王五, 08:00–09:00); table 3 in play since
// 14:00 (record 50, order 500). 60.00 an hour.
void PendingBillsPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList bills;
        for (int id = 1; id <= 11; ++id)
            bills << parked(id);
        QStringList orders;
        for (int id = 1; id <= 11; ++id)
            orders << QStringLiteral("(%1, 1, 0)").arg(100 + id);
        const QString columns = QStringLiteral(
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "\"end\", timer, site_use_fee, original_price, origin_billing_price, price, user_id, exchange_id, "
            "message) values ");
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
            "(1, 1, 0, 0, 60, 0)",
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount) values "
            "(1, 1, 1, 1, 0, 1, 1), (2, 2, 1, 1, 0, 2, 1), (3, 3, 1, 1, 1, 3, 1)",
            "insert into orders (id, type, status) values " + orders.join(", ")
                + ", (120, 1, 0), (500, 1, 6)",
            columns + bills.join(", "),
            columns
                + "(20, 5, 2, 2, 120, 1, 11, '2024-05-22 09:00:00', '2024-05-22 10:00:00', "
                  "'2024-05-22 09:00:00', 60, 60, 60, 60, 4, 0, 'AA'), "
                  "(21, 6, 2, 2, 0, 1, 11, '2024-05-22 07:00:00', '2024-05-22 08:00:00', "
                  "'2024-05-22 07:00:00', 60, 60, 60, 60, 3, 20, 'AA'), "
                  "(22, 6, 2, 2, 0, 1, 11, '2024-05-22 08:00:00', '2024-05-22 09:00:00', "
                  "'2024-05-22 08:00:00', 60, 60, 60, 60, 4, 20, 'AA')",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, site_use_fee, original_price, origin_billing_price, price, is_pay, discount) values "
            "(50, 0, 3, 3, 500, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 60, 60, 60, 60, 0, 1)",
            "insert into user (id, name, tel) values (3, '李四', '13900000003'), (4, '王五', '13900000004')",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
}

void PendingBillsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool PendingBillsPageTest::openBill(int id)
{
    return m_page.evaluate(QStringLiteral("(location.hash = '#/pooltableorderinfo?id=%1') !== ''").arg(id)).toBool()
        && m_page.waitUntil(QStringLiteral("document.querySelector('.pending-info')?.dataset.billingId === '%1'")
                                .arg(id))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('.pending-info .figures-still-pay')"));
}

// The first payment line's amount, typed as the cashier would and left.
bool PendingBillsPageTest::enterMoney(const QString &text)
{
    const QString input = QStringLiteral(".pending-info .pay-line .pay-money input");
    if (!m_page.evaluate(typeInto(input, text)).toBool())
        return false;
    m_page.evaluate(QStringLiteral("(() => { const i = document.querySelector(%1);"
                                   " i.dispatchEvent(new Event('change', { bubbles: true })); i.blur(); })()")
                        .arg(quoted(input)));
    return m_page.waitUntil(textIs(".pending-info .pay-total", QStringLiteral("¥") + text));
}

bool PendingBillsPageTest::settle()
{
    const QString button = QStringLiteral(".pending-info .pay-settle");
    return m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button)))
        && m_page.evaluate(click(button)).toBool();
}

// Twelve parked bills, ten to a page, newest end first: page 2 holds bill 1 and the AA head. The
// AA list holds only the two AA parts.
void PendingBillsPageTest::pagedAndFiltered()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 10)));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.pending-pages .ivu-page-total').textContent.includes('12')")));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "1号台", "2024-05-22 11:11:00", "60.00", "挂单" })));
    QVERIFY(m_venue.shoot(QStringLiteral("pending-bills.png")));

    QVERIFY(m_page.waitUntil(click(".pending-pages .ivu-page-next")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 2)));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "1号台", "2024-05-22 11:01:00" })));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-22 10:00:00", "180.00", "王五" })));

    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "AA账单")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 2)));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-22 08:00:00", "AA" })));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "1号台" })).toBool());

    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "台费挂单")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 10)));
}

// 59.98 for a bill of 60.00 is refused with the checkout's message and nothing is written; 60.00
// in cash, 结账 pressed twice, pays it once: order paid, one payment row, the bill gone from the list.
void PendingBillsPageTest::paidAfterRefusal()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-row", "2024-05-22 11:11:00", ".row-pay")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.startsWith('#/pooltableorderinfo')")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥60.00")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .pay-total", "¥60.00")));
    const QString before = value("select type || '/' || is_pay from billingRecord where id = 11") + "; "
        + value("select status from orders where id = 111") + "; " + value("select count(*) from payRecord");
    QCOMPARE(before, QStringLiteral("5/0; 0; 0"));

    QVERIFY(enterMoney(QStringLiteral("59.98")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("支付金额不足，仍需支付60.00元")));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 11") + "; "
            + value("select status from orders where id = 111") + "; " + value("select count(*) from payRecord"),
        before);

    // 结账 pressed twice before the page redraws: one payment is asked for.
    QVERIFY(enterMoney(QStringLiteral("60.00")));
    m_page.evaluate(QStringLiteral("window.paysAsked = 0; window.addEventListener('broadcast', (e) => {"
                                   " if (e.detail.name === 'billingRecordPendingOrderPays') window.paysAsked += 1 })"));
    const QString button = QStringLiteral(".pending-info .pay-settle");
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button))));
    QVERIFY(m_page.evaluate(QStringLiteral("(() => { const b = document.querySelector(%1); b.click(); b.click();"
                                           " return true })()")
                                .arg(quoted(button)))
                .toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/pooltableorder'")));
    QCOMPARE(m_page.evaluate(QStringLiteral("window.paysAsked")).toInt(), 1);
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 11"), QStringLiteral("1/1"));
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) || '/' || pending from orders where id = 111"),
        QStringLiteral("1/60.00/1"));
    QCOMPARE(value("select pay_type || ':' || printf('%.2f', money) from payRecord"), QStringLiteral("3:60.00"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.pending-pages .ivu-page-total').textContent.includes('11')")));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "2024-05-22 11:11:00" })).toBool());
}

// Bill 10 merged into table 3's running bill: merged record, order open again; the joined bill is
// shown and the merge undone there: the rows are as before and table 3's bill untouched.
void PendingBillsPageTest::mergedAndUndone()
{
    const auto rowsOf = [this] {
        return value("select type || '/' || merge_id || '/' || user_id || '/' || member_id from billingRecord "
                     "where id = 10")
            + "; " + value("select status from orders where id = 110") + "; "
            + value("select type || '/' || order_id from billingRecord where id = 50") + "; "
            + value("select status from orders where id = 500");
    };
    const QString before = rowsOf();
    QCOMPARE(before, QStringLiteral("5/0/0/0; 0; 0/500; 6"));

    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-row", "2024-05-22 11:10:00", ".row-merge")));
    QVERIFY(m_page.waitUntil(pick(".pending-merge .merge-target", "3号台 计费中")));
    QVERIFY(m_page.waitUntil(click(".pending-merge .merge-ok")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("并台成功")));
    QCOMPARE(rowsOf(), QStringLiteral("3/50/0/0; 6; 0/500; 6"));

    // The joined bill still plays: it is paid at the table, not here; the merged record shows.
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.startsWith('#/pooltableorderinfo?id=50')")));
    QVERIFY(m_page.waitUntil(rowShows(".pending-info .record-row", { "已并单", "1号台" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.pending-info .pay-playing')")));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-info .record-row", "已并单", ".record-unmerge")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定取消并单?"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消并台成功")));
    QCOMPARE(rowsOf(), before);
    QVERIFY(m_page.waitUntil(QStringLiteral("!") + rowShows(".pending-info .record-row", { "已并单" })));
}

// Part 21 (李四, 07:00–08:00) ticked in the AA bill and paid alone in cash: a bill of its own on a
// new order, paid at 60.00; the rest (20 and 22 of 王五) stays one parked bill, unpaid.
void PendingBillsPageTest::aaPartPaidAlone()
{
    QVERIFY(openBill(20));
    QVERIFY(m_page.waitUntil(rowCount(".pending-info .record-row", 3)));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-info .record-row", "07:00:00", ".record-pick input")));
    QVERIFY(m_page.waitUntil(click(".pending-info .aa-pay")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定将所选AA账单单独结账"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("AA单独成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.includes('id=21')")));
    QCOMPARE(value("select type || '/' || exchange_id || '/' || user_id from billingRecord where id = 21"),
        QStringLiteral("5/0/3"));
    const QString order = value("select order_id from billingRecord where id = 21");
    QVERIFY(order.toInt() > 500);

    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥60.00")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .pay-total", "¥60.00")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 21"), QStringLiteral("1/1"));
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) from orders where id = " + order),
        QStringLiteral("1/60.00"));
    QCOMPARE(value("select printf('%.2f', money) from payRecord where billing_record_id = 21"),
        QStringLiteral("60.00"));
    QCOMPARE(value("select id || ':' || type || '/' || is_pay from billingRecord where id in (20, 22) order by id"),
        QStringLiteral("20:5/0,22:6/0"));
    QCOMPARE(value("select status from orders where id = 120"), QStringLiteral("0"));
}

QTEST_MAIN(PendingBillsPageTest)
#include "PendingBillsPageTest.moc"
