#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000072");
const QString kSecret = QStringLiteral("Counter-0wner-pass");
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

const QString kGoods = QStringLiteral(".goods-card");
const QString kCartRow = QStringLiteral(".cart-row");

// A refusal or a success of the native sale, as the page shows it.
QString cartHolds(int lines)
{
    return QStringLiteral("document.querySelectorAll('.cart-row').length === %1").arg(lines);
}

} // namespace

// The counter sale screen in the real program: goods of the counter area by type, cola with its
// temperature picked and its quantity and every amount typed key by key; a cash sale with an
// erase, a member card sale at the card level's discount with the rest in cash, a gift, a parked
// sale, and the native refusals shown with nothing written; a sale paid by the venue's fixed code
// by hand on a venue without the online payment service. Each sale's order, lines, pay lines,
// card balance, running count and batches are checked in the local database.
class CounterSalePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void catalogueByType();
    void cashSaleWithErase();
    void refusalsWriteNothing();
    void eraseOverTheLimitWhereTyped();
    void giftAndPark();
    void staffPrice();
    void cardSale();
    void changeOnCash();
    void fixedCodeByHand();

private:
    QString db() const { return m_venue.db(); }
    bool type(const QString &selector, const QString &text) { return Keyboard::typeKeys(m_page, selector, text); }
    bool addGoods(const QString &name)
    {
        return m_page.waitUntil(clickText(kGoods, name));
    }
    bool addCola(const QString &attribute);
    bool pay(const QString &message);
    QStringList tables() const;

    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
};

void CounterSalePageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0), "
            "(2, '二楼仓库', '', 0, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0), (2, '零食', 2, 0)",
            "insert into commodityUnits (id, name) values (1, '瓶'), (2, '包')",
            "insert into commoditySpecification (id, name, status) values (1, '温度', 1)",
            "insert into commoditySpecificationAttribute (id, sort, name, is_default, specification_id) values "
            "(1, 0, '常温', 1, 1), (2, 1, '冰', 0, 1)",
            "insert into commodity (id, name, price, member_price, interior_price, type, units, area_id, sort, "
            "repertory, is_del, allow_mumber_card_pay, specification_id, default_attr_id) values "
            "(1, '可乐', 5, 4.5, 4, 1, 1, 1, 1, 10, 0, 0, '(1)', '(1):(1)'), "
            "(2, '薯片', 8, 8, 8, 2, 2, 1, 2, 10, 0, 1, '', '')",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, surplus, "
            "cost_price, repertory, total_repertory, time) values "
            "(1, 1, '可乐', 1, 2, 2, 2.5, 2, 2, '2026-12-01 10:00:00'), "
            "(2, 1, '可乐', 1, 8, 8, 3, 10, 10, '2026-12-05 10:00:00'), "
            "(3, 2, '薯片', 1, 10, 10, 4, 10, 10, '2026-12-01 10:00:00')",
            // Member and staff prices are on.
            "update stadium set comm_member = 1, comm_interior = 1",
            "insert into userMemberLevel (id, name, comm_status, comm_discount) values (1, '金卡', 1, 0.9)",
            "insert into user (id, name, tel, serialNumber, status) values (1, '张三', '13900000001', 'A1', 1)",
            "insert into userMember (id, user_id, type, status, balance, give_balance, name, level_id) values "
            "(1, 1, 1, 1, 50, 0, '张三储值卡', 1)",
            // The cashier may erase up to 10.00, as at a table's checkout.
            "update admin set eraseMaxLimit = 10",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("commodity"));
    QVERIFY(m_page.waitUntil(rowShows(kGoods, { "可乐", "5.00", "库存 10" })));
    QVERIFY(m_page.waitUntil(rowShows(kGoods, { "薯片", "8.00", "库存 10" })));
}

void CounterSalePageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Every row the sales write, to show that a refusal left them as they were.
QStringList CounterSalePageTest::tables() const
{
    QStringList all;
    for (const char *sql : { "select * from orders", "select * from userBuyRecord", "select * from payRecord",
             "select id, balance from userMember", "select id, repertory from commodity",
             "select id, surplus from commodityInventoryRecord", "select * from commodityProfit" })
        all << storedRows(db(), QString::fromLatin1(sql));
    return all;
}

bool CounterSalePageTest::addCola(const QString &attribute)
{
    return addGoods("可乐")
        && m_page.waitUntil(clickText(".counter-spec-form .spec-attributes .ivu-radio-wrapper", attribute))
        && m_page.waitUntil(click(".counter-spec-form .ivu-modal-footer .ivu-btn-primary"))
        && m_page.waitUntil(QStringLiteral("!document.querySelector('.counter-spec-form .ivu-modal')"
                                           " || getComputedStyle(document.querySelector('.counter-spec-form')).display === 'none'"));
}

bool CounterSalePageTest::pay(const QString &message)
{
    return m_page.waitUntil(QStringLiteral("!document.querySelector('.cart-pay').disabled"))
        && m_page.evaluate(click(".cart-pay")).toBool() && m_venue.waitMessage(message);
}

void CounterSalePageTest::catalogueByType()
{
    QVERIFY(m_page.waitUntil(clickText(".counter-types .ivu-radio-wrapper", "零食")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-card').length === 1")));
    QVERIFY(m_page.waitUntil(rowShows(kGoods, { "薯片" })));
    QVERIFY(m_page.waitUntil(clickText(".counter-types .ivu-radio-wrapper", "全部")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-card').length === 2")));
    // Only the areas that sell over the counter are offered.
    QCOMPARE(m_page.evaluate(QStringLiteral("[...document.querySelectorAll('.counter-area .ivu-select-item')]"
                                            ".map((o) => o.textContent.trim()).join(',')")).toString(),
        QStringLiteral("吧台"));
}

void CounterSalePageTest::cashSaleWithErase()
{
    // Three iced colas at 5 and two crisps at 8 come to 31: 1 waived, 30 in cash.
    QVERIFY(addCola("冰"));
    QVERIFY(m_page.waitUntil(rowShows(kCartRow, { "可乐", "（冰）", "5.00" })));
    QVERIFY(type(".cart-row .cart-number input", "3"));
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(2)));
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(rowShows(kCartRow, { "薯片", "8.00" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.cart-total').textContent === '¥31.00'")));
    QVERIFY(type(".cart-erase input", "1"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥30.00'")));
    QVERIFY(type(".counter-cart .pay-money input", "30"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.counter-cart .pay-total').textContent === '¥30.00'")));
    QVERIFY(m_venue.shoot("commodity-sale.png"));
    QVERIFY(pay("购买成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QVERIFY(m_page.waitUntil(rowShows(kGoods, { "可乐", "库存 7" })));

    QCOMPARE(storedRows(db(), "select id, type, status, pending, is_free, pay_price, order_price, erase_price, "
                              "member_id, order_time, pay_time from orders"),
        QStringList { "1|2|1|0|0|30|30|1|0|2026-12-14 15:00:00|2026-12-14 15:00:00" });
    QCOMPARE(storedRows(db(), "select order_id, billing_record_id, commodity_id, area_id, number, unit_price, "
                              "total_price, buy_unit_price, is_pay, specification, attribute from userBuyRecord "
                              "order by id"),
        (QStringList { "1|0|1|1|3|5|15|5|1|1|2", "1|0|2|1|2|8|16|8|1||" }));
    QCOMPARE(storedRows(db(), "select billing_record_id, type, pay_type, money, is_pay from payRecord"),
        QStringList { "1|2|3|30|1" });
    QCOMPARE(storedRows(db(), "select id, repertory from commodity order by id"), (QStringList { "1|7", "2|8" }));
    // Oldest batch first; the 30 paid is shared out at the items' prices.
    QCOMPARE(storedRows(db(), "select id, surplus from commodityInventoryRecord order by id"),
        (QStringList { "1|0", "2|7", "3|8" }));
    QCOMPARE(storedRows(db(), "select order_id, commodity_id, inventory_id, number, price, type from commodityProfit "
                              "order by id"),
        (QStringList { "1|1|1|2|5|1", "1|1|2|1|2|1", "1|2|3|2|7|1" }));
}

void CounterSalePageTest::staffPrice()
{
    QVERIFY(m_page.evaluate(click(".staff-price input")).toBool());
    QVERIFY(addCola("冰"));
    QVERIFY(m_page.waitUntil(rowShows(kCartRow, { "可乐", "4.00" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥4.00'")));
    QVERIFY(type(".counter-cart .pay-money input", "4"));
    QVERIFY(pay("购买成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QVERIFY(m_page.evaluate(click(".staff-price input")).toBool());
    QCOMPARE(storedRows(db(), "select status, pay_price, order_price, interior_id != 0 from orders where id = 5"),
        QStringList { "1|4|4|1" });
    QCOMPARE(storedRows(db(), "select number, unit_price, total_price, buy_unit_price, org_unit_price from userBuyRecord "
                              "where order_id = 5"),
        QStringList { "1|4|4|4|5" });
    QCOMPARE(storedRows(db(), "select surplus from commodityInventoryRecord where id = 2"), QStringList { "6" });
}

void CounterSalePageTest::cardSale()
{
    // The card pays five crisps at its level's 0.9 (36 of its 50); cola, which no card may pay,
    // comes in cash at the member price less the level's 0.9 (2 × 4.05).
    QVERIFY(Keyboard::typeKeys(m_page, ".member-search input", "13900000001", false));
    QVERIFY(Keyboard::pressKey("Return"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.member-card')?.textContent.includes('张三')")));
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(type(".cart-row .cart-number input", "5"));
    QVERIFY(addCola("常温"));
    QVERIFY(m_page.waitUntil(cartHolds(2)));
    QVERIFY(type(".cart-row + .cart-row .cart-number input", "2"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.cart-total').textContent === '¥44.10'"
                                            " && document.querySelector('.cart-card-pays').textContent === '¥36.00'")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥8.10'")));
    QVERIFY(type(".counter-cart .pay-money input", "8.1"));
    QVERIFY(pay("购买成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));

    QCOMPARE(storedRows(db(), "select type, status, pay_price, order_price, erase_price, member_id, user_id from orders "
                              "where id = 6"),
        QStringList { "2|1|8.1|44.1|0|1|1" });
    QCOMPARE(storedRows(db(), "select commodity_id, number, unit_price, total_price, buy_unit_price, attribute "
                              "from userBuyRecord where order_id = 6 order by id"),
        (QStringList { "2|5|8|36|7.2|", "1|2|4.5|8.1|4.05|1" }));
    QCOMPARE(storedRows(db(), "select type, pay_type, money from payRecord where billing_record_id = 6"),
        QStringList { "2|3|8.1" });
    QCOMPARE(storedRows(db(), "select balance from userMember where id = 1"), QStringList { "14" });
    QCOMPARE(storedRows(db(), "select id, repertory from commodity order by id"), (QStringList { "1|3", "2|1" }));
    QCOMPARE(storedRows(db(), "select id, surplus from commodityInventoryRecord order by id"),
        (QStringList { "1|0", "2|4", "3|2" }));
    // The balance shown follows the card's payment.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.member-card')?.textContent.includes('¥14.00')")));
}

void CounterSalePageTest::refusalsWriteNothing()
{
    const QStringList before = tables();
    // Cash a cent short: the native side refuses, saying what is missing, and the cart stays.
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(type(".counter-cart .pay-money input", "7.99"));
    QVERIFY(pay("（商品单卖）收款不足：应收8.00元，已收7.99元，还差0.01元"));
    QCOMPARE(tables(), before);
    // More crisps than the bar holds.
    QVERIFY(type(".cart-row .cart-number input", "9"));
    QVERIFY(type(".counter-cart .pay-money input", "72"));
    QVERIFY(pay("添加失败，当前区域薯片数量不足"));
    QCOMPARE(tables(), before);
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.evaluate(click(".cart-row .cart-remove")).toBool());
    QVERIFY(m_page.waitUntil(cartHolds(0)));
}

// An erase over the cashier's limit (10.00) is taken back to the limit as the field is left, the
// limit named; the sale then goes with the erase it shows.
void CounterSalePageTest::eraseOverTheLimitWhereTyped()
{
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(type(".cart-row .cart-number input", "2"));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelector('.cart-total').textContent === '¥16.00'")));
    QVERIFY(type(".cart-erase input", "12"));
    QVERIFY(m_venue.waitMessage(QStringLiteral("抹零最多 ¥10.00，已按 ¥10.00 抹零")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelector('.cart-erase input').value === '10.00'")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥6.00'")));
    QVERIFY(m_venue.shoot("commodity-erase-limit.png"));
    QVERIFY(type(".cart-erase input", "0"));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥16.00'")));
    QVERIFY(m_page.evaluate(click(".cart-row .cart-remove")).toBool());
    QVERIFY(m_page.waitUntil(cartHolds(0)));
}

void CounterSalePageTest::giftAndPark()
{
    // A crisp given away: no money, its unit leaves the batch.
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.evaluate(click(".counter-cart .pay-free input")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.cart-pay').textContent.includes('赠送')")));
    QVERIFY(pay("赠送成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QCOMPARE(storedRows(db(), "select type, status, is_free, pay_price, remark from orders where id = 2"),
        QStringList { "2|1|1|0|赠送商品" });
    QCOMPARE(storedRows(db(), "select count(*) from payRecord where billing_record_id = 2"), QStringList { "0" });
    QCOMPARE(storedRows(db(), "select surplus from commodityInventoryRecord where id = 3"), QStringList { "7" });

    // A cola parked: a pending order with an unpaid line; the batches wait for its payment.
    QVERIFY(addCola("冰"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.evaluate(click(".cart-park")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QCOMPARE(storedRows(db(), "select type, status, pending, is_temporary from orders where id = 3"),
        QStringList { "2|0|1|0" });
    QCOMPARE(storedRows(db(), "select commodity_id, number, is_pay, attribute from userBuyRecord where order_id = 3"),
        QStringList { "1|1|0|2" });
    QCOMPARE(storedRows(db(), "select repertory from commodity where id = 1"), QStringList { "6" });
    QCOMPARE(storedRows(db(), "select surplus from commodityInventoryRecord where id = 2"), QStringList { "7" });

    // A temporary order holds its goods only until it is paid or the program starts again.
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.evaluate(click(".cart-temporary input")).toBool());
    QVERIFY(m_page.evaluate(click(".cart-park")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QCOMPARE(storedRows(db(), "select type, status, pending, is_temporary, remark from orders where id = 4"),
        QStringList { "2|0|1|1|" });
    QCOMPARE(storedRows(db(), "select commodity_id, number, is_pay from userBuyRecord where order_id = 4"),
        QStringList { "2|1|0" });
}

// A 10 note for crisps at 8: the form shows 2 to give back, the sale goes through, the change is
// told, and the takings are the 8 that was due.
void CounterSalePageTest::changeOnCash()
{
    // No member buys: a search that finds none leaves no card to pay with.
    QVERIFY(Keyboard::typeKeys(m_page, ".member-search input", "13900009999", false));
    QVERIFY(Keyboard::pressKey("Return"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.member-card')")));
    QVERIFY(addGoods("薯片"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥8.00'")));
    QVERIFY(type(".counter-cart .pay-money input", "10"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.counter-cart .pay-difference.change')"
                                            "?.textContent.replace(/\\s+/g, '') === '找零¥2.00'")));
    QVERIFY(m_venue.shoot("commodity-sale-change.png"));
    QVERIFY(pay("购买成功"));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("找零 ¥2.00"))));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QCOMPARE(storedRows(db(),
                 "select status, pay_price, order_price from orders where id = (select max(id) from orders)"),
        QStringList { "1|8|8" });
    QCOMPARE(storedRows(db(),
                 "select pay_type, money from payRecord where billing_record_id = "
                 "(select max(id) from orders)"),
        QStringList { "3|8" });
}

// The venue has no account with the online payment service: the counter still offers its fixed
// code (聚合固码, named as every statement names it) beside its own ways, and an iced cola at 5
// taken by it by hand is booked as a line of its own channel.
void CounterSalePageTest::fixedCodeByHand()
{
    QVERIFY(addCola("冰"));
    QVERIFY(m_page.waitUntil(cartHolds(1)));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.counter-cart .pay-still').textContent === '¥5.00'")));
    QVERIFY(m_page.waitUntil(pick(".counter-cart .pay-line .pay-type", QStringLiteral("聚合固码"))));
    QCOMPARE(m_page
                 .evaluate(QStringLiteral("[...document.querySelectorAll('.counter-cart .pay-line .pay-type "
                                          ".ivu-select-item')].map((x) => x.textContent.trim()).join(',')"))
                 .toString(),
        QStringLiteral("现金,微信,支付宝,银联,聚合固码"));
    QVERIFY(type(".counter-cart .pay-money input", "5"));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.counter-cart .pay-total').textContent === '¥5.00'")));
    QVERIFY(m_venue.shoot("commodity-sale-fixed-code.png"));
    QVERIFY(pay("购买成功"));
    QVERIFY(m_page.waitUntil(cartHolds(0)));
    QCOMPARE(storedRows(db(),
                 "select status, pay_price, order_price from orders where id = (select max(id) from orders)"),
        QStringList { "1|5|5" });
    QCOMPARE(storedRows(db(),
                 "select pay_type, money, is_online_pay, online_id from payRecord where billing_record_id = "
                 "(select max(id) from orders)"),
        QStringList { "6|5|0|0" });
}

QTEST_MAIN(CounterSalePageTest)
#include "CounterSalePageTest.moc"
