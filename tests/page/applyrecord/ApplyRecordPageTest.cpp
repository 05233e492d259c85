/*
 * Plays a venue operator through the program's web page and checks each step twice, by what the
 * page shows and by the rows left in the local database. Script expressions from PageScript run in
 * the page through m_page, while storedRows reads the tables behind it and a loopback HTTP service
 * answers the approval calls. The three tests share one venue, one database and one service, and
 * they rely on running in declaration order. The first leaves a pending request for order T-100,
 * the second lists and cancels it and changes the static code, and the third removes the assistant
 * with that new code.
 */
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QDateTime>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000027");
const QString kSecret = QStringLiteral("Apply-0wner-pass");
// The program and this test run on one clock pinned here: the seeded times are fixed.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

// Builds a script expression, not a result: callers put "!!" before it to test for presence or
// append a click. The text is compared whole, so 1 finds "1号台" but not "11号台". Without a match
// find() gives undefined, so the card has to be waited for before it is clicked.
QString card(int number)
{
    return QStringLiteral("[...document.querySelectorAll('.trade-board .table-card')].find((c) =>"
                          " c.querySelector('.card-number').textContent === '%1号台')")
        .arg(number);
}

} // namespace

// Removing an assistant on the trade screen's session panel (a refused code, a request for
// review), and the approval-record screen: the requests with their filters, cancelling a
// pending one, the code list of the administrator and the change of the static code. The
// approval service is a loopback stand-in. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class ApplyRecordPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void removalOnTheSessionPanel();
    void approvalRecords();
    void removalWithTheNewStaticCode();

private:
    bool seed();

    // Members are built in this order and destroyed in reverse, so the service outlives the venue
    // whose program calls it, and m_venue exists before m_page binds to its page.
    HttpStandIn m_service;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 in play with the assistant 小美 serving; two earlier approvals of another order.
bool ApplyRecordPageTest::seed()
{
    // With the clock at 15:00 on 14 December 2026, the session and the assistant both start at
    // 14:00:00 that day. Request 9001 is filed and reviewed at 15:00 on the 13th; 9002 is filed at
    // 15:01 and reviewed at 15:10.
    const QDateTime now = SystemClock::now();
    const QString start = now.addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const qint64 yesterday = now.addDays(-1).toSecsSinceEpoch();
    // The ids tie the rows together: assistant record 1 belongs to billing record 40, which
    // belongs to order 5 (trade number T-100) and uses setting 11, the chargeSetting_copy1 row.
    // Changing one id means changing the rows that refer to it, and the tests that query records 1
    // and 40 or order T-100.
    const QStringList seed {
        "insert into chargeSetting (id, name, mode_id, member_card_deduct) values (1, '标准计费', 1, 1)",
        "insert into chargeRule (set_id, start_time, end_time, price, section_time) values (1, 0, 0, 30, 1)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, member_card_deduct) values "
        "(11, 1, '标准计费', 1, 1)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, comChannel, "
        "comNumber) "
        "values (1, 1, 1, 1, 1, 1, 1, 1)",
        "insert into orders (id, trade_no, type, status) values (5, 'T-100', 1, 0)",
        "insert into billingRecord (id, order_id, type, number, poolNumber, setting_id, start, timer, "
        "is_pay, "
        "is_charging) values (40, 5, 0, 1, 1, 11, '"
            + start + "', '" + start + "', 0, 1)",
        "insert into assistantUser (id, name, tel, type, status) values (1, '小美', '131', 0, 1)",
        "insert into assistantRecord (id, billing_record_id, assistant_user_id, assistant_user_name, type, "
        "status, "
        "number, start_time, timer, add_time) values (1, 40, 1, '小美', 0, 0, 0, '"
            + start + "', '" + start + "', '" + start + "')",
        QStringLiteral(
            "insert into auth_approval_list (approval_id, assistant_id, approval_time, order_id, "
            "billing_record_id, approval_role_id, approval_role_name, type, approval_reason, review_time, "
            "state, auth_type, auth_code, review_role_name, review_reason) values "
            "('9001', 7, %1, 'T-090', 30, 1, '店长', 1, '客人换人', '%1', 2, 1, '402715', '', ''), "
            "('9002', 8, %2, 'T-091', 31, 1, '店长', 1, '误加助教', '%3', 3, 2, '', '区域经理', "
            "'不符合规定')")
            .arg(yesterday)
            .arg(yesterday + 60)
            .arg(yesterday + 600),
    };
    // The first statement that fails ends the run, and the false result is handed to startPinned.
    for (const QString &sql : seed)
        if (!LocalSql::run(sql))
            return false;
    return true;
}

void ApplyRecordPageTest::initTestCase()
{
    // Each of the three approval paths gets the same success answer, whatever was posted.
    for (const char *path : { "/api/qtauht/add_approval_auth_code", "/api/qtauht/up_approval_auth_code",
             "/api/qtauht/add_auth_approval" })
        m_service.postForm(path, [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{\"code\":200}", "application/json");
        });
    // The service has to be running before its address is read, and the address has to be known
    // before the venue starts, because it goes into the program's configuration.
    QVERIFY(m_service.start());
    QString base = m_service.baseUrl();
    // The last character of the address is cut off; the paths registered above bring their own
    // leading slash.
    base.chop(1);
    QVERIFY2(m_venue.startPinned(
                 kPinned, [this] { return seed(); },
                 [base](TestAppDir &dir) { dir.setConfig("ENDPOINTS", "approvalUrl", base); }),
        qPrintable(m_venue.errorText()));
}

void ApplyRecordPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void ApplyRecordPageTest::removalOnTheSessionPanel()
{
    // The program stored its codes at its first start.
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from approval_auth_code"), QStringList { "51" });
    // Type 1 marks the static code. The whole list is compared, so a second row of that type would
    // fail here too.
    QCOMPARE(storedRows(m_venue.db(), "select code from approval_auth_code where type = 1"),
        QStringList { "402715" });

    QVERIFY(m_venue.openScreen(QStringLiteral("trade")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!") + card(1)));
    // click() returns undefined, so the comparison turns a completed click into true.
    QVERIFY(m_page.evaluate(card(1) + QStringLiteral(".click() === undefined")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .assistant-remove')")));
    QVERIFY(m_page.evaluate(click(".table-panel .assistant-remove")).toBool());
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!!document.querySelector('.removal-dialog .removal-code input')")));

    // A code the venue does not hold is refused; the assistant keeps serving.
    QVERIFY(m_page.evaluate(typeInto(".removal-dialog .removal-code input", "999999")).toBool());
    QVERIFY(m_page.evaluate(click(".removal-dialog .removal-by-code")).toBool());
    // Waiting for the refusal comes before the database check: the status is 0 beforehand as well,
    // so an early read would pass without the code having been judged.
    QVERIFY(m_venue.waitMessage(QStringLiteral("授权码不可以使用")));
    QCOMPARE(
        storedRows(m_venue.db(), "select status from assistantRecord where id = 1"), QStringList { "0" });

    // A request for review instead.
    QVERIFY(m_page.evaluate(clickText(".removal-dialog .ivu-tabs-tab", "申请")).toBool());
    // offsetParent is null while the element sits in a hidden tab, so this waits until the field
    // is displayed, not merely present in the document.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "!!document.querySelector('.removal-dialog .removal-reason textarea')?.offsetParent")));
    QVERIFY(m_page.evaluate(typeInto(".removal-dialog .removal-reason textarea", "客人不需要了")).toBool());
    QVERIFY(m_page.evaluate(click(".removal-dialog .removal-request")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("移除助教申请成功")));
    // A request is stored as state 1 with auth_type 2. Its order_id holds the trade number T-100,
    // not the numeric order id 5. Filing it leaves the assistant's status at 0, as checked next.
    QCOMPARE(storedRows(m_venue.db(),
                 "select state, auth_type, order_id, billing_record_id, assistant_id, approval_reason from "
                 "auth_approval_list where order_id = 'T-100'"),
        QStringList { "1|2|T-100|40|1|客人不需要了" });
    QCOMPARE(
        storedRows(m_venue.db(), "select status from assistantRecord where id = 1"), QStringList { "0" });
    // The post to the service may arrive after the page's message, so this retries for up to 20
    // seconds. The empty check comes first because back() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_service.seen().empty() && m_service.seen().back().path == "/api/qtauht/add_auth_approval", 20000);
}

void ApplyRecordPageTest::approvalRecords()
{
    // Expects three rows: the two seeded approvals and the request filed by the previous test. Run
    // alone, this test would find only two.
    QVERIFY(m_venue.openScreen(QStringLiteral("applyRecord")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelectorAll('.apply-list .apply-row').length === 3")));
    QVERIFY(m_page.waitUntil(rowShows(".apply-list .apply-row", { "T-090", "授权码", "通过" })));
    QVERIFY(m_page.waitUntil(
        rowShows(".apply-list .apply-row", { "T-091", "申请", "拒绝", "区域经理", "不符合规定" })));
    QVERIFY(
        m_page.waitUntil(rowShows(".apply-list .apply-row", { "T-100", "申请", "待审核", "客人不需要了" })));
    QVERIFY(m_venue.shoot(QStringLiteral("apply-record.png")));

    // Only the pending ones.
    QVERIFY(m_page.waitUntil(pick(".filter-status", "待审核")));
    QVERIFY(m_page.evaluate(click(".apply-search")).toBool());
    // Only T-100 is still pending. Waiting for the single row also makes sure that the cancel
    // button clicked next belongs to it and not to a row of the unfiltered list.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelectorAll('.apply-list .apply-row').length === 1")));

    // Cancelled with a reason.
    QVERIFY(m_page.evaluate(click(".apply-list .apply-cancel")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.apply-cancel-dialog textarea')")));
    QVERIFY(m_page.evaluate(typeInto(".apply-cancel-dialog textarea", "客人又要了")).toBool());
    QVERIFY(m_page.evaluate(clickText(".apply-cancel-dialog button", "确定")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("取消审批申请成功")));
    // Cancelling moves the request from state 1 to 4 and stores the typed reason in review_reason,
    // leaving approval_reason for the text given when it was filed.
    QCOMPARE(storedRows(m_venue.db(),
                 "select state, review_reason from auth_approval_list where order_id = 'T-100'"),
        QStringList { "4|客人又要了" });

    // The owner's code list: the static code and fifty one-time codes.
    QVERIFY(m_page.evaluate(click(".apply-codes")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.apply-codes-dialog .apply-code').length === 51")));
    QVERIFY(m_page
                .evaluate(QStringLiteral("[...document.querySelectorAll('.apply-codes-dialog .apply-code')]"
                                         ".some((c) => c.textContent.trim() === '402715')"))
                .toBool());
    QVERIFY(
        m_page
            .evaluate(QStringLiteral("document.querySelector('.apply-codes-dialog .ivu-modal-close').click() "
                                     "=== undefined"))
            .toBool());

    // The static code changed.
    QVERIFY(m_page.evaluate(click(".apply-static")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.apply-static-dialog .apply-static-code input')")));
    QVERIFY(m_page.evaluate(typeInto(".apply-static-dialog .apply-static-code input", "135790")).toBool());
    QVERIFY(m_page.evaluate(clickText(".apply-static-dialog button", "确定")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改静态授权码成功")));
    // One row in the result means the new code took the place of 402715 instead of being added
    // beside it.
    QCOMPARE(storedRows(m_venue.db(), "select code, can_use_num from approval_auth_code where type = 1"),
        QStringList { "135790|-1" });
}

// The request was cancelled; the venue's new static code removes the assistant at once.
void ApplyRecordPageTest::removalWithTheNewStaticCode()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("trade")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!") + card(1)));
    QVERIFY(m_page.evaluate(card(1) + QStringLiteral(".click() === undefined")).toBool());
    // The remove button is offered again because neither the refused code nor the cancelled
    // request changed the assistant's status of 0.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .assistant-remove')")));
    QVERIFY(m_page.evaluate(click(".table-panel .assistant-remove")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.removal-dialog .removal-code input')?.offsetParent")));
    QVERIFY(m_page.evaluate(typeInto(".removal-dialog .removal-code input", "135790")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".removal-dialog .removal-remarks textarea", "客人提前离开")).toBool());
    QVERIFY(m_page.evaluate(click(".removal-dialog .removal-by-code")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("移除成功")));
    // Status 4 is the removed state, reached from 0 only now that a valid code was given.
    QCOMPARE(
        storedRows(m_venue.db(), "select status from assistantRecord where id = 1"), QStringList { "4" });
    QCOMPARE(storedRows(m_venue.db(), "select record_id, pool_id from assistantRecordLine"),
        QStringList { "1|1" });
    // T-100 now has two approval rows, so auth_type = 1 leaves out the cancelled request. Removal
    // by code is recorded directly as approved, state 2, with the code used and the remarks as its
    // reason.
    QCOMPARE(
        storedRows(m_venue.db(),
            "select state, auth_type, auth_code, approval_reason from auth_approval_list where order_id = "
            "'T-100' and auth_type = 1"),
        QStringList { "2|1|135790|客人提前离开" });
    // The panel is read again: nobody is left to remove.
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.table-panel .assistant-remove')")));
}

// Supplies main() and runs the slots. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(ApplyRecordPageTest)
#include "ApplyRecordPageTest.moc"
