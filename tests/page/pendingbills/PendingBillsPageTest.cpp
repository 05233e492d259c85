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

// The parked-bill screens in the real program on a pinned clock: twenty-two parked bills listed
// twenty to a page and narrowed to the AA parts; a bill paid short and refused with the checkout's
// own message, nothing changed, then paid in cash; one paid with today's listed discount; a parked
// bill merged into the bill of a table in play and the merge undone; one AA part split off and paid
// alone, another parked alone; an AA bill paid whole from the AA list. Screenshot
// "pending-bills.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class PendingBillsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagedAndFiltered();
    void paidAfterRefusal();
    void listedDiscountPaid();
    void mergedAndUndone();
    void aaPartPaidAlone();
    void aaPartParkedAlone();
    void wholeAaBillFromList();
    void chainCardWaitsForItsHomeVenue();

private:
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }
    bool openBill(int id);
    bool enterMoney(const QString &text);
    bool settle();

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Nineteen parked bills (1 to 19) on table 1 and three AA bills on table 2, each a head of 王五
// (09:00–10:00) with a part of 李四 (07:00–08:00) and one of 王五 (08:00–09:00): heads 60, 70, 80
// ended on the 22nd, 21st and 20th, parts 61/62, 71/72, 81/82, orders 160, 170, 180. Table 3 in
// play since 14:00 (record 50, order 500). 60.00 an hour.
void PendingBillsPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList bills;
        QStringList orders;
        for (int id = 1; id <= 19; ++id) {
            bills << parked(id);
            orders << QStringLiteral("(%1, 1, 0)").arg(100 + id);
        }
        const QString columns = QStringLiteral(
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "\"end\", timer, site_use_fee, original_price, origin_billing_price, price, user_id, exchange_id, "
            "message) values ");
        QStringList aa;
        for (int head : { 60, 70, 80 }) {
            const QString day = QStringLiteral("2024-05-%1").arg(22 - (head - 60) / 10);
            const auto record = [&](int id, int type, int order, const QString &from, const QString &to, int user,
                                    int exchange) {
                return QStringLiteral("(%1, %2, 2, 2, %3, 1, 11, '%4 %5', '%4 %6', '%4 %5', 60, 60, 60, 60, %7, %8, "
                                      "'AA')")
                    .arg(id).arg(type).arg(order).arg(day, from, to).arg(user).arg(exchange);
            };
            aa << record(head, 5, 100 + head, "09:00:00", "10:00:00", 4, 0)
               << record(head + 1, 6, 0, "07:00:00", "08:00:00", 3, head)
               << record(head + 2, 6, 0, "08:00:00", "09:00:00", 4, head);
            orders << QStringLiteral("(%1, 1, 0)").arg(100 + head);
        }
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
            "insert into orders (id, type, status) values " + orders.join(", ") + ", (500, 1, 6)",
            columns + bills.join(", "),
            columns + aa.join(", "),
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, site_use_fee, original_price, origin_billing_price, price, is_pay, discount) values "
            "(50, 0, 3, 3, 500, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 60, 60, 60, 60, 0, 1)",
            "insert into user (id, name, tel) values (3, '李四', '13900000003'), (4, '王五', '13900000004')",
            "insert into entireDiscount (id, type, time, discount, is_auto, next_day) values "
            "(7, 1, '2024-05-22', 0.8, 0, 0)",
            // Bill 12 is played on card 9 of venue 5 of the chain (100.00 in this venue's copy).
            "insert into userMemberCloud (id, user_id, type, name, status, balance, give_balance, stadium_id) "
            "values (9, 8, 1, '连锁卡', 1, 100, 0, 5)",
            "insert into userCloud (id, tel, stadium_id) values (8, '13800000008', 5)",
            "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, origin_stadium) "
            "values (9, 8, 112, 1, 1, 5)",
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
    if (!m_page.evaluate(typeAndLeave(input, text)).toBool())
        return false;
    return m_page.waitUntil(textIs(".pending-info .pay-total", QStringLiteral("¥") + text));
}

bool PendingBillsPageTest::settle()
{
    const QString button = QStringLiteral(".pending-info .pay-settle");
    return m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button)))
        && m_page.evaluate(click(button)).toBool();
}

// Twenty-two parked bills, twenty to a page, newest end first: page 2 holds the AA heads of the
// 21st and 20th. The AA list holds only the six AA parts, each offering the whole bill and its own
// share to be paid.
void PendingBillsPageTest::pagedAndFiltered()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 20)));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.pending-pages .ivu-page-total').textContent.includes('22')")));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "1号台", "2024-05-22 11:11:00", "60.00", "挂单" })));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-22 10:00:00", "180.00", "王五" })));
    QVERIFY(m_venue.shoot(QStringLiteral("pending-bills.png")));

    QVERIFY(m_page.waitUntil(click(".pending-pages .ivu-page-next")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 2)));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-21 10:00:00", "180.00", "王五" })));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-20 10:00:00" })));

    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "AA账单")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 6)));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2号台", "2024-05-22 08:00:00", "AA", "整单结账", "单独结账" })));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "1号台" })).toBool());

    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "台费挂单")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-table .pending-row", 20)));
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
    QVERIFY(m_venue.waitMessage(QStringLiteral("支付金额不足，仍需支付0.02元")));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 11") + "; "
            + value("select status from orders where id = 111") + "; " + value("select count(*) from payRecord"),
        before);

    // 结账 pressed twice before the page redraws: one payment is asked for.
    QVERIFY(enterMoney(QStringLiteral("60.00")));
    m_page.evaluate(QStringLiteral("window.paysAsked = 0; window.addEventListener('broadcast', (e) => {"
                                   " if (e.detail.name === 'ordersNewOrderPays') window.paysAsked += 1 })"));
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
        "document.querySelector('.pending-pages .ivu-page-total').textContent.includes('21')")));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "2024-05-22 11:11:00" })).toBool());
}

// Bill 9 paid with today's listed 8折: 48.00 in cash, and the discount is booked as the listed
// one (its id went with the payment).
void PendingBillsPageTest::listedDiscountPaid()
{
    QVERIFY(openBill(9));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥60.00")));
    QVERIFY(m_page.waitUntil(pick(".pending-info .figures-today", "8折")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥48.00")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .pay-total", "¥48.00")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 9"), QStringLiteral("1/1"));
    QCOMPARE(value("select printf('%.2f', pay_price) from orders where id = 109"), QStringLiteral("48.00"));
    QCOMPARE(value("select type || '/' || discount from billingEntireDiscountRecord where billing_id = 9"),
        QStringLiteral("2/0.8"));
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

// The share of 李四 (part 61, 07:00–08:00) paid alone from its row in the AA list, in cash: a bill
// of its own on a new order, paid at 60.00, the payment naming the part ("aaId"); the rest (60 and
// 62 of 王五) stays one parked bill, unpaid.
void PendingBillsPageTest::aaPartPaidAlone()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "AA账单")));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-row", "2024-05-22 07:00:00", ".row-alone")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.pending-info')?.dataset.billingId === '61'")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-info .record-row", 3)));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .info-aa span", QStringLiteral("已选 1 条AA账单"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("(() => { const b = document.querySelector('.pending-info .pay-settle');"
                                            " return !!b && !b.disabled; })()")));
    QVERIFY(m_page.waitUntil(click(".pending-info .aa-pay")));
    // While the split is asked about and made the bill is not paid on figures it is about to change.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.ivu-modal-confirm')"
                                            " && document.querySelector('.pending-info .pay-settle').disabled")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定将所选AA账单单独结账"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("AA单独成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.includes('id=61') && location.hash.includes('aa=61')")));
    QCOMPARE(value("select type || '/' || exchange_id || '/' || user_id from billingRecord where id = 61"),
        QStringLiteral("5/0/3"));
    const QString order = value("select order_id from billingRecord where id = 61");
    QVERIFY(order.toInt() > 500);

    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥60.00")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .pay-total", "¥60.00")));
    // What the page sends over the channel, to see the payment name the part paid alone.
    QVERIFY(m_page.evaluate(QStringLiteral(
                                "(() => { const t = qt.webChannelTransport; const send = t.send; window.sent = [];"
                                " t.send = (m) => { window.sent.push(String(m)); return send.call(t, m) };"
                                " return true })()"))
                .toBool());
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QVERIFY(m_page.evaluate(QStringLiteral("window.sent.some((m) => m.includes('\"aaId\":\"61\"'))")).toBool());
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 61"), QStringLiteral("1/1"));
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) from orders where id = " + order),
        QStringLiteral("1/60.00"));
    QCOMPARE(value("select printf('%.2f', money) from payRecord where billing_record_id = 61"),
        QStringLiteral("60.00"));
    QCOMPARE(value("select id || ':' || type || '/' || is_pay from billingRecord where id in (60, 62) order by id"),
        QStringLiteral("60:5/0,62:6/0"));
    QCOMPARE(value("select status from orders where id = 160"), QStringLiteral("0"));
}

// The share of 李四 (part 71) parked alone from the AA bill of the 21st: the part heads a parked
// bill of its own on a new order, the rest (70 and 72) stays a parked bill headed by 70 on its own
// order, and the page shows that remaining bill.
void PendingBillsPageTest::aaPartParkedAlone()
{
    QVERIFY(openBill(70));
    QVERIFY(m_page.waitUntil(rowCount(".pending-info .record-row", 3)));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-info .record-row", "2024-05-21 07:00:00", ".record-pick input")));
    QVERIFY(m_page.waitUntil(click(".pending-info .aa-park")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定将所选AA账单单独挂单"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("AA单独成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.pending-info')?.dataset.billingId === '70'")));
    QVERIFY(m_page.waitUntil(rowCount(".pending-info .record-row", 2)));
    QVERIFY(!m_page.evaluate(rowShows(".pending-info .record-row", { "2024-05-21 07:00:00" })).toBool());

    QCOMPARE(value("select id || ':' || type || '/' || exchange_id || '/' || order_id || '/' || is_pay "
                   "from billingRecord where id in (70, 72) order by id"),
        QStringLiteral("70:5/0/170/0,72:6/70/0/0"));
    QCOMPARE(value("select type || '/' || exchange_id || '/' || user_id || '/' || is_pay from billingRecord "
                   "where id = 71"),
        QStringLiteral("5/0/3/0"));
    const int order = value("select order_id from billingRecord where id = 71").toInt();
    QVERIFY(order > 500);
    QCOMPARE(value(QStringLiteral("select status from orders where id = %1").arg(order)), QStringLiteral("6"));
    QCOMPARE(value("select count(*) from payRecord where billing_record_id in (70, 71, 72)"), QStringLiteral("0"));
}

// The AA bill of the 20th paid whole from the row of one of its parts in the AA list: one payment
// of 180.00 settles the head and both parts; its rows then offer no payment.
void PendingBillsPageTest::wholeAaBillFromList()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "AA账单")));
    QVERIFY(m_page.waitUntil(clickInRow(".pending-row", "2024-05-20 07:00:00", ".row-pay")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.pending-info')?.dataset.billingId === '81'")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥180.00")));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .pay-total", "¥180.00")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/pooltableorder'")));

    QCOMPARE(value("select id || ':' || is_pay from billingRecord where id in (80, 81, 82) order by id"),
        QStringLiteral("80:1,81:1,82:1"));
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) from orders where id = 180"),
        QStringLiteral("1/180.00"));
    QCOMPARE(value("select count(*) || '/' || printf('%.2f', sum(money)) from payRecord "
                   "where billing_record_id in (80, 81, 82)"),
        QStringLiteral("1/180.00"));

    QVERIFY(m_page.waitUntil(clickText(".pending-kind .ivu-radio-wrapper", "AA账单")));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2024-05-20 08:00:00" })));
    QVERIFY(m_page.waitUntil(rowShows(".pending-row", { "2024-05-21 08:00:00", "整单结账" })));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "2024-05-20 08:00:00", "整单结账" })).toBool());
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "2024-05-20 07:00:00", "单独结账" })).toBool());
}

// Bill 12, played on a card of venue 5 of the chain, paid from its screen: the card's home venue is
// asked first while the screen waits (结账 cannot be pressed again), then the program settles the
// bill once: the home venue's card and this venue's copy go down by 60.00 once, the deduction row
// is confirmed, the order paid and the bill gone from the list.
void PendingBillsPageTest::chainCardWaitsForItsHomeVenue()
{
    {
        QSqlDatabase cloud = m_venue.cloudDatabase().open(QStringLiteral("pending-bills-chain"));
        QSqlQuery q(cloud);
        QVERIFY(q.exec(QStringLiteral("delete from mirt_sync_userMember where id = 9 and stadium_id = 5")));
        QVERIFY(q.exec(QStringLiteral("insert into mirt_sync_userMember (id, stadium_id, balance) values (9, 5, 100)")));
    }
    const auto homeBalance = [this] {
        QSqlDatabase cloud = QSqlDatabase::database(QStringLiteral("pending-bills-chain"));
        QSqlQuery q(cloud);
        return q.exec(QStringLiteral("select balance from mirt_sync_userMember where id = 9 and stadium_id = 5"))
                && q.next()
            ? QString::number(q.value(0).toDouble(), 'f', 2)
            : QString();
    };

    QVERIFY(openBill(12));
    QVERIFY(m_page.waitUntil(textIs(".pending-info .figures-still-pay", "¥0.00")));
    m_page.evaluate(QStringLiteral("window.paysAsked = 0; window.addEventListener('broadcast', (e) => {"
                                   " if (e.detail.name === 'ordersNewOrderPays') window.paysAsked += 1 })"));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("卡扣成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/pooltableorder'")));
    // The page asked once; the program asked once more, with the kept request, once the home
    // venue had taken the money.
    QCOMPARE(m_page.evaluate(QStringLiteral("window.paysAsked")).toInt(), 2);
    QVERIFY(QTest::qWaitFor([&] { return value("select status from orders where id = 112") == QLatin1String("1"); },
        10000));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 12"), QStringLiteral("1/1"));
    QCOMPARE(value("select order_id || '/' || status from multipleShopMemberDeduct"), QStringLiteral("112/1"));
    QCOMPARE(homeBalance(), QStringLiteral("40.00"));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud where id = 9"), QStringLiteral("40.00"));
    QVERIFY(!m_page.evaluate(rowShows(".pending-row", { "2024-05-22 11:12:00" })).toBool());
    // Nothing more comes of it: no second deduction, no second settlement.
    QTest::qWait(2500);
    QCOMPARE(homeBalance(), QStringLiteral("40.00"));
    QCOMPARE(value("select count(*) from multipleShopMemberDeduct"), QStringLiteral("1"));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud where id = 9"), QStringLiteral("40.00"));
}

QTEST_MAIN(PendingBillsPageTest)
#include "PendingBillsPageTest.moc"
