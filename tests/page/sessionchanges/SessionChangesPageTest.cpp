#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000034");
const QString kSecret = QStringLiteral("Changes-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

// The changes of one session on the open table panel.
QString changes(int record, const QString &selector = QString())
{
    return QStringLiteral(".table-panel .session-changes[data-id='%1'] %2").arg(record).arg(selector).trimmed();
}

// The bill table 3's session joins as it stands; merging into it and undoing the merge leave it so.
const char *const kTargetRecord = "select type, number, order_id, start, timer, stop_billing_second, \"end\", "
                                  "merge_id, charge_id, is_pay from billingRecord where id = 43";

} // namespace

// Changing running sessions from the table panel, in the real program on a pinned clock with a
// relay board on a pseudo-terminal: a session paused and continued (its light off and on at the
// board, the pause's seconds added), a coupon's sheets changed and a cleared count refused before the
// coupon is removed, one of two cards unbound, the record's remark edited, a session merged into
// another table's bill and the merge undone, then merged again and parked, a session moved to a
// free table (the light at both tables), and a refusal shown with nothing changed. Screenshot "session-changes.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class SessionChangesPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pauseAndContinue();
    void couponSheets();
    void unbindOneCard();
    void recordEdit();
    void mergeAndUndo();
    void mergeAndPark();
    void move();
    void refusalChangesNothing();

private:
    bool openPanel(int number, int record);
    // Answers the open confirmation that holds `text` with 确定.
    bool confirm(const QString &text);
    // Joins table 3's session 42 to table 4's bill from table 3's panel.
    bool mergeThreeIntoFour();
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }
    bool write(const QString &sql)
    {
        storedRows(m_venue.db(), sql);
        return true;
    }

    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 1 to 7 on relays 1 to 7 at 60 an hour; tables 1 to 5 and 7 in play since 14:00, table 6
// free. Table 1 has a coupon of 3 sheets at 10.00 bound (a kind whose value is recorded); table 2's
// order has two stored-value cards bound; table 7 runs on a term card.
void SessionChangesPageTest::initTestCase()
{
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0), (2, '夜场计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
            "(1, 1, 0, 0, 60, 0), (2, 2, 0, 0, 80, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1,2', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 2, 1, 1, 2), "
            "(3, 3, 1, 1, 1, 3, 1, 1, 3), (4, 4, 1, 1, 1, 4, 1, 1, 4), (5, 5, 1, 1, 1, 5, 1, 1, 5), "
            "(6, 6, 1, 1, 0, 6, 1, 1, 6), (7, 7, 1, 1, 1, 7, 1, 1, 7)",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0), (401, 1, 6, 0), "
            "(402, 1, 6, 0), (403, 1, 6, 0), (404, 1, 6, 0), (406, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, stop_billing_second, user_id, member_id, member_type, is_pay, start_admin_id, discount, "
            "message) values "
            "(40, 0, 1, 1, 400, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, "
            "'老客户'), "
            "(41, 0, 2, 2, 401, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 1, 1, 1, 0, '收银', 1, ''), "
            "(42, 0, 3, 3, 402, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(43, 0, 4, 4, 403, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(44, 0, 5, 5, 404, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 0, 0, 0, 0, '收银', 1, ''), "
            "(46, 0, 7, 7, 406, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 2, 3, 4, 0, '收银', 1, '')",
            "insert into thirdPartyTicket (id, name, is_record_cost, type) values (1, '美团', 1, 0)",
            "insert into coupon (id, name, price, page, ticket_id, minute) values (5, '十元券', 10, 10, 1, 0)",
            "insert into billingCouponRecord (id, billing_id, coupon_id, name, price, page, total_price, "
            "pay_price, time, ticket_id) values (70, 40, 5, '十元券', 10, 3, 30, 24, '2024-05-22 14:00:00', 1)",
            "insert into statement (id, date, coupon) values (9, '2024-05-22', 30)",
            "insert into thirdPartyTicketStatementValue (date_id, ticket_id, data) values (9, 1, 30)",
            "insert into user (id, name, tel) values (1, '张三', '13900000001'), (2, '李四', '13900000002')",
            "insert into userMember (id, user_id, type, status, balance, give_balance, name) values "
            "(1, 1, 1, 1, 100, 0, '张三储值卡'), (2, 1, 1, 1, 50, 0, '张三副卡'), (3, 2, 4, 1, 0, 0, '李四期限卡')",
            "insert into memberBindingOrder (id, member_id, user_id, order_id, member_type, order_type, "
            "origin_stadium) values (80, 1, 1, 401, 1, 1, 0), (81, 2, 1, 401, 1, 1, 0), (82, 3, 2, 406, 4, 1, 0)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [this](TestAppDir &dir) {
                     dir.setConfig("TIMER", "billingTimer", 36000);
                     m_board.configure(dir);
                 }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(7));
}

void SessionChangesPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool SessionChangesPageTest::openPanel(int number, int record)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(changes(record))));
}

bool SessionChangesPageTest::confirm(const QString &text)
{
    return m_page.waitUntil(confirmShown(text))
        && m_page.waitUntil(QStringLiteral("!document.querySelector('.ivu-modal-confirm')"));
}

// The pause switches the light off and opens a pause row; ten minutes later the continue switches
// it on again and adds those 600 seconds to the session's paused total.
void SessionChangesPageTest::pauseAndContinue()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(click(changes(40, ".session-pause"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("暂停计费成功")));
    // The panel's top line follows the pause at once.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .panel-state').textContent.trim() === '已暂停'")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(1, false)).last(), RelayBoard::lightFrame(1, false));
    QVERIFY(!m_board.relayOn(0, 1));
    QCOMPARE(value("select type, timer, stop_billing_second from billingRecord where id = 40"),
        QStringLiteral("4|2024-05-22 15:00:00|0"));
    QCOMPARE(value("select switchType, type from stopRecord where parent_id = 40"), QStringLiteral("0|0"));

    // The pause began ten minutes ago.
    QVERIFY(write("update billingRecord set timer = '2024-05-22 14:50:00' where id = 40"));
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector(%1).textContent.includes('继续计费')")
            .arg(quoted(changes(40, ".session-pause")))));
    QVERIFY(m_page.waitUntil(click(changes(40, ".session-pause"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("继续计费成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.table-panel .panel-state').textContent.trim() === '计费中'")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(1, true)).last(), RelayBoard::lightFrame(1, true));
    QVERIFY(m_board.relayOn(0, 1));
    QCOMPARE(value("select type, timer, stop_billing_second from billingRecord where id = 40"),
        QStringLiteral("0|2024-05-22 15:00:00|600"));
    QCOMPARE(value("select switchType from stopRecord where parent_id = 40"), QStringLiteral("1"));
    m_board.clear();
}

// 3 sheets at 10.00 become 5: the binding holds 50, the day's coupon total and the ticket kind's
// value rise by 20, the coupon has 2 sheets fewer. The day's total is read as a change: the
// statistics refresh at start-up counts the coupons of paid bills only, so it starts from what
// that left.
void SessionChangesPageTest::couponSheets()
{
    const QString dayCoupon = value("select coupon from statement where id = 9");
    QVERIFY(!dayCoupon.isEmpty());
    QVERIFY(openPanel(1, 40));
    const QString input = changes(40, ".coupon-change[data-id='70'] .coupon-page input");
    QVERIFY(m_page.waitUntil(typeAndLeave(input, "5")));
    QVERIFY(m_page.waitUntil(click(changes(40, ".coupon-change[data-id='70'] .coupon-save"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QCOMPARE(value("select page, printf('%.2f|%.2f', total_price, pay_price) from billingCouponRecord "
                   "where id = 70"),
        QStringLiteral("5|50.00|40.00"));
    QCOMPARE(value(QStringLiteral("select printf('%.2f', coupon - %1) from statement where date = '2024-05-22'")
                       .arg(dayCoupon)),
        QStringLiteral("20.00"));
    QCOMPARE(value("select page from coupon where id = 5"), QStringLiteral("8"));
    QCOMPARE(value("select printf('%.2f', sum(data)) from thirdPartyTicketStatementValue where ticket_id = 1"),
        QStringLiteral("50.00"));

    // A cleared box is refused and a fraction becomes a whole count in the box: nothing is sent.
    const QString stored = QStringLiteral("select (select group_concat(page) from billingCouponRecord where billing_id = 40), "
                                          "(select printf('%.2f', coupon - %1) from statement where id = 9), "
                                          "(select page from coupon where id = 5)")
                               .arg(dayCoupon);
    const QString before = value(stored);
    QCOMPARE(before, QStringLiteral("5|20.00|8"));
    QVERIFY(m_page.waitUntil(typeInto(input, "")));
    QVERIFY(m_page.waitUntil(click(changes(40, ".coupon-change[data-id='70'] .coupon-save"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请输入张数")));
    QVERIFY(m_page.waitUntil(typeInto(input, "2.5")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === '3'").arg(quoted(input))));
    QCOMPARE(value(stored), before);

    // Removing the coupon, once confirmed, gives back everything its binding took.
    QVERIFY(m_page.waitUntil(click(changes(40, ".coupon-change[data-id='70'] .coupon-remove"))));
    QVERIFY(confirm(QStringLiteral("确定移除十元券（5张）吗？")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("删除成功")));
    QCOMPARE(value(stored), QStringLiteral("|-30.00|13"));
    QCOMPARE(value("select printf('%.2f', sum(data)) from thirdPartyTicketStatementValue where ticket_id = 1"),
        QStringLiteral("0.00"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1)").arg(quoted(changes(40, ".coupon-change")))));
}

// One card of two goes; the other stays bound and the record keeps its member.
void SessionChangesPageTest::unbindOneCard()
{
    QVERIFY(openPanel(2, 41));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll(%1).length === 2").arg(quoted(changes(41, ".bound-card")))));
    QVERIFY(m_page.waitUntil(click(changes(41, ".bound-card[data-binding='81'] .card-unbind"))));
    QVERIFY(confirm(QStringLiteral("张三副卡")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请求成功")));
    QCOMPARE(value("select id from memberBindingOrder where order_id = 401"), QStringLiteral("80"));
    QCOMPARE(value("select user_id, member_id, member_type from billingRecord where id = 41"),
        QStringLiteral("1|1|1"));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll(%1).length === 1").arg(quoted(changes(41, ".bound-card")))));
}

// The remark and the charge setting of a running record, changed in the edit form.
void SessionChangesPageTest::recordEdit()
{
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(click(changes(40, ".session-edit"))));
    QVERIFY(m_page.waitUntil(typeInto(".record-edit .edit-message input", "换了球杆")));
    QVERIFY(m_page.waitUntil(pick(".record-edit .edit-charge", "夜场计费")));
    QVERIFY(m_page.waitUntil(click(".record-edit .edit-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QCOMPARE(value("select message, charge_id, type, number from billingRecord where id = 40"),
        QStringLiteral("换了球杆|2|0|1"));
}

bool SessionChangesPageTest::mergeThreeIntoFour()
{
    return openPanel(3, 42) && m_page.waitUntil(click(changes(42, ".session-merge")))
        && m_page.waitUntil(click(".table-pick .pick-table[data-number='4']"))
        && confirm(QStringLiteral("确定并到4号台吗？")) && m_venue.waitMessage(QStringLiteral("并台成功"));
}

// Table 3 joins table 4's bill: its light goes off, its table is free, its order merged (7).
// Ten minutes later the merge is undone from table 4's panel: table 3 plays again, light on, with
// 600 paused seconds, its order back in play (6). Table 4's record stays as it was throughout.
void SessionChangesPageTest::mergeAndUndo()
{
    const QString target = value(kTargetRecord);
    QVERIFY(mergeThreeIntoFour());
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(3, false)).last(), RelayBoard::lightFrame(3, false));
    QCOMPARE(value("select type, merge_id, \"end\" from billingRecord where id = 42"),
        QStringLiteral("3|43|2024-05-22 15:00:00"));
    QCOMPARE(value("select use_type from poolTable where id = 3"), QStringLiteral("0"));
    QCOMPARE(value("select status from orders where id = 402"), QStringLiteral("7"));
    QCOMPARE(value(kTargetRecord), target);

    // The merge was ten minutes ago.
    QVERIFY(write("update billingRecord set \"end\" = '2024-05-22 14:50:00' where id = 42"));
    QVERIFY(openPanel(4, 42));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(changes(42, ".merge-restore")))));
    QVERIFY(m_venue.shoot(QStringLiteral("session-changes.png")));
    QVERIFY(m_page.waitUntil(click(changes(42, ".merge-restore"))));
    QVERIFY(confirm(QStringLiteral("确定将当前桌台撤销？点击确定后在【营业】中查看")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消并台成功")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(3, true)).last(), RelayBoard::lightFrame(3, true));
    QCOMPARE(value("select type, merge_id, \"end\", timer, stop_billing_second from billingRecord where id = 42"),
        QStringLiteral("0|0||2024-05-22 15:00:00|600"));
    QCOMPARE(value("select use_type from poolTable where id = 3"), QStringLiteral("1"));
    QCOMPARE(value("select status from orders where id = 402"), QStringLiteral("6"));
    QCOMPARE(value(kTargetRecord), target);
    m_board.clear();
}

// Merged again and then parked from table 4's panel: the session becomes a pending bill of its own
// (type 5) with its order pending (0); table 3 stays free and table 4's record is untouched.
void SessionChangesPageTest::mergeAndPark()
{
    const QString target = value(kTargetRecord);
    QVERIFY(mergeThreeIntoFour());
    QCOMPARE(value("select status from orders where id = 402"), QStringLiteral("7"));
    QVERIFY(openPanel(4, 42));
    QVERIFY(m_page.waitUntil(click(changes(42, ".merge-park"))));
    QVERIFY(confirm(QStringLiteral("确定将当前桌台挂单？点击确定后在【桌台挂单】中查看")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消并台成功")));
    QCOMPARE(value("select type, merge_id from billingRecord where id = 42"), QStringLiteral("5|0"));
    QCOMPARE(value("select status from orders where id = 402"), QStringLiteral("0"));
    QCOMPARE(value("select use_type from poolTable where id = 3"), QStringLiteral("0"));
    QCOMPARE(value(kTargetRecord), target);
    m_board.clear();
}

// Table 5's session moves to free table 6: a new record there, the old one ended as moved, the
// light off at 5 and on at 6.
void SessionChangesPageTest::move()
{
    QVERIFY(openPanel(5, 44));
    QVERIFY(m_page.waitUntil(click(changes(44, ".session-move"))));
    QVERIFY(m_page.waitUntil(click(".table-pick .pick-table[data-number='6']")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("换台成功")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(6, true)).last(), RelayBoard::lightFrame(6, true));
    QVERIFY(m_board.frames().contains(RelayBoard::lightFrame(5, false)));
    QVERIFY(!m_board.relayOn(0, 5));
    QVERIFY(m_board.relayOn(0, 6));
    QCOMPARE(value("select b.type, n.number, n.type, n.order_id from billingRecord b join billingRecord n "
                   "on n.id = b.exchange_id where b.id = 44"),
        QStringLiteral("2|6|0|404"));
    QCOMPARE(value("select id, use_type from poolTable where id in (5, 6) order by id"),
        QStringLiteral("5|0,6|1"));
    QVERIFY(m_page.waitUntil(tableCard(6) + QStringLiteral(".querySelector('.card-state').textContent.trim() === '计费中'")));
    m_board.clear();
}

// A term card's session is not paused by the cashier: the refusal shows, the session, its
// pause rows and its light stay as they were (the moved session's pause after it is the first
// frame the board gets).
void SessionChangesPageTest::refusalChangesNothing()
{
    const char *const session
        = "select type, timer, stop_billing_second, way, way_second, member_type from billingRecord where id = 46";
    const QString before = value(session);
    m_board.clear();
    QVERIFY(openPanel(7, 46));
    QVERIFY(m_page.waitUntil(click(changes(46, ".session-pause"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("期限卡无法继续/暂停")));
    QCOMPARE(value(session), before);
    QVERIFY2(before.startsWith(QStringLiteral("0|")), qPrintable(before));
    QCOMPARE(value("select count(*) from stopRecord where parent_id = 46"), QStringLiteral("0"));
    // No light was switched: the next frame the program sends, table 6's pause, comes first.
    const int moved = value("select id from billingRecord where number = 6 and type = 0").toInt();
    QVERIFY(openPanel(6, moved));
    QVERIFY(m_page.waitUntil(click(changes(moved, ".session-pause"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("暂停计费成功")));
    QCOMPARE(m_board.waitForLast(RelayBoard::lightFrame(6, false)), QStringList { RelayBoard::lightFrame(6, false) });
}

QTEST_MAIN(SessionChangesPageTest)
#include "SessionChangesPageTest.moc"
