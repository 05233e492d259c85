/*
 * Drives the parked goods screens and the home screen's request list through scripts run in the
 * page, and compares what the page shows with the rows stored in the venue's database. One seeded
 * venue, started in initTestCase, serves both tests. Within the goods test the steps build on each
 * other: the goods added to T11 set the amounts that the merge adds up and the split gives back.
 * Database reads come after a wait for a message or a page text, so that the program has finished
 * the step being checked. The request test works on its own seeded rows and needs nothing from the
 * goods test.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000059");
const QString kSecret = QStringLiteral("Parked-g00ds-pass");
// Later than every seeded time, the newest being the 19:40 request, so no row lies in the
// program's future.
const QString kPinned = QStringLiteral("2026-12-14 20:00:00");

// Builds a script that looks only at the first element matching the selector. While that element
// is absent, the empty object yields undefined and the comparison with true turns it into a plain
// false, so a wait can go on polling instead of failing on a script error.
QString textHas(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.includes(%2) === true")
        .arg(quoted(selector), quoted(text));
}

} // namespace

// Parked commodity orders and the smart screens' requests in the real program on a pinned clock:
// goods added to a parked order from the bar's stock, the order merged into another and split off
// again, its change lines shown, an order cancelled with its goods back in stock; on the home
// screen a waiting request approved and another refused, waiting ones listed first.
// Screenshots "commodity-pending.png" and "device-requests.png".
class ParkedGoodsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addMergeSplitAndCancel();
    void deviceRequests();

private:
    // Joins all result rows with commas, so a surplus row changes the string and fails the
    // comparison; no rows give an empty string. Queries for several columns join them with ':' in
    // SQL.
    QString one(const QString &sql) const { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }
    bool openOrder(const QString &tradeNo);

    PageVenue m_venue { kOwner, kSecret };
    // Must stay below m_venue: members are initialised in declaration order, and this reference is
    // taken from the venue.
    DevToolsPage &m_page = m_venue.page();
};

void ParkedGoodsPageTest::initTestCase()
{
    // The bar (area 1) sells cola at 5 (card-payable) and chips at 3. Parked orders T11 (2 colas),
    // T12 (1 chips, one cola already returned) and T13 (1 cola). Table 3 carries a smart screen
    // and is in play (bill 40); its screen asked for a waiter twice and for two colas.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0)",
            "insert into commodity (id, name, price, member_price, interior_price, type, area_id, repertory, "
            "is_del, "
            "allow_mumber_card_pay) values (1, '可乐', 5, 5, 5, 1, 1, 17, 0, 1), (2, '薯片', 3, 3, 3, 1, 1, "
            "9, 0, 0)",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, "
            "surplus, "
            "cost_price, time) values (1, 1, '可乐', 1, 20, 20, 2, '2026-12-01 10:00:00'), "
            "(2, 2, '薯片', 1, 10, 10, 1, '2026-12-01 10:00:00')",
            "insert into orders (id, trade_no, type, status, pending, is_temporary, order_price, comm, "
            "order_time, "
            "update_time, admin_name) values "
            "(11, 'T11', 2, 0, 1, 0, 10, 0, '2026-12-14 18:00:00', '2026-12-14 18:00:00', '小王'), "
            "(12, 'T12', 2, 0, 1, 0, 0, 3, '2026-12-14 18:10:00', '2026-12-14 18:10:00', '小王'), "
            "(13, 'T13', 2, 0, 1, 0, 5, 0, '2026-12-14 18:20:00', '2026-12-14 18:20:00', '小王'), "
            "(400, 'T400', 1, 6, 0, 0, 0, 0, '2026-12-14 19:00:00', '2026-12-14 19:00:00', '小王')",
            "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, "
            "area_id, "
            "number, unit_price, buy_unit_price, org_unit_price, total_price, is_pay, is_refund, orders_id) "
            "values "
            "(111, 0, 11, 1, '可乐', 1, 2, 5, 5, 5, 10, 0, 0, ''), (121, 0, 12, 2, '薯片', 1, 1, 3, 3, 3, 3, "
            "0, 0, ''), "
            "(122, 0, 12, 1, '可乐', 1, 1, 5, 5, 5, 5, 0, 1, ''), (131, 0, 13, 1, '可乐', 1, 1, 5, 5, 5, 5, "
            "0, 0, '')",
            "insert into userBuyRecordLine (id, pool_id, status, order_id, record_id, number, time, "
            "commodity_id, "
            "commodity_name, admin_id, admin_name, type) values "
            "(1, 0, 1, 12, 122, -1, '2026-12-14 18:15:00', 1, '可乐', 1, '小王', 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "equipmentId) "
            "values (3, 3, 1, 1, 1, 1, 1, 'SCREEN-3')",
            "insert into billingRecord (id, type, number, poolNumber, order_id, start, timer, is_pay) values "
            "(40, 0, 3, 3, 400, '2026-12-14 19:00:00', '2026-12-14 19:00:00', 0)",
            "insert into requestForOrder (id, pooId, poolTypeId, type, status, data, billing_id, remark, "
            "create_time, order_id, is_alone) values "
            "(1, 3, 1, 4, 1, '{}', 40, '早先的', '2026-12-14 19:10:00', 0, 0), "
            "(2, 3, 1, 4, 0, '{}', 40, '加水', '2026-12-14 19:20:00', 0, 0), "
            "(3, 3, 1, 4, 0, '{}', 40, '擦桌', '2026-12-14 19:30:00', 0, 0), "
            "(4, 3, 1, 1, 0, "
            "'{\"billing_record_id\":40,\"server\":4,\"data\":{\"0\":{\"area_id\":1,\"commodity_id\":1,"
            "\"commodity_name\":\"可乐\",\"number\":2,\"unit_price\":5}}}', 40, '冰的', '2026-12-14 "
            "19:40:00', 0, 0)",
        });
    };
    // If this fails, Qt Test runs neither test, and the venue's own error text says why.
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
}

void ParkedGoodsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Stops at the first step that fails. The last wait is needed because the click only starts the
// change of page; without it a caller could read the detail before this order is shown.
bool ParkedGoodsPageTest::openOrder(const QString &tradeNo)
{
    return m_venue.openScreen(QStringLiteral("commodityorder"))
        && m_page.waitUntil(clickInRow(".parked-goods-row", tradeNo, ".row-open"))
        && m_page.waitUntil(textHas(".commodity-order-info .info-order", tradeNo));
}

void ParkedGoodsPageTest::addMergeSplitAndCancel()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("commodityorder")));
    QVERIFY(m_page.waitUntil(rowShows(".parked-goods-row", { "T11", "可乐x2", "10.00" })));
    // 3.00 and not 8.00: the returned cola at 5 no longer counts.
    QVERIFY(m_page.waitUntil(rowShows(".parked-goods-row", { "T12", "薯片x1", "3.00" })));

    // Two chips from the bar added to T11, the count typed key by key.
    QVERIFY(openOrder(QStringLiteral("T11")));
    QVERIFY(m_page.waitUntil(choose(".keep-area", QStringLiteral("吧台"))));
    QVERIFY(m_page.waitUntil(clickText(".keep-goods-item", QStringLiteral("薯片"))));
    QVERIFY(Keyboard::typeKeys(m_page, ".keep-count input", "2"));
    QVERIFY(m_page.evaluate(click(".keep-add")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    // 10 for the colas plus 2 x 3 for the chips.
    QVERIFY(m_page.waitUntil(textHas(".info-amount", "16.00")));
    // T11 was seeded with cola only, so commodity 2 finds just the new line, which carries its
    // area, count and both unit prices.
    QCOMPARE(one("select area_id || ':' || number || ':' || buy_unit_price || ':' || org_unit_price from "
                 "userBuyRecord "
                 "where order_id = 11 and commodity_id = 2"),
        QStringLiteral("1:2:3.0:3.0"));
    // Chips are not card-payable, so their 6 goes to comm and order_price stays at 10.
    QCOMPARE(one("select order_price || ':' || comm from orders where id = 11"), QStringLiteral("10.0:6.0"));

    // T11 merged into T12: the page follows to T12, whose lines show where they came from.
    QVERIFY(m_page.waitUntil(clickInRow(".info-merge-row", "T12", ".merge-into")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("T12"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品并单")));
    // The amount and goods selectors are the same for either order, so the checks below mean T12
    // only once its number is shown.
    QVERIFY(m_page.waitUntil(textHas(".commodity-order-info .info-order", "T12")));
    QVERIFY(m_page.waitUntil(rowShows(".info-goods-row", { "可乐", "2", "订单T11" })));
    // T11's 16 plus T12's own 3.
    QVERIFY(m_page.waitUntil(textHas(".info-amount", "19.00")));
    // This is the seeded change line for the cola returned at 18:15, not a result of the merge.
    QVERIFY(m_page.waitUntil(rowShows(".info-change-row", { "可乐", "-1", "小王" })));
    // The merged order's row is deleted, unlike a cancelled order, which stays with another
    // status.
    QCOMPARE(one("select count(*) from orders where id = 11"), QStringLiteral("0"));
    // Both moved lines, the colas and the added chips, keep 11 as their origin. T12's own chips
    // (121) and its returned cola are left out.
    QCOMPARE(
        one("select group_concat(orders_id) from userBuyRecord where order_id = 12 and is_refund = 0 and "
            "id <> 121"),
        QStringLiteral("11,11"));
    QVERIFY(m_venue.shoot(QStringLiteral("commodity-pending.png")));

    // Split off again: a new parked order holds T11's goods and amounts.
    QVERIFY(m_page.waitUntil(click(".info-split")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消并单成功")));
    QVERIFY(m_page.waitUntil(textHas(".info-amount", "3.00")));
    // The split makes a new order rather than restoring id 11, so it is found by an id above the
    // seeded 400. It gets back 10 card-payable, 6 other and two lines; a second new order would
    // add another group and fail the match.
    QCOMPARE(one("select o.order_price || ':' || o.comm || ':' || count(l.id) from orders o join "
                 "userBuyRecord l on "
                 "l.order_id = o.id where o.id > 400 group by o.id"),
        QStringLiteral("10.0:6.0:2"));

    // T13 cancelled from the list: its cola goes back into the count.
    QVERIFY(m_venue.openScreen(QStringLiteral("commodityorder")));
    QVERIFY(m_page.waitUntil(clickInRow(".parked-goods-row", "T13", ".row-cancel")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("T13"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("删除成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "![...document.querySelectorAll('.parked-goods-row')].some((r) => r.textContent.includes('T13'))")));
    QCOMPARE(one("select status from orders where id = 13"), QStringLiteral("4"));
    // Seeded at 17, plus T13's one cola. The merge and split of T11's colas must leave this count
    // alone.
    QCOMPARE(one("select repertory from commodity where id = 1"), QStringLiteral("18"));
}

void ParkedGoodsPageTest::deviceRequests()
{
    // The assigned hash is never empty, so a true result only shows that the script ran; the wait
    // below proves that the list has arrived.
    QVERIFY(m_page.evaluate(QStringLiteral("(location.hash = '#/home') !== ''")).toBool());
    // Waiting requests first, newest first.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.device-row')].map((r) => r.textContent.includes('冰的') ? 4 : "
        "r.textContent.includes('擦桌') ? 3 : r.textContent.includes('加水') ? 2 : 1).join(',') === "
        "'4,3,2,1'")));
    // Request 4's goods, count and name are read out of its stored JSON data.
    QVERIFY(m_page.waitUntil(rowShows(".device-row", { "中式八球 3号", "商品", "可乐x2", "已申请" })));
    QVERIFY(m_venue.shoot(QStringLiteral("device-requests.png")));

    // The status class limits the click to waiting rows. Both answers bring up the same message,
    // so the row's new status class is what ties the result to this request.
    QVERIFY(m_page.waitUntil(clickInRow(".device-status-0", "擦桌", ".device-refuse")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("操作成功")));
    QVERIFY(m_page.waitUntil(rowShows(".device-status-2", { "擦桌", "已拒绝" })));
    QVERIFY(m_page.waitUntil(clickInRow(".device-status-0", "加水", ".device-approve")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("操作成功")));
    QVERIFY(m_page.waitUntil(rowShows(".device-status-1", { "加水", "已通过" })));
    // Status 0 is waiting, 1 approved and 2 refused. Requests 1 and 4 must keep their seeded
    // status, showing that each answer changed one request only.
    QCOMPARE(one("select id || ':' || status from requestForOrder order by id"),
        QStringLiteral("1:1,2:1,3:2,4:0"));
}

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included here,
// after the class, or the program will not link.
QTEST_MAIN(ParkedGoodsPageTest)
#include "ParkedGoodsPageTest.moc"
