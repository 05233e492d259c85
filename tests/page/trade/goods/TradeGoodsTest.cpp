#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000054");
const QString kSecret = QStringLiteral("Goods-table-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString entry(int id)
{
    return QStringLiteral(".table-panel .panel-entry[data-id='%1'] ").arg(id);
}

// The purchase lines and commission lines of record 40, and the commodities' running counts.
const char *kLines = "select commodity_id || '|' || area_id || '|' || number || '|' || printf('%.2f', total_price) "
                     "|| '|' || specification || '|' || attribute || '|' || is_pay from userBuyRecord "
                     "where billing_record_id = 40 order by id";
const char *kCommissions = "select order_id || '|' || worker_id || '|' || printf('%.2f', total_price) || '|' || "
                           "printf('%.3f', dividePrice) || '|' || status from divideRecord where type = 1 "
                           "order by id";
const char *kCounts = "select id || '|' || repertory from commodity order by id";

} // namespace

// A table's commodities on the trade screen's table detail, in the real program: commodities
// picked from the catalogue by area and type with an attribute, a count typed key by key and the
// earners, sold to the running session; a return and an addition on a line; earners named for a
// line already bought; and the native refusals (a paid line, more than the stock, two items over
// the stock together) shown as they come, with nothing stored. The quota question is answered
// "取消" by the program's answerer: the sale is called off and nothing is written. Screenshot
// "trade-commodities.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class TradeGoodsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sellFromTheCatalogue();
    void returnAndAdd();
    void earnersOfALine();
    void refusals();
    void quotaCalledOff();
    void unpaidGoodsToAParkedOrder();

private:
    bool seed();
    bool openPanel(int table, int record);
    bool type(const QString &selector, const QString &text) { return Keyboard::typeKeys(m_page, selector, text); }
    bool choose(const QString &kind, int typeId, const QString &commodity);
    bool changeLine(int record, int line, const char *button, const QString &count);
    QStringList rowsOf(const char *sql) const { return storedRows(m_venue.db(), QString::fromUtf8(sql)); }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 in play since 13:00 (record 40, order 400) with a cola bought and not paid (line 70) and
// a pack of crisps already paid (line 71); table 2 in play on record 41 with a quota of 20 and
// nothing bought. The bar holds 6 colas and 3 packs of crisps in batches; cola has a
// temperature with "常温" as its default; drinks earn 10 %.
bool TradeGoodsTest::seed()
{
    return LocalSql::runAll({
        "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
        "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, 0, 30, 0)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
        "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
        "section_time) values (1, 1, 1, 11, 0, 0, 30, 0)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, comChannel, "
        "comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 1, 1, 1, 2)",
        "insert into orders (id, type, status, source) values (400, 1, 0, 0), (401, 1, 0, 0)",
        "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, timer, "
        "stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, buy_fee, comm, "
        "origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id, is_quota, quota_pirce) "
        "values (40, 0, 1, 1, 400, 1, 11, '2024-05-22 13:00:00', '2024-05-22 15:00:00', 0, 60, 60, 60, 0, 8, 6, "
        "14, 74, 0, 0, 0, 0, '收银', 0, 0), "
        "(41, 0, 2, 2, 401, 1, 11, '2024-05-22 14:30:00', '2024-05-22 15:00:00', 0, 15, 15, 15, 0, 0, 0, 0, 15, "
        "0, 0, 0, 0, '收银', 1, 20)",
        "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '1', 1, 0)",
        "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0), (2, '零食', 2, 0)",
        "insert into commodityUnits (id, name) values (1, '瓶'), (2, '包')",
        "insert into commoditySpecification (id, name, status) values (1, '温度', 1)",
        "insert into commoditySpecificationAttribute (id, sort, name, is_default, specification_id) values "
        "(11, 0, '常温', 1, 1), (12, 1, '冰', 0, 1)",
        "insert into commodity (id, name, price, member_price, interior_price, allow_mumber_card_pay, type, units, "
        "area_id, sort, repertory, is_del, specification_id) values "
        "(1, '可乐', 8, 8, 8, 1, 1, 1, 1, 1, 5, 0, '(1)'), (2, '薯片', 6, 6, 6, 0, 2, 2, 1, 2, 3, 0, '')",
        "insert into commodityInventoryRecord (commodity_id, commodity_name, area_id, number, surplus, cost_price, "
        "repertory, total_repertory, time) values (1, '可乐', 1, 6, 6, 3, 6, 6, '2024-05-01 10:00:00'), "
        "(2, '薯片', 1, 4, 3, 2, 4, 4, '2024-05-01 10:00:00')",
        "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, area_id, number, "
        "unit_price, total_price, org_unit_price, buy_unit_price, is_pay, is_refund, set_meal_in_out, buy_time, "
        "specification, attribute) values "
        "(70, 40, 400, 1, '可乐', 1, 1, 8, 8, 8, 8, 0, 0, 0, '2024-05-22 13:30:00', '', ''), "
        "(71, 40, 400, 2, '薯片', 1, 1, 6, 6, 6, 6, 1, 0, 0, '2024-05-22 14:00:00', '', '')",
        "insert into divide_config (ItemName, ItemType, ItemId, divideRate) values ('饮料', 1, 1, 10)",
        "insert into worker (id, name, tel, is_admin, is_del) values (31, '小王', '13700000031', 0, 0), "
        "(32, '小李', '13700000032', 0, 0), (33, '小张', '13700000033', 0, 0)",
    });
}

void TradeGoodsTest::initTestCase()
{
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); },
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); },
                 { { QStringLiteral("TAV_PROMPT_ANSWER"), QStringLiteral("取消") } }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(2));
}

void TradeGoodsTest::cleanupTestCase()
{
    m_venue.stop();
}

bool TradeGoodsTest::openPanel(int table, int record)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(table) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(\"") + entry(record)
            + QStringLiteral(".goods-add\")"));
}

// Opens the picker of the shown session and picks a commodity of an area and type.
bool TradeGoodsTest::choose(const QString &kind, int typeId, const QString &commodity)
{
    return m_page.waitUntil(click(QStringLiteral(".table-panel .goods-add")))
        && m_page.waitUntil(pick(QStringLiteral(".goods-picker .goods-area"), QStringLiteral("吧台")))
        && m_page.waitUntil(pick(QStringLiteral(".goods-picker .goods-type"), kind))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(\".goods-picker .goods-choices[data-loaded='1:%1']\")")
                                .arg(typeId))
        && m_page.waitUntil(clickText(QStringLiteral(".goods-picker .goods-choice"), commodity))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('.goods-picker .goods-count input')"));
}

// A return or addition of `count` units on the line of a commodity, typed key by key.
bool TradeGoodsTest::changeLine(int record, int line, const char *button, const QString &count)
{
    return m_page.waitUntil(click(entry(record) + QStringLiteral(".line-%1 .").arg(line) + QLatin1String(button)))
        && type(QStringLiteral(".goods-change .change-count input"), count)
        && m_page.waitUntil(click(QStringLiteral(".goods-change .change-confirm")));
}

// Three iced colas with three earners and a pack of crisps: two lines, each at its area, the
// running counts lowered, the commission 24 × 10 % shared by three (the last takes what the
// rounding of the shares left); the panel lists them.
void TradeGoodsTest::sellFromTheCatalogue()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(rowShows(entry(40) + QStringLiteral(".buy-row"), { QStringLiteral("可乐") })));

    QVERIFY(choose(QStringLiteral("饮料"), 1, QStringLiteral("可乐")));
    QVERIFY(!m_page.evaluate(QStringLiteral("[...document.querySelectorAll('.goods-picker .goods-choice')]"
                                            ".some((c) => c.textContent.includes('薯片'))"))
                 .toBool());
    QVERIFY(m_page.waitUntil(clickText(QStringLiteral(".goods-picker .variant-attributes .ivu-radio-wrapper"),
        QStringLiteral("冰"))));
    QVERIFY(type(QStringLiteral(".goods-picker .goods-count input"), QStringLiteral("3")));
    for (const char *name : { "小王", "小李", "小张" })
        QVERIFY(m_page.waitUntil(tick(QStringLiteral(".goods-picker .goods-earners"), QString::fromUtf8(name))));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-put"))));
    QVERIFY(m_page.waitUntil(rowShows(QStringLiteral(".goods-picker .cart-row"),
        { QStringLiteral("可乐"), QStringLiteral("温度:冰"), QStringLiteral("小王、小李、小张") })));

    QVERIFY(m_page.waitUntil(pick(QStringLiteral(".goods-picker .goods-type"), QStringLiteral("零食"))));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector(\".goods-picker .goods-choices[data-loaded='1:2']\")")));
    QVERIFY(m_page.waitUntil(clickText(QStringLiteral(".goods-picker .goods-choice"), QStringLiteral("薯片"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.goods-picker .goods-count input')")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-put"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-picker .cart-row').length === 2")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-confirm"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));

    QCOMPARE(rowsOf(kLines),
        QStringList({ QStringLiteral("1|1|1|8.00|||0"), QStringLiteral("2|1|1|6.00|||1"),
            QStringLiteral("1|1|3|24.00|1|12|0"), QStringLiteral("2|1|1|6.00|||0") }));
    QCOMPARE(rowsOf(kCounts), QStringList({ QStringLiteral("1|2"), QStringLiteral("2|2") }));
    QCOMPARE(rowsOf(kCommissions),
        QStringList({ QStringLiteral("400|31|24.00|0.792|0"), QStringLiteral("400|32|24.00|0.792|0"),
            QStringLiteral("400|33|24.00|0.816|0") }));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll(\"") + entry(40)
        + QStringLiteral(".buy-row\").length === 4")));
    QVERIFY(m_page.waitUntil(rowShows(entry(40) + QStringLiteral(".buy-row"),
        { QStringLiteral("可乐"), QStringLiteral("3"), QStringLiteral("24.00"), QStringLiteral("未支付") })));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-commodities.png")));
}

// One of the three colas goes back, then two more are added on the same line: the line, the
// running count and the unsettled commissions follow.
void TradeGoodsTest::returnAndAdd()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(changeLine(40, 72, "line-return", QStringLiteral("1")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品退款成功")));
    QCOMPARE(rowsOf("select number || '|' || printf('%.2f', total_price) from userBuyRecord where id = 72"),
        QStringList { QStringLiteral("2|16.00") });
    QCOMPARE(rowsOf("select repertory from commodity where id = 1"), QStringList { QStringLiteral("3") });

    QVERIFY(m_page.waitUntil(rowShows(entry(40) + QStringLiteral(".buy-row"), { QStringLiteral("16.00") })));
    QVERIFY(changeLine(40, 72, "line-more", QStringLiteral("2")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品添加成功")));
    QCOMPARE(rowsOf("select number || '|' || printf('%.2f', total_price) from userBuyRecord where id = 72"),
        QStringList { QStringLiteral("4|32.00") });
    QCOMPARE(rowsOf("select repertory from commodity where id = 1"), QStringList { QStringLiteral("1") });
    QCOMPARE(rowsOf("select count(*) from divideRecord where type = 1 and total_price = 32"),
        QStringList { QStringLiteral("3") });
    QVERIFY(m_page.waitUntil(rowShows(entry(40) + QStringLiteral(".buy-row"), { QStringLiteral("32.00") })));
}

// Two earners named for the cola bought before: commission lines on its total; naming them a
// second time is refused.
void TradeGoodsTest::earnersOfALine()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(click(entry(40) + QStringLiteral(".line-70 .line-earners"))));
    for (const char *name : { "小王", "小张" })
        QVERIFY(m_page.waitUntil(tick(QStringLiteral(".goods-earners-form .line-earner-choices"),
            QString::fromUtf8(name))));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-earners-form .earners-confirm"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("提成设置成功")));
    const char *named = "select worker_id || '|' || printf('%.2f', total_price) || '|' || printf('%.4f', divideRate) "
                        "from divideRecord where type = 1 and parent_id = 70 order by id";
    QCOMPARE(rowsOf(named), QStringList({ QStringLiteral("31|8.00|0.0500"), QStringLiteral("33|8.00|0.0500") }));

    // Named again, the commission would be paid twice: refused, nothing added.
    QVERIFY(m_page.waitUntil(click(entry(40) + QStringLiteral(".line-70 .line-earners"))));
    QVERIFY(m_page.waitUntil(tick(QStringLiteral(".goods-earners-form .line-earner-choices"), QStringLiteral("小李"))));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-earners-form .earners-confirm"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("该商品已设置提成")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-earners-form .earners-cancel"))));
    QCOMPARE(rowsOf(named), QStringList({ QStringLiteral("31|8.00|0.0500"), QStringLiteral("33|8.00|0.0500") }));
}

// Refusals of the native side, shown as they come; nothing changes.
void TradeGoodsTest::refusals()
{
    QVERIFY(openPanel(1, 40));
    const QStringList lines = rowsOf(kLines);
    const QStringList counts = rowsOf(kCounts);
    const QStringList commissions = rowsOf(kCommissions);

    // The crisps paid for cannot go back nor grow.
    QVERIFY(changeLine(40, 71, "line-return", QStringLiteral("1")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品已支付，不能退货")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-change .change-cancel"))));
    QVERIFY(changeLine(40, 71, "line-more", QStringLiteral("1")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品已支付，不能添加")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-change .change-cancel"))));

    // One cola is left at the bar: three more on the line are refused.
    QVERIFY(changeLine(40, 72, "line-more", QStringLiteral("3")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("当前商品库存不足")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-change .change-cancel"))));

    // Two packs of crisps are left: one and two in one sale are over it together.
    QVERIFY(choose(QStringLiteral("零食"), 2, QStringLiteral("薯片")));
    QVERIFY(type(QStringLiteral(".goods-picker .goods-count input"), QStringLiteral("1")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-put"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-picker .cart-row').length === 1")));
    QVERIFY(m_page.waitUntil(clickText(QStringLiteral(".goods-picker .goods-choice"), QStringLiteral("薯片"))));
    QVERIFY(type(QStringLiteral(".goods-picker .goods-count input"), QStringLiteral("2")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-put"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-picker .cart-row').length === 2")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-confirm"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加失败，当前区域薯片数量不足")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-cancel"))));

    QCOMPARE(rowsOf(kLines), lines);
    QCOMPARE(rowsOf(kCounts), counts);
    QCOMPARE(rowsOf(kCommissions), commissions);
}

// Table 2 has a quota of 20 and 15 on it: a cola would reach it, the question is answered
// "取消", the sale is called off and nothing is written.
void TradeGoodsTest::quotaCalledOff()
{
    QVERIFY(openPanel(2, 41));
    QVERIFY(choose(QStringLiteral("饮料"), 1, QStringLiteral("可乐")));
    QVERIFY(type(QStringLiteral(".goods-picker .goods-count input"), QStringLiteral("1")));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-put"))));
    QVERIFY(m_page.waitUntil(click(QStringLiteral(".goods-picker .goods-confirm"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消添加商品")));
    QCOMPARE(rowsOf("select count(*) from userBuyRecord where billing_record_id = 41"),
        QStringList { QStringLiteral("0") });
    QCOMPARE(rowsOf("select repertory from commodity where id = 1"), QStringList { QStringLiteral("1") });
}

// 转挂单 on table 1: the goods still owed move into a new parked commodity order; the paid crisps
// stay on the bill, and the bill no longer charges what moved.
void TradeGoodsTest::unpaidGoodsToAParkedOrder()
{
    QVERIFY(openPanel(1, 40));
    const QStringList owed = rowsOf("select id from userBuyRecord where billing_record_id = 40 and is_pay = 0 and "
                                    "is_refund = 0 and set_meal_in_out = 0 order by id");
    QVERIFY(!owed.isEmpty());
    QVERIFY(m_page.waitUntil(click(entry(40) + QStringLiteral(".goods-park"))));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("转为商品挂单"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("商品转挂单成功")));
    QCOMPARE(rowsOf("select id from userBuyRecord where billing_record_id = 0 and order_id = (select max(id) from "
                    "orders where type = 2 and pending = 1 and status = 0) order by id"),
        owed);
    QCOMPARE(rowsOf("select id from userBuyRecord where billing_record_id = 40"), QStringList { QStringLiteral("71") });
    QCOMPARE(rowsOf("select remark from orders where type = 2 and pending = 1 and status = 0"),
        QStringList { QStringLiteral("挂台转商品挂单（1号）") });
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(\"") + entry(40) + QStringLiteral(".goods-park\")")));
}

QTEST_MAIN(TradeGoodsTest)
#include "TradeGoodsTest.moc"
