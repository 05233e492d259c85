/*
 * Drives the settings screen's coupon tab through page scripts and typed keys, then compares what
 * the page shows with the rows in the local database. seed() fills that database while the venue
 * starts, initTestCase opens the tab, and the test slots run in declaration order over one shared
 * page and database. Later slots build on earlier ones: the coupon 夜场券 is created once and then
 * edited by the next two slots, and ticket kind 5 is renamed in one slot and again in the
 * following one. Reordering those slots, or running one of them alone, breaks them.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000005");
const QString kSecret = QStringLiteral("Coupon-0wner-pass");

// Text that does not hold a JSON object gives an empty object rather than an error. Lookups in it
// then return defaults such as 0 or an empty array, so bad JSON shows up only where a caller
// expects something else, for instance state 1 or 60 minutes.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The same for a list: unreadable text becomes an empty array, which fails the comparisons with
// one-window lists.
QJsonArray parsedList(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

} // namespace

// The coupon tab of the settings screen in the real program: a coupon made through the editor
// with its conditions picked from the venue's lists, amounts typed key by key and stored to the
// cent; a change of its stock that leaves its rules as they were; a coupon held by an unpaid bill
// refused on delete with the native message; ticket kinds with the fixed platform kinds; whole-bill
// discounts, one refused on the page for a factor above 1. Screenshots go to $TAV_SCREENSHOT_DIR.
class SetUpCouponsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void couponThroughTheEditor();
    void changeKeepsRulesAndBoundDeleteRefused();
    void changeKeepsStockTakenMeanwhile();
    void ticketKinds();
    void renamedKindShownWithItsCoupons();
    void wholeBillDiscounts();
    void editorOffersTypesAddedMeanwhile();

private:
    bool seed();
    QString db() const { return m_venue.db(); }
    // Sends the text through Keyboard::typeKeys instead of setting the field's value by script.
    // The result must be checked by the caller, hence the QVERIFY around each call.
    bool type(const QString &selector, const QString &text)
    {
        return Keyboard::typeKeys(m_page, selector, text);
    }
    bool showSection(const QString &label);

    PageVenue m_venue { kOwner, kSecret };
    // A reference into m_venue, so m_venue has to stay declared above it: members are initialised
    // in declaration order, and page() would otherwise be called on an object not yet constructed.
    DevToolsPage &m_page = m_venue.page();
};

// Two table types and an assistant level to choose from, a kind of the venue's own, and a coupon
// that an unpaid order holds.
bool SetUpCouponsTest::seed()
{
    // The fixed ids are relied on later: table type 2 is the number stored when 斯诺克 is ticked,
    // kind 5 is the one renamed, and coupon 9 is the one whose delete is refused because order 50
    // holds it. Kind 5 starts with is_record_cost 1, so a rename that reset the flag would be
    // noticed.
    return LocalSql::runAll({
        "insert into poolTableType (id, name, type, weight) values (1, '中式八球', 1, 1), (2, '斯诺克', 1, "
        "2)",
        "insert into assistantLevel (id, name, type, is_del) values (1, '初级', 0, 0)",
        "insert into thirdPartyTicket (id, name, is_record_cost, type) values (5, '团购', 1, 0)",
        "insert into coupon (id, name, price, pay_price, page, ticket_id, conditions, deduct_times, "
        "verify_times) "
        "values (9, '开台券', 20, 10, 3, 0, '{}', '[]', '[]')",
        "insert into orders (id, type, status) values (50, 2, 0)",
        "insert into billingCouponRecord (order_id, coupon_id, page) values (50, 9, 1)",
    });
}

void SetUpCouponsTest::initTestCase()
{
    // seed() is handed over as a callback so that start() decides when it runs; the rows have to
    // be there before the screen is opened and reads them.
    QVERIFY2(m_venue.start([this] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("优惠券")));
    // Coupon 9 has ticket_id 0, which the row words as 本地, and its whole amounts 20 and 10 appear
    // with two decimals. Seeing it also proves the list has loaded before the first slot runs.
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "开台券", "本地", "20.00 / 10.00" })));
}

void SetUpCouponsTest::cleanupTestCase()
{
    m_venue.stop();
}

bool SetUpCouponsTest::showSection(const QString &label)
{
    return m_page.waitUntil(clickText(".coupon-section .ivu-radio-wrapper", label));
}

void SetUpCouponsTest::couponThroughTheEditor()
{
    QVERIFY(m_page.waitUntil(click(".coupon-add")));
    // An empty name marks a fresh form. Waiting for it also makes sure the fields exist for the
    // single-shot evaluate calls below, which do not wait.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.coupon-form .coupon-form-name input').value === ''")));
    // 售价 is required as 面值 is, and marked as 面值 is.
    const QString marks
        = m_page
              .evaluate(QStringLiteral(
                  "[document.querySelector('.coupon-form .ivu-form-item-required .ivu-form-item-label'),"
                  " document.querySelector('.coupon-form .coupon-form-pay-price-label')]"
                  ".map((e) => e ? getComputedStyle(e, '::before').content + ' '"
                  " + getComputedStyle(e, '::before').color : 'none').join('|')"))
              .toString();
    // Each half of marks is the ::before content, quotes included, followed by its colour, as in
    // "*" rgb(...). A label that is not found gives none, so two missing labels would be equal but
    // still fail the startsWith check.
    QVERIFY2(
        marks.startsWith(QStringLiteral("\"*\" ")) && marks.section('|', 0, 0) == marks.section('|', 1, 1),
        qPrintable(marks));
    // The name is put in by a page script, while the amounts go through the keyboard helper, so
    // the amount fields also have to cope with half-typed values such as 12345. on the way to
    // 12345.67.
    QVERIFY(m_page.evaluate(typeInto(".coupon-form .coupon-form-name input", "夜场券")).toBool());
    QVERIFY(type(".coupon-form .coupon-form-price input", "12345.67"));
    QVERIFY(type(".coupon-form .coupon-form-pay-price input", "99.9"));
    QVERIFY(type(".coupon-form .coupon-form-page input", "20"));

    // Table time of the snooker tables only, 60 minutes; assistants up to 25.50.
    QVERIFY(m_page.waitUntil(tick(".coupon-form .cond-table", "桌台")));
    // The two radio choices come back as numbers in the stored conditions: 抵扣时长 as deduct 2 and
    // 指定类型 as whole 0.
    QVERIFY(
        m_page.waitUntil(clickText(".coupon-form .cond-table .cond-deduct .ivu-radio-wrapper", "抵扣时长")));
    QVERIFY(
        m_page.waitUntil(clickText(".coupon-form .cond-table .cond-whole .ivu-radio-wrapper", "指定类型")));
    QVERIFY(m_page.waitUntil(tick(".coupon-form .cond-table .cond-types", "斯诺克")));
    // The minutes field is waited for because it belongs to the choice just made and may not be
    // drawn yet when the typing step is reached.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.coupon-form .cond-table .cond-minute input')")));
    QVERIFY(type(".coupon-form .cond-table .cond-minute input", "60"));
    // Only the box is ticked, with no choice of types or kind of deduction. The row checked after
    // saving reads 全部类型 and 抵扣25.50元, so this step relies on the assistant block starting out with
    // all types and a money deduction.
    QVERIFY(m_page.waitUntil(tick(".coupon-form .cond-assistant", "助教")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.coupon-form .cond-assistant .cond-price input')")));
    QVERIFY(type(".coupon-form .cond-assistant .cond-price input", "25.5"));

    // Usable from 10:00 to 22:00; money taken only from the night's charges.
    QVERIFY(type(".coupon-form .verify-times .window-row .window-start input", "10:00"));
    QVERIFY(type(".coupon-form .verify-times .window-row .window-end input", "22:00"));
    // This window ends earlier in the day than it starts, because it runs past midnight. It must
    // be accepted and kept as one window from 22:00 to 02:00, not split or swapped.
    QVERIFY(type(".coupon-form .deduct-times .window-row .window-start input", "22:00"));
    QVERIFY(type(".coupon-form .deduct-times .window-row .window-end input", "02:00"));

    // A window the page cannot read is refused before anything is sent.
    QVERIFY(m_page.evaluate(click(".coupon-form .verify-times .window-add")).toBool());
    // The second row has to exist before nth-of-type(2) can address it.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.coupon-form .verify-times .window-row').length === 2")));
    // 8:00 lacks the leading zero of HH:mm, while the end 12:00 is well formed, so the message
    // expected below names the start time only.
    QVERIFY(type(".coupon-form .verify-times .window-row:nth-of-type(2) .window-start input", "8:00"));
    QVERIFY(type(".coupon-form .verify-times .window-row:nth-of-type(2) .window-end input", "12:00"));
    QVERIFY(m_page.evaluate(click(".coupon-form .coupon-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("可用时段的开始时间须为 HH:mm"));
    // The one coupon counted is the seeded one, so the refused save stored nothing.
    QCOMPARE(storedRows(db(), "select count(*) from coupon"), QStringList { "1" });
    // Removing the bad row leaves 10:00 to 22:00 as the only usable window, and the same form can
    // then be saved without filling it in again.
    QVERIFY(m_page.evaluate(click(".coupon-form .verify-times .window-row:nth-of-type(2) .window-remove"))
                .toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.coupon-form .verify-times .window-row').length === 1")));
    // Taken before the save, so that the picture shows the filled form.
    QVERIFY(m_venue.shoot("setup-coupons.png"));

    QVERIFY(m_page.evaluate(click(".coupon-form .coupon-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row",
        { "夜场券", "12345.67 / 99.90", "桌台：斯诺克 抵扣60分钟", "助教：全部类型 抵扣25.50元",
            "可用：10:00-22:00", "抵扣：22:00-02:00" })));

    // storedRows joins the columns of a row with a bar, and section() picks them by position: 0 to
    // 4 are the plain numbers, 5 the conditions, 6 deduct_times and 7 verify_times. A column added
    // or moved in this select shifts the indexes below.
    const QStringList stored = storedRows(db(),
        "select price, pay_price, page, ticket_id, minute, conditions, deduct_times, verify_times from "
        "coupon "
        "where name = '夜场券'");
    QCOMPARE(stored.size(), 1);
    // The price keeps its cents exactly, and 99.9 is stored without the padding the list adds
    // (99.90). The minute column stays 0 because the 60 minutes live inside the conditions JSON.
    QCOMPARE(stored.first().section('|', 0, 4), QStringLiteral("12345.67|99.9|20|0|0"));
    const QJsonObject conditions = parsed(stored.first().section('|', 5, 5));
    const QJsonObject table = conditions.value("table").toObject();
    QCOMPARE(table.value("state").toInt(), 1);
    QCOMPARE(table.value("deduct").toInt(), 2);
    QCOMPARE(table.value("whole").toInt(), 0);
    // The type is stored by id, not by name: 斯诺克 was seeded as 2.
    QCOMPARE(table.value("types").toArray(), QJsonArray { 2 });
    QCOMPARE(table.value("deduct_minute").toInt(), 60);
    QCOMPARE(conditions.value("assistant").toObject().value("deduct_price").toDouble(), 25.5);
    // Goods were never ticked in the form, so their state is expected to be 0, against 1 for the
    // ticked table block.
    QCOMPARE(conditions.value("commodity").toObject().value("state").toInt(), 0);
    // QJsonObject equality ignores the order of keys, so only the two times have to match,
    // whatever way the page wrote them.
    QCOMPARE(parsedList(stored.first().section('|', 6, 6)),
        (QJsonArray { QJsonObject { { "start_time", "22:00" }, { "end_time", "02:00" } } }));
    QCOMPARE(parsedList(stored.first().section('|', 7, 7)),
        (QJsonArray { QJsonObject { { "start_time", "10:00" }, { "end_time", "22:00" } } }));
}

void SetUpCouponsTest::changeKeepsRulesAndBoundDeleteRefused()
{
    // The three rule columns are glued into one string, so any difference in their stored text
    // after the edit, even in spacing or key order, fails the comparison.
    const QString rules
        = "select conditions || '#' || deduct_times || '#' || verify_times from coupon where name = '夜场券'";
    const QStringList before = storedRows(db(), rules);
    QCOMPARE(before.size(), 1);

    QVERIFY(m_page.waitUntil(clickInRow(".coupon-table .coupon-row", "夜场券", ".coupon-edit")));
    // The price appearing in the field shows that the editor has been filled from the coupon.
    // Typing before that could be overwritten by the values still arriving.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.coupon-form .coupon-form-price input').value === '12345.67'")));
    // The keys replace the old stock of 20, as the stored 18 below confirms; appended they would
    // have given 2018.
    QVERIFY(type(".coupon-form .coupon-form-page input", "18"));
    QVERIFY(m_page.evaluate(click(".coupon-form .coupon-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功！"));
    QVERIFY(m_page.waitUntil(
        rowShows(".coupon-table .coupon-row", { "夜场券", "18", "桌台：斯诺克 抵扣60分钟" })));
    QCOMPARE(storedRows(db(), "select price, page from coupon where name = '夜场券'"),
        QStringList { "12345.67|18" });
    QCOMPARE(storedRows(db(), rules), before);

    // The unpaid order would lose its deduction: the coupon stays.
    QVERIFY(m_page.waitUntil(clickInRow(".coupon-table .coupon-row", "开台券", ".coupon-delete")));
    // The question quotes the coupon's name, which confirms that the delete button of the intended
    // row was hit.
    QVERIFY(m_page.waitUntil(confirmShown("确定删除“开台券”吗？")));
    QVERIFY(m_venue.waitMessage("删除失败,优惠券已绑定在未结账的账单中！"));
    // The refusal is checked in both places: the row is still in the table, and the list has not
    // dropped it from view either.
    QCOMPARE(storedRows(db(), "select count(*) from coupon where id = 9"), QStringList { "1" });
    QVERIFY(m_page.evaluate(rowShows(".coupon-table .coupon-row", { "开台券" })).toBool());
}

// Coupons bound at a table (or on a terminal) while the list was on screen lower the stock; a
// change of the coupon's price made from that list must not put the old stock back.
void SetUpCouponsTest::changeKeepsStockTakenMeanwhile()
{
    // The list must be showing 18 before the database changes underneath it, otherwise there would
    // be no outdated stock for the edit to start from.
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "夜场券", "18" })));
    // storedRows is used here to write, and its result is dropped. The select on the next line
    // proves that the update took effect: 18 - 2 = 16.
    storedRows(db(), "update coupon set page = page - 2 where name = '夜场券'");
    QCOMPARE(storedRows(db(), "select page from coupon where name = '夜场券'"), QStringList { "16" });

    QVERIFY(m_page.waitUntil(clickInRow(".coupon-table .coupon-row", "夜场券", ".coupon-edit")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.coupon-form .coupon-form-pay-price input').value === '99.90'")));
    // Only the selling price is touched. Had the save sent back the 18 that the list was showing,
    // the stock would read 18 below instead of 16.
    QVERIFY(type(".coupon-form .coupon-form-pay-price input", "88"));
    QVERIFY(m_page.evaluate(click(".coupon-form .coupon-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "夜场券", "16", "12345.67 / 88.00" })));
    QCOMPARE(storedRows(db(), "select page, pay_price from coupon where name = '夜场券'"),
        QStringList { "16|88" });

    // A stock the owner types is stored as typed.
    QVERIFY(m_page.waitUntil(clickInRow(".coupon-table .coupon-row", "夜场券", ".coupon-edit")));
    // The editor now opens with 16, the stock the list picked up after the previous save, and the
    // typed 30 is stored as the new total, not added to it.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.coupon-form .coupon-form-page input').value === '16'")));
    QVERIFY(type(".coupon-form .coupon-form-page input", "30"));
    QVERIFY(m_page.evaluate(click(".coupon-form .coupon-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "夜场券", "30" })));
    QCOMPARE(storedRows(db(), "select page from coupon where name = '夜场券'"), QStringList { "30" });
}

void SetUpCouponsTest::ticketKinds()
{
    QVERIFY(showSection("券类型"));
    // The platform kinds come first and cannot be edited.
    QVERIFY(m_page.waitUntil(rowShows(".kind-table .kind-row", { "线上抖音", "线上（固定）" })));
    QVERIFY(m_page.evaluate(rowShows(".kind-table .kind-row", { "线上美团", "线上（固定）" })).toBool());
    // every() is true for an empty list, so this check means something only because the two rows
    // above were seen first.
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "[...document.querySelectorAll('.kind-table .kind-row')].filter((r) =>"
                    " r.textContent.includes('线上')).every((r) => !r.querySelector('.kind-edit'))"))
                .toBool());

    QVERIFY(m_page.evaluate(click(".kind-add")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.kind-form .kind-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".kind-form .kind-form-name input", "大众点评")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".kind-form .kind-form-cost .ivu-radio-wrapper", "不计入台费")));
    QVERIFY(m_page.evaluate(click(".kind-form .kind-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".kind-table .kind-row", { "大众点评", "不计入台费", "本店" })));
    // 不计入台费 is stored as is_record_cost 0, and a kind added on the page gets type 0, the same as
    // the seeded kind 5.
    QCOMPARE(storedRows(db(), "select is_record_cost, type from thirdPartyTicket where name = '大众点评'"),
        QStringList { "0|0" });

    QVERIFY(m_page.waitUntil(clickInRow(".kind-table .kind-row", "团购", ".kind-edit")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.kind-form .kind-form-name input').value === '团购'")));
    QVERIFY(m_page.evaluate(typeInto(".kind-form .kind-form-name input", "团购券")).toBool());
    QVERIFY(m_page.evaluate(click(".kind-form .kind-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功！"));
    // Renaming must leave the cost flag at its seeded 1.
    QCOMPARE(storedRows(db(), "select name, is_record_cost from thirdPartyTicket where id = 5"),
        QStringList { "团购券|1" });
    // seed() does not insert these two kinds. Their ids, names and types have to be the same after
    // a kind was added and another renamed.
    QCOMPARE(storedRows(db(), "select name, type from thirdPartyTicket where id in (1000, 1001) order by id"),
        (QStringList { "线上美团|1", "线上抖音|2" }));
}

// The coupon list names each coupon's kind as it is stored: a kind renamed on its own section
// shows its new name with its coupons when the list comes back.
void SetUpCouponsTest::renamedKindShownWithItsCoupons()
{
    QVERIFY(showSection("优惠券"));
    // Inserted behind the page's back with ticket_id 5 and no kind name. The stock of 5 keeps it
    // visible under the 有库存 filter chosen next.
    storedRows(db(),
        "insert into coupon (name, price, pay_price, page, ticket_id, conditions, deduct_times, "
        "verify_times) "
        "values ('团购畅打券', 30, 20, 5, 5, '{}', '[]', '[]')");
    QCOMPARE(storedRows(db(), "select ticket_id from coupon where name = '团购畅打券'"), QStringList { "5" });
    // The list is read again when its stock filter changes.
    QVERIFY(m_page.waitUntil(clickText(".coupon-stock .ivu-radio-wrapper", "有库存")));
    // 团购券 is the name the previous slot gave to kind 5. It is not part of the coupon name 团购畅打券,
    // so it has to come from the kind.
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "团购畅打券", "团购券" })));

    QVERIFY(showSection("券类型"));
    QVERIFY(m_page.waitUntil(clickInRow(".kind-table .kind-row", "团购券", ".kind-edit")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.kind-form .kind-form-name input').value === '团购券'")));
    QVERIFY(m_page.evaluate(typeInto(".kind-form .kind-form-name input", "本地团购")).toBool());
    QVERIFY(m_page.evaluate(click(".kind-form .kind-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功！"));
    QVERIFY(m_page.waitUntil(rowShows(".kind-table .kind-row", { "本地团购" })));

    // Nothing touches the coupon row between the rename and this return; it still holds ticket_id
    // 5, so the new name can appear only if the list looks the kind up afresh.
    QVERIFY(showSection("优惠券"));
    QVERIFY(m_page.waitUntil(rowShows(".coupon-table .coupon-row", { "团购畅打券", "本地团购" })));
}

void SetUpCouponsTest::wholeBillDiscounts()
{
    QVERIFY(showSection("桌台整单折扣"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.discount-add')")));
    QVERIFY(m_page.evaluate(click(".discount-add")).toBool());
    // Stored as type 2, with 星期六 as time 6; a discount for a date is type 1 with the date itself
    // as time.
    QVERIFY(m_page.waitUntil(clickText(".discount-form .discount-form-type .ivu-radio-wrapper", "指定星期")));
    QVERIFY(m_page.waitUntil(pick(".discount-form .discount-form-weekday", "星期六")));
    QVERIFY(type(".discount-form .discount-form-discount input", "1.2"));
    QVERIFY(m_page.evaluate(click(".discount-form .discount-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("折扣为0~1之间"));
    // The table is still empty, so the factor 1.2 was stopped before anything was stored.
    QCOMPARE(storedRows(db(), "select count(*) from entireDiscount"), QStringList { "0" });

    // The refusal leaves the form open with its weekday chosen, so only the factor is typed again.
    QVERIFY(type(".discount-form .discount-form-discount input", "0.85"));
    QVERIFY(m_page.waitUntil(tick(".discount-form", "自动折扣")));
    QVERIFY(m_page.evaluate(click(".discount-form .discount-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功！"));
    QVERIFY(m_page.waitUntil(
        rowShows(".discount-table .discount-row", { "指定星期", "星期六", "0.85", "自动折扣" })));

    QVERIFY(m_page.evaluate(click(".discount-add")).toBool());
    // No type is picked this time: the date field is expected to be there as soon as the form
    // opens.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.discount-form .discount-form-date input')")));
    QVERIFY(m_page.evaluate(typeInto(".discount-form .discount-form-date input", "2026-12-24")).toBool());
    QVERIFY(type(".discount-form .discount-form-discount input", "0.8"));
    QVERIFY(m_page.evaluate(click(".discount-form .discount-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功！"));
    QVERIFY(m_page.waitUntil(
        rowShows(".discount-table .discount-row", { "指定日期", "2026-12-24", "0.8", "不自动折扣" })));
    // Ordered by id, so the weekday discount comes first. The fourth column is 1 only for the
    // discount whose 自动折扣 box was ticked.
    QCOMPARE(
        storedRows(db(), "select type, time, discount, is_auto, next_day from entireDiscount order by id"),
        (QStringList { "2|6|0.85|1|0", "1|2026-12-24|0.8|0|0" }));

    QVERIFY(m_page.waitUntil(clickInRow(".discount-table .discount-row", "星期六", ".discount-delete")));
    QVERIFY(m_page.waitUntil(confirmShown("确定删除星期六的0.85折扣吗？")));
    QVERIFY(m_venue.waitMessage("删除成功！"));
    // Only the dated discount is left, so the delete removed the weekday one and nothing else.
    QCOMPARE(storedRows(db(), "select time from entireDiscount"), QStringList { "2026-12-24" });
}

// A table type added while the coupon tab was open (on the table tab, or by a terminal) is
// offered by the coupon editor opened afterwards.
void SetUpCouponsTest::editorOffersTypesAddedMeanwhile()
{
    QVERIFY(showSection("优惠券"));
    // Written straight to the database, so the page gets no sign of the new type; the editor has
    // to fetch it on its own.
    storedRows(db(), "insert into poolTableType (id, name, type, weight) values (3, '九球', 1, 3)");
    QCOMPARE(storedRows(db(), "select name from poolTableType where id = 3"), QStringList { "九球" });
    QVERIFY(m_page.waitUntil(click(".coupon-add")));
    QVERIFY(m_page.waitUntil(tick(".coupon-form .cond-table", "桌台")));
    QVERIFY(
        m_page.waitUntil(clickText(".coupon-form .cond-table .cond-whole .ivu-radio-wrapper", "指定类型")));
    QVERIFY(m_page.waitUntil(tick(".coupon-form .cond-table .cond-types", "九球")));
    // The type offered from the start must still be there next to the new one. One evaluate is
    // enough, as the list is already drawn.
    QVERIFY(m_page.evaluate(tick(".coupon-form .cond-table .cond-types", "斯诺克")).toBool());
    // Cancelled, so the run ends without saving another coupon.
    QVERIFY(m_page.evaluate(clickText(".coupon-form .foot .ivu-btn", "取消")).toBool());
}

// The class is declared in a .cpp, so the .moc include below has to supply its meta-object;
// without it the program does not link.
QTEST_MAIN(SetUpCouponsTest)
#include "SetUpCouponsTest.moc"
