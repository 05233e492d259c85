#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000093");
const QString kSecret = QStringLiteral("Stock-r00m-pass");
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

// Shows a tab of the stock screen; a tab ignores clicks for a moment after it changed.
QString stockTab(const QString &title)
{
    return QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.stock-tabs .ivu-tabs-tab')]"
        ".find((x) => x.textContent.includes(%1)); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(quoted(title));
}

// The number of rows a list shows once it stopped loading.
QString rowCount(const QString &rowSelector, int count)
{
    return QStringLiteral("document.querySelectorAll(%1).length === %2").arg(quoted(rowSelector)).arg(count);
}

} // namespace

// The stock screen in the real program on a pinned clock: units taken out of a chosen batch and
// a batch's cost corrected (counts typed key by key, the profit of its sale following), a
// transfer to another area and its revocation from the transfer list, the movement list by
// period, kind, direction and search, a commodity's journal with its sums, the sales records
// and the points exchanges. The screenshot goes to $TAV_SCREENSHOT_DIR when it is set.
class StockRoomPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stockOutAndCost();
    void transferAndRevocation();
    void movementList();
    void journalSalesAndExchanges();

private:
    QString db() const { return m_venue.db(); }
    bool type(const QString &selector, const QString &text)
    {
        return Keyboard::typeKeys(m_page, selector, text);
    }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void StockRoomPageTest::initTestCase()
{
    // Cola in the bar: batch 1 (10 at 2.5, 2 of them sold on order 1 at 5 each) and batch 2 (5 at
    // 3.456); the store holds nothing. A member exchanged 50 points for a cola.
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set openTime = '10', closeTime = '2'",
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0), "
            "(2, '仓库', '', 0, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0)",
            "insert into commodityUnits (id, name) values (1, '瓶')",
            "insert into commodity (id, name, price, member_price, interior_price, type, units, area_id, "
            "sort, "
            "repertory, is_del, barcode) values (1, '可乐', 5, 5, 5, 1, 1, 1, 1, 13, 0, '6901')",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, "
            "surplus, "
            "cost_price, repertory, total_repertory, time, admin_name) values "
            "(1, 1, '可乐', 1, 10, 8, 2.5, 10, 10, '2026-12-01 10:00:00', '店长'), "
            "(2, 1, '可乐', 1, 5, 5, 3.456, 15, 15, '2026-12-10 10:00:00', '店长')",
            "insert into orders (id, trade_no, type, status, admin_name, order_price, pay_price, pay_time) "
            "values "
            "(1, 'T202612010001', 2, 1, '店长', 10, 10, '2026-12-01 12:00:00')",
            "insert into userBuyRecord (commodity_id, commodity_name, area_id, order_id, number, unit_price, "
            "buy_unit_price, is_pay, is_refund, buy_time, pay_time) values "
            "(1, '可乐', 1, 1, 2, 5, 5, 1, 0, '2026-12-01 12:00:00', '2026-12-01 12:00:00')",
            "insert into commodityProfit (number, commodity_id, price, time, inventory_id, order_id, type) "
            "values "
            "(2, 1, 5, '2026-12-01 12:00:00', 1, 1, 1)",
            "insert into user (id, name, tel) values (1, '王小明', '13900000001')",
            "insert into userMember (id, user_id, name) values (1, 1, '王小明')",
            "insert into integralExchangeRecord (time, member_id, type, message, subtract_integral, "
            "commodity_id, "
            "number, admin_name, area_id) values ('2026-12-02 09:00:00', 1, 2, '兑换可乐1瓶', 50, 1, 1, "
            "'店长', 1)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("stock"));
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "可乐", "吧台", "13" })));
}

void StockRoomPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void StockRoomPageTest::stockOutAndCost()
{
    QVERIFY(m_page.evaluate(clickInRow(".stock-table .stock-row", "可乐", ".stock-row-batches")).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".batch-list .batch-row", 2)));
    // Costs show in cents, as every amount of a list.
    QVERIFY(m_page.waitUntil(rowShows(".batch-list .batch-row", { "2026-12-10", "5", "3.46" })));

    // Out of batch 2: nothing is refused by the native side with nothing written; 2 go.
    QVERIFY(m_page.evaluate(clickInRow(".batch-list .batch-row", "2026-12-10", ".batch-out")).toBool());
    const QStringList before = storedRows(db(), "select * from commodityInventoryRecord")
        + storedRows(db(), "select repertory from commodity");
    QVERIFY(type(".batch-list .batch-out-number input", "0"));
    QVERIFY(m_page.evaluate(click(".batch-list .batch-out-save")).toBool());
    QVERIFY(m_venue.waitMessage("出库数量至少为1"));
    QCOMPARE(storedRows(db(), "select * from commodityInventoryRecord")
            + storedRows(db(), "select repertory from commodity"),
        before);
    QVERIFY(type(".batch-list .batch-out-number input", "2"));
    QVERIFY(m_page.evaluate(click(".batch-list .batch-out-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(rowShows(".batch-list .batch-row", { "2026-12-10", "53", "3.46" })));
    QCOMPARE(
        storedRows(db(), "select surplus from commodityInventoryRecord where id = 2"), QStringList { "3" });
    QCOMPARE(storedRows(db(), "select repertory from commodity where id = 1"), QStringList { "11" });
    QCOMPARE(storedRows(db(),
                 "select area_id, number, cost_price, surplus, time from commodityInventoryRecord "
                 "where id > 2"),
        QStringList { "1|-2|0|0|2026-12-14 15:00:00" });

    // Batch 1's cost was 2.5 and is 2.75: its sale of 2 at 5 now earns 10 − 5.5.
    QVERIFY(m_page.evaluate(clickInRow(".batch-list .batch-row", "2026-12-01", ".batch-cost")).toBool());
    QVERIFY(type(".batch-list .batch-cost-field input", "2.75"));
    QVERIFY(m_page.evaluate(click(".batch-list .batch-cost-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(rowShows(".batch-list .batch-row", { "2026-12-01", "2.75" })));
    QCOMPARE(
        storedRows(db(), "select cost_price, surplus, number from commodityInventoryRecord where id = 1"),
        QStringList { "2.75|8|10" });
    QCOMPARE(storedRows(db(), "select price from commodityProfit"), QStringList { "4.5" });
    QVERIFY(m_page.evaluate(click(".batch-list .ivu-modal-close")).toBool());
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "可乐", "吧台", "11" })));
}

void StockRoomPageTest::transferAndRevocation()
{
    QVERIFY(m_page.evaluate(clickInRow(".stock-table .stock-row", "可乐", ".stock-row-transfer")).toBool());
    QVERIFY(
        m_page.waitUntil(QStringLiteral("(document.querySelector('.transfer-form .transfer-form-name') || {})"
                                        ".textContent === '可乐'")));
    QVERIFY(m_page.waitUntil(pick(".transfer-form .transfer-form-to", "仓库")));
    QVERIFY(type(".transfer-form .transfer-form-number input", "4"));
    QVERIFY(m_page.evaluate(typeInto(".transfer-form .transfer-form-remark input", "补仓库")).toBool());
    QVERIFY(m_page.evaluate(click(".transfer-form .transfer-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("调拨成功"));
    QCOMPARE(storedRows(db(),
                 "select befor, \"after\", number, befor_original_count, befor_later_count, "
                 "after_original_count, after_later_count, remark, status from commodityAllot"),
        QStringList { "1|2|4|11|7|0|4|补仓库|0" });
    QCOMPARE(storedRows(db(), "select sum(surplus) from commodityInventoryRecord where area_id = 2"),
        QStringList { "4" });

    QVERIFY(m_page.waitUntil(stockTab("调拨记录")));
    QVERIFY(
        m_page.waitUntil(rowShows(".transfer-table .transfer-row", { "可乐", "吧台", "仓库", "补仓库" })));
    QVERIFY(
        m_page.evaluate(clickInRow(".transfer-table .transfer-row", "可乐", ".transfer-revoke")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("撤销")));
    QVERIFY(m_venue.waitMessage("调拨成功"));
    QVERIFY(m_page.waitUntil(rowShows(".transfer-table .transfer-row", { "可乐", "已撤销" })));
    QCOMPARE(storedRows(db(), "select status from commodityAllot"), QStringList { "1" });
    QCOMPARE(
        storedRows(db(), "select coalesce(sum(surplus), 0) from commodityInventoryRecord where area_id = 2"),
        QStringList { "0" });
    QCOMPARE(storedRows(db(), "select sum(surplus) from commodityInventoryRecord where area_id = 1"),
        QStringList { "11" });
}

void StockRoomPageTest::movementList()
{
    // Rows: the two batches, the stock-out, the transfer's two and the way back's two.
    QVERIFY(m_page.waitUntil(stockTab("出入库记录")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 7)));
    QVERIFY(m_page.waitUntil(pick(".movement-kind", "出库")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 1)));
    QVERIFY(m_page.waitUntil(
        rowShows(".movement-table .movement-row", { "可乐", "饮料", "吧台", "出库", "-2" })));
    QVERIFY(m_page.waitUntil(pick(".movement-kind", "调入")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 2)));
    QVERIFY(m_page.waitUntil(rowShows(".movement-table .movement-row", { "仓库", "调入", "补仓库" })));
    QVERIFY(m_page.waitUntil(rowShows(".movement-table .movement-row", { "吧台", "调入", "撤销调拨" })));
    QVERIFY(m_page.waitUntil(pick(".movement-kind", "全部类型")));

    // Today on the business day of the pinned clock: the stock-out and the four transfer rows;
    // of them two brought units in.
    QVERIFY(m_page.evaluate(clickText(".movement-period .ivu-radio-wrapper", "今日")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.movement-span') || {}).textContent"
                                            " === '2026-12-14 10:00:00 至 2026-12-15 09:59:59'")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 5)));
    QVERIFY(m_page.waitUntil(pick(".movement-direction", "增加")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 2)));
    QVERIFY(m_page.waitUntil(pick(".movement-direction", "全部方向")));
    QVERIFY(m_page.evaluate(clickText(".movement-period .ivu-radio-wrapper", "昨日")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.movement-span') || {}).textContent"
                                            ".startsWith('2026-12-13 10:00:00')")));
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 0)));
    QVERIFY(m_page.evaluate(clickText(".movement-period .ivu-radio-wrapper", "全部")).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 7)));

    // A search with a quote matches nothing and breaks nothing; the barcode finds the cola.
    const QStringList errors = storedRows(db(), "select count(*) from error");
    const QString searchNow = QStringLiteral(
        "(() => { const i = document.querySelector('.movement-search input'); if (!i) return false;"
        " i.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', keyCode: 13, bubbles: true })); return "
        "true })()");
    QVERIFY(m_page.evaluate(typeInto(".movement-search input", "可'乐")).toBool());
    QVERIFY(m_page.evaluate(searchNow).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 0)));
    QCOMPARE(storedRows(db(), "select count(*) from error"), errors);
    QVERIFY(m_page.evaluate(typeInto(".movement-search input", "6901")).toBool());
    QVERIFY(m_page.evaluate(searchNow).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 7)));
    QVERIFY(m_page.evaluate(clickText(".movement-period .ivu-radio-wrapper", "今日")).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".movement-table .movement-row", 5)));

    // A batch's cost from its movement row, also when the batch list no longer shows it: the
    // store's batch from the transfer gave its units back.
    const QString storeBatch
        = storedRows(db(), "select id from commodityInventoryRecord where area_id = 2 and number > 0").value(0);
    QVERIFY(m_page.evaluate(clickInRow(".movement-table .movement-row", "补仓库", ".movement-cost")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.movement-cost-form .ivu-modal-body') || {})"
                                            ".textContent.includes('批次 %1')")
                                 .arg(storeBatch)));
    QVERIFY(type(".movement-cost-form .movement-cost-field input", "3"));
    QVERIFY(m_page.evaluate(click(".movement-cost-form .movement-cost-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.movement-table .movement-row')].some((r) => r.textContent.includes('补仓库')"
        " && r.textContent.includes('调入') && r.cells[6].textContent.trim() === '3')")));
    QCOMPARE(storedRows(db(), "select cost_price from commodityInventoryRecord where id = " + storeBatch),
        QStringList { "3" });
    QVERIFY(m_venue.shoot("stock.png"));
}

void StockRoomPageTest::journalSalesAndExchanges()
{
    QVERIFY(m_page.waitUntil(stockTab("库存")));
    // The transfer left the store an area of its own, under the commodity's one row: the bar's it is.
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-commodity", { "可乐", "2个区域" })));
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "仓库" })));
    QVERIFY(m_page.evaluate(clickInRow(".stock-table .stock-row", "吧台", ".stock-row-journal")).toBool());
    // The bar's lines: the sale, five batch rows and the exchange; in 13 net by its batches, out
    // the 2 sold and the 1 exchanged.
    QVERIFY(m_page.waitUntil(rowCount(".journal .journal-row", 7)));
    QVERIFY(m_page.waitUntil(rowShows(".journal .journal-row", { "销售", "-2", "店长" })));
    QVERIFY(m_page.waitUntil(rowShows(".journal .journal-row", { "积分兑换", "兑换可乐1瓶", "-1" })));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.journal .journal-add').textContent === '13'"
                       " && document.querySelector('.journal .journal-sub').textContent === '3'")));
    QVERIFY(m_page.evaluate(clickText(".journal .journal-kind .ivu-radio-wrapper", "销售")).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".journal .journal-row", 1)));
    QVERIFY(m_page.evaluate(click(".journal .ivu-modal-close")).toBool());

    QVERIFY(m_page.waitUntil(stockTab("销售记录")));
    QVERIFY(m_page.waitUntil(
        rowShows(".sale-table .sale-row", { "可乐", "5.00", "10.00", "T202612010001", "店长" })));
    QVERIFY(m_page.waitUntil(stockTab("积分兑换")));
    QVERIFY(m_page.waitUntil(
        rowShows(".exchange-table .exchange-row", { "王小明", "13900000001", "商品", "兑换可乐1瓶", "50" })));
    QVERIFY(m_page.evaluate(clickText(".exchange-kind .ivu-radio-wrapper", "储值")).toBool());
    QVERIFY(m_page.waitUntil(rowCount(".exchange-table .exchange-row", 0)));
}

QTEST_MAIN(StockRoomPageTest)
#include "StockRoomPageTest.moc"
