/*
 * Runs the program on a pinned clock with a seeded database, drives its page through scripts, and
 * checks each action both on screen and in the stored rows. Fingers reach the program as base64
 * files dropped into a folder that the copied reader library polls. Qt Test runs the slots in the
 * order they are declared, and they share one page and one database, so later slots build on what
 * earlier ones leave behind. In particular, the last slot signs in with the account and finger
 * that the two slots before it stored.
 */
#include "support/FakeFingerprint.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>
#include "support/BuildPaths.h"

using namespace PageScript;

namespace {

// The seed gives finger 1 to the admin row with this account, and the attendance check looks the
// same row up again, so it has to be the account the venue is started with.
const QString kOwner = QStringLiteral("13800000081");
const QString kSecret = QStringLiteral("Finger-0wner-pass");

// Builds a script expression that is true once the element is displayed. A missing element gives
// undefined and one under display:none gives null, and both become false, so it can be polled
// before the element exists. A fixed-position element has no offsetParent either, so pass a
// selector for something inside a dialog, not its fixed wrapper.
QString shown(const QString &selector)
{
    return QStringLiteral("!!document.querySelector(%1)?.offsetParent").arg(quoted(selector));
}

} // namespace

// The home screen's attendance dialog with the stand-in fingerprint reader loaded by the real
// program (members found and enrolled on edit, staff enrolled), the frame's message list, and the
// reminder screen, in the real program on a pinned clock (2026-12-15 09:00). Screenshots
// "attendance.png", "member-finger-edit.png", "staff-finger-edit.png" and "reminders.png" go to
// $TAV_SCREENSHOT_DIR.
class NoticesPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clockInWithAFinger();
    void confirmMessages();
    void keepReminders();
    // Must run before enrolAMemberFingerOnEdit, which replaces the seeded finger 11 that this
    // search relies on. It also leaves the member list open for that slot, which does no
    // navigation of its own.
    void findAMemberByFinger();
    void enrolAMemberFingerOnEdit();
    void enrolAStaffFinger();
    void enrolAStaffFingerOnEdit();
    void signInWithAFinger();

private:
    // The reader takes this finger at its next capture.
    void press(const QByteArray &finger);

    PageVenue m_venue { kOwner, kSecret };
    // Bound from m_venue during construction, so it has to stay declared after it: members are
    // initialised in declaration order.
    DevToolsPage &m_page = m_venue.page();
};

void NoticesPageTest::initTestCase()
{
    // Finger 1 belongs to the owner and finger 11 to the member; finger 7 is left unassigned for
    // the refusal check. Messages 1 and 2 are unread and 3 is already read, so the drawer must
    // start with two entries, the newest being id 2 at 08:50.
    const auto seed = [] {
        return LocalSql::runAll({
            "update admin set keys = '" + QString::fromLatin1(FakeFingerprint::finger(1).toBase64())
                + "' where account = '" + kOwner + "'",
            "insert into message (id,event,eventType,poolNumber,commodity,isRead,time) values "
            "(1,'app端点单提醒',3,'中式-1','可乐 x 2',0,'2026-12-15 08:40:00'),"
            "(2,'智慧屏端点单提醒',4,'中式-2','雪碧 x 1',0,'2026-12-15 08:50:00'),"
            "(3,'其它',1,'中式-3','',1,'2026-12-15 08:10:00')",
            "insert into role (id,name) values (2,'收银员')",
            "insert into user (id,name,tel,status,keys) values (81,'林会员','13911110081',1,'"
                + QString::fromLatin1(FakeFingerprint::finger(11).toBase64()) + "')",
            "insert into mesRemind (remindType,remindTime,remindText,dateTime,status) values "
            "(1,'08:00','开门前检查球桌灯光','2026-12-14 18:00:00',1)",
        });
    };
    // Creating the presses folder also creates its parent, which must exist before the copy
    // because QFile::copy makes no folders. The parent also holds the part file that press()
    // writes.
    const auto configure = [](TestAppDir &dir) {
        QDir().mkpath(dir.filePath(QStringLiteral("fingerprint/presses")));
        QFile::copy(BuildPaths::fakeFingerLibrary(), dir.filePath(QStringLiteral("fingerprint/libfpreader.so")));
    };
    // The other dates are chosen around this moment: the messages fall within the hour before it,
    // the seeded 08:00 reminder is past, and the reminders added at 15:30 and 21:00 are still
    // ahead and so stay unreminded.
    QVERIFY2(m_venue.startPinned(QStringLiteral("2026-12-15 09:00:00"), seed, configure),
             qPrintable(m_venue.errorText()));
}

void NoticesPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void NoticesPageTest::press(const QByteArray &finger)
{
    // Counts across all slots, so each press gets a name of its own: the two clock-in presses are
    // press-0001 and press-0002, the member search press-0003. Starting again at 1 could hit an
    // existing file, which QFile::rename refuses to overwrite.
    static int next = 0;
    // Written beside the folder and moved in whole: the reader polls the folder and would take a
    // file still being written as an empty press.
    const QString part = m_venue.appDir().filePath(QStringLiteral("fingerprint/press.part"));
    {
        // The inner block ends before the rename so that the destructor flushes and closes the
        // file. Until then the bytes may still sit in QFile's buffer.
        QFile f(part);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Same base64 text as the keys columns hold. Zero bytes written fails as well as an error,
        // so an empty template is never delivered.
        QVERIFY(f.write(finger.toBase64()) > 0);
    }
    QVERIFY(QFile::rename(part,
        m_venue.appDir().filePath(
            QStringLiteral("fingerprint/presses/press-%1").arg(++next, 4, 10, QLatin1Char('0')))));
}

void NoticesPageTest::clockInWithAFinger()
{
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='home']")));
    QVERIFY(m_page.waitUntil(click(".attendance-open")));
    QVERIFY(m_page.waitUntil(shown(".attendance-dialog .attendance-in")));
    QVERIFY(m_page.evaluate(click(".attendance-dialog .attendance-in")).toBool());
    // Pressing waits for this prompt, so the finger answers this click and not an earlier state of
    // the dialog.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.attendance-hint').textContent.includes('请按压指纹')")));

    // A finger nobody enrolled is refused and records nothing; the owner's finger clocks in.
    press(FakeFingerprint::finger(7));
    QVERIFY(m_venue.waitMessage(QStringLiteral("打卡失败")));
    // Counted only after the refusal is reported; before that, zero rows would prove nothing.
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from attendance"), QStringList{"0"});
    QVERIFY(m_page.evaluate(click(".attendance-dialog .attendance-in")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.attendance-hint').textContent.includes('请按压指纹')")));
    press(FakeFingerprint::fingerAgain(1));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("打卡成功"))));
    // The first two columns are comparisons that give 1 when the name and id match the owner's.
    // The time equals the pinned start to the second. A second attendance row would add a second
    // string and fail the comparison.
    QCOMPARE(storedRows(m_venue.db(), "select a.name = m.name, a.adminId = m.id, attendanceType, attendanceTime from attendance a, admin m "
                                      "where m.account = '" + kOwner + "'"),
             QStringList{"1|1|1|2026-12-15 09:00:00"});
    QVERIFY(m_page.waitUntil(rowShows(".attendance-row", {"上班", "2026-12-15 09:00:00"})));
    QVERIFY(m_venue.shoot(QStringLiteral("attendance.png")));
    QVERIFY(m_page.evaluate(click(".attendance-dialog .ivu-modal-close")).toBool());
}

void NoticesPageTest::confirmMessages()
{
    QVERIFY(m_page.waitUntil(click(".messages-open")));
    QVERIFY(m_page.waitUntil(rowShows(".message-drawer .message-item", {"智慧屏端点单提醒", "中式-2"})));
    QCOMPARE(m_page.evaluate("document.querySelectorAll('.message-drawer .message-item').length").toInt(), 2);

    // Confirming the newest one leaves one unread, on the list and on the badge.
    QVERIFY(m_page.evaluate(click(".message-drawer .message-confirm")).toBool());
    QVERIFY(m_page.waitUntil("document.querySelectorAll('.message-drawer .message-item').length === 1"));
    QVERIFY(m_page.waitUntil("document.querySelector('.messages .ivu-badge-count')?.textContent.trim() === '1'"));
    // Id 1 remaining shows that the confirmed entry was id 2, the newest.
    QCOMPARE(storedRows(m_venue.db(), "select id from message where isRead = 0"), QStringList{"1"});

    QVERIFY(m_page.evaluate(click(".message-drawer .message-all-read")).toBool());
    QVERIFY(m_page.waitUntil(shown(".message-drawer .message-empty")));
    // Holds both when the badge is gone from the page and when it is only hidden.
    QVERIFY(m_page.waitUntil("!document.querySelector('.messages .ivu-badge-count')?.offsetParent"));
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from message where isRead = 0"), QStringList{"0"});
    QVERIFY(m_page.evaluate(click(".message-drawer .ivu-drawer-close")).toBool());
}

void NoticesPageTest::keepReminders()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("message")));
    QVERIFY(m_page.waitUntil(rowShows(".reminder-row", {"每天 08:00", "开门前检查球桌灯光", "已提醒"})));

    // A reminder for this afternoon.
    QVERIFY(m_page.evaluate(click(".reminder-add")).toBool());
    QVERIFY(m_page.waitUntil(shown(".reminder-form .form-day")));
    QVERIFY(m_page.evaluate(typeAndLeave(".reminder-form .form-day", "2026-12-15")).toBool());
    QVERIFY(m_page.evaluate(typeAndLeave(".reminder-form .form-time", "15:30")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".reminder-form .form-text textarea", "给3号台换台呢")).toBool());
    QVERIFY(m_page.evaluate(click(".reminder-form .form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("新增成功")));
    QVERIFY(m_page.waitUntil(rowShows(".reminder-row", {"2026-12-15 15:30", "给3号台换台呢", "未提醒"})));

    // Moved to a daily time with another text.
    QVERIFY(m_page.evaluate(clickInRow(".reminder-row", "给3号台换台呢", ".reminder-edit")).toBool());
    QVERIFY(m_page.waitUntil(shown(".reminder-form .form-time")));
    QVERIFY(m_page.evaluate(clickText(".reminder-form .form-type .ivu-radio-wrapper", "每天")).toBool());
    QVERIFY(m_page.evaluate(typeAndLeave(".reminder-form .form-time", "21:00")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".reminder-form .form-text textarea", "清点酒水")).toBool());
    QVERIFY(m_page.evaluate(click(".reminder-form .form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QVERIFY(m_page.waitUntil(rowShows(".reminder-row", {"每天 21:00", "清点酒水"})));
    // The edit has to change the added row in place: still two rows, with the dated reminder now
    // of type 1 like the seeded daily one, and status 0 because 21:00 has not come.
    QCOMPARE(storedRows(m_venue.db(), "select remindType, remindTime, remindText, status from mesRemind order by id"),
             (QStringList{"1|08:00|开门前检查球桌灯光|1", "1|21:00|清点酒水|0"}));
    QVERIFY(m_venue.shoot(QStringLiteral("reminders.png")));

    QVERIFY(m_page.evaluate(clickInRow(".reminder-row", "开门前检查球桌灯光", ".reminder-delete")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("开门前检查球桌灯光"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("删除成功")));
    QCOMPARE(storedRows(m_venue.db(), "select remindText from mesRemind"), QStringList{"清点酒水"});
}

void NoticesPageTest::findAMemberByFinger()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("vip")));
    QVERIFY(m_page.waitUntil(showTab("会员与会员卡")));
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员")));
    QVERIFY(m_page.waitUntil(click(".member-finger-search")));
    QVERIFY(m_page.waitUntil("document.querySelector('.member-finger-search').textContent.includes('请按压指纹')"));
    press(FakeFingerprint::fingerAgain(11));
    QVERIFY(m_page.waitUntil("document.querySelector('.member-search input').value === '13911110081'"));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", {"林会员", "13911110081"})));
}

// A member's finger enrolled when the member is edited: the new template replaces the stored one.
void NoticesPageTest::enrolAMemberFingerOnEdit()
{
    QVERIFY(m_page.waitUntil(clickInRow(".member-table .member-row", "林会员", ".member-edit")));
    // The fallback to an empty object keeps the comparison false, without an error, while the form
    // is not there yet. The name matching means the member's data has been loaded into it.
    QVERIFY(m_page.waitUntil(
        "(document.querySelector('.member-form .member-form-name input') || {}).value === '林会员'"));
    QVERIFY(m_page.evaluate(click(".member-form .finger-enrol-start")).toBool());
    QVERIFY(m_page.waitUntil(
        "document.querySelector('.member-form .finger-enrol-state').textContent.includes('按压三次')"));
    // The presses are queued without waiting in between; their separate file names keep one from
    // replacing another.
    for (int variant : { 0, 1, 2 })
        press(FakeFingerprint::fingerAgain(12, variant));
    QVERIFY(m_page.waitUntil(
        "document.querySelector('.member-form .finger-enrol-state').textContent === '已录入'"));
    QVERIFY(m_venue.shoot(QStringLiteral("member-finger-edit.png")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    // The expected template is the one from variant 0, the first of the three presses, and finger
    // 11 is no longer stored.
    QCOMPARE(storedRows(m_venue.db(), "select keys from user where tel = '13911110081'"),
        QStringList { QString::fromLatin1(FakeFingerprint::fingerAgain(12, 0).toBase64()) });
}

void NoticesPageTest::enrolAStaffFinger()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab("收银账号")));
    QVERIFY(m_page.waitUntil(click(".account-add")));
    QVERIFY(m_page.waitUntil(shown(".account-form .account-form-account input")));
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-account input", "13900000081")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-name input", "小林")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-password input", "Cashier-81")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-rep input", "Cashier-81")).toBool());
    // The role offered here is the one the seed inserted with id 2.
    QVERIFY(m_page.waitUntil(pick(".account-form .account-form-role", "收银员")));

    // Three presses of one finger make the template the form saves with the account.
    QVERIFY(m_page.evaluate(click(".account-form .finger-enrol-start")).toBool());
    QVERIFY(m_page.waitUntil("document.querySelector('.account-form .finger-enrol-state').textContent.includes('按压三次')"));
    for (int variant : {0, 1, 2})
        press(FakeFingerprint::fingerAgain(5, variant));
    QVERIFY(m_page.waitUntil("document.querySelector('.account-form .finger-enrol-state').textContent === '已录入'"));
    QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QCOMPARE(storedRows(m_venue.db(), "select keys from admin where account = '13900000081'"),
             QStringList{QString::fromLatin1(FakeFingerprint::fingerAgain(5, 0).toBase64())});
}

// The account edited: its form says a finger is on record, and a finger enrolled anew replaces
// it; the password and the rest stay as they were.
void NoticesPageTest::enrolAStaffFingerOnEdit()
{
    // Taken before the form is opened, to be compared after saving.
    const QStringList before
        = storedRows(m_venue.db(), "select password, name, role_id from admin where account = '13900000081'");
    QVERIFY(m_page.waitUntil(clickInRow(".account-table .account-row", "13900000081", ".account-edit")));
    QVERIFY(m_page.waitUntil(shown(".account-form .account-form-account input")));
    QVERIFY(m_page.waitUntil(
        "document.querySelector('.account-form .finger-enrol-state').textContent === '已录入'"
        " && document.querySelector('.account-form .finger-enrol-start').textContent.includes('重新录入')"));
    QVERIFY(m_page.evaluate(click(".account-form .finger-enrol-start")).toBool());
    // This wait is essential here: the state already reads as enrolled from finger 5, so without
    // it the later check for the same text could pass before any new press was taken.
    QVERIFY(m_page.waitUntil(
        "document.querySelector('.account-form .finger-enrol-state').textContent.includes('按压三次')"));
    for (int variant : { 0, 1, 2 })
        press(FakeFingerprint::fingerAgain(6, variant));
    QVERIFY(m_page.waitUntil(
        "document.querySelector('.account-form .finger-enrol-state').textContent === '已录入'"));
    QVERIFY(m_venue.shoot(QStringLiteral("staff-finger-edit.png")));
    QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QCOMPARE(storedRows(m_venue.db(), "select keys from admin where account = '13900000081'"),
        QStringList { QString::fromLatin1(FakeFingerprint::fingerAgain(6, 0).toBase64()) });
    // The password fields were left untouched, so the stored password has to come through the save
    // unchanged, along with name and role.
    QCOMPARE(
        storedRows(m_venue.db(), "select password, name, role_id from admin where account = '13900000081'"),
        before);
}

void NoticesPageTest::signInWithAFinger()
{
    // After an account switch the reader signs in whoever it recognises, here the cashier whose
    // finger was enrolled anew; the page never sees a password.
    QVERIFY(m_page.waitUntil(click(".frame-header .account")));
    QVERIFY(m_page.waitUntil(click(".menu-switch")));
    QVERIFY(m_page.waitUntil("location.hash.startsWith('#/login') && !!document.querySelector('.login-card')"));
    // Variant 3 was not among the three presses used to enrol finger 6, so the sign-in has to
    // recognise the finger from a further reading.
    press(FakeFingerprint::fingerAgain(6, 3));
    QVERIFY(m_page.waitUntil("!location.hash.startsWith('#/login')"));
    QVERIFY(m_page.waitUntil("document.querySelector('.operator')?.textContent.includes('小林')"));
    // Takes only the newest successful entry, since earlier sign-ins may be in the log too.
    QCOMPARE(storedRows(m_venue.db(), "select name from adminLoginLog where status = 1 order by id desc limit 1"),
             QStringList{"小林"});
}

// The class is declared in this source file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(NoticesPageTest)
#include "NoticesPageTest.moc"
