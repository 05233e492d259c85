#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000069");
const QString kSecret = QStringLiteral("Reports-0wner-pass");
// Late on the 14th: the business day runs from 10:00 to 01:59 the next morning.
const QString kPinned = QStringLiteral("2026-12-14 23:55:00");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

QString figure(const QString &cls, const QString &text)
{
    return textIs(QStringLiteral(".%1 .figure-value").arg(cls), text);
}

} // namespace

// The home overview and the business statement in the real program on a pinned clock: today's
// income, members and card money; the business statement of today, of days typed as a cashier
// types them and of last month, with its trend and rankings; the cloud service's notices and
// release note. Screenshots "generalization.png", "article.png" and "report-business.png" go to
// $TAV_SCREENSHOT_DIR.
class ReportsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void overview();
    void businessStatement();
    void salesStatements();
    void assistantStatements();
    void billStatements();

private:
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void ReportsPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set openTime = '10', closeTime = '2'",
            // A table bill paid in cash, a card sold by WeChat after midnight, a payment of the
            // day before.
            "insert into payRecord (pay_type, type, status, money, date) values "
            "(3, 1, 0, 120.5, '2026-12-14 12:00:00'), (1, 3, 0, 12345.67, '2026-12-15 00:30:00'),"
            "(3, 1, 0, 99, '2026-12-13 12:00:00')",
            "insert into orders (id, type, status, pay_time, pay_price, order_price) values "
            "(1, 1, 1, '2026-12-14 12:00:00', 120.5, 120.5)",
            "insert into billingRecord (order_id, type, is_pay, poolNumber, number, start, \"end\", "
            "pay_time, "
            "original_price, site_use_fee) values (1, 1, 1, 3, 3, '2026-12-14 10:00:00', '2026-12-14 "
            "12:00:00', "
            "'2026-12-14 12:00:00', 120.5, 120.5)",
            "insert into user (id, name, tel, status, add_time) values (1, '张三', '13900000001', 1, "
            "'2026-12-14 11:00:00')",
            "insert into userMember (id, user_id, type, status, balance, integral, buy_time, price) values "
            "(1, 1, 1, 1, 12345.67, 880, '2026-12-15 00:30:00', 12345.67)",
            "insert into orders (id, type, status, pay_time, pay_price, order_price, user_id, member_id) values "
            "(3000, 3, 1, '2026-12-15 00:30:00', 12345.67, 12345.67, 1, 1)",
            "insert into commodity (name, repertory, price, is_del) values ('可乐', 2, 5, 0)",
            // October's sales: a table bill paid 100 by WeChat (goods 40, table fee 60) with 4
            // 百威 from the bar, and 2 红牛 from the store room sold at the counter for 12345.67 in
            // cash, each with its profit and stock batch.
            "insert into commodityArea (id, name) values (31, '吧台'), (32, '仓库')",
            "insert into commodity (id, name, repertory, price, is_del) values (101, '百威', 0, 10, 1), "
            "(102, '红牛', 0, 6, 1)",
            "insert into orders (id, type, status, pay_time, pay_price, order_price) values "
            "(501, 1, 1, '2026-10-10 12:00:00', 100, 100), (502, 2, 1, '2026-10-10 13:00:00', 12345.67, 12345.67)",
            "insert into billingRecord (id, order_id, type, is_pay, poolNumber, number, start, \"end\", pay_time, "
            "original_price, site_use_fee, comm) values (51, 501, 1, 1, 3, 3, '2026-10-10 10:00:00', "
            "'2026-10-10 12:00:00', '2026-10-10 12:00:00', 60, 80, 40)",
            "insert into payRecord (billing_record_id, pay_type, type, status, money, date) values "
            "(51, 1, 1, 0, 100, '2026-10-10 12:00:00'), (502, 3, 2, 0, 12345.67, '2026-10-10 13:00:00')",
            "insert into userBuyRecord (billing_record_id, order_id, commodity_id, commodity_name, number, "
            "unit_price, total_price, area_id, is_pay, is_refund, pay_time) values "
            "(51, 501, 101, '百威', 4, 10, 40, 31, 1, 0, '2026-10-10 12:00:00'), "
            "(0, 502, 102, '红牛', 2, 6172.835, 12345.67, 32, 1, 0, '2026-10-10 13:00:00')",
            "insert into commodityInventoryRecord (id, commodity_id, area_id, cost_price) values "
            "(601, 101, 31, 5), (602, 102, 32, 6000)",
            "insert into commodityProfit (commodity_id, order_id, inventory_id, number, price, type) values "
            "(101, 501, 601, 4, 20, 1), (102, 502, 602, 2, 345.67, 1)",
            // 5 November's assistants: 小红 two hours at table 7 for 12345.67 and two
            // super-assistant units; 小兰 an hour for 88.
            "insert into assistantUser (id, name) values (71, '小红'), (72, '小兰')",
            "insert into billingRecord (id, type, poolNumber, number, start) values (61, 0, 7, 0, '2026-11-05 11:00:00')",
            "insert into assistantRecord (type, status, number, assistant_user_id, assistant_user_name, "
            "billing_record_id, start_time, end_time, pay_time, assistant_money, assistant_pirce, stadium_price, "
            "single_assistant_price, stadium_assistant_price) values "
            "(0, 1, 0, 71, '小红', 61, '2026-11-05 12:00:00', '2026-11-05 14:00:00', '2026-11-05 14:00:00', "
            "12345.67, 100, 12245.67, 0, 0), "
            "(0, 1, 0, 72, '小兰', 61, '2026-11-05 15:00:00', '2026-11-05 16:00:00', '2026-11-05 16:00:00', "
            "88, 30, 58, 0, 0), "
            "(0, 1, 2, 71, '小红', 61, '2026-11-05 13:00:00', '2026-11-05 13:00:00', '2026-11-05 13:00:00', "
            "70, 20, 50, 30, 5)",
            // Serving now: 小兰 at table 5's open session since 22:55, an hour before the pinned clock.
            "insert into orders (id, type, status) values (9, 1, 0)",
            "insert into billingRecord (id, order_id, type, is_pay, is_charging, poolNumber, number, start, timer) "
            "values (62, 9, 0, 0, 1, 5, 5, '2026-12-14 22:00:00', '2026-12-14 22:00:00')",
            "insert into assistantRecord (type, status, number, assistant_user_id, assistant_user_name, "
            "billing_record_id, start_time, timer, add_time) values (0, 0, 0, 72, '小兰', 62, "
            "'2026-12-14 22:55:00', '2026-12-14 22:55:00', '2026-12-14 22:55:00')",
            // The venue calls its super-assistant service "陪练".
            "insert into stadiumSeting (id) select 1 where not exists (select 1 from stadiumSeting)",
            "update stadiumSeting set superAssistantMessage = '陪练'",
            // 20 September's bills at table 12 (id 40, shown as VIP): a set meal of 200 for 李四, paid
            // 168 by WeChat after 32 taken off by 王五, with two cola, a service charge of 10, ten minutes
            // paused, a Meituan voucher verified on the platform and a coupon of the venue; goods
            // with 5 taken off by 赵六; a 陪练 bill stored without its price (50 paid, 10 taken off);
            // half an hour of temporary light for cleaning.
            "insert into poolTableType (id, name) values (9, '斯诺克')",
            "insert into poolTable (id, number, pool_table_type_id, alias, is_alias, is_virtual) values "
            "(40, 12, 9, 'VIP', 1, 0)",
            "insert into setMeal (id, name, price) values (81, '畅饮套餐', 200)",
            "insert into orders (id, type, status, pay_time, order_price, pay_price, erase_price, admin_name, "
            "set_meal_in_out) values (701, 1, 1, '2026-09-20 14:00:00', 200, 168, 32, '王五', 81), "
            "(702, 2, 1, '2026-09-20 15:00:00', 30, 25, 5, '赵六', 0), "
            "(703, 6, 1, '2026-09-20 16:00:00', 0, 50, 10, '王五', 0)",
            "insert into billingRecord (id, order_id, type, is_pay, poolNumber, number, start, \"end\", pay_time, "
            "site_use_fee, serve_price, end_admin_id, stop_billing_second, round_amount) values (71, 701, 1, 1, "
            "12, 40, '2026-09-20 12:00:00', '2026-09-20 14:00:00', '2026-09-20 14:00:00', 150, 10, '王五', 600, 0)",
            "insert into payRecord (billing_record_id, pay_type, type, status, money, date) values "
            "(71, 1, 1, 0, 168, '2026-09-20 14:00:00'), (703, 3, 6, 0, 50, '2026-09-20 16:00:00')",
            "insert into userBuyRecord (billing_record_id, order_id, commodity_id, commodity_name, number, "
            "unit_price, total_price, is_pay, is_refund, pay_time) values "
            "(71, 701, 0, '可乐', 2, 5, 10, 1, 0, '2026-09-20 14:00:00')",
            "insert into user (id, name, tel, status, add_time) values (2, '李四', '13900000002', 1, "
            "'2026-09-01 11:00:00')",
            "insert into memberBindingOrder (order_id, user_id, member_id) values (701, 2, 0)",
            "insert into thirdPartyTicket (id, name) values (5, '美团')",
            "insert into coupon (id, name, pay_price, ticket_id) values (41, '美团双人券', 80, 5)",
            "insert into billingCouponRecord (id, billing_id, order_id, name, ticket_id, price, page, pay_price, "
            "total_price, realCostOfBill, time, billing_pay_time) values "
            "(91, 71, 701, '美团双人券', 5, 100, 1, 80, 100, 100, '2026-09-20 12:30:00', '2026-09-20 14:00:00'), "
            "(92, 71, 701, '满100减20', 0, 20, 1, 0, 20, 20, '2026-09-20 13:00:00', '2026-09-20 14:00:00')",
            "insert into antiVerifyCoupon (billing_id, billingCouponRecordId, couponId, ticket_id, receipt_code, "
            "timestamp, isAntiVerify) values (71, 91, 41, 5, '0123456789', '2026-09-20 12:30:00', 1)",
            "insert into temporaryLight (pool_id, type, start, \"end\", second, admin, remark) values "
            "(40, 1, '2026-09-20 20:00:00', '2026-09-20 20:30:00', 1800, '王五', '打扫')",
            // Then eleven lights of a minute each: the list runs to a second page.
            "insert into temporaryLight (pool_id, type, start, \"end\", second, admin, remark) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 11) "
            "select 40, 1, '2026-09-20 21:00:00', '2026-09-20 21:01:00', 60, '赵六', '' from n",
        });
    };
    // The cloud's release note, one pop-up notice (its markup is text to the page) and a banner of
    // two notices.
    const auto notices = [this](TestAppDir &) {
        CloudService &cloud = m_venue.cloud();
        cloud.setReleaseNote(QJsonObject { { "version", 169003 }, { "title", QStringLiteral("V1.69.3 更新说明") },
            { "content", QStringLiteral("1. 营业报表新增趋势图\n2. 修复小票打印") }, { "create_time", "2026-12-10" } });
        cloud.setActiveWindows(1,
            QJsonArray { QJsonObject { { "id", 7 }, { "title", QStringLiteral("系统维护通知") },
                { "content", QStringLiteral("12月20日 02:00—04:00 系统停机维护，<b>请提前结账</b>") } } });
        cloud.setActiveWindows(2,
            QJsonArray { QJsonObject { { "id", 1 }, { "content", QStringLiteral("元旦活动火热报名中") } },
                QJsonObject { { "id", 2 }, { "title", QStringLiteral("新功能") },
                    { "content", QStringLiteral("会员积分排行") } } });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed, notices), qPrintable(m_venue.errorText()));
}

void ReportsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// The owner lands on the overview: the business day's income (the card sale after midnight
// counts), the members and the money on their cards, and the tables played today.
void ReportsPageTest::overview()
{
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/generalization'"), 60000));
    QVERIFY(m_page.waitUntil(figure("survey-price", "12466.17")));
    QVERIFY(m_page.waitUntil(figure("survey-newUser", "1")));
    QVERIFY(m_page.waitUntil(figure("survey-newMember", "1")));
    QVERIFY(m_page.waitUntil(figure("survey-balance", "12345.67")));
    QVERIFY(m_page.waitUntil(figure("survey-tableCrad", "0.00")));
    QVERIFY(m_page.waitUntil(textIs(".survey-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    QVERIFY(m_page.waitUntil(rowShows(".usage-row", { "3", "1", "2.00", "120.50" })));

    // The service's pop-up notice, its markup shown as text, once; the banner turns every 5 s.
    const QString popup = QStringLiteral(".notice-popup .notice-content");
    QVERIFY(m_page.waitUntil(textIs(".notice-popup .ivu-modal-header-inner", "系统维护通知")));
    QVERIFY(m_page.waitUntil(textIs(popup, "12月20日 02:00—04:00 系统停机维护，<b>请提前结账</b>")));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.notice-popup .notice-content b')")).toBool());
    QVERIFY(m_page.waitUntil(textIs(".banner-text", "元旦活动火热报名中")));
    QVERIFY(m_page.waitUntil(textIs(".banner-text", "新功能：会员积分排行"), 15000));
    QVERIFY(m_venue.shoot(QStringLiteral("generalization.png")));
    QVERIFY(m_page.evaluate(click(".notice-popup .notice-ok")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('%1')?.offsetParent").arg(popup)));

    // The release note, on a screen of its own.
    QVERIFY(m_page.waitUntil(click(".release-link")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/article'")));
    QVERIFY(m_page.waitUntil(textIs(".article-version", "版本号：169003")));
    QVERIFY(m_page.waitUntil(textIs(".article-time", "更新时间：2026-12-10")));
    QVERIFY(m_page.waitUntil(textIs(".article-content", "1. 营业报表新增趋势图\n2. 修复小票打印")));
    QVERIFY(m_venue.shoot(QStringLiteral("article.png")));

    // Back on the overview the notice does not come again.
    QVERIFY(m_page.waitUntil(click(".article-back")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/generalization'")));
    QVERIFY(m_page.waitUntil(textIs(".banner-text", "元旦活动火热报名中")));
    QTest::qWait(1500);
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('%1')?.offsetParent").arg(popup)).toBool());
}

// Today's statement, then the first half of December typed key by key, then last month.
void ReportsPageTest::businessStatement()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(textIs(".report-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    QVERIFY(m_page.waitUntil(figure("report-total", "12466.17")));
    QVERIFY(m_page.waitUntil(figure("report-earning", "12466.17")));
    QVERIFY(m_page.waitUntil(figure("report-paySite", "0.00")));
    QVERIFY(m_page.waitUntil(figure("report-cardPrice", "12345.67")));
    QVERIFY(m_page.waitUntil(figure("report-settleCount", "2"))); // the table bill and the card sale
    QVERIFY(m_page.waitUntil(figure("indicator-forSale", "10.00")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelector('.report-trend')?.dataset.points === '15'")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.report-trend canvas')")));
    QVERIFY(m_page.waitUntil(rowShows(".ranking-table-row", { "3", "1", "2.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".ranking-stock-row", { "可乐", "2" })));
    QVERIFY(m_page.waitUntil(rowShows(".ranking-point-row", { "张三", "880" })));
    QVERIFY(m_venue.shoot(QStringLiteral("report-business.png")));

    QVERIFY(m_page.waitUntil(click(".report-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.report-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".report-start input", QStringLiteral("2026-12-01"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".report-end input", QStringLiteral("2026-12-14"))).toBool());
    QVERIFY(m_page.waitUntil(click(".report-find")));
    QVERIFY(m_page.waitUntil(textIs(".report-span", "2026-12-01 10:00:00 ~ 2026-12-15 09:59:59")));
    QVERIFY(m_page.waitUntil(figure("report-earning", "12565.17")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelector('.report-trend')?.dataset.points === '0'")));

    QVERIFY(m_page.waitUntil(click(".report-period-6")));
    QVERIFY(m_page.waitUntil(textIs(".report-span", "2026-11-01 10:00:00 ~ 2026-12-01 09:59:59")));
    QVERIFY(m_page.waitUntil(figure("report-earning", "0.00")));
}

// October typed key by key, then every sales tab: table fees, the payment grid and its pie, the
// commodity lines with both rankings and a name search, the table and area sales, the profit.
void ReportsPageTest::salesStatements()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '销售报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    QVERIFY(m_page.waitUntil(click(".sales-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.sales-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".sales-start input", QStringLiteral("2026-10-01"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".sales-end input", QStringLiteral("2026-10-31"))).toBool());
    QVERIFY(m_page.waitUntil(click(".sales-find")));
    QVERIFY(m_page.waitUntil(textIs(".sales-span", "2026-10-01 10:00:00 ~ 2026-11-01 09:59:59")));
    QVERIFY(m_page.waitUntil(figure("fees-site_use_fee", "80.00")));
    QVERIFY(m_page.waitUntil(figure("fees-hours", "2.00")));

    QVERIFY(m_page.waitUntil(click(".sales-tab-payments")));
    QVERIFY(m_page.waitUntil(rowShows(".payments-row", { "台费", "60.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".payments-row", { "商品", "40.00", "12345.67", "12385.67" })));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.payments-pie')?.dataset.slices === '2' && "
                       "!!document.querySelector('.payments-pie canvas')")));

    QVERIFY(m_page.waitUntil(click(".sales-tab-goods")));
    QVERIFY(m_page.waitUntil(rowShows(".goods-row", { "红牛", "现金", "仓库", "345.67", "12000.00" })));
    // Whole amounts read as money too.
    QVERIFY(m_page.waitUntil(rowShows(".goods-row", { "百威", "微信", "吧台", "40.00", "20.00" })));
    QVERIFY(m_page.waitUntil(figure("goods-count", "6")));
    QVERIFY(m_page.waitUntil(figure("goods-total_price", "12385.67")));
    QVERIFY(m_page.waitUntil(figure("goods-profit", "365.67")));
    QVERIFY(m_page.waitUntil(figure("goods-payComm", "12345.67")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.goods-by-number')?.dataset.bars === '2' && "
                                            "!!document.querySelector('.goods-by-amount canvas')")));
    QTest::qWait(300); // the bars draw without animation, on the next frame
    QVERIFY(m_venue.shoot(QStringLiteral("report-sales.png")));
    QVERIFY(m_page.evaluate(typeInto(".goods-name input", QStringLiteral("红"))).toBool());
    QVERIFY(m_page.waitUntil(click(".goods-find")));
    QVERIFY(m_page.waitUntil(figure("goods-count", "2")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.goods-row').length === 1")));

    QVERIFY(m_page.waitUntil(click(".sales-tab-areas")));
    QVERIFY(m_page.waitUntil(rowShows(".table-goods-row", { "百威", "微信", "40.00" })));
    QVERIFY(m_page.waitUntil(figure("table-goods-total_price", "40.00")));
    QVERIFY(m_page.waitUntil(textIs(".areas-total", "12385.67")));
    QVERIFY(m_page.waitUntil(rowShows(".area-row", { "红牛", "12345.67" })));

    QVERIFY(m_page.waitUntil(click(".sales-tab-profit")));
    QVERIFY(m_page.waitUntil(rowShows(".profit-row", { "红牛", "345.67", "现金" })));
    QVERIFY(m_page.waitUntil(rowShows(".profit-row", { "百威", "20", "微信" })));
}

// The assistant statements of a day typed in: the rankings as bars with their totals, the journal, the
// summary per assistant, who is serving now at an open table, the super-assistant journal and the
// reconciliation.
void ReportsPageTest::assistantStatements()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '助教报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    QVERIFY(m_page.waitUntil(click(".people-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.people-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".people-start input", QStringLiteral("2026-11-05"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".people-end input", QStringLiteral("2026-11-05"))).toBool());
    QVERIFY(m_venue.shootWaiting(QStringLiteral("report-assistants-waiting.png"),
        QStringLiteral(".people-busy"), [this] { return m_page.waitUntil(click(".people-find")); }));
    QVERIFY(m_page.waitUntil(textIs(".people-span", "2026-11-05 10:00:00 ~ 2026-11-06 09:59:59")));
    QVERIFY(m_page.waitUntil(figure("ranks-assistantMoney", "12433.67")));
    QVERIFY(m_page.waitUntil(figure("ranks-stadiumPrice", "12303.67")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.rank-expense')?.dataset.bars === '2' && "
                                            "!!document.querySelector('.rank-stadium canvas')")));
    QTest::qWait(300); // the bars draw without animation, on the next frame
    QVERIFY(m_venue.shoot(QStringLiteral("report-assistants.png")));

    QVERIFY(m_page.waitUntil(click(".people-tab-journal")));
    QVERIFY(m_page.waitUntil(rowShows(".journal-row", { "小红", "7", "2小时0分", "12345.67", "100.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".journal-row", { "小兰", "1小时0分", "88" })));
    QVERIFY(m_page.waitUntil(figure("journal-total", "2")));

    QVERIFY(m_page.waitUntil(click(".people-tab-summary")));
    QVERIFY(m_page.waitUntil(rowShows(".summary-row", { "小红", "12345.67", "70.00", "12415.67" })));

    QVERIFY(m_page.waitUntil(click(".people-tab-serving")));
    QVERIFY(m_page.waitUntil(rowShows(".serving-row", { "小兰", "5 1小时0分" })));

    QVERIFY(m_page.waitUntil(textIs(".people-tab-units", "陪练流水表")));
    QVERIFY(m_page.waitUntil(textIs(".people-tab-reconcile", "陪练对账表")));
    QVERIFY(m_page.waitUntil(click(".people-tab-units")));
    QVERIFY(m_page.waitUntil(rowShows(".unit-row", { "小红", "2", "35", "70" })));
    QVERIFY(m_page.waitUntil(figure("units-number", "2")));

    QVERIFY(m_page.waitUntil(click(".people-tab-unitRanks")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.unit-by-commission')?.dataset.title === '陪练提成排行榜' && "
        "document.querySelector('.unit-by-number')?.dataset.title === '陪练排行榜（按数量）' && "
        "document.querySelector('.unit-by-commission')?.dataset.bars === '1'")));

    QVERIFY(m_page.waitUntil(click(".people-tab-reconcile")));
    QVERIFY(m_page.waitUntil(rowShows(".reconcile-row", { "小红", "12415.67", "单价35.00×2 70.00" })));
}

// The bill statements of 20 September typed in: the set meal with its bill opened and its rankings,
// the coupons by channel, their ranking and the platform's verifications, the amounts taken off per
// kind and operator, the table's figures, the service charge and the temporary light.
void ReportsPageTest::billStatements()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '账单报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    QVERIFY(m_page.waitUntil(click(".bills-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.bills-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".bills-start input", QStringLiteral("2026-09-20"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".bills-end input", QStringLiteral("2026-09-20"))).toBool());
    // While the program reads, the screen says so (screenshot "report-bills-waiting.png").
    QVERIFY(m_venue.shootWaiting(QStringLiteral("report-bills-waiting.png"), QStringLiteral(".bills-busy"),
        [this] { return m_page.waitUntil(click(".bills-find")); }));
    QVERIFY(m_page.waitUntil(textIs(".bills-span", "2026-09-20 10:00:00 ~ 2026-09-21 09:59:59")));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-row", { "701", "畅饮套餐", "168", "2026-09-20 14:00:00" })));
    QVERIFY(m_page.waitUntil(figure("set-meals-total", "1")));
    QVERIFY(m_page.waitUntil(figure("set-meals-total_price", "168.00")));
    QVERIFY(m_page.waitUntil(click(".set-meal-row .ivu-table-cell-expand")));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-line", { "球桌：12（VIP）" })));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-line", { "商品：可乐 ×2 10.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-line", { "优惠券：美团双人券 ×1 抵扣100.00、满100减20 ×1 抵扣20.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-line", { "支付：微信 168.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".set-meal-line", { "顾客：李四" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.set-meal-by-count')?.dataset.bars === '1' && "
                                            "!!document.querySelector('.set-meal-by-price canvas')")));
    QTest::qWait(300); // the bars draw without animation, on the next frame
    QVERIFY(m_venue.shoot(QStringLiteral("report-bills.png")));

    QVERIFY(m_page.waitUntil(click(".bills-tab-coupons")));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-row", { "美团双人券", "美团", "12（VIP）", "0123456789" })));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-row", { "满100减20", "本地", "2026-09-20 13:00:00" })));
    QVERIFY(m_page.waitUntil(figure("coupons-couponAmount", "2")));
    QVERIFY(m_page.waitUntil(figure("coupons-couponLiteralAmount", "120.00")));
    QVERIFY(m_page.waitUntil(figure("coupons-actualAmount", "80.00")));
    QVERIFY(m_page.waitUntil(pick(".coupon-channel", QStringLiteral("本地"))));
    QVERIFY(m_page.waitUntil(figure("coupons-couponLiteralAmount", "20.00")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.coupon-row').length === 1")));

    QVERIFY(m_page.waitUntil(click(".bills-tab-couponRanks")));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-rank-row", { "美团双人券", "是" })));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-rank-row", { "满100减20", "否" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.coupon-by-count')?.dataset.bars === '2'")));

    QVERIFY(m_page.waitUntil(click(".bills-tab-online")));
    QVERIFY(m_page.waitUntil(rowShows(".online-row", { "701", "12", "美团双人券", "0123456789", "已验券" })));
    QVERIFY(m_page.waitUntil(figure("online-total", "1")));

    // The 陪练 bill shows the price it was sold at, though it was stored without one.
    QVERIFY(m_page.waitUntil(click(".bills-tab-erase")));
    QVERIFY(m_page.waitUntil(rowShows(".erase-row", { "701", "王五", "200", "32", "168" })));
    QVERIFY(m_page.waitUntil(textIs(".erase-kind-6", "陪练订单")));
    QVERIFY(m_page.waitUntil(click(".erase-kind-6")));
    QVERIFY(m_page.waitUntil(rowShows(".erase-row", { "703", "王五", "60", "10", "50" })));
    QVERIFY(m_page.waitUntil(click(".erase-kind-2")));
    QVERIFY(m_page.waitUntil(rowShows(".erase-row", { "702", "赵六", "5" })));
    QVERIFY(m_page.waitUntil(figure("erase-total", "1")));
    QVERIFY(m_page.waitUntil(pick(".erase-operator", QStringLiteral("王五"))));
    QVERIFY(m_page.waitUntil(figure("erase-total", "0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.erase-row').length === 0")));

    // Table 12 is the table with id 40.
    QVERIFY(m_page.waitUntil(click(".bills-tab-figures")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.figure-start input')?.value === '2026-09-20'")));
    QVERIFY(m_page.evaluate(typeInto(".figure-table input", QStringLiteral("12"))).toBool());
    QVERIFY(m_page.waitUntil(pick(".figure-type", QStringLiteral("斯诺克"))));
    QVERIFY(m_page.waitUntil(click(".figure-find")));
    QVERIFY(m_page.waitUntil(figure("figure-count-nCostNum", "1")));
    QVERIFY(m_page.waitUntil(figure("figure-count-nTableFee", "10")));
    QVERIFY(m_page.waitUntil(figure("figure-table-nUsedTotalTime", "0小时10分0秒")));
    QVERIFY(m_page.waitUntil(figure("figure-table-nTableFee", "150")));
    QVERIFY(m_page.waitUntil(figure("figure-type-nUsedTotalPrice", "10")));

    QVERIFY(m_page.waitUntil(click(".bills-tab-service")));
    QVERIFY(m_page.waitUntil(rowShows(".service-row", { "701", "12（VIP）", "10", "王五" })));
    QVERIFY(m_page.waitUntil(figure("service-total", "1")));
    QVERIFY(m_page.waitUntil(pick(".service-operator", QStringLiteral("赵六"))));
    QVERIFY(m_page.waitUntil(figure("service-total", "0")));
    QVERIFY(m_page.waitUntil(pick(".service-operator", QStringLiteral("王五"))));
    QVERIFY(m_page.waitUntil(rowShows(".service-row", { "701", "12（VIP）", "10", "王五" })));

    // Newest first, ten a page; the table's lit time counts every page.
    QVERIFY(m_page.waitUntil(click(".bills-tab-lights")));
    QVERIFY(m_page.waitUntil(figure("lights-total", "12")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.light-row').length === 10")));
    QVERIFY(m_page.waitUntil(rowShows(".light-row", { "12（VIP）", "0小时1分0秒", "赵六" })));
    QVERIFY(!m_page.evaluate(rowShows(".light-row", { "打扫" })).toBool());
    QVERIFY(m_page.waitUntil(rowShows(".light-table-row", { "12（VIP）", "0小时41分0秒" })));
    QVERIFY(m_page.waitUntil(click(".light-pager .ivu-page-item[title='2']")));
    QVERIFY(m_page.waitUntil(rowShows(".light-row", { "12（VIP）", "0小时30分0秒", "王五", "打扫" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.light-row').length === 2")));
    QVERIFY(m_page.waitUntil(figure("lights-total", "12")));
}

QTEST_MAIN(ReportsPageTest)
#include "ReportsPageTest.moc"
