/*
 * Runs the shared timer manager on Qt's real event loop and checks it two ways: how often
 * callbacks fired, and which lines reached the process log. The log is opened before the first
 * case and closed after the last. Timers and log lines outlive a single case, so each case uses
 * names of its own and leaves none of them registered. A timer goes through add, start, firing and
 * removal, and a callback that returns true ends it.
 */
#include "LogCapture.h"
#include "support/TestClasses.h"

#include "services/ProcessLog.h"
#include "services/TimerMgr.h"

#include <QTemporaryDir>
#include <QtTest>

class TimerMgrTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TimerMgr &timers() { return TimerMgr::GetInstance(); }

    // Flushes first so that buffered lines are in the file before it is read. Matching the end of
    // a line ignores whatever precedes the message and keeps "interval: 10" from matching
    // "interval: 100". No case empties the log, so the counts cover the run so far.
    int logLines(const QString &text)
    {
        ProcessLog::flush();
        int n = 0;
        for (const QString &line : readText(m_dir.path() + "/tavlog.txt").split('\n'))
            n += line.endsWith(text) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() { QVERIFY(ProcessLog::init(m_dir.path() + "/tavlog.txt")); }
    void cleanupTestCase() { ProcessLog::shutdown(); }

    void duplicatesAndEmptyCallbacksAreRefused()
    {
        int firstCalls = 0, secondCalls = 0;
        // The first call gives 1 >= 1, which is true, so this repeating timer removes itself after
        // one firing.
        QVERIFY(timers().addTimer("dup", 10, [&](const TimerParams &) { return ++firstCalls >= 1; }, {}));
        QVERIFY(!timers().addTimer("dup", 50, [&](const TimerParams &) { return ++secondCalls >= 1; }, {}));
        QVERIFY(!timers().addOnceTimer("empty", 10, TimerCallback(), {}));
        QVERIFY(!timers().hasTimer("empty"));
        QCOMPARE(logLines("Add timer: dup interval: 10"), 1);
        QCOMPARE(logLines("Add timer: dup interval: 50"), 0);

        // Registered but not started: it never fires.
        QTest::qWait(60);
        QCOMPARE(firstCalls, 0);
        timers().startTimer("dup");
        QTRY_COMPARE(firstCalls, 1);
        // Still zero after the firing: the refused second add did not replace the first callback
        // either.
        QCOMPARE(secondCalls, 0);
        QVERIFY(!timers().hasTimer("dup"));
    }

    void repeatingUntilTheCallbackSaysStop()
    {
        int calls = 0;
        QString seenTable;
        QVERIFY(timers().addTimer(
            "billing_3", 10,
            [&](const TimerParams &params) {
                seenTable = QString::fromStdString(params.at("table"));
                // Returns false for calls 1 and 2 and true for call 3, which ends the timer.
                return ++calls == 3;
            },
            {{"table", "3"}}));
        timers().startTimer("billing_3");
        QTRY_VERIFY(!timers().hasTimer("billing_3"));
        QCOMPARE(calls, 3);
        QCOMPARE(seenTable, QStringLiteral("3"));
        // The case has not called stopTimer yet, so this line comes from the removal that followed
        // the true result.
        QCOMPARE(logLines("Stop timer: billing_3"), 1);

        timers().startTimer("billing_3"); // gone: nothing happens
        QTest::qWait(40);
        QCOMPARE(calls, 3);
        // Adding succeeds because the finished timer gave its name up. The stop below frees it
        // again.
        QVERIFY(timers().addTimer("billing_3", 10, [](const TimerParams &) { return true; }, {}));
        timers().stopTimer("billing_3");
    }

    // A single shot whose callback returns false becomes inactive but keeps its entry. Its name
    // therefore stays taken, and startTimer can fire the same callback again without a new add.
    void singleShotStaysRegistered()
    {
        int calls = 0;
        QVERIFY(timers().addOnceTimer("payClose", 10, [&](const TimerParams &) {
            ++calls;
            return false;
        }, {}));
        QCOMPARE(logLines("Add Once timer: payClose interval: 10"), 1);
        timers().startTimer("payClose");
        QTRY_COMPARE(calls, 1);
        QVERIFY(timers().hasTimer("payClose"));
        QVERIFY(!timers().isActive("payClose"));
        QVERIFY(!timers().addOnceTimer("payClose", 10, [](const TimerParams &) { return true; }, {}));
        timers().startTimer("payClose");
        QTRY_COMPARE(calls, 2);
        timers().stopTimer("payClose");
        QVERIFY(!timers().hasTimer("payClose"));
    }

    // The callback's own stopTimer logs one line. A true result then asks for removal by name once
    // more, which logs a second line although the timer is already gone.
    void callbackRemovesItsOwnTimer_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("stopLines");
        QTest::newRow("then returns false") << false << 1;
        QTest::newRow("then returns true") << true << 2;
    }

    void callbackRemovesItsOwnTimer()
    {
        QFETCH(bool, result);
        QFETCH(int, stopLines);
        const std::string name = std::string("self_") + (result ? "true" : "false");
        int calls = 0;
        QVERIFY(timers().addTimer(name, 10, [&, name](const TimerParams &) {
            ++calls;
            // The entry is removed while its callback is still running, and the captured result is
            // read afterwards, so the callable must outlive its own removal.
            timers().stopTimer(name);
            return result;
        }, {}));
        timers().startTimer(name);
        QTRY_COMPARE(calls, 1);
        QVERIFY(!timers().hasTimer(name));
        QTest::qWait(40);
        QCOMPARE(calls, 1);
        QCOMPARE(logLines(QStringLiteral("Stop timer: %1").arg(QString::fromStdString(name))), stopLines);
    }

    void removalAfterTrueIsByName()
    {
        int calls = 0;
        QVERIFY(timers().addTimer("swap", 10, [&](const TimerParams &) {
            ++calls;
            timers().stopTimer("swap");
            // The replacement is registered while the old callback runs. The true result below
            // removes whatever now holds the name, so the new timer goes as well.
            timers().addTimer("swap", 10, [](const TimerParams &) { return false; }, {});
            return true;
        }, {}));
        timers().startTimer("swap");
        QTRY_COMPARE(calls, 1);
        QVERIFY(!timers().hasTimer("swap"));
    }

    void stoppingAnUnknownNameOnlyLogs()
    {
        timers().stopTimer("nobody");
        QCOMPARE(logLines("Stop timer: nobody"), 1);
        QVERIFY(!timers().hasTimer("nobody"));
    }
};

static RegisterTestClass<TimerMgrTest> registerTimerMgrTest;
#include "TimerMgrTest.moc"
