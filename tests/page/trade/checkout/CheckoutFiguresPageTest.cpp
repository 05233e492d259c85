#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000032");
const QString kSecret = QStringLiteral("Figures-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString panel(const QString &selector)
{
    return QStringLiteral("document.querySelector('.table-panel .checkout-figures %1')").arg(selector);
}

} // namespace

// The payment panel of a running table in the real program on a pinned clock: the bill's fee
// kinds, what each of two bound stored-value cards pays (the first short of the bill, its gift
// balance taken first), the erase cap and what is still to pay; an erase above the cap asked
// again; a timed end and a quota set from the panel. Screenshot "checkout-figures.png" goes to
// $TAV_SCREENSHOT_DIR when it is set.
class CheckoutFiguresPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void figuresOfTwoCards();
    void eraseAboveTheCap();
    void timedEndAndQuota();

private:
    bool seed();
    QString shown(const QString &selector);
    QStringList cardRows();

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 in play since 14:00 at 60 an hour with two colas (5 each, cards may pay them); card 1
// holds 20 and a gift balance of 5, card 2 holds 100. The administrator may erase up to 10.
bool CheckoutFiguresPageTest::seed()
{
    const QStringList seed {
        "update admin set eraseMaxLimit = 10",
        "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
        "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, 0, "
        "60, 0)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
        "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
        "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
        "comChannel, "
        "comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1)",
        "insert into orders (id, type, status, source) values (400, 1, 0, 0)",
        "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
        "timer, "
        "stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, buy_fee, "
        "comm, "
        "origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id, discount) values "
        "(40, 0, 1, 1, 400, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 0, 30, 30, 30, 0, 0, 0, 0, "
        "30, "
        "1, 1, 1, 0, '收银', 1)",
        "insert into commodity (id, name, price, member_price, interior_price, allow_mumber_card_pay, units) "
        "values "
        "(1, '可乐', 5, 5, 3, 1, 1)",
        "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
        "unit_price, total_price, org_unit_price, buy_unit_price, is_pay, is_refund, set_meal_in_out, "
        "buy_time, "
        "specification, attribute) values (70, 40, 400, 1, '可乐', 2, 5, 10, 5, 5, 0, 0, 0, "
        "'2024-05-22 14:10:00', '', '')",
        "insert into user (id, name, tel) values (1, '张三', '13900000001'), (2, '李四', '13900000002')",
        "insert into userMember (id, user_id, type, status, balance, give_balance, name) values "
        "(1, 1, 1, 1, 20, 5, '张三储值卡'), (2, 2, 1, 1, 100, 0, '李四储值卡')",
        "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, "
        "origin_stadium) "
        "values (2, 2, 400, 1, 1, 0), (1, 1, 400, 1, 1, 0)",
    };
    return LocalSql::runAll(seed);
}

void CheckoutFiguresPageTest::initTestCase()
{
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); },
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(1));
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!") + panel(".figures-still-pay")));
}

void CheckoutFiguresPageTest::cleanupTestCase()
{
    m_venue.stop();
}

QString CheckoutFiguresPageTest::shown(const QString &selector)
{
    return m_page.evaluate(panel(selector) + QStringLiteral(".textContent.trim()")).toString();
}

// Each card row as "name gift principal charged principal-left".
QStringList CheckoutFiguresPageTest::cardRows()
{
    return m_page
        .evaluate(
            QStringLiteral("[...document.querySelectorAll('.table-panel .checkout-figures .member-row')].map("
                           "(r) => [...r.querySelectorAll('td')].map((c) => c.textContent.trim())"
                           ".filter((t, i) => [0, 3, 4, 5, 6].includes(i)).join(' ')).join('|')"))
        .toString()
        .split('|', Qt::SkipEmptyParts);
}

// An hour at 60 and two colas: the first card (by card number) gives its gift balance of 5, then
// its 20; the second pays the rest of the table fee (35) and the colas (10), nothing is left to
// pay, and the erase is capped at the administrator's 10.
void CheckoutFiguresPageTest::figuresOfTwoCards()
{
    QCOMPARE(shown(".kind-poolTable .kind-actual"), QStringLiteral("60.00"));
    QCOMPARE(shown(".kind-commodity .kind-actual"), QStringLiteral("10.00"));
    QCOMPARE(shown(".figures-total"), QStringLiteral("¥70.00"));
    QCOMPARE(shown(".figures-cards"), QStringLiteral("¥70.00"));
    QCOMPARE(shown(".figures-max-erase"), QStringLiteral("¥10.00"));
    QCOMPARE(shown(".figures-round"), QStringLiteral("¥0.00"));
    QCOMPARE(shown(".figures-still-pay"), QStringLiteral("¥0.00"));
    QCOMPARE(cardRows(),
        (QStringList { "张三储值卡 5.00 20.00 25.00 0.00", "李四储值卡 0.00 45.00 45.00 55.00" }));
}

// 15 asked, 10 allowed: nothing is left for money, so the 10 comes back to the first card's
// table fee, its principal first; the receivable and what is still to pay use the 10.
void CheckoutFiguresPageTest::eraseAboveTheCap()
{
    QVERIFY(m_page.evaluate(typeInto(".table-panel .checkout-figures .figures-erase input", "15")).toBool());
    m_page.evaluate(
        QStringLiteral("(() => { const i = %1; i.dispatchEvent(new Event('change', { bubbles: true }));"
                       " i.blur(); return true })()")
            .arg(panel(".figures-erase input")));
    QVERIFY(m_page.waitUntil(panel(".figures-cards") + QStringLiteral(".textContent.trim() === '¥60.00'")));
    QCOMPARE(shown(".figures-discount"), QStringLiteral("¥10.00"));
    QCOMPARE(shown(".figures-still-pay"), QStringLiteral("¥0.00"));
    QCOMPARE(cardRows(),
        (QStringList { "张三储值卡 5.00 10.00 15.00 10.00", "李四储值卡 0.00 45.00 45.00 55.00" }));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-figures.png")));
}

// A countdown of 60 minutes and a quota of 100 set from the panel are stored on the session.
void CheckoutFiguresPageTest::timedEndAndQuota()
{
    QVERIFY(m_page.evaluate(click(".table-panel .checkout-figures .timing-arm")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("定时成功")));
    QVERIFY(m_page.evaluate(typeInto(".table-panel .checkout-figures .quota-price input", "100")).toBool());
    m_page.evaluate(
        QStringLiteral("(() => { const i = %1; i.dispatchEvent(new Event('change', { bubbles: true }));"
                       " i.blur(); return true })()")
            .arg(panel(".quota-price input")));
    QVERIFY(m_page.evaluate(click(".table-panel .checkout-figures .quota-set")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("定额关灯设置成功")));
    QCOMPARE(storedRows(m_venue.db(),
                 "select way || '|' || way_second || '|' || way_type || '|' || is_quota || '|' || "
                 "printf('%.2f', quota_pirce) from billingRecord where id = 40"),
        QStringList { QStringLiteral("-1|3600|1|1|100.00") });
}

QTEST_MAIN(CheckoutFiguresPageTest)
#include "CheckoutFiguresPageTest.moc"
