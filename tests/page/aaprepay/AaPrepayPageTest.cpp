#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000035");
const QString kSecret = QStringLiteral("AaPrepay-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

const QString kPrepay = QStringLiteral(".table-panel .prepayments");

QString aa(int record, const QString &selector)
{
    return QStringLiteral(".table-panel .aa-split[data-id='%1'] %2").arg(record).arg(selector);
}

// The payment view's purchases, total and still-to-pay, joined by "|".
QString figures(const QString &shown)
{
    return QStringLiteral("['.view-buy', '.view-total', '.view-still'].map((c) => (document.querySelector("
                          "'.table-panel .prepayments ' + c) || {}).textContent).join('|') === %1")
        .arg(quoted(shown));
}

// A warning the page shows itself; a refusal from the program comes as an error message.
QString pageWarning(const QString &text)
{
    return QStringLiteral("[...document.querySelectorAll('.ivu-message-warning')].some((m) => "
                          "m.textContent.includes(%1))")
        .arg(quoted(text));
}

QString prepayRow(int payRecord, const QString &selector)
{
    return QStringLiteral(".table-panel .prepayments .prepay-row[data-id='%1'] %2").arg(payRecord).arg(selector);
}

// Table 2's prepaid money as it stands: the record's total and every pay row.
const char *const kMoney = "select printf('%.2f', already_pay_price) || ';' || (select coalesce(group_concat(printf('%d/%d/%d/"
                           "%d/%.2f/%d', id, pay_type, type, status, money, return_pay_id), ','), '') from (select * "
                           "from payRecord where billing_record_id = 61 order by id)) from billingRecord where id = 61";

} // namespace

// AA accounting and money taken in advance on the trade screen, in the real program on a pinned
// clock: table 1's session booked to 张三 (a card bound to its order) and then, after AA is ended
// from the same panel, its last stretch to him as one pending bill with the table freed; on table 2
// the payment view with its purchases, a prepayment of 50.00 in cash, a payout of 20.00 that the
// program asks about (answered 确定), a refund of one row offered only up to what the bill still
// holds, and a refund within it. Screenshot "trade-aa-prepay.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class AaPrepayPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aaStartedAndEnded();
    void prepaymentPayoutAndRefund();

private:
    bool openPanel(int number, const QString &selector);
    bool confirm(const QString &text);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 1 and 2 at 60 an hour, in play since 14:00; 张三 (member 1) has a card bound to table 1's
// order; table 2's session bought two colas, priced as the cost pass books goods a card may not
// pay: in `comm`, outside the record's price.
void AaPrepayPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount) values "
            "(1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 2, 1)",
            "insert into orders (id, type, status, source) values (500, 1, 6, 0), (501, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, stop_billing_second, user_id, member_id, member_type, is_pay, start_admin_id, discount, "
            "message, site_use_fee, price, buy_fee, comm, already_pay_price) values "
            "(60, 0, 1, 1, 500, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, '', "
            "0, 0, 0, 0, 0), "
            "(61, 0, 2, 2, 501, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, '', "
            "60, 60, 0, 10, 0)",
            "insert into userBuyRecord (id, billing_record_id, commodity_id, commodity_name, number, unit_price, "
            "total_price, is_pay, is_refund, buy_time) values (90, 61, 1, '可乐', 2, 5, 10, 0, 0, '2024-05-22 14:30:00')",
            "insert into commodity (id, name, price, repertory) values (1, '可乐', 5, 100)",
            "insert into commodityInventoryRecord (commodity_id, area_id, number, surplus) values (1, 0, 100, 100)",
            "insert into statement (id, date) values (9, '2024-05-22')",
            "insert into user (id, name, tel, status) values (1, '张三', '13900000001', 1), (2, '李四', '13900000002', 1)",
            "insert into userMember (id, user_id, type, status, balance, give_balance, name) values "
            "(1, 1, 1, 1, 100, 0, '张三储值卡')",
            "insert into memberBindingOrder (id, member_id, user_id, order_id, member_type, order_type, "
            "origin_stadium) values (80, 1, 1, 500, 1, 1, 0)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); },
                 { { QStringLiteral("TAV_PROMPT_ANSWER"), QStringLiteral("确定") } }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(2));
}

void AaPrepayPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool AaPrepayPageTest::openPanel(int number, const QString &selector)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(selector)));
}

bool AaPrepayPageTest::confirm(const QString &text)
{
    return m_page.waitUntil(confirmShown(text))
        && m_page.waitUntil(QStringLiteral("!document.querySelector('.ivu-modal-confirm')"));
}

// The first stretch goes to 张三 picked from the bound cards: record 60 becomes his AA part and a
// new record carries on from the same second, the chain pointing at it, and the panel goes on with
// it: ending AA there books the last stretch to 李四, found by a search: it heads the pending bill,
// the part points at it, the table is free.
void AaPrepayPageTest::aaStartedAndEnded()
{
    QVERIFY(openPanel(1, aa(60, ".aa-start")));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector(%1)").arg(quoted(aa(60, ".aa-end")))).toBool());
    // No member chosen: nothing is sent.
    QVERIFY(m_page.waitUntil(click(aa(60, ".aa-start"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请选择会员")));
    QCOMPARE(value("select type from billingRecord where id = 60"), QStringLiteral("0"));

    QVERIFY(m_page.waitUntil(pick(aa(60, ".aa-member"), QStringLiteral("张三储值卡"))));
    QVERIFY(m_page.waitUntil(click(aa(60, ".aa-start"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("AA重新计费成功")));
    const QString fresh = value("select max(id) from billingRecord where number = 1");
    QVERIFY(fresh.toInt() > 61);
    QCOMPARE(value("select type, message, user_id, \"end\", exchange_id from billingRecord where id = 60"),
        QStringLiteral("6|AA|1|2024-05-22 15:00:00|") + fresh);
    QCOMPARE(value("select type, number, start, exchange_id, way, charge_id from billingRecord where id = " + fresh),
        QStringLiteral("0|1|2024-05-22 15:00:00|%1|0|1").arg(fresh));

    // The panel stays open and follows the new record.
    const int running = fresh.toInt();
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(aa(running, ".aa-end")))));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)")
                                 .arg(quoted(kPrepay + QStringLiteral(" .prepay-pay")))));
    // The new record has no card bound; 张三 is known from the part booked to him, and 李四, whom
    // the panel does not know, is found by his telephone number and gets the last stretch.
    QVERIFY(m_page.waitUntil(pick(aa(running, ".aa-member"), QStringLiteral("张三 13900000001"))));
    QVERIFY(m_page.waitUntil(typeInto(aa(running, ".aa-member input.ivu-select-input"), "13900000002")));
    QVERIFY(m_page.waitUntil(pick(aa(running, ".aa-member"), QStringLiteral("李四 13900000002"))));
    QVERIFY(m_page.waitUntil(click(aa(running, ".aa-end"))));
    QVERIFY(confirm(QStringLiteral("确定结束AA记账吗")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("结束AA成功，请在挂单中结账")));
    QCOMPARE(value("select type, message, user_id, exchange_id, \"end\" from billingRecord where id = " + fresh),
        QStringLiteral("5|AA|2|0|2024-05-22 15:00:00"));
    QCOMPARE(value("select type, exchange_id from billingRecord where id = 60"), QStringLiteral("6|") + fresh);
    QCOMPARE(value("select use_type from poolTable where id = 1"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from billingRecord where number = 1 and type in (0, 4, 7)"), QStringLiteral("0"));
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".classList.contains('state-idle')")));
}

// The view counts the colas in the purchases, the total and what is still to pay. 50.00 in cash in
// advance; a payout above it refused on the page before anything is sent; 20.00 paid out after the
// program's question; the 50.00 row then offers only the 30.00 the bill holds, and 40.00 is refused
// on the page; 10.00 goes back.
void AaPrepayPageTest::prepaymentPayoutAndRefund()
{
    QVERIFY(openPanel(2, kPrepay + QStringLiteral(" .prepay-pay")));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .prepayments .view-purchases tr", { "可乐", "2", "10" })));
    QVERIFY(m_page.waitUntil(figures("¥10.00|¥70.00|¥70.00")));

    // Three decimals never leave the page.
    QVERIFY(m_page.waitUntil(typeInto(kPrepay + QStringLiteral(" .prepay-amount input"), "50.005")));
    QVERIFY(m_page.waitUntil(click(kPrepay + QStringLiteral(" .prepay-pay"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("金额须为数字，最多两位小数")));
    QCOMPARE(value(kMoney), QStringLiteral("0.00;"));

    QVERIFY(m_page.waitUntil(typeInto(kPrepay + QStringLiteral(" .prepay-amount input"), "50")));
    QVERIFY(m_page.waitUntil(click(kPrepay + QStringLiteral(" .prepay-pay"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请求成功！")));
    const QString row = value("select id from payRecord where billing_record_id = 61");
    QCOMPARE(value(kMoney), QStringLiteral("50.00;%1/3/1/0/50.00/0").arg(row));
    QCOMPARE(value("select date from payRecord where id = " + row), QStringLiteral("2024-05-22 15:00:00"));
    QCOMPARE(value("select count(*) from userBuyRecord where billing_record_id = 61"), QStringLiteral("1"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .prepayments .view-paid')"
                                            ".textContent === '¥50.00'")));
    QVERIFY(m_page.waitUntil(figures("¥10.00|¥70.00|¥20.00")));
    // The checkout beside it asks for its figures again.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .figures-still-pay')"
                                            ".textContent === '¥20.00'")));
    // The untouched pay line follows it: paying the old 70.00 would take the prepayment twice.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .checkout-panel .pay-money input')"
                                            ".value === '20.00'")));

    // A payout above what is held is refused on the page: a warning, where a refusal from the
    // program would show as an error; 20.00 is asked about and paid.
    QVERIFY(m_page.waitUntil(typeInto(kPrepay + QStringLiteral(" .prepay-amount input"), "50.01")));
    QVERIFY(m_page.waitUntil(click(kPrepay + QStringLiteral(" .prepay-payout"))));
    QVERIFY(m_page.waitUntil(pageWarning(QStringLiteral("退费金额不能大于预付金额"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("退费金额不能大于预付金额")));
    QCOMPARE(value(kMoney), QStringLiteral("50.00;%1/3/1/0/50.00/0").arg(row));
    QVERIFY(m_page.waitUntil(typeInto(kPrepay + QStringLiteral(" .prepay-amount input"), "20")));
    QVERIFY(m_page.waitUntil(click(kPrepay + QStringLiteral(" .prepay-payout"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请求成功！")));
    const QString payout = value("select max(id) from payRecord where billing_record_id = 61");
    QCOMPARE(value(kMoney), QStringLiteral("30.00;%1/3/1/0/50.00/0,%2/3/1/1/-20.00/0").arg(row, payout));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .prepayments .view-paid')"
                                            ".textContent === '¥30.00'")));

    // The 50.00 row offers what the bill holds, 30.00; 40.00 is refused before any question.
    const int rowId = row.toInt();
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent === '¥30.00'")
                                 .arg(quoted(prepayRow(rowId, ".row-left")))));
    const QString before = value(kMoney);
    QVERIFY(m_page.waitUntil(typeInto(prepayRow(rowId, ".row-amount input"), "40")));
    QVERIFY(m_page.waitUntil(click(prepayRow(rowId, ".row-refund"))));
    QVERIFY(m_page.waitUntil(pageWarning(QStringLiteral("退款金额不能大于可退金额"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("退款金额不能大于可退金额")));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.ivu-modal-confirm')")).toBool());
    QCOMPARE(value(kMoney), before);

    QVERIFY(m_page.waitUntil(typeInto(prepayRow(rowId, ".row-amount input"), "10")));
    QVERIFY(m_page.waitUntil(click(prepayRow(rowId, ".row-refund"))));
    // While the refund is asked about and booked the checkout takes no money on its old figures.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .checkout-panel .pay-settle')"
                                            ".disabled")));
    QVERIFY(confirm(QStringLiteral("¥10.00")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("退款成功！")));
    const QString back = value("select max(id) from payRecord where billing_record_id = 61");
    QCOMPARE(value(kMoney),
        QStringLiteral("20.00;%1/3/1/0/50.00/0,%2/3/1/1/-20.00/0,%3/3/1/1/-10.00/%1").arg(row, payout, back));
    // The refund went under the page's own number, kept with it for a repeat to find.
    QCOMPARE(value("select count(*)||'/'||substr(request_key,1,5)||'/'||printf('%.2f',price) from "
                   "prepaymentRefundRequest"),
        QStringLiteral("1/PAGE_/10.00"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent === '¥20.00'")
                                 .arg(quoted(prepayRow(rowId, ".row-left")))));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .prepayments .view-paid')"
                                            ".textContent === '¥20.00'")));
    // Then it pays again, on the figures after the refund.
    QVERIFY(m_page.waitUntil(QStringLiteral("(() => { const b = document.querySelector('.table-panel .checkout-panel "
                                            ".pay-settle'); return !!b && !b.disabled; })()")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .checkout-panel .pay-money input')"
                                            ".value === '50.00'")));
    m_page.evaluate(QStringLiteral("document.querySelector('.table-panel .aa-split').scrollIntoView()"));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-aa-prepay.png")));
}

QTEST_MAIN(AaPrepayPageTest)
#include "AaPrepayPageTest.moc"
