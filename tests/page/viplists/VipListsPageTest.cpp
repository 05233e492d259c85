#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000009");
const QString kSecret = QStringLiteral("Vip-lists-pass");
// The program starts at this moment and its clock runs on from there; the seeded times are fixed.
const QString kStarted = QStringLiteral("2026-12-14 15:00:00");

const QString kShown = QStringLiteral(
    "[...document.querySelectorAll('.ivu-message-notice')].map((m) => m.textContent.trim()).join('|')");

// The text of one sum of the lists tab ("充值金额" …).
QString sumIs(const QString &label, const QString &text)
{
    return QStringLiteral("[...document.querySelectorAll('.lists-sums .lists-sum')].some((s) =>"
                          " s.textContent.trim() === %1)")
        .arg(quoted(label + QStringLiteral("：") + text));
}

QString rowCount(const QString &selector, int n)
{
    return QStringLiteral("document.querySelectorAll(%1).length === %2").arg(quoted(selector)).arg(n);
}

} // namespace

// The member side of the "会员" screen in the real program: a card given away, a times card
// refilled by its plan and by a gift, a member's history of every card, and the sale, refill and
// debit lists with sums over the whole day while the table shows one page. Amounts are typed key
// by key. The screenshot goes to $TAV_SCREENSHOT_DIR.
class VipListsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void giveACardAway();
    void refillByPlan();
    void refillAsAGift();
    void memberHistory();
    void refillListSumsEveryPage();
    void debitListSumsEveryPage();

private:
    QString db() const { return m_venue.db(); }
    bool type(const QString &selector, const QString &text, const QString &shown)
    {
        return Keyboard::typeKeys(m_page, selector, text)
            && m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === %2")
                                    .arg(quoted(selector), quoted(shown)));
    }
    QString submit(const QString &button);
    bool openRefill(const QString &mode);

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void VipListsPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            // The business day is the calendar day: the rows written and read "today" on the real
            // clock fall in it at any hour the test runs.
            "update stadium set openTime = '0', closeTime = '0'",
            "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
            "play_with_discount,rent_out_discount,is_sold_out,is_del) values (1,'金卡',0.9,1,1,1,1,1,0,0)",
            "insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del) values "
            "(1,'储值500',1,500,500,50,1,0,0), (2,'次卡10',2,300,10,2,1,0,0), (3,'次卡20',2,520,20,4,1,1,0)",
            "insert into user (id,name,tel,status,add_time) values (12,'王芳','13911112222',1,'2026-12-01 "
            "10:00:00'),"
            " (13,'李四','13933334444',1,'2026-12-01 10:00:00')",
            // 王芳's stored-value card: paid by WeChat, one table bill taken off it.
            "insert into userMember "
            "(id,card_id,user_id,level_id,balance,status,type,buy_time,\"key\",value,price,"
            "name,pay_type) values (60,1,12,1,450,1,1,'2026-12-01 10:00:00',500,50,500,'储值500',1)",
            "insert into payRecord (billing_record_id,type,money,date,pay_type,status,is_pay) values "
            "(60,3,500,'2026-12-01 10:00:00',1,0,1)",
            "insert into billingRecord (id) values (900)",
            "insert into memberCardUseRecord (billing_id,member_id,value,date,type,status,balance,is_our) "
            "values "
            "(900,60,50,'2026-12-10 20:00:00',1,1,450,1)",
            // 李四's card with twelve refills of 10 + 1 today (each paid 10 by WeChat) and eleven
            // debits of 5 with 2 paid back in cash: more than one page of each list.
            "insert into userMember "
            "(id,card_id,user_id,level_id,balance,status,type,buy_time,\"key\",value,price,"
            "name,pay_type) values (50,1,13,1,1000,1,1,'2026-12-01 10:00:00',500,50,500,'李四的卡',1)",
            "insert into memberCardRefillRecord "
            "(balance,user_id,member_id,top_up,give,type,time,admin,order_id) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 12) "
            "select 1000,13,50,10,1,2,'2026-12-14 15:00:00','小王',100 + i from n",
            "insert into payRecord (billing_record_id,type,money,date,pay_type,status,is_pay) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 12) "
            "select 100 + i,4,10,'2026-12-14 15:00:00',1,0,1 from n",
            "insert into memberReturn (id,member_id,user_id,balance,price,is_return,time,remark,type) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 11) "
            "select 700 + i,50,13,5,-2,1,'2026-12-14 15:00:00','退卡',1 from n",
            "insert into payRecord (billing_record_id,type,money,date,pay_type,status,is_pay) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 11) "
            "select 700 + i,5,-2,'2026-12-14 15:00:00',3,1,1 from n",
        });
    };
    QVERIFY2(m_venue.startRunning(kStarted, seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("办卡充值")));
    QVERIFY(Keyboard::typeKeys(m_page, ".desk-tel input", "13911112222"));
    QVERIFY(m_page.evaluate(click(".desk-find")).toBool());
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "450.00 元" })));
}

void VipListsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Clicks a form's button and answers the message shown; a money operation too close to the
// previous one is refused ("点击过快…") and the cashier submits again.
QString VipListsPageTest::submit(const QString &button)
{
    for (int tries = 0; tries < 5; ++tries) {
        if (!m_page.waitUntil(click(button)) || !m_page.waitUntil(kShown + QStringLiteral(" !== ''")))
            return QString();
        const QString text = m_page.evaluate(kShown).toString();
        if (!m_page.waitUntil(kShown + QStringLiteral(" === ''")))
            return QString();
        if (!text.contains(QStringLiteral("点击过快")))
            return text;
    }
    return QString();
}

bool VipListsPageTest::openRefill(const QString &mode)
{
    return m_page.waitUntil(clickInRow(".desk-cards .desk-card", "次卡10", ".desk-refill"))
        && m_page.waitUntil(clickText(".refill-form .refill-mode .ivu-radio-wrapper", mode))
        && m_page.waitUntil(QStringLiteral(
            "document.querySelector('.refill-form .refill-mode .ivu-radio-wrapper-checked').textContent.includes(%1)")
                                .arg(quoted(mode)));
}

void VipListsPageTest::giveACardAway()
{
    QVERIFY(m_page.waitUntil(click(".desk-sell")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-plan", "次卡10")));
    QVERIFY(m_page.waitUntil(click(".sale-form .sale-gift input")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.sale-form .sale-paid')")));
    QCOMPARE(submit(".sale-form .sale-save"), QStringLiteral("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "次卡10", "12 次" })));
    // All of it given: no money, nothing erased by hand, the whole quantity as the gift.
    QCOMPARE(storedRows(db(), "select printf('%g|%g|%g', times, \"key\", value) from userMember where user_id = 12 and type = 2"),
        QStringList { "12|0|12" });
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 3"),
        QStringList { "0.00|0.00" });
    QCOMPARE(storedRows(db(), "select count(*) from payRecord p join userMember m on m.id = p.billing_record_id "
                              "where p.type = 3 and m.type = 2"),
        QStringList { "0" });
    QCOMPARE(storedRows(db(), "select printf('%g|%g', top_up, give) from memberCardRefillRecord where type = 1"),
        QStringList { "0|12" });
}

void VipListsPageTest::refillByPlan()
{
    QVERIFY(openRefill("按卡类型"));
    // Plans of the card's kind only, those off sale included; the price is the plan's.
    QVERIFY(m_page.waitUntil(pick(".refill-form .refill-plan", "次卡10")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.refill-form .refill-price') || {}).textContent === '300.00'")));
    QCOMPARE(m_page.evaluate("[...document.querySelectorAll('.refill-form .refill-plan .ivu-select-item')]"
                             ".map((o) => o.textContent.trim()).join('|')")
                 .toString(),
        QStringLiteral("次卡10|次卡20"));
    // Short of the price: refused on the page, nothing sent.
    QVERIFY(type(".refill-form .refill-paid input", "299.99", "299.99"));
    QVERIFY(m_page.evaluate(click(".refill-form .refill-save")).toBool());
    QVERIFY(m_venue.waitMessage("实收金额不能小于售价"));
    QCOMPARE(storedRows(db(), "select count(*) from orders where type = 4"), QStringList { "0" });

    QVERIFY(Keyboard::typeKeys(m_page, ".refill-form .refill-paid input", "300"));
    QVERIFY(m_page.waitUntil("document.querySelector('.refill-form .refill-paid input').value === '300.00'"));
    QVERIFY(m_page.waitUntil(pick(".refill-form .refill-pay", "现金")));
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "次卡10", "24 次" })));
    QCOMPARE(storedRows(db(), "select printf('%g', times) from userMember where user_id = 12 and type = 2"), QStringList { "24" });
    QCOMPARE(storedRows(db(), "select printf('%.2f|%d', p.money, p.pay_type) from payRecord p join orders o "
                              "on o.id = p.billing_record_id where p.type = 4 and o.type = 4"),
        QStringList { "300.00|3" });
    QCOMPARE(storedRows(db(), "select printf('%g|%g', r.top_up, r.give) from memberCardRefillRecord r join userMember m on "
                              "m.id = r.member_id where r.type = 2 and m.user_id = 12"),
        QStringList { "10|2" });
}

void VipListsPageTest::refillAsAGift()
{
    QVERIFY(openRefill("赠送"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.refill-form .refill-paid')")));
    QVERIFY(type(".refill-form .refill-gift input", "3", "3"));
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "次卡10", "27 次" })));
    QCOMPARE(storedRows(db(), "select printf('%g', times) from userMember where user_id = 12 and type = 2"), QStringList { "27" });
    // A gift brings no money in, and is given, not erased: its record holds it.
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f|%d', o.pay_price, o.erase_price, count(p.id)) from orders o "
                              "left join payRecord p on p.billing_record_id = o.id and p.type = 4 where o.type = 4 "
                              "group by o.id order by o.id"),
        QStringList({ "300.00|0.00|1", "0.00|0.00|0" }));
    QCOMPARE(storedRows(db(), "select printf('%g|%g', r.top_up, r.give) from memberCardRefillRecord r join userMember m on "
                              "m.id = r.member_id where r.type = 2 and m.user_id = 12 order by r.id"),
        QStringList({ "10|2", "0|3" }));
    // The member is told of the card and of each refill through the cloud.
    const auto recharges = [this] {
        QStringList said;
        for (const QJsonObject &n : m_venue.cloud().wechatNotices())
            if (n.value("path").toString() == QStringLiteral("send_recharge_msg"))
                said << n.value("fields").toObject().value("keyword4").toString();
        return said;
    };
    QTRY_COMPARE_WITH_TIMEOUT(recharges(), QStringList({ "12次", "24次", "27次" }), 15000);
}

void VipListsPageTest::memberHistory()
{
    QVERIFY(m_page.waitUntil(click(".desk-history")));
    QVERIFY(m_page.waitUntil(rowCount(".history-form .history-card", 2)));
    // Newest card first: the times card given today, then the stored-value card.
    QVERIFY(m_page.waitUntil(
        "[...document.querySelectorAll('.history-form .history-title')].map((t) => t.textContent).join('|')"
        ".match(/次卡10.*\\|.*储值500/) !== null"));
    QVERIFY(m_page.waitUntil(rowShows(".history-form .history-rechargeRecord .history-row", { "微信", "500.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".history-form .history-useRecord .history-row", { "2026-12-10 20:00:00", "450.00" })));
    QVERIFY(m_page.waitUntil(click(".history-form .ivu-modal-close")));
}

void VipListsPageTest::refillListSumsEveryPage()
{
    QVERIFY(m_page.waitUntil(showTab("充值扣费记录")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.lists-tabs .ivu-tabs-tab-active') || {}).textContent === '充值记录'")));
    // Fourteen refills today: the twelve seeded, by plan and the gift. One page of ten shown, the
    // sums of all fourteen.
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 10)));
    QVERIFY(m_page.waitUntil(sumIs("充值金额", "120.00")));
    QVERIFY(m_page.waitUntil(sumIs("赠送金额", "12.00")));
    QVERIFY(m_page.waitUntil(sumIs("合计", "132.00")));
    QVERIFY(m_page.waitUntil(sumIs("次数", "10+5")));
    QVERIFY(m_page.waitUntil(
        "(document.querySelector('.lists-pager .ivu-page-total') || {}).textContent?.includes('14')"));
    // Newest first: the two refills of the times card lead the first page.
    QVERIFY(m_page.waitUntil(rowShows(".lists-table .lists-row", { "王芳", "次卡", "现金 300.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".lists-table .lists-row", { "李四", "微信 10.00", "小王" })));
    QVERIFY(m_venue.shoot("vip-lists.png"));

    QVERIFY(m_page.waitUntil(click(".lists-pager .ivu-page-next")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 4)));
    QVERIFY(m_page.evaluate(rowShows(".lists-table .lists-row", { "李四" })).toBool());
    QVERIFY(!m_page.evaluate(rowShows(".lists-table .lists-row", { "王芳" })).toBool());
    QVERIFY(m_page.waitUntil(sumIs("充值金额", "120.00")));

    // The card kind filters the rows and the money sums alike.
    QVERIFY(m_page.waitUntil(pick(".lists-kind", "次卡")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 2)));
    QVERIFY(m_page.waitUntil(sumIs("充值金额", "0.00")));
    QVERIFY(m_page.waitUntil(sumIs("次数", "10+5")));
    QVERIFY(m_page.waitUntil(pick(".lists-kind", "全部卡类型")));
    QVERIFY(m_page.waitUntil(sumIs("充值金额", "120.00")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 10)));

    // Sales today: the card given away.
    QVERIFY(m_page.waitUntil(showTab("办卡记录", ".lists-tabs")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 1)));
    QVERIFY(m_page.waitUntil(sumIs("次数", "0+12")));
}

void VipListsPageTest::debitListSumsEveryPage()
{
    QVERIFY(m_page.waitUntil(showTab("扣费记录", ".lists-tabs")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 10)));
    QVERIFY(m_page.waitUntil(sumIs("扣除金额", "55.00")));
    QVERIFY(m_page.waitUntil(sumIs("现金退款", "22.00")));
    QVERIFY(m_page.waitUntil(sumIs("微信退款", "0.00")));
    QVERIFY(m_page.waitUntil(rowShows(".lists-table .lists-row", { "李四", "储值卡", "现金 2.00", "退卡" })));
    QVERIFY(m_page.waitUntil(click(".lists-pager .ivu-page-next")));
    QVERIFY(m_page.waitUntil(rowCount(".lists-table .lists-row", 1)));
    QVERIFY(m_page.waitUntil(sumIs("扣除金额", "55.00")));
}

QTEST_MAIN(VipListsPageTest)
#include "VipListsPageTest.moc"
