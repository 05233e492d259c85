#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/xprinter/Xprinter.h"
#include "platform/FingerprintDriver.h"
#include "services/SystemClock.h"
#include "services/jobs/FingerprintReader.h"
#include "services/notices/TTsMessageClass.h"
#include "support/FakeFingerprint.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include "support/BuildPaths.h"

namespace {

using LocalSql::rows;
using LocalSql::run;

// Part of every password seeded in initTestCase, so one search for it in the caught signals shows
// whether any password got out.
const QString kPasswordMark = QStringLiteral("pw-secret");

// The finger as Base64 text: the form in which the keys columns are seeded and in which an
// enrolment reaches the page.
QString keysOf(int finger)
{
    return QString::fromLatin1(FakeFingerprint::finger(finger).toBase64());
}

// A reply without a status gives 0, which equals neither 200 nor 400, so a missing field fails the
// comparison.
int status(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// Everything a spy caught, as text.
QString caught(const QSignalSpy &spy)
{
    QString text;
    // JSON arguments are serialised whole, so text nested at any depth of a push is found by a
    // plain contains(); the other arguments go through QVariant's own text conversion.
    for (const QList<QVariant> &args : spy)
        for (const QVariant &v : args)
            text += v.canConvert<QJsonObject>() && v.userType() == QMetaType::QJsonObject
                        ? QString::fromUtf8(QJsonDocument(v.toJsonObject()).toJson(QJsonDocument::Compact))
                        : v.toString();
    return text;
}

} // namespace

// Lets the mode travel through QVariant, which addColumn and QFETCH need in the identification
// test. The macro has to stand outside any namespace and ahead of the first such use.
Q_DECLARE_METATYPE(Xprinter::FingerMode)

// The fingerprint reader with a stand-in library: enrolment, identification by mode, the signals
// that reach the page, attendance punches, and closing while the reader polls.
class FingerprintTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noLibraryNoReader();
    void openTwiceCloseTwice();
    void enrolment();
    void enrolmentWithoutMatchingIsRefused();
    void unreadablePressIsAnnounced();
    void identification_data();
    void identification();
    void threshold_data();
    void threshold();
    void loginPressThenAttendancePress();
    void attendancePunch_data();
    void attendancePunch();
    void aFailedPunchInsertIsAFailure();
    void closeWhilePolling();
    void sharedLibrary();
    void driverCheck_data();
    void driverCheck();
    void hungInstallerIsStopped();

private:
    // Opens the reader in `mode`, presses `finger` and waits for one press to be handled.
    void pressIn(Xprinter::FingerMode mode, const QByteArray &finger);

    std::unique_ptr<TestAppDir> m_dir;
    // Shared with FingerprintLibrary::install. The test keeps its own reference, so it can queue
    // presses and still read the counters once the library has been replaced.
    std::shared_ptr<FakeFingerprint> m_fake;
    std::unique_ptr<Xprinter> m_printer;
    std::unique_ptr<Initialize> m_shell;
};

void FingerprintTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strWebSocketUrl = QStringLiteral("ws://127.0.0.1:1/"); // nothing answers there
    g_strCloudUrl = QStringLiteral("http://127.0.0.1:1/");
    g_httpTimeoutMs = 2000;
    g_nBillingTimer = 3600;
    g_strStadiumId = QStringLiteral("7");
    FingerprintReader::setPollInterval(5);
    QVERIFY(run("insert into stadium (id,name,zkfingerScore) values (7,'星河',600)"));
    // Three staff cases: id 2 has a role and a finger, id 3 has a finger but role 0 and must not
    // be recognised, id 4 has a role but empty keys, which must match no press.
    const QString admin = QStringLiteral("insert into admin (id,account,password,name,role_id,keys) values (%1,'%2','%3','%4',%5,'%6')");
    QVERIFY(run(admin.arg(2).arg("13800000002", kPasswordMark + "2", "小王").arg(2).arg(keysOf(2))));
    QVERIFY(run(admin.arg(3).arg("13800000003", kPasswordMark + "3", "离职的").arg(0).arg(keysOf(3))));
    QVERIFY(run(admin.arg(4).arg("13800000004", kPasswordMark + "4", "没录指纹").arg(2).arg(QString())));
    // Members follow the same idea: 11 has status 1 and is found by finger, while 12 has status 0
    // and its finger must bring an empty answer.
    const QString user = QStringLiteral("insert into user (id,name,tel,status,pay_pwd,keys) values (%1,'%2','%3',%4,'%5','%6')");
    QVERIFY(run(user.arg(11).arg("会员甲", "13900000011").arg(1).arg(kPasswordMark).arg(keysOf(11))));
    QVERIFY(run(user.arg(12).arg("已注销", "13900000012").arg(0).arg(kPasswordMark).arg(keysOf(12))));
    m_printer = std::make_unique<Xprinter>();
    // The global is set before the shell is built, and the tests then expect this printer's
    // signals to come out of the shell as pushes.
    g_pXprinter = m_printer.get();
    m_shell = std::make_unique<Initialize>(nullptr, 1);
}

void FingerprintTest::init()
{
    m_fake = std::make_shared<FakeFingerprint>();
    FingerprintLibrary::install(m_fake);
    QVERIFY(run("delete from attendance"));
}

void FingerprintTest::cleanup()
{
    // Closing comes first, because the counts of open handles and live caches are only due to be
    // zero once the reader has stopped. The reply goes unchecked: a test may already have closed
    // the reader, and that answers 400.
    m_printer->zkFingerclsoe();
    QCOMPARE(m_fake->misuses(), 0);
    QCOMPARE(m_fake->deviceHandlesOpen(), 0);
    QCOMPARE(m_fake->liveCaches(), 0);
    FingerprintLibrary::install(nullptr);
    SystemClock::release();
}

void FingerprintTest::cleanupTestCase()
{
    // Taken down in reverse of initTestCase: the shell, then the global pointer before the printer
    // it points to, and the directory holding the database last.
    m_shell.reset();
    g_pXprinter = nullptr;
    m_printer.reset();
    m_dir.reset();
}

void FingerprintTest::pressIn(Xprinter::FingerMode mode, const QByteArray &finger)
{
    // The mode is set before the reader opens, so the press is handled in it from the start.
    m_printer->setFingerMode(mode);
    QCOMPARE(status(m_printer->zkFingerDetection()), 200);
    m_fake->press(finger);
    // An empty queue only means that the reader took the press. Its signals may still be on their
    // way, which is why callers wait on their spies with QTRY_COMPARE.
    QTRY_COMPARE(m_fake->pressesLeft(), 0);
}

void FingerprintTest::noLibraryNoReader()
{
    FingerprintLibrary::install(nullptr);
    const QJsonObject expected{{"status", 400}, {"message", "未检测到指纹设备，请重新插拔之后,退出此界面，重新点击"}};
    QCOMPARE(m_printer->zkFingerDetection(), expected);
    // Enrolment stays asked for: the page tells the cashier to plug the reader in and try again.
    QCOMPARE(m_printer->createZKFingers(), expected);
    Xprinter page;
    QCOMPARE(page.zkFingerMemberSearch(), expected);
    QCOMPARE(page.zkFingerclsoe(), (QJsonObject{{"status", 400}, {"message", "关闭失败"}}));

    // An unplugged reader answers the same; a library lacking init is no reader either.
    FingerprintLibrary::install(m_fake);
    m_fake->unplug(true);
    QCOMPARE(m_printer->zkFingerDetection(), expected);
    // The device is back before init is taken away, so the refusal that follows can only come from
    // the missing function.
    m_fake->unplug(false);
    m_fake->remove(FakeFingerprint::Init);
    QCOMPARE(m_printer->zkFingerDetection(), expected);
}

void FingerprintTest::openTwiceCloseTwice()
{
    Xprinter page; // any instance drives the program's reader
    QCOMPARE(page.zkFingerDetection(), (QJsonObject{{"status", 200}, {"message", "指纹设备正常"}}));
    QCOMPARE(status(m_printer->zkFingerDetection()), 200);
    // Two successful detections through two instances, yet one open: the second finds the device
    // already open and reuses it.
    QCOMPARE(m_fake->opens(), 1);
    QCOMPARE(page.zkFingerclsoe(), (QJsonObject{{"status", 200}, {"message", "关闭成功"}}));
    QCOMPARE(status(page.zkFingerclsoe()), 400);
    // Starting an enrolment opens the closed reader by itself, which makes the second open. The
    // reader is left open here for cleanup() to close.
    QCOMPARE(status(page.createZKFingers()), 200);
    QCOMPARE(m_fake->opens(), 2);
}

void FingerprintTest::enrolment()
{
    // The enrolment is started through another instance, but its result is expected from the
    // program's printer and, after it, from the shell.
    QSignalSpy enrolled(m_printer.get(), &Xprinter::returnZKFinger);
    QSignalSpy page(m_shell.get(), &Initialize::returnZKFingers);
    Xprinter form;
    QCOMPARE(status(form.createZKFingers()), 200);
    // Three presses of one finger with small differences, as a real finger gives. The text that
    // comes back is that of the first press, as the comparison with keysOf(5) shows.
    m_fake->press(FakeFingerprint::finger(5));
    m_fake->press(FakeFingerprint::fingerAgain(5, 1));
    m_fake->press(FakeFingerprint::fingerAgain(5, 2));
    QTRY_COMPARE(page.count(), 1);
    QCOMPARE(enrolled.count(), 1);
    const QString text = page.at(0).at(0).toString();
    QCOMPARE(text, keysOf(5));

    // Enrolment is over: the next press is identified, and the new finger is nobody's yet.
    QSignalSpy login(m_printer.get(), &Xprinter::zkFingerLogins);
    m_printer->setFingerMode(Xprinter::FingerMode::Login);
    m_fake->press(FakeFingerprint::finger(5));
    QTRY_COMPARE(login.count(), 1);
    // An enrolled finger is only reported, not stored on any admin row by the reader, so signing
    // in with it gives an empty account.
    QCOMPARE(login.at(0).at(0).toString(), QString());
    QCOMPARE(enrolled.count(), 1);

    // A second press that is another finger ends the enrolment with its spoken reason.
    QSignalSpy said(TTsMessageClass::instance(), &TTsMessageClass::started);
    QCOMPARE(status(form.createZKFingers()), 200);
    // Finger 6 does not match finger 5, so the second press ends the enrolment. The third press
    // then falls under the Login mode set above, raising the login count from 1 to 2 while the
    // enrolled count stays at 1.
    m_fake->press(FakeFingerprint::finger(5));
    m_fake->press(FakeFingerprint::finger(6));
    m_fake->press(FakeFingerprint::finger(6));
    QTRY_COMPARE(m_fake->pressesLeft(), 0);
    QTRY_VERIFY(caught(said).contains(QStringLiteral("前后指纹不匹配，请重新点击录入指纹重新录取三次")));
    QCOMPARE(enrolled.count(), 1);
    QCOMPARE(login.count(), 2); // the third press was identified
}

void FingerprintTest::enrolmentWithoutMatchingIsRefused()
{
    // A library that cannot compare presses would take any three as one finger.
    m_fake->remove(FakeFingerprint::DBMatch);
    QSignalSpy said(TTsMessageClass::instance(), &TTsMessageClass::started);
    QSignalSpy page(m_shell.get(), &Initialize::returnZKFingers);
    QCOMPARE(status(m_printer->createZKFingers()), 200);
    // Three different fingers, which must not be joined into one enrolment. The page hears "-1"
    // instead of a finger text, and the spoken notice must be the failure and not the success.
    m_fake->press(FakeFingerprint::finger(5));
    m_fake->press(FakeFingerprint::finger(6));
    m_fake->press(FakeFingerprint::finger(7));
    QTRY_COMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(0).toString(), QStringLiteral("-1"));
    QTRY_VERIFY(caught(said).contains(QStringLiteral("录入失败")));
    QVERIFY(!caught(said).contains(QStringLiteral("录入成功")));
    // The count is looked at again once all three presses are taken: the refusal is pushed once,
    // not once for each press.
    QTRY_COMPARE(m_fake->pressesLeft(), 0);
    QCOMPARE(page.count(), 1);
}

void FingerprintTest::unreadablePressIsAnnounced()
{
    QSignalSpy said(TTsMessageClass::instance(), &TTsMessageClass::started);
    // The empty array plays a press from which no finger can be read; it has to be announced as a
    // failure rather than passed over silently.
    pressIn(Xprinter::FingerMode::Attendance, QByteArray());
    QTRY_VERIFY(caught(said).contains(QStringLiteral("录入失败")));
}

void FingerprintTest::identification_data()
{
    QTest::addColumn<Xprinter::FingerMode>("mode");
    QTest::addColumn<int>("finger");
    QTest::addColumn<QString>("expected"); // the page's push, as text

    using M = Xprinter::FingerMode;
    // Each mode looks in its own table: a member's finger finds nobody at sign-in, and a staff
    // finger finds nobody in the member search. An unsuccessful search still pushes, with an empty
    // text.
    QTest::newRow("staff signs in") << M::Login << 2 << "13800000002";
    QTest::newRow("former staff") << M::Login << 3 << "";
    QTest::newRow("unknown finger") << M::Login << 9 << "";
    QTest::newRow("member's finger at sign-in") << M::Login << 11 << "";
    QTest::newRow("staff punches") << M::Attendance << 2 << "打卡成功";
    QTest::newRow("former staff punches") << M::Attendance << 3 << "打卡失败";
    QTest::newRow("member found") << M::MemberSearch << 11 << "13900000011";
    QTest::newRow("member gone") << M::MemberSearch << 12 << "";
    QTest::newRow("staff finger in member search") << M::MemberSearch << 2 << "";
}

void FingerprintTest::identification()
{
    QFETCH(Xprinter::FingerMode, mode);
    QFETCH(int, finger);
    QFETCH(QString, expected);

    QSignalSpy signalsOut(m_printer.get(), &Xprinter::zkFingerLogins);
    QSignalSpy members(m_printer.get(), &Xprinter::zkMemberSearch);
    QSignalSpy states(m_printer.get(), &Xprinter::returnStateChanged);
    QSignalSpy login(m_shell.get(), &Initialize::zkFingerLogin);
    QSignalSpy member(m_shell.get(), &Initialize::zkMemberSearchs);
    QSignalSpy punch(m_shell.get(), &Initialize::attendance);

    Xprinter page;
    // A punch has to be asked for before the press. With none pending, an attendance press brings
    // no push to the page, and the wait for one below would run out.
    if (mode == Xprinter::FingerMode::Attendance)
        QCOMPARE(status(page.insertAttendance(QJsonObject{{"type", 1}})), 200);
    // fingerAgain gives a variant of the stored finger, so the match has to come from likeness and
    // not from equal bytes.
    pressIn(mode, FakeFingerprint::fingerAgain(finger));

    switch (mode) {
    case Xprinter::FingerMode::Login: {
        QTRY_COMPARE(login.count(), 1);
        const QJsonObject push = login.at(0).at(0).toJsonObject();
        QCOMPARE(push.value(QStringLiteral("admin")).toString(), expected);
        // The signal's second argument is the staff id: 2 for the one who may sign in, 0 when
        // nobody was recognised.
        QCOMPARE(signalsOut.at(0).at(1).toInt(), expected.isEmpty() ? 0 : 2);
        // The finger signs the staff member in natively; the page only hears how it went.
        QCOMPARE(status(push.value(QStringLiteral("login")).toObject()), expected.isEmpty() ? 400 : 200);
        if (!expected.isEmpty())
            QCOMPARE(g_strLoginAccount, expected);
        break;
    }
    case Xprinter::FingerMode::MemberSearch:
        QTRY_COMPARE(member.count(), 1);
        QCOMPARE(member.at(0).at(0).toString(), expected);
        QCOMPARE(members.count(), 1);
        break;
    case Xprinter::FingerMode::Attendance:
        QTRY_COMPARE(punch.count(), 1);
        QCOMPARE(punch.at(0).at(0).toJsonObject().value(QStringLiteral("message")).toString(), expected);
        QCOMPARE(states.at(0).at(0).toBool(), expected == QStringLiteral("打卡成功"));
        break;
    // No data row uses this mode, as enrolment has its own tests; the case keeps the switch
    // complete.
    case Xprinter::FingerMode::Enrol:
        break;
    }
    // No password leaves the reader, neither in its signals nor in the page's pushes.
    for (const QSignalSpy *spy : {&signalsOut, &members, &login, &member, &punch})
        QVERIFY2(!caught(*spy).contains(kPasswordMark), qPrintable(caught(*spy)));
}

void FingerprintTest::threshold_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("differingBytes"); // of 64: each lowers the likeness by 1000/64
    QTest::addColumn<bool>("recognised");

    // The likeness has to exceed the setting, not just reach it. With 25 bytes changed it is 1000
    // - 25 * 15.625 = 609.375, taken as 609: enough against 600, refused against 609. A setting of
    // 0 or NULL falls back to 150, which 140 misses and 218 passes.
    QTest::newRow("above the setting") << "600" << 25 << true;   // 609
    QTest::newRow("at the setting") << "609" << 25 << false;
    QTest::newRow("unset: the reader's 150") << "0" << 55 << false; // 140
    QTest::newRow("unset, close enough") << "NULL" << 50 << true;   // 218
}

void FingerprintTest::threshold()
{
    QFETCH(QString, setting);
    QFETCH(int, differingBytes);
    QFETCH(bool, recognised);
    // The setting is joined in as SQL text, so the row "NULL" stores a real null and not a word.
    QVERIFY(run("update stadium set zkfingerScore = " + setting));
    QByteArray finger = FakeFingerprint::finger(2);
    for (int i = 0; i < differingBytes; ++i)
        finger[i] = char(finger[i] ^ 0x40);
    QSignalSpy states(m_printer.get(), &Xprinter::returnStateChanged);
    pressIn(Xprinter::FingerMode::Attendance, finger);
    QTRY_COMPARE(states.count(), 1);
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // the later tests count on 600.
    QVERIFY(run("update stadium set zkfingerScore = 600"));
    QCOMPARE(states.at(0).at(0).toBool(), recognised);
}

void FingerprintTest::loginPressThenAttendancePress()
{
    QSignalSpy login(m_printer.get(), &Xprinter::zkFingerLogins);
    QSignalSpy states(m_printer.get(), &Xprinter::returnStateChanged);
    pressIn(Xprinter::FingerMode::Login, FakeFingerprint::finger(2));
    QTRY_COMPARE(login.count(), 1);
    // Once the sign-in is reported done, the reader moves on to attendance by itself: the same
    // finger now raises returnStateChanged and the login count stays at 1.
    QVERIFY(m_printer->staffLoginDone());
    m_fake->press(FakeFingerprint::finger(2));
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(login.count(), 1);

    // A shift handover (or the start of the shell) puts the reader back to sign-in.
    m_printer->setFingerMode(Xprinter::FingerMode::MemberSearch);
    m_printer->setFingerMode(Xprinter::FingerMode::Login);
    m_fake->press(FakeFingerprint::finger(2));
    QTRY_COMPARE(login.count(), 2);
}

void FingerprintTest::attendancePunch_data()
{
    QTest::addColumn<QList<int>>("kinds"); // the punches asked for before the press
    QTest::addColumn<int>("finger");
    QTest::addColumn<QStringList>("written"); // %role: the staff member's role as it is now
    QTest::addColumn<QStringList>("pushes");

    // A written row reads time|name|role|staff id|kind. Asking for kind 1 and then 2 before the
    // press leaves one row of kind 2, as the later request replaces the earlier. With kind 0
    // nothing is written and nothing pushed, although the finger is known.
    QTest::newRow("clock in") << QList<int>{1} << 2 << QStringList{"2026-12-15 08:59:30|小王|%role|2|1"}
                              << QStringList{"打卡成功"};
    QTest::newRow("clock in, then out: the last kind wins")
        << QList<int>{1, 2} << 2 << QStringList{"2026-12-15 08:59:30|小王|%role|2|2"} << QStringList{"打卡成功"};
    QTest::newRow("unknown finger") << QList<int>{2} << 9 << QStringList{} << QStringList{"打卡失败"};
    QTest::newRow("no kind pending") << QList<int>{0} << 2 << QStringList{} << QStringList{};
}

void FingerprintTest::attendancePunch()
{
    QFETCH(QList<int>, kinds);
    QFETCH(int, finger);
    QFETCH(QStringList, written);
    QFETCH(QStringList, pushes);

    // The clock is pinned so that the attendance time in the row can be compared exactly.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(8, 59, 30)));
    QSignalSpy punch(m_shell.get(), &Initialize::attendance);
    QSignalSpy states(m_printer.get(), &Xprinter::returnStateChanged);
    Xprinter page;
    // No detection call is made in this test: asking for a punch opens the reader as well, and the
    // reply is the one a detection gives.
    for (int kind : kinds)
        QCOMPARE(page.insertAttendance(QJsonObject{{"type", kind}}),
                 (QJsonObject{{"status", 200}, {"message", "指纹设备正常"}}));
    m_fake->press(FakeFingerprint::fingerAgain(finger));
    // returnStateChanged is the signal to wait for, since it comes in every row, even where no
    // push is due. The events are then processed so that a push still queued is counted too.
    QTRY_COMPARE(states.count(), 1);
    QCoreApplication::processEvents();
    written.replaceInStrings(QStringLiteral("%role"), LocalSql::column("select role_id from admin where id = 2").value(0));
    QCOMPARE(rows("select attendanceTime, name, roleId, adminId, attendanceType from attendance"), written);
    QStringList messages;
    for (const auto &args : punch)
        messages << args.at(0).toJsonObject().value(QStringLiteral("message")).toString();
    QCOMPARE(messages, pushes);

    // The punch is taken: a second press records nothing more.
    m_fake->press(FakeFingerprint::fingerAgain(finger));
    QTRY_COMPARE(states.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(rows("select count(*) from attendance"), QStringList{QString::number(written.size())});
    QCOMPARE(punch.count(), pushes.size());
}

void FingerprintTest::aFailedPunchInsertIsAFailure()
{
    // The trigger makes the insert itself fail although the finger is recognised, so the failure
    // must come from the database result and not from the match.
    QVERIFY(run("create trigger refuse_punch before insert on attendance begin select raise(fail, 'disk'); end"));
    QSignalSpy punch(m_shell.get(), &Initialize::attendance);
    Xprinter page;
    QCOMPARE(status(page.insertAttendance(QJsonObject{{"type", 1}})), 200);
    m_fake->press(FakeFingerprint::finger(2));
    QTRY_COMPARE(punch.count(), 1);
    // Removed before the results are compared and before the next part inserts a row of its own,
    // which the trigger would refuse too.
    QVERIFY(run("drop trigger refuse_punch"));
    QCOMPARE(punch.at(0).at(0).toJsonObject(), (QJsonObject{{"status", 400}, {"message", "打卡失败"}}));
    QCOMPARE(rows("select count(*) from attendance"), QStringList{"0"});

    // The other attendance operations on the rows.
    QVERIFY(run("insert into attendance (id,attendanceTime,name,roleId,adminId,attendanceType) values (5,'2026-12-15 09:00:00','小王',2,2,1)"));
    // The apostrophe in the name must arrive in the row unchanged instead of ending the SQL text.
    // The kind is not part of the update and stays 1.
    QCOMPARE(status(page.updateAttendance(QJsonObject{{"id", 5}, {"adminId", 2}, {"roleId", 2}, {"name", "小王's"}, {"start", "09:00"}, {"end", "18:00"}})), 200);
    QCOMPARE(rows("select name, start, end, attendanceType from attendance"), QStringList{"小王's|09:00|18:00|1"});
    QCOMPARE(page.selectAttendance().value(QStringLiteral("data")).toObject().size(), 1);
    // Deleting an id that no row has is answered as a failure, not as a deletion of nothing.
    QCOMPARE(status(page.deleteAttendance(6)), 400);
    QCOMPARE(status(page.deleteAttendance(5)), 200);
    QCOMPARE(rows("select count(*) from attendance"), QStringList{"0"});
}

void FingerprintTest::closeWhilePolling()
{
    // The reader closes while its thread is inside a capture or its pause: the thread is gone
    // before the device and the buffers are; the stand-in counts any use after that.
    for (int i = 0; i < 100; ++i) {
        m_printer->setFingerMode(i % 2 ? Xprinter::FingerMode::Attendance : Xprinter::FingerMode::MemberSearch);
        QCOMPARE(status(m_printer->zkFingerDetection()), 200);
        m_fake->press(FakeFingerprint::finger(2 + i % 3));
        // The pause varies from 0 to just under 3000 microseconds, so the close meets the polling
        // thread at different points: round 1 waits 37, round 81 waits 2997 and round 82 starts
        // over at 34.
        QThread::usleep(i * 37 % 3000);
        QCOMPARE(status(m_printer->zkFingerclsoe()), 200);
    }
    QCOMPARE(m_fake->misuses(), 0);
    QCOMPARE(m_fake->deviceHandlesOpen(), 0);
    QCoreApplication::processEvents(); // the results still on their way

    // At exit the program's instance stops its reader the same way.
    auto owner = std::make_unique<Xprinter>();
    g_pXprinter = owner.get();
    QCOMPARE(status(owner->zkFingerDetection()), 200);
    // Destroying the instance without a close call has to release the device; the handle count
    // below shows that it did.
    owner.reset();
    g_pXprinter = m_printer.get();
    QCOMPARE(m_fake->deviceHandlesOpen(), 0);
}

void FingerprintTest::sharedLibrary()
{
    // Only an absolute path to an existing file is loaded: a bare name would be searched for.
    FingerprintLibrary::install(nullptr);
    QVERIFY(!FingerprintLibrary::load(QStringLiteral("libfpreader.so")));
    QVERIFY(!FingerprintLibrary::load(m_dir->filePath(QStringLiteral("fingerprint/libfpreader.so"))));
    QVERIFY(!FingerprintLibrary::current());
    const QString path = BuildPaths::fakeFingerLibrary();
    QVERIFY(FingerprintLibrary::load(path));
    // Opened by the same path, this is the library the reader already uses, so a press queued
    // through fake_press reaches the reader, and fake_misuses counts what the reader did.
    QLibrary script(path);
    QVERIFY(script.load());
    const auto press = reinterpret_cast<void (*)(const char *)>(script.resolve("fake_press"));
    const auto misuses = reinterpret_cast<int (*)()>(script.resolve("fake_misuses"));
    QVERIFY(press && misuses);

    // Enrolment and a sign-in through the loaded library.
    QSignalSpy enrolled(m_shell.get(), &Initialize::returnZKFingers);
    QSignalSpy login(m_printer.get(), &Xprinter::zkFingerLogins);
    QCOMPARE(status(m_printer->createZKFingers()), 200);
    // The fingers cross as Base64 because they are passed as C strings, which a zero byte in the
    // raw data would cut short. Each pointer is valid only during its call, since the temporary
    // array ends with the statement.
    for (int variant : {0, 1, 2})
        press(FakeFingerprint::fingerAgain(5, variant).toBase64().constData());
    QTRY_COMPARE(enrolled.count(), 1);
    QCOMPARE(enrolled.at(0).at(0).toString(), QString::fromLatin1(FakeFingerprint::fingerAgain(5, 0).toBase64()));
    m_printer->setFingerMode(Xprinter::FingerMode::Login);
    press(FakeFingerprint::finger(2).toBase64().constData());
    QTRY_COMPARE(login.count(), 1);
    QCOMPARE(login.at(0).at(1).toInt(), 2);

    QCOMPARE(status(m_printer->zkFingerclsoe()), 200);
    QCOMPARE(misuses(), 0);
    FingerprintLibrary::install(m_fake);
}

namespace {

// A stand-in installer: a shell script at `path`, executable.
bool writeInstaller(const QString &path, const QString &body)
{
    // The script's folder may not exist yet: driverCheck() asks for one with an unusual name.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(("#!/bin/sh\n" + body + "\n").toUtf8()) < 0)
        return false;
    // Closed before it is made executable and run: the text has to be on disk, and Linux refuses
    // to execute a file that is still open for writing.
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

void FingerprintTest::driverCheck_data()
{
    QTest::addColumn<QString>("present"); // file made under the application directory
    QTest::addColumn<QString>("script"); // when set, the configured installer runs it
    QTest::addColumn<QJsonObject>("reply");

    // The reply's type tells the cases apart: 0 when no driver is in place or the installation
    // failed, 1 when the installer has just succeeded, 2 when the library was there already. For
    // type 2 the file's presence is enough, as the one made here is empty.
    QTest::newRow("nothing there") << QString() << QString()
                                   << QJsonObject { { "status", 400 },
                                          { "message", "请去官网下载并安装指纹仪驱动" }, { "type", 0 } };
    QTest::newRow("installer only") << QStringLiteral("driver/Setup.exe") << QString()
                                    << QJsonObject { { "status", 400 }, { "message", "安装失败" },
                                           { "type", 0 } };
    QTest::newRow("reader library installed")
        << QStringLiteral("fingerprint/libfpreader.so") << QString()
        << QJsonObject { { "status", 200 }, { "message", "您已经安装，无须再次安装" }, { "type", 2 } };
    // %LIB% is where the program looks for the library, %FAKE% the stand-in reader library.
    QTest::newRow("installer installs")
        << QString() << QStringLiteral("mkdir -p \"$(dirname '%LIB%')\" && cp '%FAKE%' '%LIB%'")
        << QJsonObject { { "status", 200 }, { "message", "安装成功" }, { "type", 1 } };
    QTest::newRow("installer fails") << QString() << QStringLiteral("exit 3")
                                     << QJsonObject { { "status", 400 }, { "message", "安装失败" },
                                            { "type", 0 } };
    // A script that kills itself has no exit code of its own, so an end by signal must count as a
    // failure just as "exit 3" does.
    QTest::newRow("installer killed")
        << QString() << QStringLiteral("kill -9 $$")
        << QJsonObject { { "status", 400 }, { "message", "安装失败" }, { "type", 0 } };
}

// The driver check: the installer the configuration names is run as a program (its path, with
// characters a shell would act on, is never handed to one) and only a clean exit counts.
void FingerprintTest::driverCheck()
{
    QFETCH(QString, present);
    QFETCH(QString, script);
    QFETCH(QJsonObject, reply);
    const QString file = m_dir->filePath(present);
    if (!present.isEmpty()) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir elsewhere;
    const QString library = m_dir->filePath(QStringLiteral("fingerprint/libfpreader.so"));
    // Should a shell ever see this path, it would run the touch and leave a file named shell-ran;
    // the checks below look for it beside the installer and in the folder above.
    const QString installer = elsewhere.filePath(QStringLiteral("驱动 $(touch shell-ran)/Setup.sh"));
    if (!script.isEmpty()) {
        QVERIFY(writeInstaller(installer,
            QString(script).replace("%LIB%", library).replace("%FAKE%", BuildPaths::fakeFingerLibrary())));
        m_dir->setConfig("FINGERPRINT", "installer", installer);
        FingerprintLibrary::install(nullptr);
    }
    const QJsonObject answer = m_printer->zkFingerDriver();
    const bool loaded = FingerprintLibrary::current() != nullptr;
    FingerprintLibrary::install(m_fake);
    m_dir->setConfig("FINGERPRINT", "installer", "driver/Setup.exe");
    if (!present.isEmpty())
        QVERIFY(QFile::remove(file));
    const bool installed = QFile::exists(library);
    QFile::remove(library);
    QCOMPARE(answer, reply);
    QVERIFY(!QFileInfo::exists(QDir(QFileInfo(installer).path()).filePath("shell-ran")));
    QVERIFY(!QFileInfo::exists(elsewhere.filePath("shell-ran")));
    // A finished installation leaves the reader's library loaded, without a restart.
    if (!script.isEmpty())
        QCOMPARE(loaded, installed && answer.value("status").toInt() == 200);
}

// An installer that never ends is stopped at the wait's end and counts as failed.
void FingerprintTest::hungInstallerIsStopped()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString installer = dir.filePath(QStringLiteral("Setup.sh"));
    // The script notes its own process id, and exec then turns that same process into the sleep.
    // Without exec the sleep would be a child under another id, and the noted id would say nothing
    // about it.
    QVERIFY(writeInstaller(installer, QStringLiteral("echo $$ > '%1'\nexec sleep 600").arg(pidFile)));
    QVERIFY(!FingerprintDriver::runInstaller(installer, 1000));
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray pid = f.readAll().trimmed();
    QVERIFY(!pid.isEmpty());
    // A killed process keeps its /proc entry until its parent has collected it, so the missing
    // entry shows that the installer was both stopped and waited for.
    QVERIFY2(
        !QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)), "the installer still runs");
}

QTEST_MAIN(FingerprintTest)
#include "FingerprintTest.moc"
