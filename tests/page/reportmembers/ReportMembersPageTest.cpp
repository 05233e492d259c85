/*
 * Drives the member and staff statement screens through a real page and checks the figures they
 * draw against a hand-made database. One seed is laid down before the program starts, and the
 * expected numbers follow from its rows, so a changed amount or id there must be carried into the
 * checks. The two helpers build JavaScript conditions as text, which the page object polls or
 * evaluates once. Both test slots share one venue and one page, so the screen, tab and filter left
 * by one step are where the next begins.
 */
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000075");
const QString kSecret = QStringLiteral("Members-0wner-pass");
// Late on the 14th: the business day runs from 10:00 to 01:59 the next morning.
const QString kPinned = QStringLiteral("2026-12-14 23:55:00");

// Builds a JavaScript condition, not a result: it holds when the first element matching the
// selector has exactly this text after trimming. A missing element falls back to an empty object,
// so the condition is false instead of throwing and can be polled while the page is still drawing.
QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

// The class name goes in without its dot and straight into the selector. The text must match as
// formatted: "1.50" does not match "1.5".
QString figure(const QString &cls, const QString &text)
{
    return textIs(QStringLiteral(".%1 .figure-value").arg(cls), text);
}

} // namespace

// The member statements of the "会员" screen and the staff and chain-store statements of the
// report screen in the real program on a pinned clock: rankings drawn as bars, card uses,
// deductions and cancellations with their sums, points, a member's purchases and payments;
// commissions, cards of other venues used here and this venue's used elsewhere, attendance. The
// screenshots "report-members.png" and "report-staff.png" go to $TAV_SCREENSHOT_DIR.
class ReportMembersPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase first, cleanupTestCase last and the slots between in the order
    // declared here. A failed QVERIFY leaves its slot at once, so the later steps of that slot do
    // not run.
    void initTestCase();
    void cleanupTestCase();
    void memberStatements();
    void staffStatements();

private:
    // Must stay above m_page: members are initialised in declaration order, and the reference is
    // taken from this object.
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void ReportMembersPageTest::initTestCase()
{
    // The rows hang together by id. Card 11 is 张三's and card 21 is 李四's; order 800 is the goods
    // sale behind the second use of card 11, and order 700 binds that card to a table bill from
    // 10:00 to 12:00. 老周's attendance on the 1st is the one dated record the statements of the
    // 14th must leave out.
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set openTime = '10', closeTime = '2'",
            "insert into user (id, name, tel, status, add_time, pay_pwd) values (1, '张三', '13900000001', "
            "1, "
            "'2026-12-01 10:00:00', 'Pay-Pass-9'), (2, '李四', '13900000002', 1, '2026-12-01 10:00:00', '')",
            "insert into userMemberLevel (id, name) values (1, '金卡')",
            "insert into memberCard (id, name) values (1, '储值500')",
            "insert into userMember (id, user_id, card_id, level_id, type, status, name, balance) values "
            "(11, 1, 1, 1, 1, 1, '储值500', 300), (21, 2, 0, 1, 6, 1, '折扣卡A', 70)",
            // 张三's card pays a table bill and goods; 李四's card pays 30 at the chain's 二店.
            "insert into memberCardUseRecord (member_id, billing_id, value, status, type, date, balance, "
            "is_our, "
            "gone_stadium) values (11, 0, 120.5, 1, 1, '2026-12-14 12:00:00', 12345.67, 1, 0), "
            "(11, 800, 12345.67, 2, 1, '2026-12-14 13:00:00', 300, 1, 0), "
            "(21, 0, 30, 1, 1, '2026-12-14 14:00:00', 70, 0, 8)",
            "insert into memberBindingOrder (order_id, user_id, member_id, member_type) values (700, 1, 11, "
            "1)",
            "insert into billingRecord (order_id, type, is_pay, start, \"end\", pay_time) values "
            "(700, 1, 1, '2026-12-14 10:00:00', '2026-12-14 12:00:00', '2026-12-14 12:00:00')",
            "insert into orders (id, type, status, member_id, pay_time, pay_price) values "
            "(800, 2, 1, 11, '2026-12-14 13:00:00', 12345.67)",
            "insert into userBuyRecord (order_id, commodity_id, commodity_name, number, total_price, is_pay, "
            "is_refund, pay_time) values (800, 1, '可乐', 2, 12345.67, 1, 0, '2026-12-14 13:00:00')",
            "insert into payRecord (billing_record_id, pay_type, type, status, money, date, is_pay) values "
            "(11, 3, 3, 0, 500, '2026-12-14 11:00:00', 1)",
            "insert into memberCardCancelStatement (card_id, username, usertelphone, card_type, card_name, "
            "cancelmoney, returnmoney, canceltime) values (31, '赵六', '13900000006', '折扣卡', '折扣卡B', "
            "88.8, "
            "50, '2026-12-14 16:00:00')",
            "insert into userMemberIntegral (member_id, integral, type, time) values (11, 15, 1, "
            "'2026-12-14 12:00:00')",
            "insert into stadiumCloud (ids, id, name) values (1, 8, '二店')",
            "insert into userMemberCloud (ids, id, stadium_id, user_id, name) values (1, 500, 8, 70, "
            "'二店卡')",
            "insert into userCloud (ids, id, stadium_id, name, pay_pwd) values (1, 70, 8, '王五', "
            "'Cloud-Pass')",
            "insert into memberCardUseRecordCloud (member_id, origin_stadium, value, date) values "
            "(500, 8, 66.6, '2026-12-14 15:00:00')",
            "insert into divideRecord (type, status, worker_id, worker_name, name, parent_id, total_price, "
            "dividePrice, time) values (1, 1, 5, '小王', '可乐', 900, 10, 1.5, '2026-12-14 12:30:00'), "
            "(4, 1, 5, '小王', '储值500', 11, 500, 25, '2026-12-14 11:00:00')",
            "insert into attendance (attendanceTime, name, attendanceType) values "
            "('2026-12-14 10:05:00', '小王', 1), ('2026-12-14 22:00:00', '小王', 2), "
            "('2026-12-01 10:00:00', '老周', 1)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
}

void ReportMembersPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Today's member statements on the "会员" screen.
void ReportMembersPageTest::memberStatements()
{
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/generalization'"), 60000));
    QVERIFY(m_venue.openScreen(QStringLiteral("vip")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("会员报表"), QStringLiteral(".vip-tabs"))));
    // The span runs up to the next opening at 10:00, not to the closing hour of 2.
    QVERIFY(m_page.waitUntil(textIs(".members-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    // Spending counts every use, the other venue's too; the table shows this venue's figures.
    QVERIFY(m_page.waitUntil(
        rowShows(".rank-row", { "张三", "13900000001", "12466.17", "2", "300.00", "2.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".rank-row", { "李四", "30.00", "0", "0.00" })));
    // A canvas has no elements to count, so the number of bars is read from a data attribute, one
    // for each of the two members.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.members-by-expense')?.dataset.bars === '2' && "
                       "!!document.querySelector('.members-by-duration canvas')")));
    QTest::qWait(300); // the bars draw without animation, on the next frame
    QVERIFY(m_venue.shoot(QStringLiteral("report-members.png")));

    // One card kind: the discount card alone.
    QVERIFY(m_page.waitUntil(click(".members-kind-6")));
    // The count comes first because 李四's row was already there before the click; only the drop to
    // one row shows that the filter has worked.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.rank-row').length === 1")));
    QVERIFY(m_page.waitUntil(rowShows(".rank-row", { "李四", "30.00" })));

    QVERIFY(m_page.waitUntil(click(".members-tab-uses")));
    QVERIFY(m_page.waitUntil(rowShows(".use-row", { "21", "台费", "30.00", "70.00" })));
    // Card 11 is still listed although kind 6 is picked: that choice narrows the ranking, not the
    // uses.
    QVERIFY(m_page.waitUntil(rowShows(".use-row", { "11", "商品费", "12345.67" })));

    QVERIFY(m_page.waitUntil(click(".members-tab-deductions")));
    // 12466.17 from 张三's card plus the 30 李四 spent at the other venue.
    QVERIFY(m_page.waitUntil(figure("deductions-totalMoney", "12496.17")));
    QVERIFY(
        m_page.waitUntil(rowShows(".deduction-row", { "张三:储值卡:储值500", "800", "收入", "12345.67" })));
    // The expected label ends at the colon; this card has card_id 0, which matches no seeded
    // memberCard row.
    QVERIFY(m_page.waitUntil(rowShows(".deduction-row", { "李四:折扣卡:", "30.00" })));

    QVERIFY(m_page.waitUntil(click(".members-tab-cancels")));
    // The sum is of cancelmoney, 88.8, not of the 50 in returnmoney.
    QVERIFY(m_page.waitUntil(figure("cancels-logOff", "88.80")));
    QVERIFY(m_page.waitUntil(rowShows(".cancel-row", { "赵六", "折扣卡", "折扣卡B" })));

    QVERIFY(m_page.waitUntil(click(".members-tab-points")));
    QVERIFY(m_page.waitUntil(figure("points-pool", "15")));
    QVERIFY(m_page.waitUntil(rowShows(".point-row", { "张三", "储值500", "15" })));

    // A member's purchases and payments, from the ranking.
    QVERIFY(m_page.waitUntil(click(".members-tab-ranks")));
    // Kind 6 was picked last and its ranking holds 李四 alone, so 张三's row can be clicked only after
    // going back to kind 0.
    QVERIFY(m_page.waitUntil(click(".members-kind-0")));
    QVERIFY(
        m_page.waitUntil(clickInRow(".rank-row", QStringLiteral("张三"), QStringLiteral(".rank-purchases"))));
    QVERIFY(m_page.waitUntil(rowShows(".purchase-row", { "可乐", "2", "12345.67" })));
    // For this card payment billing_record_id holds the card's id, 11, which leads to 张三.
    QVERIFY(m_page.waitUntil(rowShows(".payment-row", { "现金", "500" })));
    // The payment password from the seed must not be displayed. This is evaluated once, after the
    // rows have arrived: polling for an absence would pass on a page that is still empty.
    QVERIFY(!m_page.evaluate(QStringLiteral("document.body.innerText.includes('Pay-Pass-9')")).toBool());
}

// Today's staff and chain-store statements on the report screen, then a day typed as a cashier types it.
void ReportMembersPageTest::staffStatements()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("员工与连锁"), QStringLiteral(".report-tabs"))));
    QVERIFY(m_page.waitUntil(textIs(".staff-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    // Goods commission only; the 25 earned on the card sale belongs to the next tab.
    QVERIFY(m_page.waitUntil(figure("divide-diviedAmount", "1.50")));
    QVERIFY(m_page.waitUntil(rowShows(".divide-row", { "小王", "可乐", "10.00", "1.50" })));

    QVERIFY(m_page.waitUntil(click(".staff-tab-cards")));
    // The commission's parent_id, 11, is the card sold, and the card's kind, level and holder's
    // phone come through it.
    QVERIFY(m_page.waitUntil(
        rowShows(".divide-row", { "小王", "储值500", "储值卡", "金卡", "13900000001", "25.00" })));
    QVERIFY(m_page.waitUntil(figure("divide-diviedAmount", "25.00")));

    QVERIFY(m_page.waitUntil(click(".staff-tab-come")));
    // A card of 二店 used here, put together from the cloud tables: use record, card 500, then user
    // 70.
    QVERIFY(m_page.waitUntil(rowShows(".chain-row", { "二店", "二店卡", "王五", "66.60" })));
    QVERIFY(m_page.waitUntil(figure("chain-price", "66.60")));

    QVERIFY(m_page.waitUntil(click(".staff-tab-gone")));
    // The opposite direction: 李四's use with is_our 0 and gone_stadium 8. The total below has the
    // same class as on the tab before, so its change from 66.60 to 30.00 also shows that the tab
    // has switched.
    QVERIFY(m_page.waitUntil(rowShows(".chain-row", { "二店", "折扣卡A", "李四", "30.00" })));
    QVERIFY(m_page.waitUntil(figure("chain-price", "30.00")));

    QVERIFY(m_page.waitUntil(click(".staff-tab-attendance")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.attendance-row').length === 2")));
    QVERIFY(m_page.waitUntil(rowShows(".attendance-row", { "小王", "下班", "2026-12-14 22:00:00" })));
    QVERIFY(m_page.waitUntil(rowShows(".attendance-row", { "小王", "上班", "2026-12-14 10:05:00" })));
    QVERIFY(m_venue.shoot(QStringLiteral("report-staff.png")));
    QVERIFY(m_page.waitUntil(click(".attendance-by-name")));
    // By name, 老周 appears although the period is still the 14th and the only record is of the 1st.
    QVERIFY(m_page.waitUntil(rowShows(".attendance-row", { "老周", "上班" })));

    // The 1st of December, typed: only 老周 clocked in that day.
    QVERIFY(m_page.waitUntil(click(".attendance-by-time")));
    QVERIFY(m_page.waitUntil(click(".staff-period-0")));
    // The date fields exist only once the typed period is chosen, and the typing below is
    // evaluated once without retrying, so they have to be there first.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.staff-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".staff-start input", QStringLiteral("2026-12-01"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".staff-end input", QStringLiteral("2026-12-01"))).toBool());
    // While the program reads, the screen says so (screenshot "report-staff-waiting.png").
    QVERIFY(m_venue.shootWaiting(QStringLiteral("report-staff-waiting.png"), QStringLiteral(".staff-busy"),
        [this] { return m_page.waitUntil(click(".staff-find")); }));
    QVERIFY(m_page.waitUntil(textIs(".staff-span", "2026-12-01 10:00:00 ~ 2026-12-02 09:59:59")));
    // 老周's record is at 10:00:00 exactly, the first second of the span, so this also checks that
    // the start is inclusive.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.attendance-row').length === 1")));
    QVERIFY(m_page.waitUntil(rowShows(".attendance-row", { "老周" })));
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it for the test to link.
QTEST_MAIN(ReportMembersPageTest)
#include "ReportMembersPageTest.moc"
