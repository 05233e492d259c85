#include "support/CouponPlatforms.h"
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000065");
const QString kSecret = QStringLiteral("Vouchers-0wner-pass");
// The bill's start lies one hour before this moment, while the seeded timeoutDate and the deal's
// end date lie after it.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");
const char *const kDeveloper = "108264";
const char *const kKey = "k7q2m9x4c1v8b3n6";

// The 40 is the id of the seeded billingRecord, not the table number. The space before the
// appended selector makes it match descendants of that element.
QString binding(const QString &selector)
{
    return QStringLiteral(".table-panel .session-binding[data-id='40'] ") + selector;
}

} // namespace

// A Meituan voucher of two units at a running table, in the real program on a pinned clock with
// the platform's stand-in on loopback: the code typed key by key and looked up, both units used
// and bound to the bill each with its own verification row, then one use reversed from the list
// after its confirmation, its coupon leaving the bill. Screenshot "trade-vouchers.png" goes to
// $TAV_SCREENSHOT_DIR.
class TradeVouchersPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void useBothUnitsThenReverseOne();

private:
    // Joins the rows with commas so that one string checks both content and row count; no rows
    // give an empty string. Queries that return several rows need an "order by" for a stable
    // result.
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    MeituanStandIn m_meituan { kDeveloper, kKey };
    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    // Members are initialised in declaration order, so this reference must stay below m_venue,
    // whose page() it calls.
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 at 60 an hour in play since 14:00; the venue bound to Meituan until 10 June; the deal
// 11 mirrored as the coupon "两小时畅打" (60.00, bought at 39.90) usable on every table.
void TradeVouchersPageTest::initTestCase()
{
    QVERIFY(m_board.start());
    QVERIFY(m_meituan.start());
    m_meituan.setDeals(
        QJsonArray { QJsonObject { { "dealId", 11 }, { "dealGroupId", 12 }, { "title", "两小时畅打" },
            { "price", 39.9 }, { "marketPrice", 60 }, { "receiptEndDate", "2030-01-01 00:00:00" } } });
    // Deal 11 and group 12 are the pair stored in the seeded coupon 6; the 2 is the number of
    // units the dialog later offers.
    m_meituan.addReceipt("5201314520", 11, 12, 2, QStringLiteral("两小时畅打"));
    // Runs when startPinned calls it, not here. The last statement is an update, so it takes
    // effect only on a stadium row that already exists.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, "
            "0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber, is_free, fee_time) values (1, 1, 1, 1, 1, 1, 1, 1, 1, 0, '')",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, "
            "start, "
            "timer, stop_billing_second, user_id, member_id, member_type, member_time, set_meal_second, "
            "is_pay, "
            "start_admin_id, discount, message) values "
            "(40, 0, 1, 1, 400, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, 0, 0, "
            "'收银', 1, '')",
            "insert into coupon (id, name, price, pay_price, page, ticket_id, is_online, deal_id, "
            "dealgroup_id, "
            "minute, conditions, deduct_times, verify_times) values (6, '两小时畅打', 60, 39.9, 99999, 1000, "
            "1, 11, "
            "12, -1, '{\"table\":{\"state\":1,\"whole\":1,\"types\":[]}}', '[]', '[]')",
            "insert into thirdPartyTicket (id, name, is_record_cost, type) values (1000, '线上美团', 1, 1)",
            "update stadium set token = 'mt-page', refresh_token = 'r-page', timeoutDate = '2024-06-10'",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [this](TestAppDir &dir) {
                     dir.setConfig("TIMER", "billingTimer", 36000);
                     dir.setConfig("MEITUAN", "developerId", kDeveloper);
                     dir.setConfig("MEITUAN", "signKey", kKey);
                     dir.setConfig("MEITUAN", "apiUrl", m_meituan.apiUrl());
                     m_board.configure(dir);
                 }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(1));
}

void TradeVouchersPageTest::cleanupTestCase()
{
    // Qt Test calls this after the test function even when a check in it failed and returned
    // early, so the program is stopped either way.
    m_venue.stop();
}

void TradeVouchersPageTest::useBothUnitsThenReverseOne()
{
    // The click is part of the awaited condition: DOM click() returns undefined, so the expression
    // is true once the card has been clicked.
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(click(binding(".binding-open-vouchers"))));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!!document.querySelector('.voucher-dialog .voucher-code input')")));
    QVERIFY(Keyboard::typeKeys(
        m_page, QStringLiteral(".voucher-dialog .voucher-code input"), QStringLiteral("5201314520")));
    QVERIFY(m_page.waitUntil(click(".voucher-dialog .voucher-find")));
    // The empty object and the optional chaining make this undefined instead of an exception while
    // the element is absent.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("(document.querySelector('.voucher-dialog .voucher-offered') || {})"
                                        ".textContent?.includes('可用2张')")));
    QVERIFY(m_page.waitUntil(typeInto(".voucher-dialog .voucher-units input", QStringLiteral("2"))));
    // Sends a bubbling change event and takes the focus away before the use button is clicked, for
    // a field that takes its value on change rather than on input.
    m_page.evaluate(
        QStringLiteral("(() => { const i = document.querySelector('.voucher-dialog .voucher-units input');"
                       " i.dispatchEvent(new Event('change', { bubbles: true })); i.blur(); })()"));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-vouchers.png")));
    QVERIFY(m_page.waitUntil(click(".voucher-dialog .voucher-use")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));

    QCOMPARE(m_meituan.unitsUsed("5201314520"), 2);
    // The inner join drops a verification row without a coupon row, so two results also prove both
    // bindings. The first unit keeps the bare code, the second gets the suffix "_1", and both
    // point to coupon 6.
    QCOMPARE(
        value(
            "select a.receipt_code || '>' || r.coupon_id from antiVerifyCoupon a join billingCouponRecord r "
            "on r.id = a.billingCouponRecordId where a.billing_id = 40 and a.isAntiVerify = 1 order by a.id"),
        QStringLiteral("5201314520>6,5201314520_1>6"));

    // The list of the table's uses: one reversed after its confirmation.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.voucher-dialog .voucher-use-row').length === 2")));
    // The suffixed code names one row only; the bare code is contained in both.
    QVERIFY(m_page.waitUntil(
        clickInRow(".voucher-dialog .voucher-use-row", QStringLiteral("5201314520_1"), ".voucher-reverse")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定反核销此券？"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("反核销成功")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.voucher-dialog .voucher-use-row').length === 1")));
    QCOMPARE(m_meituan.unitsUsed("5201314520"), 1);
    // There is no filter on the flag here: the reversed row stays stored and its isAntiVerify goes
    // from 1 to 0.
    QCOMPARE(value("select receipt_code || ':' || isAntiVerify from antiVerifyCoupon order by id"),
        QStringLiteral("5201314520:1,5201314520_1:0"));
    // Its coupon left the bill; the other unit's stays.
    QTRY_COMPARE_WITH_TIMEOUT(
        value("select count(*) from billingCouponRecord where billing_id = 40"), QStringLiteral("1"), 10000);
    // With one coupon row left, the cross join gives a single comparison, 1 when that row belongs
    // to the unit still used. A further coupon row would add a second value to the string.
    QCOMPARE(value("select r.id = a.billingCouponRecordId from billingCouponRecord r, antiVerifyCoupon a "
                   "where a.receipt_code = '5201314520'"),
        QStringLiteral("1"));
}

QTEST_MAIN(TradeVouchersPageTest)
#include "TradeVouchersPageTest.moc"
