/*
 * Works through the card list, the card detail and the member list of one running venue, and
 * checks the rows on the page against the local database. seed() fills that database once, and the
 * slots then run in the order they are declared on the same rows. Listing and detail need card 12
 * as seeded, editing renames it, and retiring takes it off the list. The member slot in turn
 * relies on card 11 having survived its refused retirement.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000007");
const QString kSecret = QStringLiteral("Vip-cards-pass");
// The stored payment password of the seeded member: it must never reach the page.
const QString kStoredPassword = QStringLiteral("stored-pay-secret-4711");

// Shows a tab of the tab set inside `container`.
QString showTabIn(const QString &container, const QString &title)
{
    // Meant for waitUntil(), which asks repeatedly: a tab that is not active is clicked and false
    // returned, and a later call returns true once the tab has become active. The title must match
    // exactly after trimming. The container keeps the search to one tab set, since the drawer has
    // tabs of its own beside those of the screen.
    return QStringLiteral("(() => { const t = [...document.querySelectorAll(%1 + ' .ivu-tabs-tab')]"
                          ".find((x) => x.textContent.trim() === %2); if (!t) return false;"
                          " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(PageScript::quoted(container), PageScript::quoted(title));
}

} // namespace

// The members-and-cards tab of the "会员" screen in the real program: the card list with its
// search (typed key by key) and pages, a card's detail with its orders, uses, payments and
// points, a card's edit and retirement, and members added and deleted. Screenshots go to
// $TAV_SCREENSHOT_DIR.
class VipCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listPagesAndSearch();
    void cardDetail();
    void editCard();
    void retireCard();
    void addAndDeleteMembers();

private:
    // Static, so that the lambda given to start() can call it without capturing the test object.
    static bool seed();
    QString db() const { return m_venue.db(); }
    // Returns when the keys have been sent, which may be before the field shows them. Callers wait
    // for the field's value before they save or search.
    bool type(const QString &selector, const QString &text) { return Keyboard::typeKeys(m_page, selector, text); }
    bool searchCards(const QString &text);
    bool nothingSecretShown();

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Twelve cards: card 12 is 王芳's stored-value card with its history, card 11 a card with a
// table session still open, cards 1–10 plain cards of 10 members; member 20 holds no card.
bool VipCardsTest::seed()
{
    // The figures of card 12 agree with each other: 500 paid in order 502, less 154.5 used in
    // order 501, leaves 345.5, with 20 given on top and 88 points. Card 11 counts in times, 7 of
    // them, and its billingRecord row is the open session that blocks its retirement. Tests quote
    // these values, so a change here has to be carried through to them.
    QStringList sql {
        "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
        "play_with_discount,rent_out_discount) values (1,'金卡',0.9,1,1,1,1,1),(2,'银卡',0.95,1,1,1,1,1)",
        "insert into memberCard (id,name,type,price,\"key\",level_id) values (1,'储值500',1,500,500,1),"
        "(2,'十次卡',2,300,10,0)",
        "insert into user (id,name,tel,status,pay_pwd,add_time) values (12,'王芳','13911112222',1,'"
            + kStoredPassword + "','2026-12-01 10:00:00'),(11,'李雷','13933334444',1,'','2026-12-01 10:00:00'),"
        "(20,'无卡会员','13955556666',1,'','2026-12-02 10:00:00')",
        "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance,give_balance,integral,"
        "buy_time) values (12,12,1,1,1,'储值500',1,345.5,20,88,'2026-12-01 10:00:00'),"
        "(11,11,2,0,2,'十次卡',1,0,0,0,'2026-12-01 10:00:00')",
        "update userMember set times = 7 where id = 11",
        "insert into billingRecord (member_id,type) values (11,0)",
        "insert into orders (id,trade_no,type,status,member_id,user_id,order_price,pay_price,pay_time) values "
        "(501,'ORDER_A501',1,1,12,12,154.5,154.5,'2026-12-10 20:00:00'),"
        "(502,'ORDER_A502',3,1,12,12,500,500,'2026-12-01 10:00:00')",
        "insert into memberCardUseRecord (billing_id,member_id,value,date,type,status,balance,give_value,"
        "give_balance,is_our) values (501,12,154.5,'2026-12-10 20:00:00',1,1,345.5,0,20,1)",
        "insert into payRecord (billing_record_id,pay_type,money,date,type,user_id,status) values "
        "(12,3,500,'2026-12-01 10:00:00',3,12,0)",
        "insert into userMemberIntegral (member_id,integral,type,order_id,time) values "
        "(12,88,1,501,'2026-12-10 20:00:01')",
    };
    for (int i = 1; i <= 10; ++i) {
        // arg() replaces the lowest-numbered marker wherever it occurs, so the first call fills
        // both places of %1 and the second fills %2. The second number is padded to four digits: 1
        // gives 13700000001 and 10 gives 13700000010.
        sql << QStringLiteral("insert into user (id,name,tel,status,add_time) values (%1,'会员%1','1370000%2',1,"
                              "'2026-11-01 10:00:00')")
                   .arg(i)
                   .arg(i, 4, 10, QLatin1Char('0'));
        // The same number serves as card id, member id and balance, so card 1 belongs to 会员1 and
        // holds 1.00. The purchase date is a month before that of cards 11 and 12, which puts
        // these ten behind them in the list.
        sql << QStringLiteral("insert into userMember (id,user_id,card_id,level_id,type,name,status,balance,"
                              "buy_time) values (%1,%1,1,2,1,'储值500',1,%1,'2026-11-01 10:00:00')")
                   .arg(i);
    }
    return LocalSql::runAll(sql);
}

void VipCardsTest::initTestCase()
{
    QVERIFY2(m_venue.start([] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("会员与会员卡")));
    // Waits for a complete row of the list, so the first slot starts with the cards loaded.
    QVERIFY(m_page.waitUntil(rowShows(".card-table .card-row", { "王芳", "13911112222", "345.50 元（赠 20.00）", "金卡" })));
}

void VipCardsTest::cleanupTestCase()
{
    m_venue.stop();
}

// An empty text is allowed and clears the search: the field must then show nothing, so the typing
// has to replace what was there before. Returns false when the keys, the wait or the click fails.
// The result rows are not awaited here; callers do that.
bool VipCardsTest::searchCards(const QString &text)
{
    if (!type(".card-search input", text))
        return false;
    // The keys come through the window system: search once the field shows all of them.
    if (!m_page.waitUntil(
            QStringLiteral("document.querySelector('.card-search input').value === %1").arg(quoted(text))))
        return false;
    return m_page.evaluate(click(".card-search-go")).toBool();
}

// Neither the stored payment password nor its key shows anywhere in the page.
bool VipCardsTest::nothingSecretShown()
{
    // innerHTML also covers attributes and elements that are not displayed, so a password carried
    // along in hidden markup would be found too.
    return m_page
        .evaluate(QStringLiteral("!document.body.innerHTML.includes(%1) && !document.body.innerHTML.includes('pay_pwd')")
                      .arg(quoted(kStoredPassword)))
        .toBool();
}

void VipCardsTest::listPagesAndSearch()
{
    // Ten cards a page, newest first: the first card is on the second page.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 10")));
    // Twelve cards at ten a page leave two on the second page.
    QVERIFY(m_page.waitUntil(clickText(".card-pager .ivu-page-item", "2")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 2")));
    QVERIFY(m_page.waitUntil(rowShows(".card-table .card-row", { "会员1", "13700000001", "1.00 元" })));

    // A phone number typed key by key finds its card; the search starts again from page one.
    QVERIFY(searchCards("13911112222"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 1")));
    // The 88 is the number of points from the seed, shown next to the kind of card.
    QVERIFY(m_page.waitUntil(rowShows(".card-table .card-row", { "王芳", "储值卡", "88" })));
    QVERIFY(nothingSecretShown());

    // A number that is nobody's says so.
    QVERIFY(searchCards("13000000000"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.card-table').textContent.includes('非本店会员，请与用户核对信息；')")));
    // The message alone would not prove it: the rows of the earlier search must have gone as well.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 0")));
    // A member without a card.
    QVERIFY(searchCards("13955556666"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.card-table').textContent.includes('该会员未办卡，请与用户核对信息；')")));

    // The kind of card narrows the list; all kinds again lists every card.
    QVERIFY(searchCards(QString()));
    QVERIFY(m_page.waitUntil(pick(".card-kind", "次卡")));
    QVERIFY(m_page.evaluate(click(".card-search-go")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 1")));
    // Card 11 is the one seeded with type 2. Its remainder is shown in times, from the times
    // column, and not as money.
    QVERIFY(m_page.waitUntil(rowShows(".card-table .card-row", { "李雷", "十次卡", "7 次" })));
    QVERIFY(m_page.waitUntil(pick(".card-kind", "全部卡类型")));
    QVERIFY(m_page.evaluate(click(".card-search-go")).toBool());
    // All twelve cards match again, and ten of them fill the first page.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.card-table .card-row').length === 10")));
}

void VipCardsTest::cardDetail()
{
    QVERIFY(m_page.waitUntil(clickInRow(".card-table .card-row", "王芳", ".card-show")));
    // The seeded order types appear as words: type 1 as 台费 and type 3 as 办卡.
    QVERIFY(m_page.waitUntil(rowShows(".card-detail .detail-order", { "ORDER_A501", "台费", "154.50" })));
    QVERIFY(m_page.waitUntil(rowShows(".card-detail .detail-order", { "ORDER_A502", "办卡", "500.00" })));
    // The totals match the seeded history: one use of 154.5 and one payment of 500. All three
    // fields are tested in one expression, so they must be right at the same moment.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.card-detail .detail-deducted').textContent.trim() === '154.50'"
        " && document.querySelector('.card-detail .detail-paid').textContent.trim() === '500.00'"
        " && document.querySelector('.card-detail .detail-holder').textContent.trim() === '王芳'")));
    QVERIFY(m_venue.shoot("vip-cards.png"));
    QVERIFY(m_page.waitUntil(showTabIn(".card-detail", "消费")));
    // Shows the amount used and the balance that was left after it, both taken from the card's use
    // record.
    QVERIFY(m_page.waitUntil(rowShows(".card-detail .detail-use", { "2026-12-10 20:00:00", "154.50", "345.50" })));
    QVERIFY(m_page.waitUntil(showTabIn(".card-detail", "充值")));
    QVERIFY(m_page.waitUntil(rowShows(".card-detail .detail-payment", { "办卡", "500.00" })));
    QVERIFY(m_page.waitUntil(showTabIn(".card-detail", "积分")));
    // The points line names the order that earned them, 501.
    QVERIFY(m_page.waitUntil(rowShows(".card-detail .detail-point", { "88", "501" })));
    QVERIFY(nothingSecretShown());
    // The drawer is closed so that the next slot can reach the rows of the list again.
    QVERIFY(m_page.evaluate(click(".card-detail .ivu-drawer-close")).toBool());
}

void VipCardsTest::editCard()
{
    QVERIFY(m_page.waitUntil(clickInRow(".card-table .card-row", "王芳", ".card-edit")));
    // The form has to show the card's present name before anything is changed, so that the new
    // values are not typed into a form still being filled.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.card-form .card-form-name input') || {}).value === '储值500'")));
    QVERIFY(m_page.evaluate(typeInto(".card-form .card-form-name input", "王芳的卡")).toBool());
    QVERIFY(m_page.waitUntil(pick(".card-form .card-form-level", "银卡")));
    // Choosing 台费卡 turns the card's type from 1 into 5, as the stored row below shows. The plan it
    // was bought from keeps its own type.
    QVERIFY(m_page.waitUntil(choose(".card-form .card-form-kind", "台费卡")));
    QVERIFY(type(".card-form .card-form-remark input", "VIP 8"));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.card-form .card-form-remark input').value === 'VIP 8'")));
    QVERIFY(m_page.evaluate(click(".card-form .card-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    // The row is found by the holder's name, which the edit leaves alone; the card's own name has
    // changed.
    QVERIFY(m_page.waitUntil(rowShows(".card-table .card-row", { "王芳", "台费卡", "银卡", "345.50" })));
    // Only the fields of the form changed: the money, points and uses are as they were.
    QCOMPARE(storedRows(db(),
                 "select name, level_id, type, remark, balance, give_balance, integral, status from userMember "
                 "where id = 12"),
        QStringList { "王芳的卡|2|5|VIP 8|345.5|20|88|1" });
}

void VipCardsTest::retireCard()
{
    // A card with a table session still open stays.
    QVERIFY(m_page.waitUntil(clickInRow(".card-table .card-row", "李雷", ".card-retire")));
    // No separate click on a confirm button follows, so the answer awaited next depends on
    // confirmShown() accepting the dialog as well as finding its text.
    QVERIFY(m_page.waitUntil(confirmShown("确定删除“李雷”的“十次卡”吗？卡内剩余7 次将不能再使用。")));
    QVERIFY(m_venue.waitMessage("还有未结账的台费订单"));
    // Status 1 means the refusal changed nothing. addAndDeleteMembers() needs this card to be
    // still in force.
    QCOMPARE(storedRows(db(), "select status from userMember where id = 11"), QStringList { "1" });

    // A card used here is retired and keeps its history; it leaves the list.
    QVERIFY(m_page.waitUntil(clickInRow(".card-table .card-row", "王芳", ".card-retire")));
    // Just the end of the question is given here: editCard() has renamed the card, while the
    // amounts are as seeded.
    QVERIFY(m_page.waitUntil(confirmShown("卡内剩余345.50 元（赠 20.00）将不能再使用。")));
    QVERIFY(m_venue.waitMessage("逻辑删除成功"));
    // The added "!" negates the expression built by rowShows(), so this waits until no row names
    // 王芳.
    QVERIFY(m_page.waitUntil((QStringLiteral("!") + rowShows(".card-table .card-row", { "王芳" }))));
    // Retiring sets the status to 0 and leaves the row with its balance of 345.5 in place.
    QCOMPARE(storedRows(db(), "select status, balance from userMember where id = 12"), QStringList { "0|345.5" });
    QCOMPARE(storedRows(db(), "select count(*) from memberCardUseRecord where member_id = 12"), QStringList { "1" });
}

void VipCardsTest::addAndDeleteMembers()
{
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "无卡会员", "13955556666" })));
    QVERIFY(nothingSecretShown());

    QVERIFY(m_page.waitUntil(click(".member-add")));
    // The form opens some time after the click, and typing may start once its name field exists.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.member-form .member-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "韩梅梅")).toBool());
    QVERIFY(type(".member-form .member-form-tel input", "13977778888"));
    QVERIFY(type(".member-form .member-form-serial input", "M-0042"));
    QVERIFY(type(".member-form .member-form-password input", "246810"));
    // Three fields were typed key by key, so all of them are awaited together; saving earlier
    // could store a number or password cut short.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.member-form .member-form-tel input').value === '13977778888'"
        " && document.querySelector('.member-form .member-form-serial input').value === 'M-0042'"
        " && document.querySelector('.member-form .member-form-password input').value === '246810'")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "韩梅梅", "13977778888", "M-0042" })));
    const QStringList stored = storedRows(db(), "select pay_pwd from user where tel = '13977778888'");
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(stored.size(), 1);
    QVERIFY(!stored.first().isEmpty());
    // What is stored must not contain the typed digits, and the check before it makes sure that
    // something was stored at all.
    QVERIFY(!stored.first().contains("246810"));
    QVERIFY(!m_page.evaluate(QStringLiteral("document.body.innerHTML.includes('246810')")).toBool());

    // The same number again is refused before anything is stored.
    QVERIFY(m_page.waitUntil(click(".member-add")));
    // The form held this same number a moment ago. Waiting for an empty field ensures that the
    // later wait sees the new typing and not the old value.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.member-form .member-form-tel input') || {}).value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "重复")).toBool());
    QVERIFY(type(".member-form .member-form-tel input", "13977778888"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.member-form .member-form-tel input').value === '13977778888'")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("手机号已存在"));
    // The count is still the one member added above.
    QCOMPARE(storedRows(db(), "select count(*) from user where tel = '13977778888'"), QStringList { "1" });
    // A refused save leaves the form open, and it would stand in front of the rows used next.
    QVERIFY(m_page.evaluate(click(".member-form .ivu-modal-close")).toBool());

    // A member holding a card stays; one without goes.
    QVERIFY(m_page.waitUntil(clickInRow(".member-table .member-row", "李雷", ".member-delete")));
    QVERIFY(m_page.waitUntil(confirmShown("确定删除会员“李雷”吗？")));
    QVERIFY(m_venue.waitMessage("请先删除会员对应的会员卡 然后才能删除会员"));
    QCOMPARE(storedRows(db(), "select status from user where id = 11"), QStringList { "1" });

    QVERIFY(m_page.waitUntil(clickInRow(".member-table .member-row", "无卡会员", ".member-delete")));
    QVERIFY(m_page.waitUntil(confirmShown("确定删除会员“无卡会员”吗？")));
    QVERIFY(m_venue.waitMessage("会员物理删除成功"));
    // Waits for the row to leave the page before looking into the database.
    QVERIFY(m_page.waitUntil((QStringLiteral("!") + rowShows(".member-table .member-row", { "无卡会员" }))));
    // The member's row is removed altogether, unlike a retired card, whose row stays with status
    // 0.
    QCOMPARE(storedRows(db(), "select count(*) from user where id = 20"), QStringList { "0" });
}

QTEST_MAIN(VipCardsTest)
#include "VipCardsTest.moc"
