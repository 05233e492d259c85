/*
 * Runs the points tab from start to finish against one seeded database, and after an action on the
 * page compares what the tables hold. Qt calls the slots in the order they are declared, and they
 * share one running venue, one page and one set of rows. Card 12 therefore carries its points from
 * slot to slot: 300, 180, back to 300, 260, 310. The later slots depend on that history, so
 * giveAndTake or reports run alone would not find the figures they expect. A step normally waits
 * for the page, acts, waits for the message, and only then reads the database.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000007");
const QString kSecret = QStringLiteral("Vip-points-pass");
// The program's clock starts here and runs on: the rows written and read "today" fall in one
// business day at any hour the test runs.
const QString kStarted = QStringLiteral("2026-12-14 15:00:00");

// Shows the report whose tab title is exactly `title`; true once it is the active one.
QString reportTab(const QString &title)
{
    // The script answers false on the pass that clicks the tab and true on a later pass, once the
    // tab has its active class. It is therefore meant for waitUntil, which asks again; a single
    // evaluation would give false even when the click worked.
    return QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.points-report-tabs .ivu-tabs-tab')]"
        ".find((x) => x.textContent.trim() === %1); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(PageScript::quoted(title));
}

} // namespace

// The points tab of the "会员" screen in the real program: the rates, an exchange for balance and
// its return, points given by hand, and the reports. Amounts and points are typed key by key.
// The screenshot goes to $TAV_SCREENSHOT_DIR.
class VipPointsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Has to come before exchangeAndReturn: it lowers the rate from 20 to 10 points a yuan, and
    // the costs of 310 and 120 points there follow from 10.
    void rates();
    void exchangeAndReturn();
    // Does no search of its own but clicks in the card list as exchangeAndReturn left it, and
    // counts on card 12 being back at 300 points.
    void goodsFromStock();
    void giveAndTake();
    void reports();

private:
    static bool seed();
    QString db() const { return m_venue.db(); }
    // Sends the keys and passes on the result of typeKeys; typed() adds the wait for the field to
    // show the text.
    bool type(const QString &selector, const QString &text)
    {
        return Keyboard::typeKeys(m_page, selector, text);
    }
    bool typed(const QString &selector, const QString &text);
    bool findCard(const QString &text);

    PageVenue m_venue { kOwner, kSecret };
    // Bound while the object is built, so m_venue has to be declared above it: members are
    // initialised in the order of their declaration.
    DevToolsPage &m_page = m_venue.page();
};

// 王芳's card 12 holds 300 points and 50.00; 李雷's card 11 holds 40 points.
bool VipPointsTest::seed()
{
    // The integral table is emptied first, so the row with id 1 is the one row that rates() reads
    // back. Card 11 gets its 40 points without a journal row in userMemberIntegral, yet the points
    // ranking has to list it. The stock of 可乐 stands in two places, commodity.repertory and the
    // batch's surplus; both start at 5 and have to fall together.
    return LocalSql::runAll({
        "delete from integral",
        "insert into integral (id,top_up,table_billing,commodity,serve,play_with,rent_out,exchange) values "
        "(1,100,0,0,0,0,0,20)",
        "insert into user (id,name,tel,status) values "
        "(12,'王芳','13911112222',1),(11,'李雷','13933334444',1)",
        "insert into userMember (id,user_id,level_id,type,name,status,balance,integral,buy_time) values "
        "(12,12,0,1,'储值500',1,50,300,'2026-12-01 10:00:00'),(11,11,0,2,'十次卡',1,0,40,'2026-12-01 "
        "10:00:00')",
        "insert into userMemberIntegral (member_id,integral,type,order_id,time) values "
        "(12,300,1,1,'2026-12-01 10:00:00')",
        // 可乐 costs 20 points a unit; the counter holds 5 of them in one batch.
        "insert into commodityArea (id,name,is_alone) values (2,'吧台',1)",
        "insert into commodity (id,name,price,repertory,exchange_integral,is_del) values (7,'可乐',5,5,20,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,7,2,5,5,2.5)",
    });
}

void VipPointsTest::initTestCase()
{
    QVERIFY2(m_venue.startRunning(kStarted, [] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("积分")));
    // The seeded 20 in the field shows that the rates have arrived; text typed before that could
    // be overwritten by them. The empty object in the script turns a field that is not there yet
    // into a plain false instead of an error.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.points-rates .rate-exchange input') || {}).value === '20'")));
}

void VipPointsTest::cleanupTestCase()
{
    m_venue.stop();
}

// Types into a field and waits until it shows the text.
bool VipPointsTest::typed(const QString &selector, const QString &text)
{
    // The comparison is exact, so keys added to an old value are caught: 10 typed over the rate 20
    // must read 10, not 2010.
    return type(selector, text)
        && m_page.waitUntil(
            QStringLiteral("document.querySelector(%1).value === %2").arg(quoted(selector), quoted(text)));
}

bool VipPointsTest::findCard(const QString &text)
{
    // Returns after the click without waiting for the result, so the caller has to wait for the
    // row it needs.
    return typed(".points-search input", text) && m_page.evaluate(click(".points-search-go")).toBool();
}

void VipPointsTest::rates()
{
    // Ten points buy a yuan from now on.
    QVERIFY(typed(".points-rates .rate-exchange input", "10"));
    // Differs from the seeded 100, so the stored row shows that both fields were saved, not just
    // the exchange rate.
    QVERIFY(typed(".points-rates .rate-top_up input", "50"));
    QVERIFY(m_page.evaluate(click(".points-rates-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    // One row in the list also shows that saving changed the existing row and added none.
    QCOMPARE(storedRows(db(), "select top_up, exchange from integral"), QStringList { "50|10" });
}

void VipPointsTest::exchangeAndReturn()
{
    QVERIFY(findCard("13911112222"));
    QVERIFY(m_page.waitUntil(rowShows(".points-card-table .points-card-row", { "王芳", "储值500", "300" })));
    QVERIFY(m_page.waitUntil(clickInRow(".points-card-table .points-card-row", "王芳", ".points-exchange")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.points-exchange-form .points-exchange-price input')")));
    // More than the card's points is refused on the page already.
    QVERIFY(typed(".points-exchange-form .points-exchange-price input", "31"));
    // 31 yuan at 10 points each make 310, ten more than the card holds. Waiting for the cost makes
    // sure the page has worked with the new price before the save is clicked.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.points-exchange-form "
                                            ".points-exchange-cost').textContent.trim() === '310'")));
    QVERIFY(m_page.evaluate(click(".points-exchange-form .points-exchange-save")).toBool());
    QVERIFY(m_venue.waitMessage("会员卡积分不足"));
    // 12 yuan for 120 points.
    QVERIFY(typed(".points-exchange-form .points-exchange-price input", "12"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.points-exchange-form "
                                            ".points-exchange-cost').textContent.trim() === '120'")));
    QVERIFY(m_page.evaluate(click(".points-exchange-form .points-exchange-save")).toBool());
    // No later step presses a button of the dialog, so this call has to accept it as well as check
    // its text.
    QVERIFY(m_page.waitUntil(confirmShown("确定使用 120 积分兑换？")));
    QVERIFY(m_venue.waitMessage("兑换成功"));
    // 300 - 120 = 180 points and 50.00 + 12 = 62.00. printf fixes the balance at two decimals, so
    // that it compares as text.
    QCOMPARE(storedRows(db(), "select integral, printf('%.2f', balance) from userMember where id = 12"),
        QStringList { "180|62.00" });
    QVERIFY(m_page.waitUntil(rowShows(".points-exchange-table .points-exchange-row",
        { "余额", "120积分兑换12元，充值到会员卡中。", "120" })));
    // Taken while the exchange still stands, before the return below changes its row.
    QVERIFY(m_venue.shoot("vip-points.png"));

    // Taken back once: the points return and the 12 yuan leave the card; no second return.
    QVERIFY(m_page.waitUntil(
        clickInRow(".points-exchange-table .points-exchange-row", "充值到会员卡中", ".points-return")));
    QVERIFY(m_page.waitUntil(confirmShown("确定取消此次兑换？")));
    QVERIFY(m_venue.waitMessage("取消兑换成功"));
    QCOMPARE(storedRows(db(), "select integral, printf('%.2f', balance) from userMember where id = 12"),
        QStringList { "300|50.00" });
    QVERIFY(m_page.waitUntil(rowShows(".points-exchange-table .points-exchange-row", { "已取消" })));
    // The table holds one exchange at this point, so a count over the whole table speaks for that
    // row.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.points-exchange-table .points-return').length === 0")));
}

void VipPointsTest::goodsFromStock()
{
    QVERIFY(m_page.waitUntil(clickInRow(".points-card-table .points-card-row", "王芳", ".points-exchange")));
    QVERIFY(m_page.waitUntil(
        clickText(".points-exchange-form .points-exchange-kind .ivu-radio-wrapper", "商品")));
    // The option's text names the counter and the price in points, so the goods are chosen for one
    // counter, whose stock the refusal below is about.
    QVERIFY(m_page.waitUntil(pick(".points-exchange-form .points-exchange-goods", "可乐（吧台，20 积分）")));
    QVERIFY(typed(".points-exchange-form .points-exchange-number input", "6"));
    // 6 x 20 = 120 points, well within the card's 300, so the stock is the one thing that can
    // refuse this exchange.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.points-exchange-form "
                                            ".points-exchange-cost').textContent.trim() === '120'")));
    // Six are more than the counter holds: refused, nothing taken.
    QVERIFY(m_page.evaluate(click(".points-exchange-form .points-exchange-save")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("确定使用 120 积分兑换？")));
    QVERIFY(m_venue.waitMessage("出库失败，当前区域可乐库存不足"));
    // Points and stock are both read after the refusal: an exchange that stopped halfway would
    // show in one of them.
    QCOMPARE(storedRows(db(), "select integral from userMember where id = 12"), QStringList { "300" });
    QCOMPARE(
        storedRows(db(), "select surplus from commodityInventoryRecord where id = 1"), QStringList { "5" });

    // The form stays open after the refusal with kind and goods still chosen, so the number is all
    // that is typed again.
    QVERIFY(typed(".points-exchange-form .points-exchange-number input", "2"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.points-exchange-form "
                                            ".points-exchange-cost').textContent.trim() === '40'")));
    QVERIFY(m_page.evaluate(click(".points-exchange-form .points-exchange-save")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("确定使用 40 积分兑换？")));
    QVERIFY(m_venue.waitMessage("兑换成功"));
    QCOMPARE(storedRows(db(), "select integral from userMember where id = 12"), QStringList { "260" });
    // 5 - 2 = 3 in the total and in the batch; a difference would mean that one of them was not
    // booked.
    QCOMPARE(storedRows(db(),
                 "select c.repertory, b.surplus from commodity c, commodityInventoryRecord b "
                 "where c.id = 7 and b.id = 1"),
        QStringList { "3|3" });
    QVERIFY(m_page.waitUntil(
        rowShows(".points-exchange-table .points-exchange-row", { "商品", "40积分兑换可乐，数量：2" })));
}

void VipPointsTest::giveAndTake()
{
    QVERIFY(m_page.waitUntil(clickInRow(".points-card-table .points-card-row", "王芳", ".points-give")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.points-gift-form .points-gift-points input')")));
    // A negative number takes points away. The card holds 260 after the goods, so 301 is more than
    // it can give.
    QVERIFY(typed(".points-gift-form .points-gift-points input", "-301"));
    QVERIFY(m_page.evaluate(typeInto(".points-gift-form .points-gift-remark input", "调整")).toBool());
    QVERIFY(m_page.evaluate(click(".points-gift-form .points-gift-save")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("确定扣除 301 积分？")));
    QVERIFY(m_venue.waitMessage("积分不足，无法扣减"));
    // The refused deduction must not leave an order behind; the query on type 7 further down
    // counts on finding the gift alone.
    QCOMPARE(storedRows(db(), "select count(*) from orders where type = 7"), QStringList { "0" });

    // The remark is not typed again: the one entered for the refused attempt is still in the form,
    // and the stored order shows it.
    QVERIFY(typed(".points-gift-form .points-gift-points input", "50"));
    QVERIFY(m_page.evaluate(click(".points-gift-form .points-gift-save")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("确定赠送 50 积分？")));
    QVERIFY(m_venue.waitMessage("赠送成功"));
    // 260 + 50 = 310; the refused 301 left no trace in the sum.
    QCOMPARE(storedRows(db(), "select integral from userMember where id = 12"), QStringList { "310" });
    QCOMPARE(storedRows(db(), "select type, status, remark, member_id from orders where type = 7"),
        QStringList { "7|1|调整|12" });
    QVERIFY(m_page.waitUntil(rowShows(".points-card-table .points-card-row", { "王芳", "310" })));
}

void VipPointsTest::reports()
{
    // The points held, then the exchanges ranked: the returned exchange counts for nothing.
    QVERIFY(m_page.waitUntil(reportTab("积分排行")));
    QVERIFY(
        m_page.waitUntil(rowShows(".points-report-table .points-report-row", { "王芳", "储值500", "310" })));
    QVERIFY(m_page.waitUntil(rowShows(".points-report-table .points-report-row", { "李雷", "40" })));
    QVERIFY(m_page.waitUntil(reportTab("兑换排行")));
    QVERIFY(m_page.waitUntil(rowShows(".points-report-table .points-report-row", { "王芳", "40" })));
    // 李雷 exchanged nothing and has no row in this ranking, although the points ranking lists him.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.points-report-table .points-report-row').length === 1")));
    // Today's journal: the gift and the exchange rows.
    QVERIFY(m_page.waitUntil(reportTab("积分明细")));
    QVERIFY(m_page.waitUntil(rowShows(".points-report-table .points-report-row", { "王芳", "50" })));
    // The return has a journal row of its own with its 120 points, while the exchange ranking
    // above leaves that exchange out.
    QVERIFY(m_page.waitUntil(rowShows(".points-report-table .points-report-row", { "取消积分兑换", "120" })));
}

QTEST_MAIN(VipPointsTest)
#include "VipPointsTest.moc"
