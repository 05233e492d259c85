#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000030");
const QString kSecret = QStringLiteral("Binding-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

// The binding part of one session on the open table panel.
QString binding(int record, const QString &selector = QString())
{
    return QStringLiteral(".table-panel .session-binding[data-id='%1'] %2").arg(record).arg(selector).trimmed();
}

const char *const kMemberColumns = "select user_id, member_id, member_type, member_time, set_meal_second from "
                                   "billingRecord where id = %1";

} // namespace

// Binding to running sessions from the table panel, in the real program on a pinned clock with a
// relay board on a pseudo-terminal: a member found by name and one stored-value card bound (the
// record's member columns and the order's binding row), two cards of one member bound at once, a
// times card whose usage window the program has confirmed covering two uses from 14:20, a card
// outside its window refused with the native text shown and nothing changed, a coupon bound with
// 2 pieces (the coupon row, the stock and the day's coupon total), a temporary light ended (its
// frame at the board, the table's end time cleared) and one that has run out ended by the page
// without a click. After each binding the checkout shows the session's new amount due. Screenshot "trade-binding.png" goes to
// $TAV_SCREENSHOT_DIR when it is set.
class BindingPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runOutDelayLightGoesOff();
    void bindOneStoredValueCard();
    void customerAndChangeKeepCardRules();
    void bindTwoCards();
    void timesCardCoversItsUses();
    void refusalChangesNothing();
    void customerWithoutCardRules();
    void bindCouponPieces();
    void endTemporaryLight();
    void delayEndingWithItsPanelOpen();

private:
    bool openPanel(int number, int record);
    // Finds the member by the search text and ticks the given cards in the card dialog.
    bool pickCards(int record, const QString &search, const QList<int> &cards);
    bool setNumber(const QString &input, const QString &value);
    bool confirm(const QString &text);
    QString stillPay() { return m_page.evaluate(QStringLiteral(
        "(document.querySelector('.table-panel .checkout-panel .pay-still') || {}).textContent || ''")).toString(); }
    // Waits until the open panel's checkout shows an amount due other than `before`; that amount.
    QString stillPayAfter(const QString &before);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }
    QString member(int record) { return value(QString::fromLatin1(kMemberColumns).arg(record)); }

    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 1 to 5 on relays 1 to 5 at 60 an hour, in play since 14:00 (table 3 since 14:20); table 5
// paused since 14:30 with a temporary light until 15:20; table 6 paused since 14:30 with a
// temporary light that ran out at 14:55. Table 4's order carries a binding of 张三's card. Members: 张三 (a stored-value card), 李四
// (a stored-value and a table-fee card), 王五 (a times card of 5 uses of 60 minutes, 10 to 18
// o'clock), 赵六 (a times card for 22 to 6 o'clock). A local coupon of 30.00 bought at 19.90, 10 in
// stock, usable on every table, and a platform coupon that only a verified voucher may bind.
void BindingPageTest::initTestCase()
{
    // The usage-window warning is answered by the program's unattended answer.
    qputenv("TAV_PROMPT_ANSWER", QByteArray("确定"));
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
            "(1, 1, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber, is_free, fee_time) values (1, 1, 1, 1, 1, 1, 1, 1, 1, 0, ''), "
            "(2, 2, 1, 1, 1, 2, 1, 1, 2, 0, ''), (3, 3, 1, 1, 1, 3, 1, 1, 3, 0, ''), "
            "(4, 4, 1, 1, 1, 4, 1, 1, 4, 0, ''), (5, 5, 1, 1, 1, 5, 1, 1, 5, 1, '2024-05-22 15:20:00'), "
            "(6, 6, 1, 1, 1, 6, 1, 1, 6, 1, '2024-05-22 14:55:00')",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0), (401, 1, 6, 0), "
            "(402, 1, 6, 0), (403, 1, 6, 0), (404, 1, 6, 0), (405, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, stop_billing_second, user_id, member_id, member_type, member_time, set_meal_second, is_pay, "
            "start_admin_id, discount, message) values "
            "(40, 0, 1, 1, 400, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(41, 0, 2, 2, 401, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(42, 0, 3, 3, 402, 1, 0, '2024-05-22 14:20:00', '2024-05-22 14:20:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(43, 0, 4, 4, 403, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(44, 4, 5, 5, 404, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(45, 4, 6, 6, 405, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 0, 0, 0, 0, 0, 0, 0, '收银', 1, '')",
            "insert into stopRecord (switchType, type, status, parent_id, start) values "
            "(0, 0, 0, 44, '2024-05-22 14:30:00'), (0, 0, 0, 45, '2024-05-22 14:30:00')",
            "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, origin_stadium, "
            "status) values (1, 1, 403, 1, 1, 0, 0)",
            "insert into user (id, name, tel, serialNumber, status) values "
            "(1, '张三', '13900000001', 'A1', 1), (2, '李四', '13900000002', 'A2', 1), "
            "(3, '王五', '13900000003', 'A3', 1), (4, '赵六', '13900000004', 'A4', 1)",
            "insert into userMember (id, user_id, type, status, balance, give_balance, name, times, hour, start, "
            "\"end\", card_id) values "
            "(1, 1, 1, 1, 100, 0, '张三储值卡', 0, 0, 0, 0, 0), (2, 2, 1, 1, 80, 0, '李四储值卡', 0, 0, 0, 0, 0), "
            "(3, 2, 5, 1, 40, 0, '李四台费卡', 0, 0, 0, 0, 0), (4, 3, 2, 1, 0, 0, '王五次卡', 5, 60, 10, 18, 0), "
            "(5, 4, 2, 1, 0, 0, '赵六夜场次卡', 8, 60, 22, 6, 0)",
            "insert into coupon (id, name, price, pay_price, page, ticket_id, is_online, minute, conditions, "
            "deduct_times, verify_times) values (5, '三十元券', 30, 19.9, 10, 0, 0, 0, "
            "'{\"table\":{\"state\":1,\"whole\":1,\"types\":[]}}', '[]', '[]'), (6, '平台三十元券', 30, 0, 10, 0, 1, 0, "
            "'{\"table\":{\"state\":1,\"whole\":1,\"types\":[]}}', '[]', '[]')",
            "insert into statement (id, date, coupon) values (9, '2024-05-22', 0)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [this](TestAppDir &dir) {
                     dir.setConfig("TIMER", "billingTimer", 36000);
                     m_board.configure(dir);
                 }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(6));
}

void BindingPageTest::cleanupTestCase()
{
    m_venue.stop();
    qunsetenv("TAV_PROMPT_ANSWER");
}

bool BindingPageTest::openPanel(int number, int record)
{
    m_page.evaluate(QStringLiteral("document.querySelectorAll('.card-binding .ivu-modal-close, "
                                   ".coupon-binding .ivu-modal-close').forEach((c) => c.click())"));
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(binding(record))));
}

bool BindingPageTest::pickCards(int record, const QString &search, const QList<int> &cards)
{
    if (!m_page.waitUntil(click(binding(record, ".binding-open-cards")))
        || !m_page.waitUntil(typeInto(".card-binding .binding-search-text input", search))
        || !m_page.waitUntil(click(".card-binding .binding-search-go"))
        || !m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-binding .binding-member').length === 1"
                                            " && !!document.querySelector('.card-binding .binding-member.picked')")))
        return false;
    for (const int card : cards) {
        const QString box = QStringLiteral(".card-binding .binding-card[data-id='%1']").arg(card);
        if (!m_page.waitUntil(click(box + QStringLiteral(" input")))
            || !m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)")
                                     .arg(quoted(box + QStringLiteral(" .ivu-checkbox-checked")))))
            return false;
    }
    return true;
}

bool BindingPageTest::setNumber(const QString &input, const QString &text)
{
    if (!m_page.waitUntil(typeInto(input, text)))
        return false;
    m_page.evaluate(QStringLiteral("(() => { const i = document.querySelector(%1);"
                                   " i.dispatchEvent(new Event('change', { bubbles: true })); i.blur(); })()")
                        .arg(quoted(input)));
    return m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === %2").arg(quoted(input), quoted(text)));
}

QString BindingPageTest::stillPayAfter(const QString &before)
{
    if (!m_page.waitUntil(QStringLiteral("(() => { const e = document.querySelector('.table-panel .checkout-panel .pay-still');"
                                         " return !!e && e.textContent !== %1; })()").arg(quoted(before))))
        return QStringLiteral("still ") + before;
    return stillPay();
}

bool BindingPageTest::confirm(const QString &text)
{
    return m_page.waitUntil(confirmShown(text))
        && m_page.waitUntil(QStringLiteral("!document.querySelector('.ivu-modal-confirm')"));
}

// Table 6's temporary light ran out at 14:55: the board ends it by itself, once, without a
// message: the light-off frame reaches the relay board and the table's end time is cleared.
void BindingPageTest::runOutDelayLightGoesOff()
{
    QVERIFY(m_page.waitUntil(tableCard(6) + QStringLiteral(" && !") + tableCard(6)
        + QStringLiteral(".querySelector('.card-fee')")));
    QCOMPARE(value("select fee_time, is_free from poolTable where id = 6"), QStringLiteral("|1"));
    QTRY_VERIFY(m_board.frames().contains(RelayBoard::lightFrame(6, false)));
    QCOMPARE(value("select fee_time from poolTable where id = 5"), QStringLiteral("2024-05-22 15:20:00"));
}

// 张三, found by name, binds his stored-value card: the record carries him and the card, the
// order one binding row, the panel names him and the checkout asks for the new amount due.
void BindingPageTest::bindOneStoredValueCard()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .checkout-panel .pay-still')")));
    const QString due = stillPay();
    QCOMPARE(due, QStringLiteral("¥60.00"));
    QVERIFY(pickCards(40, QStringLiteral("张三"), { 1 }));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-bind-one")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加会员卡成功")));
    QCOMPARE(member(40), QStringLiteral("1|1|1|0|0"));
    QCOMPARE(value("select member_id, user_id, member_type from memberBindingOrder where order_id = 400"),
        QStringLiteral("1|1|1"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.table-panel .entry-member-name')].some((e) => e.textContent === '张三')")));
    // The card pays the 60.00 of the hour.
    QCOMPARE(stillPayAfter(due), QStringLiteral("¥0.00"));
}

// Table 1 carries 张三's card. Setting 李四 as the customer only asks first, since the card stays
// bound and is still deducted; changing the member to 王五's times card is refused on the page,
// since that writes the card without its rule.
void BindingPageTest::customerAndChangeKeepCardRules()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(pickCards(40, QStringLiteral("李四"), {}));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-customer")));
    QVERIFY(confirm(QStringLiteral("仅设为顾客不会解绑该卡")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("球桌添加用户成功")));
    QCOMPARE(member(40), QStringLiteral("2|1|1|0|0"));

    QVERIFY(openPanel(1, 40));
    QVERIFY(pickCards(40, QStringLiteral("王五"), { 4 }));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-change-member")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.card-binding .binding-refusal').textContent"
                                            ".includes('更换会员只能选择储值卡或台费卡')")));
    QCOMPARE(member(40), QStringLiteral("2|1|1|0|0"));
}

// 李四's stored-value and table-fee cards go to table 2's order together.
void BindingPageTest::bindTwoCards()
{
    QVERIFY(openPanel(2, 41));
    QVERIFY(pickCards(41, QStringLiteral("13900000002"), { 2, 3 }));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-bind-several")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("绑定成功")));
    QCOMPARE(value("select member_id, user_id, member_type from memberBindingOrder where order_id = 401 order by member_id"),
        QStringLiteral("2|2|1,3|2|5"));
}

// 王五's times card, 2 uses of 60 minutes, in its window 10 to 18 from 14:20: the warning about
// time outside the window is confirmed at the counter, and the session is covered for 7200 s.
void BindingPageTest::timesCardCoversItsUses()
{
    QVERIFY(openPanel(3, 42));
    QVERIFY(pickCards(42, QStringLiteral("13900000003"), { 4 }));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.card-binding .binding-card[data-id=\"4\"]')"
                                            ".textContent.includes('剩余5次，每次60分钟')")));
    QVERIFY(setNumber(".card-binding .binding-units input", "2"));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-bind-one")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加会员卡成功")));
    QCOMPARE(member(42), QStringLiteral("3|4|2|2|7200"));
    QCOMPARE(value("select member_id, member_type from memberBindingOrder where order_id = 402"),
        QStringLiteral("4|2"));
}

// 赵六's card runs 22 to 6 o'clock; at 15:00 the binding is refused with the rule's text, shown
// beside the form, and the record, the order's binding of 张三's card and the card stay as they were.
void BindingPageTest::refusalChangesNothing()
{
    const QString card = QStringLiteral("select times, second, status from userMember where id = 5");
    const QString bindings = QStringLiteral("select member_id, user_id, member_type from memberBindingOrder "
                                            "where order_id = 403");
    const QString before = member(43) + "#" + value(card) + "#" + value(bindings);
    QVERIFY(openPanel(4, 43));
    QVERIFY(pickCards(43, QStringLiteral("13900000004"), { 5 }));
    QVERIFY(setNumber(".card-binding .binding-units input", "1"));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-bind-one")));
    const QString refusal = QStringLiteral("添加会员卡失败,不在可使用有效期范围内");
    QVERIFY(m_venue.waitMessage(refusal));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.card-binding .binding-refusal').textContent"
                                            ".trim() === %1")
                                 .arg(quoted(refusal))));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-binding.png")));
    QCOMPARE(value(bindings), QStringLiteral("1|1|1"));
    QCOMPARE(member(43) + "#" + value(card) + "#" + value(bindings), before);
}

// 赵六 becomes table 4's customer without his card: the record names him, carries no card, and
// the order's binding stays as it was.
void BindingPageTest::customerWithoutCardRules()
{
    QVERIFY(openPanel(4, 43));
    QVERIFY(pickCards(43, QStringLiteral("赵六"), {}));
    QVERIFY(m_page.waitUntil(click(".card-binding .binding-customer")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("球桌添加用户成功")));
    QCOMPARE(member(43), QStringLiteral("4|0|0|0|0"));
    QCOMPARE(value("select member_id from memberBindingOrder where order_id = 403"), QStringLiteral("1"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.table-panel .entry-member-name')].some((e) => e.textContent === '赵六')")));
}

// Two pieces of the 30.00 coupon (bought at 19.90) on table 1: the binding holds 60.00 / 39.80,
// the stock falls by 2, the day's coupon total rises by 60.00.
void BindingPageTest::bindCouponPieces()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(click(binding(40, ".binding-open-coupons"))));
    QVERIFY(m_page.waitUntil(click(".coupon-binding .binding-coupon[data-id='5']")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.coupon-binding .binding-coupon[data-id=\"5\"]').textContent"
                       ".includes('余10张')")));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.coupon-binding .binding-coupon[data-id=\"6\"]')"))
                 .toBool());
    QVERIFY(setNumber(".coupon-binding .coupon-pieces input", "2"));
    QVERIFY(m_page.waitUntil(click(".coupon-binding .coupon-bind")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QCOMPARE(value("select coupon_id, page, printf('%.2f|%.2f', total_price, pay_price) from billingCouponRecord "
                   "where billing_id = 40"),
        QStringLiteral("5|2|60.00|39.80"));
    QCOMPARE(value("select page from coupon where id = 5"), QStringLiteral("8"));
    QCOMPARE(value("select printf('%.2f', coupon) from statement where date = '2024-05-22'"),
        QStringLiteral("60.00"));
}

// Table 5 is paused with its temporary light on until 15:20: ending it sends the light-off frame
// and clears the end time; the button then leaves the panel.
void BindingPageTest::endTemporaryLight()
{
    QVERIFY(openPanel(5, 44));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(binding(44, ".temporary-light-end")))));
    m_board.clear();
    QVERIFY(m_page.waitUntil(click(binding(44, ".temporary-light-end"))));
    QVERIFY(confirm(QStringLiteral("确定要结束延时并关灯吗？")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("临时关灯请求成功")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(5, false)).last(), RelayBoard::lightFrame(5, false));
    QVERIFY(!m_board.relayOn(0, 5));
    QCOMPARE(value("select fee_time, is_free from poolTable where id = 5"), QStringLiteral("|1"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1)").arg(quoted(binding(44, ".temporary-light-end")))));
}

// Table 5 gets a temporary light again, running out 10 seconds after the board is read; its panel
// stays open while the board ends the light by itself, and the panel drops its 结束临时灯 button.
void BindingPageTest::delayEndingWithItsPanelOpen()
{
    storedRows(m_venue.db(), QStringLiteral("update poolTable set fee_time = '2024-05-22 15:00:10' where id = 5"));
    QCOMPARE(value("select fee_time from poolTable where id = 5"), QStringLiteral("2024-05-22 15:00:10"));
    m_page.evaluate(QStringLiteral(
        "window.dispatchEvent(new CustomEvent('onSlotChannel', { detail: { name: 'refreshBoard' } }))"));
    QVERIFY(m_page.waitUntil(tableCard(5) + QStringLiteral(" && !!") + tableCard(5)
        + QStringLiteral(".querySelector('.card-fee')")));
    QVERIFY(openPanel(5, 44));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(binding(44, ".temporary-light-end")))));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1)").arg(quoted(binding(44, ".temporary-light-end")))));
    QCOMPARE(value("select fee_time from poolTable where id = 5"), QString());
    // The panel stayed open on the session.
    QVERIFY(m_page.evaluate(QStringLiteral("!!document.querySelector(%1)").arg(quoted(binding(44)))).toBool());
}

QTEST_MAIN(BindingPageTest)
#include "BindingPageTest.moc"
