#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000036");
const QString kSecret = QStringLiteral("Assist-0wner-pass");
// The program starts at this moment and its clock runs on from there; the seeded times are fixed.
const QString kStarted = QStringLiteral("2026-12-14 15:00:00");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent === %2")
        .arg(quoted(selector), quoted(text));
}

// Clicks a tab of the assistants screen by its title.
QString assistantTab(const QString &title)
{
    return QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.assistant-tabs .ivu-tabs-tab')]"
        ".find((x) => x.textContent.includes(%1)); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(quoted(title));
}

} // namespace

// The assistants' money in the real program: an in-site rest booked to a running table for
// whole hours, priced from the stored level, and lengthened; a single-assistant bill parked and
// paid by card, another paid at once in cash with its commission; the per-table limit and a
// foreman set on the settings screen, a third assistant refused by the limit with nothing stored,
// and a paused assistant moved to another table. Every step is checked in the program's database.
class AssistantMoneyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void restBookedAndLengthened();
    void billParkedAndPaid();
    void limitRefusesThirdAssistantAndMove();
    void parkedBillsMergedAndSplit();
    void chainCardPaysAtItsHomeVenue();

private:
    QStringList stored(const QString &sql) { return storedRows(m_venue.db(), sql); }
    bool waitStored(const QString &sql, const QString &expected)
    {
        return QTest::qWaitFor([&] { return stored(sql).join(',') == expected; }, 15000);
    }
    bool seed();
    QString submit(const QString &button, const QString &question);

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 3 and 5 in play; a level at 50 per hour (the venue adds 10) whose venue cut is 10 %,
// four assistants of it, and two staff who share commissions.
bool AssistantMoneyTest::seed()
{
    const QString start = SystemClock::now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QStringList seed {
        "update stadium set stadium_assistant_price = 10, is_super_assistant_deduction = 1",
        "insert into chargeSetting (id, name, mode_id) values (1, '标准计费', 1)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, comChannel, "
        "comNumber) "
        "values (3, 3, 1, 1, 1, 1, 1, 3), (5, 5, 1, 1, 1, 1, 1, 5)",
        "insert into billingRecord (id, type, number, poolNumber, start, timer, order_id, is_pay, "
        "is_charging) values "
        "(40, 0, 3, 3, '"
            + start + "', '" + start + "', 0, 0, 1), (50, 0, 5, 5, '" + start + "', '" + start
            + "', 0, 0, 1)",
        "insert into assistantLevel (id, name, type, charge_id, single_assistant_price, super_award_type, "
        "super_award_value) values (1, '高级', 0, 1, 50, 3, 10)",
        "insert into assistantUser (id, name, tel, type, status, assistant_level_id, is_del) values "
        "(1, '小美', '', 0, 0, 1, 0), (2, '小丽', '', 0, 0, 1, 0), (3, '小红', '', 0, 0, 1, 0), "
        "(4, '小芳', '', 0, 0, 1, 0)",
        "insert into worker (id, name, tel, is_del) values (1, '张三', '13900000001', 0), (2, '李四', "
        "'13900000002', 0)",
        "insert into divide_config (ItemName, ItemType, ItemId, divideRate) values ('高级', 3, 1, 10)",
    };
    for (const QString &sql : seed)
        if (!LocalSql::run(sql))
            return false;
    return true;
}

void AssistantMoneyTest::initTestCase()
{
    // A venue of a chain, whose members' cards of other venues pay at their home venues.
    QVERIFY2(
        m_venue.startRunning(
            kStarted, [this] { return seed(); }, [this](TestAppDir &) { m_venue.cloud().setChainVenue(5); }),
        qPrintable(m_venue.errorText()));
}

void AssistantMoneyTest::cleanupTestCase()
{
    m_venue.stop();
}

// Clicks a bill's button, confirms its question when there is one, and answers the message the
// page shows. The checkout refuses a second submit that follows the last one too closely
// ("点击过快…"), as it would a double click; the cashier then submits again.
QString AssistantMoneyTest::submit(const QString &button, const QString &question)
{
    const QString shown = QStringLiteral(
        "[...document.querySelectorAll('.ivu-message-notice')].map((m) => m.textContent.trim()).join('|')");
    for (int tries = 0; tries < 5; ++tries) {
        if (!m_page.waitUntil(click(button)) || (!question.isEmpty() && !m_page.waitUntil(confirmShown(question)))
            || !m_page.waitUntil(shown + QStringLiteral(" !== ''")))
            return QString();
        const QString text = m_page.evaluate(shown).toString();
        if (!m_page.waitUntil(shown + QStringLiteral(" === ''")))
            return QString();
        if (!text.contains(QStringLiteral("点击过快")))
            return text;
    }
    return QString();
}

void AssistantMoneyTest::restBookedAndLengthened()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("assistant")));
    QVERIFY(m_page.waitUntil(assistantTab(QStringLiteral("挂台/转台"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.rest-panel .rest-book')")));

    // 小美 for 2 hours on table 3, her commission shared by 张三.
    QVERIFY(m_page.waitUntil(click(".rest-panel .rest-book")));
    QVERIFY(m_page.waitUntil(pick(".rest-booking .rest-table", "3号台")));
    QVERIFY(m_page.waitUntil(pick(".rest-booking .pick-assistant", "小美（高级）")));
    QVERIFY(m_page.waitUntil(typeInto(".rest-booking .pick-hours input", "2")));
    QVERIFY(m_page.waitUntil(pick(".rest-booking .pick-workers", "张三")));
    QVERIFY(m_page.waitUntil(click(".rest-booking .ivu-modal-footer .ivu-btn-primary")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("挂台成功")));
    QVERIFY(m_page.waitUntil(rowShows(".rest-list .rest-item", { "3号台", "小美", "120.00", "待结账" })));
    QCOMPARE(stored("select billing_record_id, number, status, printf('%.2f', assistant_money), "
                    "printf('%.2f', stadium_price) from assistantRecord where assistant_user_id = 1"),
        QStringList { "40|2|2|120.00|12.00" });
    QCOMPARE(stored("select status from assistantUser where id = 1"), QStringList { "2" });
    QCOMPARE(stored("select worker_name, type from divideRecord"), QStringList { "张三|3" });

    // Set to 3 hours: the page sends the one hour more, the confirmation names the change; hours
    // and money follow.
    QVERIFY(m_page.waitUntil(clickInRow(".rest-list .rest-item", "小美", ".rest-change")));
    QVERIFY(m_page.waitUntil(typeInto(".rest-changing .change-hours input", "3")));
    QVERIFY(m_page.waitUntil(click(".rest-changing .ivu-modal-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("小美 的挂台由2小时改为3小时（延长1小时）"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QVERIFY(m_page.waitUntil(rowShows(".rest-list .rest-item", { "小美", "180.00" })));
    QCOMPARE(stored("select number, printf('%.2f', assistant_money) from assistantRecord where "
                    "assistant_user_id = 1"),
        QStringList { "3|180.00" });
    QVERIFY(m_venue.shoot(QStringLiteral("assistants.png")));
}

void AssistantMoneyTest::billParkedAndPaid()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("assistantorder")));
    QVERIFY(m_page.waitUntil(pick(".bill-form .pick-assistant", "小丽（高级）")));
    QVERIFY(m_page.waitUntil(typeInto(".bill-form .pick-hours input", "2")));
    QVERIFY(m_page.waitUntil(textIs(".bill-total", "120.00")));
    QCOMPARE(submit(QStringLiteral(".bill-park"), QString()), QStringLiteral("挂单成功"));
    // The assistant bills' orders (the tables in play got theirs at the start).
    QCOMPARE(stored("select type, status, is_temporary from orders where type = 6"), QStringList { "6|0|0" });
    QCOMPARE(stored("select status, number, printf('%.2f', assistant_money) from assistantRecord where "
                    "assistant_user_id = 2"),
        QStringList { "2|2|120.00" });

    // The parked bill's checkout opens at once; paid there by bank card.
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.startsWith('#/assistantorderinfo')")));
    QVERIFY(m_page.waitUntil(textIs(".info-still", "120.00")));
    QVERIFY(m_venue.shoot(QStringLiteral("assistant-orders.png")));
    QVERIFY(m_page.waitUntil(clickText(".info-pay-type .ivu-radio-wrapper", "银联")));
    QCOMPARE(submit(QStringLiteral(".info-pay"), QStringLiteral("以银联收款 120.00 元")),
        QStringLiteral("支付成功"));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/assistantorder'")));
    QVERIFY(waitStored("select status from orders where type = 6", "1"));
    QCOMPARE(stored("select pay_type, printf('%.2f', money) from payRecord"), QStringList { "4|120.00" });
    QCOMPARE(stored("select status from assistantRecord where assistant_user_id = 2"), QStringList { "1" });

    // 小红 for an hour, her commission shared by 李四, paid at once in cash: the bill is parked to
    // be paid on its checkout, which takes the shown total and books the commission.
    QVERIFY(m_page.waitUntil(pick(".bill-form .pick-assistant", "小红（高级）")));
    QVERIFY(m_page.waitUntil(pick(".bill-form .pick-workers", "李四")));
    QVERIFY(m_page.waitUntil(textIs(".bill-total", "60.00")));
    // The checkout refuses a second submit within moments of the last payment; press again then.
    const QString opened = QStringLiteral("location.hash.startsWith('#/assistantorderinfo')");
    const QString tooFast = QStringLiteral("[...document.querySelectorAll('.ivu-message-notice')]"
                                           ".some((m) => m.textContent.includes('点击过快'))");
    for (int tries = 0; tries < 5 && !m_page.evaluate(opened).toBool(); ++tries) {
        QVERIFY(m_page.waitUntil(click(".bill-pay")));
        QVERIFY(m_page.waitUntil(opened + QStringLiteral(" || ") + tooFast));
        if (!m_page.evaluate(opened).toBool())
            QVERIFY(m_page.waitUntil(QStringLiteral("!(") + tooFast + QStringLiteral(")")));
    }
    QVERIFY(m_page.waitUntil(opened));
    QVERIFY(m_page.waitUntil(textIs(".info-still", "60.00")));
    QCOMPARE(submit(QStringLiteral(".info-pay"), QStringLiteral("以现金收款 60.00 元")),
        QStringLiteral("支付成功"));
    QVERIFY(waitStored("select type || '|' || status || '|' || is_temporary from orders where type = 6 order by id",
        "6|1|0,6|1|0"));
    const QString instant = QStringLiteral("(select max(id) from orders)");
    QCOMPARE(stored("select printf('%.2f', order_price), printf('%.2f', pay_price) from orders where id = "
                    + instant),
        QStringList { "60.00|60.00" });
    QCOMPARE(stored("select pay_type, printf('%.2f', money) from payRecord order by id"),
        QStringList({ "4|120.00", "3|60.00" }));
    QCOMPARE(stored("select status, number from assistantRecord where assistant_user_id = 3"),
        QStringList { "1|1" });
    QCOMPARE(stored("select worker_name, type, printf('%.2f', total_price) from divideRecord where order_id = "
                    + instant),
        QStringList { "李四|3|60.00" });
}

void AssistantMoneyTest::limitRefusesThirdAssistantAndMove()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab("助教上限/领班")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.heads-tab .limit-number input')")));
    QVERIFY(m_page.waitUntil(typeInto(".heads-tab .limit-number input", "2")));
    QVERIFY(m_page.waitUntil(click(".heads-tab .limit-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("设置成功")));
    QCOMPARE(stored("select setPoolTableAssitantsNums from setPoolTableAssitantsNums"), QStringList { "2" });

    // A foreman added to the list.
    QVERIFY(m_page.waitUntil(click(".heads-tab .head-add")));
    QVERIFY(m_page.waitUntil(typeInto(".head-form .head-form-name input", "王领队")));
    QVERIFY(m_page.waitUntil(typeInto(".head-form .head-form-tel input", "13900000009")));
    QVERIFY(m_page.waitUntil(click(".head-form .ivu-modal-footer .ivu-btn-primary")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("新增成功")));
    QVERIFY(m_page.waitUntil(rowShows(".heads-table .head-row", { "王领队", "13900000009" })));
    QCOMPARE(stored("select name, tel from assistantheads"), QStringList { "王领队|13900000009" });

    // Table 5 takes two assistants; the third is refused and nothing of it is stored.
    QVERIFY(m_venue.openScreen(QStringLiteral("trade")));
    QVERIFY(m_page.waitUntil(tableCard(5) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .assistant-add')")));
    const auto book = [&](const QString &option) {
        return m_page.waitUntil(click(".table-panel .assistant-add"))
            && m_page.waitUntil(pick(".assistant-booking .book-assistant", option))
            && m_page.waitUntil(click(".assistant-booking .ivu-modal-footer .ivu-btn-primary"));
    };
    QVERIFY(book(QStringLiteral("小丽（助教）")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QVERIFY(book(QStringLiteral("小红（助教）")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QVERIFY(
        waitStored("select count(*) from assistantRecord where billing_record_id = 50 and status = 0", "2"));
    QVERIFY(book(QStringLiteral("小芳（助教）")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("此台助教数量已经达到最大值")));
    QCOMPARE(
        stored("select count(*) from assistantRecord where billing_record_id = 50"), QStringList { "2" });
    QCOMPARE(stored("select count(*) from assistantRecord where assistant_user_id = 4"), QStringList { "0" });
    QCOMPARE(stored("select status from assistantUser where id = 4"), QStringList { "0" });

    // 小丽 paused on table 5.
    QVERIFY(m_page.waitUntil(clickInRow(".table-panel .assistant-records .ivu-table-row", "小丽", ".act-pause")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("暂停助教 小丽"))));
    QVERIFY(waitStored("select status from assistantRecord where assistant_user_id = 2 and billing_record_id = 50",
        "3"));

    // 小丽 moves on to table 3 in the default mode and stays paused; the confirmation names both
    // tables and the mode.
    QVERIFY(m_page.evaluate(closeTablePanel()).toBool());
    QVERIFY(m_venue.openScreen(QStringLiteral("assistant")));
    QVERIFY(m_page.waitUntil(assistantTab(QStringLiteral("挂台/转台"))));
    QVERIFY(m_page.waitUntil(rowShows(".move-list .move-item", { "5号台", "小丽" })));
    QVERIFY(m_page.waitUntil(clickInRow(".move-list .move-item", "小丽", ".move-open")));
    QVERIFY(m_page.waitUntil(pick(".assistant-moving .move-target", "3号台")));
    QVERIFY(m_page.waitUntil(click(".assistant-moving .ivu-modal-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("小丽 从5号台转到3号台，保持当前状态"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("转台成功")));
    QCOMPARE(stored("select billing_record_id, status from assistantRecord where assistant_user_id = 2 and "
                    "billing_record_id <> 0"),
        QStringList { "40|3" });
    QVERIFY(m_page.waitUntil(rowShows(".move-list .move-item", { "3号台", "小丽" })));
}

// Two bills parked, the second merged into the first from its checkout: the page follows to the
// first, whose records show where they came from; split off again into a new parked bill.
void AssistantMoneyTest::parkedBillsMergedAndSplit()
{
    for (const char *assistant : { "小丽（高级）", "小红（高级）" }) {
        QVERIFY(m_venue.openScreen(QStringLiteral("assistantorder")));
        QVERIFY(m_page.waitUntil(pick(".bill-form .pick-assistant", QString::fromUtf8(assistant))));
        QVERIFY(m_page.waitUntil(typeInto(".bill-form .pick-hours input", "1")));
        QVERIFY(m_page.waitUntil(textIs(".bill-total", "60.00")));
        QCOMPARE(submit(QStringLiteral(".bill-park"), QString()), QStringLiteral("挂单成功"));
        QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.startsWith('#/assistantorderinfo')")));
    }
    const QStringList parked
        = stored("select id || '|' || trade_no from orders where type = 6 and status = 0 "
                 "and pending = 1 order by id");
    QCOMPARE(parked.size(), 2);
    const QString first = parked.at(0).section('|', 0, 0), firstNo = parked.at(0).section('|', 1);
    const QString second = parked.at(1).section('|', 0, 0), secondNo = parked.at(1).section('|', 1);

    QVERIFY(m_page.waitUntil(clickInRow(".info-merge-row", firstNo, ".merge-into")));
    QVERIFY(m_page.waitUntil(confirmShown(firstNo)));
    QVERIFY(m_venue.waitMessage(QStringLiteral("助教并单")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash.includes('id=%1')").arg(first)));
    QVERIFY(m_page.waitUntil(rowShows(".info-record-row", { "小红", "订单" + secondNo })));
    QVERIFY(m_page.waitUntil(textIs(".info-still", "120.00")));
    QCOMPARE(stored("select count(*) from orders where id = " + second), QStringList { "0" });
    QCOMPARE(stored("select orders_id from assistantRecord where order_id = " + first + " order by id"),
        QStringList({ "", second }));

    QVERIFY(m_page.waitUntil(click(".info-split")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消并单成功")));
    QVERIFY(m_page.waitUntil(textIs(".info-still", "60.00")));
    QCOMPARE(stored("select count(*) from orders where type = 6 and status = 0 and pending = 1"),
        QStringList { "2" });
    QCOMPARE(stored("select count(*) from assistantRecord where order_id = " + first), QStringList { "1" });
}

// A parked bill of 60.00 on card 9 of venue 5 of the chain (100.00), paid from its checkout:
// the card's home venue is asked first, then the program pays the bill once; the home venue's
// card and this venue's copy go down by 60.00 once.
void AssistantMoneyTest::chainCardPaysAtItsHomeVenue()
{
    {
        QSqlDatabase cloud = m_venue.cloudDatabase().open(QStringLiteral("assistant-money-chain"));
        QSqlQuery q(cloud);
        QVERIFY(q.exec(QStringLiteral("delete from mirt_sync_userMember where id = 9 and stadium_id = 5")));
        QVERIFY(q.exec(
            QStringLiteral("insert into mirt_sync_userMember (id, stadium_id, balance) values (9, 5, 100)")));
    }
    const auto homeBalance = [] {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("assistant-money-chain")));
        return q.exec(
                   QStringLiteral("select balance from mirt_sync_userMember where id = 9 and stadium_id = 5"))
                && q.next()
            ? QString::number(q.value(0).toDouble(), 'f', 2)
            : QString();
    };
    QVERIFY(runStored(m_venue.db(),
        { QStringLiteral(
              "insert into userMemberCloud (id, user_id, type, name, status, balance, give_balance, "
              "stadium_id) values (9, 8, 1, '连锁卡', 1, 100, 0, 5)"),
            QStringLiteral("insert into userCloud (id, tel, stadium_id) values (8, '13800000008', 5)"),
            QStringLiteral(
                "insert into orders (id, type, status, pending, order_price, trade_no, user_cloud_id, "
                "user_member_cloud_id, origin_stadium) values (900, 6, 0, 1, 60, 'ORDER_CHAIN', 8, 9, 5)"),
            QStringLiteral(
                "insert into assistantRecord (id, order_id, type, number, status, assistant_user_id, "
                "assistant_user_name, single_assistant_price, stadium_assistant_price, assistant_pirce, "
                "stadium_price, assistant_money, assistant_origin_money, origin_billing_price, "
                "user_cloud_id, "
                "user_member_cloud_id, origin_stadium) values "
                "(900, 900, 0, 1, 2, 4, '小芳', 50, 10, 50, 10, 60, 60, 60, 8, 9, 5)"),
            QStringLiteral(
                "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, "
                "origin_stadium) values (9, 8, 900, 1, 6, 5)") }));

    QVERIFY(
        m_page.evaluate(QStringLiteral("(location.hash = '#/assistantorderinfo?id=900') !== ''")).toBool());
    QVERIFY(m_page.waitUntil(textIs(".info-card", "60.00")));
    QVERIFY(m_page.waitUntil(textIs(".info-still", "0")));
    QVERIFY(m_venue.shoot(QStringLiteral("assistant-order-chain-card.png")));
    QVERIFY(m_page.waitUntil(click(".info-pay")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("收款 0 元，会员卡抵扣 60.00 元"))));
    // While the home venue is asked the screen says so, and 收款 cannot be pressed again.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.info-waiting')")));
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.info-pay').classList.contains('ivu-btn-loading')"))
                .toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("卡扣成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/assistantorder'")));
    QVERIFY(waitStored("select status from orders where id = 900", "1"));
    QCOMPARE(
        stored("select order_id || '|' || status from multipleShopMemberDeduct"), QStringList { "900|1" });
    QCOMPARE(stored("select status from assistantRecord where id = 900"), QStringList { "1" });
    QCOMPARE(homeBalance(), QStringLiteral("40.00"));
    QCOMPARE(
        stored("select printf('%.2f', balance) from userMemberCloud where id = 9"), QStringList { "40.00" });
    // Nothing more comes of it: no second deduction, no second payment.
    QTest::qWait(2500);
    QCOMPARE(homeBalance(), QStringLiteral("40.00"));
    QCOMPARE(stored("select count(*) from multipleShopMemberDeduct"), QStringList { "1" });
    QCOMPARE(stored("select count(*) from memberCardUseRecordCloud"), QStringList { "1" });
}

QTEST_MAIN(AssistantMoneyTest)
#include "AssistantMoneyTest.moc"
