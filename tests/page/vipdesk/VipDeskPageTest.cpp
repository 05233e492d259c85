#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000008");
const QString kSecret = QStringLiteral("Vip-desk-pass");

} // namespace

// The card desk of the "会员" screen in the real program, the cashier waiving up to 1.00: a card of a plan
// sold with part of its price waived, refilled with a gift and debited with money paid back, every
// amount typed key by key; a debit above what the card holds refused with nothing stored; and a
// second card paid with cash above its price, the change shown and the price booked; a debit sent
// again after a reload, under the number it first went with, taken once; a card sold and refilled
// only within the cashier's erase limit and its plan's refill terms, the erase counted as 办卡抹零.
// The screenshot goes to $TAV_SCREENSHOT_DIR.
class VipDeskPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sellACard();
    void refillTheCard();
    void debitWithRefund();
    void debitAboveTheCardRefused();
    void cashAboveThePriceGivesChange();
    void debitSentAgainAfterAReloadMovesOnce();
    void cardWithinTheRoleAndThePlan();
    void anUnknownNumberOffersANewMember();

private:
    QString db() const { return m_venue.db(); }
    // Types the text key by key and leaves the field, which then shows `shown` (an amount field
    // shows its fixed decimals).
    bool type(const QString &selector, const QString &text, const QString &shown = QString())
    {
        return Keyboard::typeKeys(m_page, selector, text)
            && m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === %2")
                                    .arg(quoted(selector), quoted(shown.isNull() ? text : shown)));
    }
    bool openCardAction(const QString &action, const QString &form, const QString &card = QStringLiteral("储值500"));
    QString submit(const QString &button);

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void VipDeskPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
            "play_with_discount,rent_out_discount,is_sold_out,is_del) values (1,'金卡',0.9,1,1,1,1,1,0,0)",
            "insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del) values "
            "(1,'储值500',1,500,500,50,1,0,0), (2,'储值300',1,300,300,0,1,0,0)",
            // 充20送2 takes refills of 10.00 at least and gives 1.00 at most with one.
            "insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del,"
            "minRechargeAmount,maxGiveAmount) values (3,'充20送2',1,20,20,2,1,0,0,10,1)",
            // The cashier may waive up to 1.00.
            "update admin set eraseMaxLimit = 1",
            "insert into user (id,name,tel,status,add_time) values (12,'王芳','13911112222',1,'2026-12-01 "
            "10:00:00')",
        });
    };
    // The program's own clock: the sale and the refill share the double-submit guard, whose
    // window runs on it.
    QVERIFY2(m_venue.start(seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("办卡充值")));
    QVERIFY(type(".desk-tel input", "13911112222"));
    QVERIFY(m_page.evaluate(click(".desk-find")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.desk-member') || {}).textContent?.includes('王芳')")));
}

void VipDeskPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Clicks a form's button and answers the message the page shows. A sale or refill that follows
// another money operation too closely is refused ("点击过快…"), as a double click would be; the
// cashier then submits again.
QString VipDeskPageTest::submit(const QString &button)
{
    const QString shown = QStringLiteral(
        "[...document.querySelectorAll('.ivu-message-notice')].map((m) => m.textContent.trim()).join('|')");
    for (int tries = 0; tries < 5; ++tries) {
        if (!m_page.waitUntil(click(button)) || !m_page.waitUntil(shown + QStringLiteral(" !== ''")))
            return QString();
        const QString text = m_page.evaluate(shown).toString();
        if (!m_page.waitUntil(shown + QStringLiteral(" === ''")))
            return QString();
        if (!text.contains(QStringLiteral("点击过快")))
            return text;
    }
    return QString();
}

bool VipDeskPageTest::openCardAction(const QString &action, const QString &form, const QString &card)
{
    return m_page.waitUntil(clickInRow(".desk-cards .desk-card", card, action))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('%1 .ivu-input-number-input')").arg(form));
}

void VipDeskPageTest::sellACard()
{
    QVERIFY(m_page.waitUntil(click(".desk-sell")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-plan", "储值500")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.sale-form .sale-price') || {}).textContent === '500.00'"
        " && document.querySelector('.sale-form .sale-name input').value === '储值500'")));
    // 499.9 received, 0.1 waived.
    QVERIFY(type(".sale-form .sale-paid input", "499.9", "499.90"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.sale-form .sale-erase').textContent.includes('0.10')")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-pay", "现金")));
    QCOMPARE(submit(".sale-form .sale-save"), QStringLiteral("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "储值卡", "550.00 元" })));
    QCOMPARE(storedRows(db(), "select user_id, type, printf('%.2f', balance), level_id from userMember"),
        QStringList { "12|1|550.00|1" });
    QCOMPARE(storedRows(db(), "select printf('%.2f|%d|%d', money, pay_type, type) from payRecord"),
        QStringList { "499.90|3|3" });
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 3"),
        QStringList { "499.90|0.10" });
}

void VipDeskPageTest::refillTheCard()
{
    QVERIFY(openCardAction(".desk-refill", ".refill-form"));
    QVERIFY(type(".refill-form .refill-amount input", "200", "200.00"));
    QVERIFY(type(".refill-form .refill-gift input", "20.5", "20.50"));
    QVERIFY(m_page.waitUntil(pick(".refill-form .refill-pay", "现金")));
    QVERIFY(m_venue.shoot("vip-sale-refill.png"));
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "770.50 元" })));
    QCOMPARE(storedRows(db(), "select printf('%.2f', balance) from userMember"), QStringList { "770.50" });
    // The refill's payment belongs to its order.
    QCOMPARE(storedRows(db(), "select printf('%.2f|%d', p.money, p.pay_type) from payRecord p join orders o "
                              "on o.id = p.billing_record_id where p.type = 4 and o.type = 4"),
        QStringList { "200.00|3" });
}

void VipDeskPageTest::debitWithRefund()
{
    QVERIFY(openCardAction(".desk-debit", ".debit-form"));
    QVERIFY(type(".debit-form .debit-amount input", "100", "100.00"));
    QVERIFY(type(".debit-form .debit-refund input", "88.8", "88.80"));
    QVERIFY(m_page.waitUntil(pick(".debit-form .debit-pay", "现金")));
    QVERIFY(m_page.evaluate(click(".debit-form .debit-save")).toBool());
    QVERIFY(m_venue.waitMessage("会员卡扣费成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "670.50 元" })));
    QCOMPARE(storedRows(db(), "select printf('%.2f', balance) from userMember"), QStringList { "670.50" });
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f|%d', balance, price, is_return) from memberReturn"),
        QStringList { "100.00|88.80|1" });
    // The refund line belongs to the return row.
    QCOMPARE(storedRows(db(), "select printf('%.2f|%d|%d', p.money, p.pay_type, p.status) from payRecord p join "
                              "memberReturn r on r.id = p.billing_record_id where p.type = 5"),
        QStringList { "-88.80|3|1" });
    // The debit went under the page's own number, kept on its card-use row for a repeat to find.
    QCOMPARE(storedRows(db(), "select substr(request_key,1,5) from memberCardUseRecord where status = 3"),
        QStringList { "PAGE_" });
}

void VipDeskPageTest::debitAboveTheCardRefused()
{
    QVERIFY(openCardAction(".desk-debit", ".debit-form"));
    QVERIFY(type(".debit-form .debit-amount input", "670.51", "670.51"));
    QVERIFY(m_page.evaluate(click(".debit-form .debit-save")).toBool());
    QVERIFY(m_venue.waitMessage("会员卡扣费失败！扣除数量超过卡内剩余"));
    QCOMPARE(storedRows(db(), "select printf('%.2f', balance) from userMember"), QStringList { "670.50" });
    QCOMPARE(storedRows(db(), "select count(*) from memberReturn"), QStringList { "1" });
    QCOMPARE(storedRows(db(), "select count(*) from orders where type = 5"), QStringList { "1" });
}

// 320 in cash for the 300 plan: 找零 ¥20.00 shows instead of an erase, and the sale books 300.
// By transfer the same 320 is refused: nothing can be given back.
void VipDeskPageTest::cashAboveThePriceGivesChange()
{
    QVERIFY(m_page.waitUntil(click(".desk-sell")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-plan", "储值300")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.sale-form .sale-name input') || {}).value === '储值300'")));
    QVERIFY(type(".sale-form .sale-paid input", "320", "320.00"));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-pay", "微信")));
    QVERIFY(m_page.evaluate(click(".sale-form .sale-save")).toBool());
    QVERIFY(m_venue.waitMessage("实收金额不能大于售价"));
    QCOMPARE(storedRows(db(), "select count(*) from userMember"), QStringList { "1" });

    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-pay", "现金")));
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.sale-form .sale-change') || "
                                            "{}).textContent?.includes('找零 ¥20.00') === true"
                                            " && !document.querySelector('.sale-form .sale-erase')")));
    QVERIFY(m_venue.shoot("vip-sale-change.png"));
    // Every notice shown from here on, kept: the sale's and the change's show together.
    m_page.evaluate(
        QStringLiteral("window.seen = new Set(); setInterval(() => document.querySelectorAll("
                       "'.ivu-message-notice').forEach((m) => window.seen.add(m.textContent.trim())), 50)"));
    const QString told = submit(".sale-form .sale-save");
    QVERIFY2(told.contains(QStringLiteral("添加成功")), qPrintable(told));
    QVERIFY(m_page.evaluate(QStringLiteral("[...window.seen].includes('找零 ¥20.00')")).toBool());
    QCOMPARE(storedRows(
                 db(), "select printf('%.2f|%d', money, pay_type) from payRecord where type = 3 order by id"),
        QStringList({ "499.90|3", "300.00|3" }));
    QCOMPARE(storedRows(db(),
                 "select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 3 "
                 "order by id"),
        QStringList({ "499.90|0.10", "300.00|0.00" }));
}

// A debit whose reply never came (the page reloaded while it was out) is sent again under the
// number it first went with, which the page keeps in the session's storage: the program answers
// it as done and takes nothing more; once answered, the same figures are a new debit.
void VipDeskPageTest::debitSentAgainAfterAReloadMovesOnce()
{
    const QString card = storedRows(db(), "select id from userMember where name = '储值500'").value(0);
    QVERIFY(!card.isEmpty());
    // What the page's debit of 10.00 without a refund sends, left pending under a number.
    const QString pending = QStringLiteral(
        "sessionStorage.setItem('requestNumber:cardDebit', JSON.stringify({ key: 'PAGE_lost_1', text: "
        "JSON.stringify({ id: %1, user_id: 12, type: 1, balance: 10, price: 0, is_return: 0, remark: '' }) "
        "}))")
                                .arg(card);
    const auto debitTen = [this] {
        return openCardAction(".desk-debit", ".debit-form")
            && type(".debit-form .debit-amount input", "10", "10.00")
            && m_page.evaluate(click(".debit-form .debit-save")).toBool()
            && m_venue.waitMessage("会员卡扣费成功！");
    };
    const QString balance = "select printf('%.2f', balance) from userMember where name = '储值500'";
    const QString uses = "select request_key from memberCardUseRecord where status = 3 order by id";
    const QStringList before = storedRows(db(), uses);

    // Sent under the kept number: the debit is taken once, under it.
    m_page.evaluate(pending);
    QVERIFY(debitTen());
    QCOMPARE(storedRows(db(), balance), QStringList { "660.50" });
    QCOMPARE(storedRows(db(), uses), before + QStringList { "PAGE_lost_1" });
    // Its reply lost and the page reloaded: the same debit goes again under the same number.
    m_page.evaluate(pending);
    QVERIFY(debitTen());
    QCOMPARE(storedRows(db(), balance), QStringList { "660.50" });
    QCOMPARE(storedRows(db(), uses), before + QStringList { "PAGE_lost_1" });
    // Answered, the next debit of the same is a new one.
    QVERIFY(debitTen());
    QCOMPARE(storedRows(db(), balance), QStringList { "650.50" });
    QCOMPARE(storedRows(db(), uses).size(), before.size() + 2);
}

// 充20送2 (20.00, 2.00 given; refills of 10.00 at least, a gift of 1.00 at most) sold to the
// member for 15.00 cash would waive 5.00, over the cashier's 1.00; a refill of 10.00 giving 50.00
// goes over the plan's gift, one of 5.00 under its least: each refused with its reason and
// nothing written. For 19.00 the sale waives 1.00; 10.00 with 1.00 given refills the card. The
// open shift and today's overview show the card sales' erase, this 1.00 and the 0.10 before, as
// 办卡抹零.
void VipDeskPageTest::cardWithinTheRoleAndThePlan()
{
    const auto written = [this] {
        QStringList all;
        for (const char *sql : { "select * from orders", "select * from userMember", "select * from payRecord",
                 "select * from memberCardRefillRecord", "select * from statement" })
            all << storedRows(db(), QString::fromLatin1(sql));
        return all;
    };
    QVERIFY(m_page.waitUntil(click(".desk-sell")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-plan", "充20送2")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.sale-form .sale-name input') || {}).value === '充20送2'")));
    QVERIFY(m_page.waitUntil(pick(".sale-form .sale-pay", "现金")));
    QVERIFY(type(".sale-form .sale-paid input", "15", "15.00"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.sale-form .sale-erase').textContent.includes('5.00')")));
    QStringList before = written();
    QCOMPARE(submit(".sale-form .sale-save"), QStringLiteral("抹零金额超出最大抹零额度"));
    QCOMPARE(written(), before);
    QVERIFY(type(".sale-form .sale-paid input", "19", "19.00"));
    QCOMPARE(submit(".sale-form .sale-save"), QStringLiteral("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "充20送2", "22.00 元" })));
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 3 "
                              "order by id desc limit 1"),
        QStringList { "19.00|1.00" });

    QVERIFY(openCardAction(".desk-refill", ".refill-form", "充20送2"));
    QVERIFY(m_page.waitUntil(pick(".refill-form .refill-pay", "现金")));
    QVERIFY(type(".refill-form .refill-amount input", "10", "10.00"));
    QVERIFY(type(".refill-form .refill-gift input", "50", "50.00"));
    before = written();
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值失败，赠送金额不能超过最高续费赠送1.00元"));
    QCOMPARE(written(), before);
    QVERIFY(type(".refill-form .refill-amount input", "5", "5.00"));
    QVERIFY(type(".refill-form .refill-gift input", "0", "0.00"));
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值失败，充值金额不能低于最低续费10.00元"));
    QCOMPARE(written(), before);
    QVERIFY(type(".refill-form .refill-amount input", "10", "10.00"));
    QVERIFY(type(".refill-form .refill-gift input", "1", "1.00"));
    QVERIFY(m_venue.shoot("vip-card-within-plan.png"));
    QCOMPARE(submit(".refill-form .refill-save"), QStringLiteral("充值成功"));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "充20送2", "33.00 元" })));
    QCOMPARE(storedRows(db(), "select printf('%.2f|%.2f', r.top_up, r.give) from memberCardRefillRecord r join "
                              "userMember c on c.id = r.member_id where c.name = '充20送2' order by r.id"),
        QStringList({ "20.00|2.00", "10.00|1.00" }));

    const auto figure = [](const QString &selector, const QString &text) {
        return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
            .arg(quoted(selector + QStringLiteral(" .figure-value")), quoted(text));
    };
    QVERIFY(m_venue.openScreen(QStringLiteral("handover")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("交班"), QStringLiteral(".handover-tabs"))));
    QVERIFY(m_page.waitUntil(figure(".shift-eraseMemberCard", "1.10")));
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(figure(".report-eraseMemberCard", "1.10")));
}

// A number no member has: the desk offers to add the member, and the member tab's form opens on
// that number, over the card list. The member added with a card (同时办卡) is in that list at once,
// its gift said as given.
void VipDeskPageTest::anUnknownNumberOffersANewMember()
{
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("办卡充值")));
    QVERIFY(type(".desk-tel input", "13800009999"));
    QVERIFY(m_page.evaluate(click(".desk-find")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.desk-not-found') || {}).textContent?.includes('13800009999')"
        " && !document.querySelector('.desk-member')")));
    QVERIFY(m_page.evaluate(click(".desk-add-member")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const f = document.querySelector('.member-form'); return !!f && getComputedStyle(f).display !== 'none'"
        " && f.querySelector('.member-form-tel input').value === '13800009999' })()")));
    QVERIFY(m_page.evaluate(QStringLiteral(
        "document.querySelector('.vip-tabs .ivu-tabs-tab-active').textContent.includes('会员与会员卡')")).toBool());
    QCOMPARE(storedRows(db(), "select count(*) from user where tel = '13800009999'"), QStringList { "0" });

    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "新会员")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("(() => { const c = document.querySelector('.member-form "
                                            ".member-sale-on input'); if (!c) return false;"
                                            " c.click(); return true })()")));
    QVERIFY(m_page.waitUntil(pick(".member-form .member-sale-plan", "充20送2（20.00 元）")));
    QVERIFY(Keyboard::typeKeys(
        m_page, ".member-form .member-sale-line:nth-child(1) .member-sale-money input", "20"));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("办卡成功"))));
    QVERIFY(m_page.waitUntil(rowShows(
        ".card-table .card-row", { "新会员", "13800009999", "充20送2", "22.00 元（含累计赠送 2.00）" })));
}

QTEST_MAIN(VipDeskPageTest)
#include "VipDeskPageTest.moc"
