/*
 * Takes exports from the save dialog to the finished file and checks what reaches the GUI thread
 * on the way. init() puts answer() in place of the dialog and collects the monitor's pushes in
 * m_pushes, from which pushesFor() picks those of one path. ExportOperation::run() returns its
 * reply at once; the outcome of the job shows up later, in the pushes. Where a test needs a job
 * that is still running, HeldExport blocks its pool thread on a semaphore. cleanup() waits for the
 * monitor to become idle, so that no job reports into the next test.
 */
#include "export/ExportCouponStatements.h"
#include "export/ExportMonitor.h"
#include "export/ExportOperation.h"
#include "services/FileChooser.h"
#include "services/SharedJobPool.h"
#include "services/jobs/Construct.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// The road of an export: the file chosen (or not), the rows read, the job queued, its progress
// and outcome pushed from the pool to the GUI thread, the file written whole or not at all.
class ExportFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cancelReadsNothing();
    void refusedSourceStartsNoJob();
    void progressThenSaved();
    void failuresReachThePage_data();
    void failuresReachThePage();
    void twoExportsAtOnce();
    void guiThreadKeepsWorking();
    void exitDropsQueuedAndWaitsBounded();

private:
    QList<QJsonObject> pushesFor(const QString &path) const;

    QTemporaryDir m_dir;
    // Filled and read on the test's own thread, because the pushes are queued to it; no lock is
    // needed.
    QList<QJsonObject> m_pushes;
    // Kept so that cleanup() can cut exactly this connection; otherwise the lambdas of earlier
    // tests would go on appending.
    QMetaObject::Connection m_listening;
};

namespace {

QString g_answer;
int g_asked = 0;
QString g_offered;

// Returns the prepared path when title and filter are the expected ones, and otherwise an empty
// string, which the export takes as a cancelled dialog. A changed title therefore shows up as
// "取消导出".
QString answer(const QString &title, const QString &folder, const QString &filter)
{
    ++g_asked;
    g_offered = folder;
    return title == QStringLiteral("请选择保存路径") && filter == QStringLiteral("*.xlsx") ? g_answer
                                                                                           : QString();
}

// Rows are keyed "0", "1" and so on, and order_id is the index plus one: with 1000 rows the last
// one carries 1000.
QJsonObject couponReply(int rows)
{
    QJsonObject set;
    for (int i = 0; i < rows; ++i)
        set.insert(QString::number(i),
            QJsonObject { { "order_id", i + 1 }, { "poolNumber", 3 }, { "type", "本地" }, { "name", "券" },
                { "pay_price", 12.5 } });
    return { { "status", 200 }, { "data", set } };
}

// Holds its pool thread in sheets() until the test lets it go.
class HeldExport : public ExportJob
{
public:
    // Gate and counter are borrowed from the test and must outlive the job.
    explicit HeldExport(QSemaphore *gate, QAtomicInt *started)
        : m_gate(gate)
        , m_started(started)
    {
    }

protected:
    QVector<ExportSheet> sheets() const override
    {
        // Counted before blocking, so once the counter is seen to rise the thread is known to be
        // occupied. Each job then takes one permit, and the test releases as many as it started.
        m_started->fetchAndAddOrdered(1);
        m_gate->acquire();
        return { { "表", { { "列", "k" } }, { QJsonObject { { "k", "值" } } }, {} } };
    }

private:
    QSemaphore *m_gate;
    QAtomicInt *m_started;
};

// Looks in this one folder, not below it, and includes hidden files.
QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({ "*.part" }, QDir::Files | QDir::Hidden);
}

} // namespace

void ExportFrameTest::init()
{
    FileChooser::saveAs = &answer;
    g_asked = 0;
    m_pushes.clear();
    // Queued to this thread, as the shell receives them.
    m_listening = connect(&ExportMonitor::instance(), &ExportMonitor::exportProgress, this,
        [this](const QJsonObject &p) { m_pushes << p; });
}

void ExportFrameTest::cleanup()
{
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    // Jobs may be done while their pushes still wait in this thread's queue. They are delivered
    // before the connection is cut.
    QCoreApplication::processEvents();
    disconnect(m_listening);
    FileChooser::saveAs = nullptr;
}

// Arrival order is kept, so last() on the result is the newest state of that export.
QList<QJsonObject> ExportFrameTest::pushesFor(const QString &path) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &p : m_pushes)
        if (p.value("filePath").toString() == path)
            out << p;
    return out;
}

void ExportFrameTest::cancelReadsNothing()
{
    g_answer.clear();
    // Stays false unless the reading callback runs: a cancelled dialog must cost no read.
    bool read = false;
    const QJsonObject reply = ExportOperation::run(
        { { "page", QJsonObject { { "page", 1 } } } },
        [&read](QJsonObject) {
            read = true;
            return ExportOperation::Rows { couponReply(1), {} };
        },
        &Construct::exportStatementCoupon);
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "取消导出" } }));
    QCOMPARE(g_asked, 1);
    // The dialog offers a file name in the desktop folder, never the folder's own name.
    QCOMPARE(QFileInfo(g_offered).path(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    QVERIFY2(QFileInfo(g_offered).fileName().endsWith(QStringLiteral("导出")), qPrintable(g_offered));
    // Blanks around the venue are trimmed before the name is put together.
    QCOMPARE(ExportOperation::defaultName(QStringLiteral(" 星光台球 "), QDateTime({ 2026, 12, 5 }, { 9, 7 })),
        QStringLiteral("星光台球 2026年12月05日 09时07分导出"));
    // Without a venue the separating blank goes as well, so the name begins with the year.
    QCOMPARE(ExportOperation::defaultName(QString(), QDateTime({ 2026, 12, 5 }, { 9, 7 })),
        QStringLiteral("2026年12月05日 09时07分导出"));
    QVERIFY(!read);
    QCOMPARE(ExportMonitor::instance().pending(), 0);
    // Delivers whatever might be queued, so that the empty list means nothing was pushed and not
    // merely nothing delivered yet.
    QCoreApplication::processEvents();
    QVERIFY(m_pushes.isEmpty());
}

void ExportFrameTest::refusedSourceStartsNoJob()
{
    // A path is chosen here, so the refusal can come from the reading step alone.
    g_answer = m_dir.filePath("refused.xlsx");
    const QJsonObject reply = ExportOperation::run(
        {},
        [](QJsonObject) {
            return ExportOperation::fromReply({ { "status", 400 }, { "message", "开始时间格式错误" } }, {});
        },
        &Construct::exportStatementCoupon);
    // The source's status is passed through, and its message gets the prefix "导出失败:".
    QCOMPARE(reply, (QJsonObject { { "status", 400 }, { "message", "导出失败:开始时间格式错误" } }));
    QCOMPARE(ExportMonitor::instance().pending(), 0);
    QVERIFY(!QFile::exists(g_answer));
}

void ExportFrameTest::progressThenSaved()
{
    // The path is awkward on purpose. It must come back letter for letter, including the "/../"
    // part, and a "%1" in the name would be swallowed if a message were filled in with
    // QString::arg() after the path went in.
    g_answer = m_dir.filePath("子目录名/../流水%1.xlsx");
    // The folder has to exist, because a file system may refuse to step through a missing one even
    // when ".." leaves it again.
    QDir(m_dir.path()).mkpath("子目录名");
    QJsonObject seen;
    const QJsonObject reply = ExportOperation::run(
        { { "page", QJsonObject { { "page", 2 }, { "limit", 10 } } }, { "startTime", "2026-12-01" } },
        [&seen](QJsonObject request) {
            seen = request;
            return ExportOperation::Rows { couponReply(1000), {} };
        },
        &Construct::exportStatementCoupon);
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "正在导出:" + g_answer } }));
    QCOMPARE(seen.value("startTime").toString(), QString("2026-12-01"));

    // The newest push decides: any state other than "writing" ends the wait, so a failure is
    // reported by the next comparison instead of a timeout.
    QTRY_VERIFY(!pushesFor(g_answer).isEmpty() && pushesFor(g_answer).last().value("state") != "writing");
    const QList<QJsonObject> pushes = pushesFor(g_answer);
    const QJsonObject last = pushes.last();
    QCOMPARE(last.value("state").toString(), QString("saved"));
    QCOMPARE(last.value("message").toString(), "导出成功:" + g_answer);
    QCOMPARE(last.value("written").toInt(), 1000);
    QCOMPARE(last.value("total").toInt(), 1000);
    QCOMPARE(last.value("fileName").toString(), QString("流水%1.xlsx"));
    // Rows written climb to the total; every push names the same export.
    int written = -1;
    // Counts pushes strictly between start and end: one with 500 of 1000 counts, one with 0 or
    // 1000 does not. At least ten are wanted, so progress must be visible in steps.
    int counted = 0;
    for (const QJsonObject &p : pushes) {
        QCOMPARE(p.value("id"), last.value("id"));
        QVERIFY(p.value("written").toInt() >= written);
        written = p.value("written").toInt();
        if (p.value("state") == "writing" && p.value("total").toInt() == 1000 && written > 0
            && written < 1000)
            ++counted;
    }
    QVERIFY2(counted >= 10, qPrintable(QString::number(counted)));

    XlsxReader book;
    QVERIFY(book.open(g_answer));
    // One header row and 1000 data rows.
    QCOMPARE(book.rows(0).size(), 1001);
    QCOMPARE(Workbook::texts(book.rows(0).at(1000)).first(), QString("1000"));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void ExportFrameTest::failuresReachThePage_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetIsFolder");
    QTest::newRow("folder that does not exist") << "没有这个目录/报表%1.xlsx" << false;
    // The workbook is written whole but cannot take the target's place.
    QTest::newRow("target taken by a folder") << "占用%2.xlsx" << true;
}

void ExportFrameTest::failuresReachThePage()
{
    QFETCH(QString, target);
    QFETCH(bool, targetIsFolder);
    g_answer = m_dir.filePath(target);
    if (targetIsFolder) {
        // The folder inside makes the target a folder that is not empty, so it cannot simply be
        // removed to make room. It must still be there afterwards.
        QDir(m_dir.path()).mkpath(target + "/里面");
    }
    const QJsonObject reply = ExportOperation::run(
        {},
        [](QJsonObject) {
            return ExportOperation::Rows { couponReply(3), {} };
        },
        &Construct::exportStatementCoupon);
    // The reply is 200 even though the export will fail: it says that the job was started, and the
    // failure follows as a push.
    QCOMPARE(reply.value("status").toInt(), 200);
    QTRY_VERIFY(!pushesFor(g_answer).isEmpty() && pushesFor(g_answer).last().value("state") != "writing");
    const QJsonObject last = pushesFor(g_answer).last();
    QCOMPARE(last.value("state").toString(), QString("failed"));
    QVERIFY2(last.value("message").toString().startsWith("导出失败:" + g_answer),
        qPrintable(last.value("message").toString()));
    // Holds for both rows of the table: the target is either absent or still a folder.
    QCOMPARE(QFileInfo(g_answer).isFile(), false);
    if (targetIsFolder)
        QVERIFY(QFileInfo::exists(g_answer + "/里面"));
    QVERIFY(leftovers(QFileInfo(g_answer).absolutePath()).isEmpty());
}

void ExportFrameTest::twoExportsAtOnce()
{
    const QString first = m_dir.filePath("一.xlsx");
    const QString second = m_dir.filePath("二.xlsx");
    // Both jobs are started directly, without dialog or reading step, and the first is not awaited
    // before the second.
    Construct::exportStatementCoupon("一.xlsx", couponReply(5000), first);
    Construct::exportStatementCoupon("二.xlsx", couponReply(3000), second);
    QVERIFY(ExportMonitor::instance().waitForIdle(30000));
    // Idle means that the jobs have ended. Their last pushes are queued to this thread and may
    // still be on the way, hence the further wait.
    QTRY_VERIFY(!pushesFor(first).isEmpty() && pushesFor(first).last().value("state") == "saved");
    QTRY_VERIFY(!pushesFor(second).isEmpty() && pushesFor(second).last().value("state") == "saved");
    XlsxReader a;
    XlsxReader b;
    QVERIFY(a.open(first));
    QVERIFY(b.open(second));
    QCOMPARE(a.rows(0).size(), 5001);
    QCOMPARE(b.rows(0).size(), 3001);
    QVERIFY(pushesFor(first).last().value("id") != pushesFor(second).last().value("id"));
}

void ExportFrameTest::guiThreadKeepsWorking()
{
    // Starts without permits, so the job blocks at its first acquire().
    QSemaphore gate;
    QAtomicInt started;
    const QString path = m_dir.filePath("held.xlsx");
    ExportJob::start(new HeldExport(&gate, &started), "HeldExport", "held.xlsx", {}, path);
    // The launcher has returned; the job holds its pool thread while this thread's loop runs on.
    QTRY_COMPARE(started.loadAcquire(), 1);
    bool ticked = false;
    // A zero timer fires only when this thread's event loop turns, which shows that the held job
    // does not block it.
    QTimer::singleShot(0, this, [&ticked] { ticked = true; });
    QTRY_VERIFY(ticked);
    QCOMPARE(ExportMonitor::instance().pending(), 1);
    // Nothing stands at the target path while the rows are still being gathered.
    QVERIFY(!QFile::exists(path));
    gate.release();
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    QVERIFY(QFile::exists(path));
}

void ExportFrameTest::exitDropsQueuedAndWaitsBounded()
{
    QSemaphore gate;
    QAtomicInt started;
    // Occupies every thread of the pool, so that the next export has to wait in the queue.
    for (int i = 0; i < SharedJobPool::kMaxThreads; ++i)
        ExportJob::start(new HeldExport(&gate, &started), "HeldExport", "h.xlsx", {},
            m_dir.filePath(QString("h%1.xlsx").arg(i)));
    const QString queued = m_dir.filePath("queued.xlsx");
    Construct::exportStatementCoupon("queued.xlsx", couponReply(2), queued);
    QTRY_COMPARE(started.loadAcquire(), SharedJobPool::kMaxThreads);
    // Pending counts running and queued jobs alike: one for each thread plus the coupon export.
    QCOMPARE(ExportMonitor::instance().pending(), SharedJobPool::kMaxThreads + 1);
    QVERIFY(!ExportMonitor::instance().closingWarning().isEmpty());

    // What the exit does, without ending the pool for the tests after this one.
    SharedJobPool::pool().clear();
    // The dropped job no longer counts as pending, although it never ran; the held ones still do.
    QCOMPARE(ExportMonitor::instance().pending(), SharedJobPool::kMaxThreads);
    // With the gate closed the jobs cannot end, so the wait has to give up and return false.
    QVERIFY(!ExportMonitor::instance().waitForIdle(200));
    // An export dropped from the queue is still reported, as failed.
    QTRY_VERIFY(!pushesFor(queued).isEmpty() && pushesFor(queued).last().value("state") == "failed");

    // One permit for each held job; with fewer, the wait below could not succeed.
    gate.release(SharedJobPool::kMaxThreads);
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    QVERIFY(ExportMonitor::instance().closingWarning().isEmpty());
    QVERIFY(!QFile::exists(queued));
}

static RegisterTestClass<ExportFrameTest> registerExportFrameTest;
#include "ExportFrameTest.moc"
