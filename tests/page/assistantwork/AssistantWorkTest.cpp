/*
 * Drives the running program's page through an assistant's whole job on one table and compares the
 * page with rows read back from the database. Startup seeds the tables through LocalSql and opens
 * the trade board; the test slots then act by page scripts and poll either the page or a query
 * until the expected state appears. Qt Test runs the slots in the order they are declared, and
 * they share one session and one database. The second test slot therefore depends on what the
 * first leaves behind: an open table panel, one assistant released and another still booked.
 */
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000031");
const QString kSecret = QStringLiteral("Assist-0wner-pass");
// The program and this test run on one clock pinned here: the seeded times are fixed.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

QString card(int number)
{
    // The whole text is compared, so card(3) matches "3号台" but not "13号台", which a substring test
    // would also accept. With no match the expression is undefined, and calling click() on it
    // throws.
    return QStringLiteral("[...document.querySelectorAll('.trade-board .table-card')].find((c) =>"
                          " c.querySelector('.card-number').textContent === '%1号台')")
        .arg(number);
}

} // namespace

// The assistants of a running table in the real program: the cashier books an assistant and a
// lease item on the table panel, pauses and resumes the assistant, times and finishes her; the
// assistants screen shows who is at work. Every step is checked in the program's database.
class AssistantWorkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bookPauseTimeFinish();
    void assistantsAtWork();

private:
    QStringList stored(const QString &sql) { return storedRows(m_venue.db(), sql); }
    // Polls for up to 15 seconds, because a click on the page reaches the database some time
    // later. Rows are joined with commas, so two rows "0" and "1" read as "0,1"; an unexpected
    // extra row makes the comparison fail as surely as a wrong value.
    bool waitStored(const QString &sql, const QString &expected)
    {
        return QTest::qWaitFor([&] { return stored(sql).join(',') == expected; }, 15000);
    }
    bool seed();

    // Must stay declared before m_page: members are initialised in declaration order, and m_page
    // is a reference obtained from this object.
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Table 3 in play (its amounts left as seeded); two assistants and a cue for hire.
bool AssistantWorkTest::seed()
{
    // One hour before the shared clock, so about 14:00:00 on the pinned day. Using SystemClock
    // instead of the machine's time keeps the session's start in step with the program.
    const QString start = SystemClock::now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QStringList seed {
        "insert into chargeSetting (id, name, mode_id) values (1, '标准计费', 1)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, comChannel, "
        "comNumber) "
        "values (3, 3, 1, 1, 1, 1, 1, 3)",
        "insert into billingRecord (id, type, number, poolNumber, start, timer, order_id, is_pay, "
        "is_charging) "
        "values (40, 0, 3, 3, '"
            + start + "', '" + start + "', 0, 0, 1)",
        "insert into assistantLevel (id, name, award_type, award_value, award_total, charge_id) values "
        "(1, '初级', 3, 30, 0, 1)",
        "insert into assistantUser (id, name, tel, type, status, assistant_level_id, is_del) values "
        "(1, '小美', '', 0, 0, 1, 0), (2, '小丽', '', 0, 0, 1, 0), (3, '球杆', '', 1, 0, 1, 0)",
    };
    // Stops at the first statement that fails and hands false back to startPinned.
    for (const QString &sql : seed)
        if (!LocalSql::run(sql))
            return false;
    return true;
}

void AssistantWorkTest::initTestCase()
{
    // The seeding is passed as a callback, so startPinned decides when it runs.
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(1));
}

void AssistantWorkTest::cleanupTestCase()
{
    m_venue.stop();
}

void AssistantWorkTest::bookPauseTimeFinish()
{
    // click() returns undefined, so the comparison turns a successful click into true. This is
    // evaluated once without waiting, which relies on initTestCase having opened the board.
    QVERIFY(m_page.evaluate(card(3) + QStringLiteral(".click() === undefined")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .assistant-add')")));

    // Returns a bool instead of using QVERIFY inside, since a failed QVERIFY would only return
    // from the lambda; the caller's QVERIFY ends the test. The option text is the name plus its
    // kind: seeded type 0 appears as 助教 and type 1 as 租赁.
    const auto book = [&](const QString &option) {
        return m_page.waitUntil(click(".table-panel .assistant-add"))
            && m_page.waitUntil(pick(".assistant-booking .book-assistant", option))
            && m_page.waitUntil(click(".assistant-booking .ivu-modal-footer .ivu-btn-primary"));
    };
    // 确定 with nothing chosen says what is missing, and books nothing.
    const auto nothingChosen = [&](const QString &booked) {
        // The count is read only after the message has appeared, and must still equal the number
        // of bookings made before the call.
        return m_page.waitUntil(click(".table-panel .assistant-add"))
            && m_page.waitUntil(
                QStringLiteral("!!document.querySelector('.assistant-booking .book-assistant')"))
            && m_page.waitUntil(click(".assistant-booking .ivu-modal-footer .ivu-btn-primary"))
            && m_venue.waitMessage(QStringLiteral("请选择助教"))
            && stored("select count(*) from assistantRecord where billing_record_id = 40")
            == QStringList { booked };
    };
    QVERIFY(nothingChosen(QStringLiteral("0")));

    QVERIFY(book(QStringLiteral("小美（助教）")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    // No where clause: this must be the only booking in the table, which also shows that the empty
    // attempt before it stored nothing.
    QVERIFY(waitStored(
        "select assistant_user_name || '|' || status || '|' || billing_record_id from assistantRecord",
        "小美|0|40"));
    QCOMPARE(stored("select status from assistantUser where id = 1"), QStringList { "1" });
    QVERIFY(book(QStringLiteral("球杆（租赁）")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "球杆", "服务中" })));
    // Opened again after a booking, the same.
    QVERIFY(nothingChosen(QStringLiteral("2")));

    // Pause, then resume: the confirmation names the assistant.
    QVERIFY(m_page.waitUntil(clickInRow(".table-panel .assistant-record", "小美", ".act-pause")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("暂停助教 小美"))));
    QVERIFY(waitStored("select status from assistantRecord where assistant_user_id = 1", "3"));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "小美", "已暂停", "恢复" })));
    // Pausing leaves a single stop row with switchType 0. After resuming, the same unfiltered
    // query must give a single "1", so the row is updated and no second one is added.
    QCOMPARE(stored("select type || '|' || switchType from stopRecord"), QStringList { "1|0" });
    // The same button serves both directions; only the confirmation text and the resulting status
    // differ.
    QVERIFY(m_page.waitUntil(clickInRow(".table-panel .assistant-record", "小美", ".act-pause")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("恢复助教 小美"))));
    QVERIFY(waitStored("select status from assistantRecord where assistant_user_id = 1", "0"));
    QCOMPARE(stored("select switchType from stopRecord"), QStringList { "1" });

    // A whole-order timing of 60 minutes; the row counts it down.
    QVERIFY(m_page.waitUntil(clickInRow(".table-panel .assistant-record", "小美", ".act-timing")));
    QVERIFY(m_page.waitUntil(typeInto(".assistant-timing .timing-minutes input", "60")));
    QVERIFY(m_page.waitUntil(clickText(".assistant-timing .timing-type .ivu-radio-wrapper", "整单定时")));
    QVERIFY(m_page.waitUntil(click(".assistant-timing .ivu-modal-footer .ivu-btn-primary")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("定时成功")));
    // 60 minutes are 3600 seconds, and the range accepts 1 to 10 seconds already counted down. A
    // value still at 3600 yields "1|2|0", so polling continues until the countdown has been
    // stored.
    QVERIFY(waitStored(
        "select way || '|' || way_type || '|' || (way_second between 3590 and 3599) from assistantRecord "
        "where assistant_user_id = 1",
        "1|2|1"));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "小美", "分" })));
    QVERIFY(m_venue.shoot(QStringLiteral("assistants-at-work.png")));

    // Finished: ended, split, and free again.
    QVERIFY(m_page.waitUntil(clickInRow(".table-panel .assistant-record", "小美", ".act-finish")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("结束助教 小美"))));
    // The comparison gives 1 for a filled end time and 0 for an empty one. A null end time would
    // make the whole concatenation null, which does not match either.
    QVERIFY(waitStored(
        "select status || '|' || (end_time <> '') from assistantRecord where assistant_user_id = 1", "2|1"));
    QVERIFY(waitStored("select status from assistantUser where id = 1", "0"));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "小美", "服务结束" })));

    // 小丽 stays at work.
    QVERIFY(book(QStringLiteral("小丽（助教）")));
    QVERIFY(waitStored("select status from assistantUser where id = 2", "1"));
}

// Relies on the previous slot: 小美 was finished, 小丽 is still booked, and the table panel is still
// open and has to be closed first.
void AssistantWorkTest::assistantsAtWork()
{
    QVERIFY(m_page.evaluate(closeTablePanel()).toBool());
    QVERIFY(m_venue.openScreen(QStringLiteral("assistant")));
    QVERIFY(m_page.waitUntil(rowShows(".assistant-list .assistant-item", { "小美", "空闲" })));
    QVERIFY(m_page.waitUntil(rowShows(".assistant-list .assistant-item", { "小丽", "服务中" })));
    // The leased 球杆 was never finished, yet the expected count is 1, so only 小丽 is counted as
    // serving.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.count-serving').textContent === '1'")));
    QVERIFY(m_page.waitUntil(clickText(".assistant-filter .ivu-radio-wrapper", "服务中")));
    // Each listed row becomes true or false and the results are joined, so 'true' means exactly
    // one row, and it is 小丽. A second row would give 'true,false', and an empty list an empty
    // string.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("[...document.querySelectorAll('.assistant-list .assistant-item')]"
                                        ".map((r) => r.textContent.includes('小丽')).join() === 'true'")));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the
// class; without it the program does not link.
QTEST_MAIN(AssistantWorkTest)
#include "AssistantWorkTest.moc"
