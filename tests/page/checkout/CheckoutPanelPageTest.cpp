#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PrintedPdf.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000047");
const QString kSecret = QStringLiteral("Panel-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString pay(const QString &selector)
{
    return QStringLiteral(".table-panel .checkout-pay ") + selector;
}

} // namespace

// The payment panel of the trade screen in the real program on a pinned clock, with a relay board
// on a pseudo-terminal: a session ended and continued from the panel; a bill paid short and
// refused with the checkout's own message, nothing changed; the same bill not payable with more
// than is due, then paid in cash beside a bound stored-value card with 结账 pressed twice, closed
// once, the table freed and its light off at the board; a session ended and priced in one step,
// then parked; a bill given free after money and an erase were typed; a bill paid by the venue's
// fixed code, taken by hand on a venue without the online payment service. Screenshot
// "checkout.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class CheckoutPanelPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endAndContinue();
    void shortPaymentRefused();
    void cashBesideCard();
    void quickSettleThenPark();
    void freeBill();
    void fixedCodeByHand();

private:
    bool openPanel(int number);
    bool enterMoney(const QString &text);
    // Presses 结账 once the figures it goes by have come.
    bool settle();
    // The rows of the bill and of the table that a checkout writes, as text.
    QString stored(int table, int record, int order);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 1 to 4 (relays 1 to 4) in play since 14:00 at 60 an hour. Table 1's order has a
// stored-value card holding 20 bound to it; the others have none. The owner may waive up to 10.
// The venue has no account with the online payment service.
void CheckoutPanelPageTest::initTestCase()
{
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
            "(1, 1, 0, 0, 60, 0)",
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 2, 1, 1, 2), "
            "(3, 3, 1, 1, 1, 3, 1, 1, 3), (4, 4, 1, 1, 1, 4, 1, 1, 4)",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0), (401, 1, 6, 0), (402, 1, "
            "6, 0), (403, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, "
            "start, "
            "timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, "
            "buy_fee, comm, origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id, "
            "discount) values "
            "(40, 0, 1, 1, 400, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 60, 60, 60, 0, 0, 0, "
            "0, 60, 1, 1, 1, 0, '收银', 1), "
            "(41, 0, 2, 2, 401, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 60, 60, 60, 0, 0, 0, "
            "0, 60, 0, 0, 0, 0, '收银', 1), "
            "(42, 0, 3, 3, 402, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 60, 60, 60, 0, 0, 0, "
            "0, 60, 0, 0, 0, 0, '收银', 1), "
            "(43, 0, 4, 4, 403, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 60, 60, 60, 0, 0, 0, "
            "0, 60, 0, 0, 0, 0, '收银', 1)",
            "insert into user (id, name, tel) values (1, '张三', '13900000001')",
            "insert into userMember (id, user_id, type, status, balance, give_balance, name) values "
            "(1, 1, 1, 1, 20, 0, '张三储值卡')",
            "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, "
            "origin_stadium) values (1, 1, 400, 1, 1, 0)",
            "update admin set eraseMaxLimit = 10",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [this](TestAppDir &dir) {
                     dir.setConfig("TIMER", "billingTimer", 36000);
                     m_board.configure(dir);
                 }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(4));
}

void CheckoutPanelPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool CheckoutPanelPageTest::openPanel(int number)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(pay(".pay-settle"))))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .figures-still-pay')"));
}

// The first payment line's amount, typed as the cashier would and left.
bool CheckoutPanelPageTest::enterMoney(const QString &text)
{
    const QString input = pay(".pay-line .pay-money input");
    if (!m_page.evaluate(typeAndLeave(input, text)).toBool())
        return false;
    return m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === %2")
                                .arg(quoted(pay(".pay-total")), quoted(QStringLiteral("¥") + text)));
}

bool CheckoutPanelPageTest::settle()
{
    const QString button = pay(".pay-settle");
    return m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button)))
        && m_page.evaluate(click(button)).toBool();
}

QString CheckoutPanelPageTest::stored(int table, int record, int order)
{
    return value(QStringLiteral("select use_type || '/' || ifnull(fee_time, '') from poolTable where id = %1")
                     .arg(table))
        + "; "
        + value(
            QStringLiteral("select type || '/' || is_pay || '/' || printf('%.2f', already_pay_price) || '/' "
                           "|| stop_billing_second from billingRecord where id = %1")
                .arg(record))
        + "; "
        + value(QStringLiteral("select status || '/' || printf('%.2f', ifnull(order_price, 0)) || '/' || "
                               "printf('%.2f', ifnull(pay_price, 0)) from orders where id = %1")
                    .arg(order))
        + "; "
        + value(QStringLiteral("select pay_type || ':' || printf('%.2f', money) from payRecord where "
                               "billing_record_id = %1 order by id")
                    .arg(record))
        + "; "
        + value("select printf('%.2f', balance) || '/' || printf('%.2f', give_balance) from userMember where "
                "id = 1")
        + "; " + value("select count(*) from memberCardUseRecord");
}

// 结束 stops the clock and switches the light off; 继续 runs it again with the light on.
void CheckoutPanelPageTest::endAndContinue()
{
    QVERIFY(openPanel(1));
    QVERIFY(m_page.waitUntil(click(pay(".session-finish"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("操作成功，请及时结账")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(1, false)).last(), RelayBoard::lightFrame(1, false));
    QVERIFY(!m_board.relayOn(0, 1));
    QCOMPARE(value("select type || '/' || end from billingRecord where id = 40"),
        QStringLiteral("7/2024-05-22 15:00:00"));
    QCOMPARE(value("select status from orders where id = 400"), QStringLiteral("0"));

    QVERIFY(m_page.waitUntil(click(pay(".session-continue"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("操作成功")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(1, true)).last(), RelayBoard::lightFrame(1, true));
    QVERIFY(m_board.relayOn(0, 1));
    QCOMPARE(
        value("select type || '/' || end || '/' || stop_billing_second from billingRecord where id = 40"),
        QStringLiteral("0//0"));
    QCOMPARE(value("select status from orders where id = 400"), QStringLiteral("6"));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(pay(".session-finish")))));
}

// The card pays its 20, 40 is left for money: 39.98 (more than a cent short) is refused with the
// checkout's message naming the 0.02 it lacks, and the bill, the card and the table stay as they
// were, the light on.
void CheckoutPanelPageTest::shortPaymentRefused()
{
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥40.00'")
                                 .arg(quoted(pay(".pay-still")))));
    QVERIFY(m_page.waitUntil(
        rowShows(QStringLiteral(".table-panel .checkout-figures .member-row"), { "张三储值卡", "20.00" })));
    // The session's card line, 支付信息 and 结账明细 tell the card's share, and the last two what is
    // due, as the checkout counts them: one figure each.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("['.entry-card-pays', '.prepayments .view-cards', '.checkout-figures .figures-cards',"
                       " '.prepayments .view-still', '.checkout-figures .figures-still-pay'].map((c) =>"
                       " (document.querySelector('.table-panel ' + c) || {}).textContent).join('|')"
                       " === '¥20.00|¥20.00|¥20.00|¥40.00|¥40.00'")));
    m_page.evaluate(QStringLiteral("document.querySelector('.table-panel .prepayments').scrollIntoView()"));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-card-figures.png")));
    // An untouched line follows what is still to pay.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥40.00'")
                                 .arg(quoted(pay(".pay-total")))));
    const QString before = stored(1, 40, 400);
    QCOMPARE(before, QStringLiteral("1/; 0/0/0.00/0; 6/0.00/0.00; ; 20.00/0.00; 0"));
    m_board.clear();

    QVERIFY(enterMoney(QStringLiteral("39.98")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("支付金额不足，仍需支付0.02元")));
    QCOMPARE(stored(1, 40, 400), before);
    QVERIFY(m_board.frames().isEmpty());
    QVERIFY(m_board.relayOn(0, 1));
}

// A cent more than the 40 due in cash is change: the form says so and the bill can be paid (only
// money no cash line covers is refused). 40 in cash beside the card's 20, 结账 pressed twice
// before the page redraws: the table is closed once, the payment rows and the card's use come to
// the order exactly, the card is empty, and the table is free with its light off.
void CheckoutPanelPageTest::cashBesideCard()
{
    const QString button = pay(".pay-settle");
    QVERIFY(enterMoney(QStringLiteral("40.01")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!document.querySelector(%1).disabled && !document.querySelector(%2)"
                       " && document.querySelector(%3)?.textContent.includes('找零')"
                       " && document.querySelector(%3).textContent.includes('¥0.01')")
            .arg(quoted(button), quoted(pay(".pay-over-hint")), quoted(pay(".pay-difference.change")))));

    // 50 handed over for the 40 due: 10 back, 40 booked.
    QVERIFY(enterMoney(QStringLiteral("50.00")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1)").arg(quoted(pay(".pay-over-hint")))));
    m_page.evaluate(
        QStringLiteral("document.querySelector('.table-panel .checkout-figures').scrollIntoView()"));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout.png")));
    // Every close the page asks for, counted as its reply comes.
    m_page.evaluate(QStringLiteral("window.closesAsked = 0; window.addEventListener('broadcast', (e) => {"
                                   " if (e.detail.name === 'serialPortSwitchLights') window.closesAsked += 1 })"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button))));
    QVERIFY(m_page.evaluate(QStringLiteral("(() => { const b = document.querySelector(%1); b.click(); b.click();"
                                           " return true })()")
                                .arg(quoted(button)))
                .toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));

    // The receipt offered once paid (no printer here): its preview tells the cash handed over and
    // the change handed back after what the cash paid.
    QVERIFY(m_page.waitUntil(click(".receipt-offer-take")));
    QElapsedTimer previewing;
    previewing.start();
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.checkout-receipt-pdf')"), 20000));
    qInfo() << "receipt preview shown after" << previewing.elapsed() << "ms";
    const QStringList receipt
        = PrintedPdf::lines(m_venue.appDir().filePath(QStringLiteral("preview/receipt.pdf")));
    QVERIFY2(receipt.contains(QStringLiteral("订单总额：¥60.00")), qPrintable(receipt.join('\n')));
    const int cash = receipt.indexOf(QStringLiteral("线下支付（现金）：¥40.00"));
    const int handed = receipt.indexOf(QStringLiteral("收取现金：¥50.00"));
    QVERIFY2(cash > 0 && handed > cash && receipt.indexOf(QStringLiteral("找零：¥10.00")) > handed,
        qPrintable(receipt.join('\n')));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-receipt-change.png")));
    QVERIFY(m_page.evaluate(click(".ivu-modal-confirm-footer .ivu-btn-primary")).toBool());

    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(1, false)).last(), RelayBoard::lightFrame(1, false));
    QVERIFY(!m_board.relayOn(0, 1));

    QCOMPARE(stored(1, 40, 400), QStringLiteral("0/; 1/1/40.00/0; 1/60.00/40.00; 3:40.00; 0.00/0.00; 1"));
    QCOMPARE(value("select printf('%.2f', (select sum(money) from payRecord where billing_record_id = 40) + "
                   "(select sum(value + give_value) from memberCardUseRecord where billing_id = 40))"),
        QStringLiteral("60.00"));
    QVERIFY(m_page.waitUntil(
        tableCard(1) + QStringLiteral(".querySelector('.card-state').textContent.trim() === '空闲'")));
    // The board was read after the close answered, so a second close would have answered by now.
    QCOMPARE(m_page.evaluate(QStringLiteral("window.closesAsked")).toInt(), 1);
}

// 快速结算 ends the session and tells what the order comes to; 转挂单 then parks the bill and frees
// the table, with no payment written.
void CheckoutPanelPageTest::quickSettleThenPark()
{
    QVERIFY(openPanel(2));
    QVERIFY(m_page.waitUntil(click(pay(".session-quick"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("已结束计费，应收 ¥60.00")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(2, false)).last(), RelayBoard::lightFrame(2, false));
    QCOMPARE(value("select type from billingRecord where id = 41"), QStringLiteral("7"));

    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector(%1)").arg(quoted(pay(".session-continue")))));
    QVERIFY(m_page.evaluate(typeInto(pay(".pay-message input"), "明天来付")).toBool());
    QVERIFY(m_page.evaluate(click(pay(".pay-park"))).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("挂单成功")));
    QCOMPARE(stored(2, 41, 401), QStringLiteral("0/; 5/0/0.00/0; 0/0.00/0.00; ; 0.00/0.00; 1"));
    QCOMPARE(value("select message || '/' || remark from billingRecord where id = 41"),
        QStringLiteral("明天来付/挂单操作"));
    QVERIFY(m_page.waitUntil(
        tableCard(2) + QStringLiteral(".querySelector('.card-state').textContent.trim() === '空闲'")));
}

// Money and an erase typed, then 全部免单: nothing is left to pay and nothing of the typed payment
// or erase is written; the order is free.
void CheckoutPanelPageTest::freeBill()
{
    QVERIFY(openPanel(3));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥60.00'")
                                 .arg(quoted(pay(".pay-still")))));
    QVERIFY(enterMoney(QStringLiteral("50.00")));
    const QString erase = QStringLiteral(".table-panel .checkout-figures .figures-erase input");
    QVERIFY(m_page.evaluate(typeAndLeave(erase, "5")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥55.00'")
                                 .arg(quoted(pay(".pay-still")))));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector(%1).textContent.trim()")
                                 .arg(quoted(pay(".pay-total"))))
                 .toString(),
        QStringLiteral("¥50.00"));
    QVERIFY(m_page.evaluate(click(pay(".pay-free input"))).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥0.00'")
                                 .arg(quoted(pay(".pay-still")))));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(3, false)).last(), RelayBoard::lightFrame(3, false));
    QCOMPARE(stored(3, 42, 402), QStringLiteral("0/; 1/1/0.00/0; 1/60.00/0.00; ; 0.00/0.00; 1"));
    QCOMPARE(value("select is_free || '/' || printf('%.2f', erase_price) from orders where id = 402"),
        QStringLiteral("1/0.00"));
    QCOMPARE(value("select printf('%.2f', erase_price) from billingRecord where id = 42"), QStringLiteral("0.00"));
}

// Without the online payment service the counter still offers the venue's fixed code (聚合固码,
// named as every statement names it) beside its own ways: 60 taken by it by hand, its amount
// typed key by key, is booked as a line of its own channel and closes the table.
void CheckoutPanelPageTest::fixedCodeByHand()
{
    QVERIFY(openPanel(4));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥60.00'")
                                 .arg(quoted(pay(".pay-still")))));
    QVERIFY(m_page.waitUntil(pick(pay(".pay-line .pay-type"), QStringLiteral("聚合固码"))));
    QCOMPARE(
        m_page
            .evaluate(QStringLiteral("[...document.querySelectorAll(%1)].map((x) => x.textContent.trim())"
                                     ".join(',')")
                          .arg(quoted(pay(".pay-line .pay-type .ivu-select-item"))))
            .toString(),
        QStringLiteral("现金,微信,支付宝,银联,聚合固码"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '聚合固码'")
                                 .arg(quoted(pay(".pay-line .pay-type .ivu-select-selected-value")))));
    QVERIFY(Keyboard::typeKeys(m_page, pay(".pay-line .pay-money input"), QStringLiteral("60")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === '¥60.00'")
                                 .arg(quoted(pay(".pay-total")))));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-fixed-code.png")));
    QVERIFY(settle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(4, false)).last(), RelayBoard::lightFrame(4, false));
    QCOMPARE(stored(4, 43, 403), QStringLiteral("0/; 1/1/60.00/0; 1/60.00/60.00; 6:60.00; 0.00/0.00; 1"));
    QCOMPARE(value("select is_online_pay || '/' || online_id from payRecord where billing_record_id = 43"),
        QStringLiteral("0/0"));
}

QTEST_MAIN(CheckoutPanelPageTest)
#include "CheckoutPanelPageTest.moc"
