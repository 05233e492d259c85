/*
 * Drives the one logger instance through its public calls and checks what it leaves in the log
 * directory or prints to the console. All tests share that instance, so init() resets the clock,
 * the directory and the thresholds, and cleanup() clears timers and the writer that a test left
 * behind. Tests of file output call start() first and stopAndRead() last. Tests that skip start()
 * see how the logger behaves without a writer.
 */
#include "LogCapture.h"
#include "support/TestClasses.h"

#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TAVScopedTimer.h"

#include <QTemporaryDir>
#include <QtTest>

class TAVAsyncLoggerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TAVAsyncLogger &logger() { return TAVAsyncLogger::instance(); }

    void start()
    {
        TAVLoggerConfig config;
        config.logDirectory = m_dir.path();
        QVERIFY(logger().initialize(config));
    }

    // Shuts the logger down and returns the lines it wrote.
    QStringList stopAndRead()
    {
        // The shutdown writes out what is still queued, so the files are complete only after it.
        logger().shutdown();
        return perfLogLines(m_dir.path());
    }

private slots:
    void init()
    {
        SystemClock::pin(QDateTime(QDate(2024, 1, 31), QTime(8, 0)));
        // removeRecursively() deletes the directory itself too, so it has to be made again.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        logger().setThresholds(10, 100, 1000);
    }

    void cleanup()
    {
        // An age limit of -1 ms lies below the age of a timer started just now, so fresh ones go
        // as well.
        logger().cleanupExpiredTimers(-1);
        // A shutdown without a running writer would print a warning, hence the check.
        if (logger().isInitialized())
            logger().shutdown();
        SystemClock::release();
    }

    // With the thresholds 10, 100 and 1000 from init(), a time equal to a threshold already
    // belongs to the higher level. Fractions are not rounded up: 9.99 stays Fast and 99.5 stays
    // Normal.
    void levels_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<int>("level");
        QTest::newRow("9") << 9.0 << int(TAVPerfLevel::Fast);
        QTest::newRow("9.99") << 9.99 << int(TAVPerfLevel::Fast);
        QTest::newRow("10") << 10.0 << int(TAVPerfLevel::Normal);
        QTest::newRow("99") << 99.0 << int(TAVPerfLevel::Normal);
        QTest::newRow("99.5") << 99.5 << int(TAVPerfLevel::Normal);
        QTest::newRow("100") << 100.0 << int(TAVPerfLevel::Slow);
        QTest::newRow("999") << 999.0 << int(TAVPerfLevel::Slow);
        QTest::newRow("1000") << 1000.0 << int(TAVPerfLevel::Critical);
    }

    void levels()
    {
        QFETCH(double, ms);
        QFETCH(int, level);
        QCOMPARE(int(logger().levelFor(ms)), level);
        // The whole-number overload has to agree with the other one. Rows with a fraction are left
        // out, since qint64(99.5) would only test 99 again.
        if (ms == std::floor(ms))
            QCOMPARE(int(logger().levelFor(qint64(ms))), level);
    }

    // Tenths are cut off, not rounded: 1999 ms gives 1.9 s, and 59999 ms gives 59.9 s instead of
    // 60.0 s. From 60000 ms on the text changes to minutes and seconds.
    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << qint64(999) << "999 ms";
        QTest::newRow("1000") << qint64(1000) << "1.0 s";
        QTest::newRow("1999") << qint64(1999) << "1.9 s";
        QTest::newRow("59999") << qint64(59999) << "59.9 s";
        QTest::newRow("60000") << qint64(60000) << "1 m 0 s";
        QTest::newRow("90000") << qint64(90000) << "1 m 30 s";
    }

    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(TAVLogEntry::durationText(ms), text);
    }

    // Before initialize(), messages and explicit timer calls go straight to the console, while
    // logTiming() and the scoped timer print nothing. No timer is kept, nothing is queued or
    // counted, and no file appears.
    void withoutWriterOnlyFallbackLines()
    {
        LogCapture capture;
        logger().logInfoAt(QStringLiteral("开台"), "QmlLogger.cpp", 12);
        logger().logWarning(QStringLiteral("w"));
        logger().startTimer("f", "a.cpp", 3, "m");
        logger().endTimer("f");
        logger().logTiming("g", "", 0, 12.5, "");
        { TAVScopedTimer scoped("h", "b.cpp", 1); }
        QCOMPARE(capture.messages(),
                 (QStringList{"[TAV-FALLBACK][INFO] \"开台\" at \"QmlLogger.cpp\" : 12",
                              "[TAV-FALLBACK][WARNING] \"w\" at \"\" : 0",
                              "[TAV-FALLBACK][START] \"f\" at \"a.cpp\" : 3", "[TAV-FALLBACK][END] \"f\""}));
        QCOMPARE(logger().activeTimerCount(), 0);
        QCOMPARE(logger().queueSize(), 0);
        QCOMPARE(logger().statistics().totalProcessed, quint64(0));
        QVERIFY(perfLogFiles(m_dir.path()).isEmpty());
    }

    // The second initialize() reports success but ignores its configuration: the other directory
    // is never made, and the line lands in the first one.
    void initializeTwiceKeepsOneWriter()
    {
        start();
        LogCapture capture;
        TAVLoggerConfig other;
        other.logDirectory = m_dir.path() + "/other";
        QVERIFY(logger().initialize(other));
        QCOMPARE(LogCapture::count("[TAVLogger] Already initialized"), 1);
        logger().logInfo("x");
        stopAndRead();
        QVERIFY(!QDir(m_dir.path() + "/other").exists());
        QCOMPARE(perfLogLines(m_dir.path()).size(), 1);
    }

    void timerPairWritesStartAndEnd()
    {
        start();
        logger().startTimer("openTable", "PoolTable.cpp", 10, "table 3");
        // 120 ms lies above the threshold of 100, so the level is at least Slow. The pattern below
        // also takes Critical, because a busy machine may stretch the wait to a second.
        QThread::msleep(120);
        // File and line differ from those of the start on purpose: the pair is matched by function
        // name, not by place.
        logger().endTimer("openTable", "Other.cpp", 99, "");
        QCOMPARE(logger().activeTimerCount(), 0);
        const QStringList lines = stopAndRead();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).contains("[START] [TID:"));
        QVERIFY(lines.at(0).endsWith("openTable - table 3"));
        // The start's message stands in for the empty one at the end; the time is at least the wait.
        const QRegularExpression end(R"(\[END\] \[TID:\d+\] openTable - table 3 \[(\d+)ms\] \[(Slow|Critical)\]$)");
        const QRegularExpressionMatch match = end.match(lines.at(1));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(1)));
        QVERIFY(match.captured(1).toLongLong() >= 120);
    }

    void endWithoutStartWarnsAndWritesZero()
    {
        start();
        logger().startTimer("twice");
        logger().endTimer("twice");
        LogCapture capture;
        // The first end used up the timer, so this one finds none. It warns, yet still writes an
        // END line.
        logger().endTimer("twice");
        QCOMPARE(LogCapture::count("[TAVLogger] No start timer found for function: \"twice\""), 1);

        // A timer is only found on the thread that started it.
        logger().startTimer("elsewhere");
        std::unique_ptr<QThread> thread(QThread::create([this]() { logger().endTimer("elsewhere"); }));
        thread->start();
        QVERIFY(thread->wait(10000));
        // The end on the other thread did not take the timer away, so it is still counted here and
        // is left for cleanup().
        QCOMPARE(logger().activeTimerCount(), 1);

        const QStringList lines = stopAndRead();
        // The found end (well under a millisecond) and the missing one both show no duration.
        QCOMPARE(lines.filter(QRegularExpression(R"(\[END\] \[TID:\d+\] twice$)")).size(), 2);
        QCOMPARE(lines.filter(QRegularExpression(R"(\[END\] \[TID:\d+\] elsewhere$)")).size(), 1);
    }

    void cleanupRemovesOnlyOldTimers()
    {
        start();
        logger().startTimer("old");
        // The age has to come from a time source that runs on during the sleep, since the system
        // clock is pinned. About 30 ms is young for the limit of 60000 and old for the limit of 5.
        QThread::msleep(30);
        logger().cleanupExpiredTimers(60000);
        QCOMPARE(logger().activeTimerCount(), 1);
        LogCapture capture;
        logger().cleanupExpiredTimers(5);
        QCOMPARE(logger().activeTimerCount(), 0);
        QCOMPARE(LogCapture::count("[TAVLogger] Auto-cleaning expired timer: old ("), 1);
    }

    void scopedTimerLogsOnce()
    {
        start();
        {
            TAVScopedTimer first("moved", "a.cpp", 1, "m");
            // The timer moved from must stay silent when destroyed, or the line would appear
            // twice.
            TAVScopedTimer second(std::move(first));
            TAVScopedTimer third("stopped", "a.cpp", 2);
            third.stop();
            // A second stop() and then the destructor must add nothing to the line of the first
            // stop().
            third.stop();
        }
        const QStringList lines = stopAndRead();
        QCOMPARE(lines.filter(" moved - m").size(), 1);
        QCOMPARE(lines.filter(" stopped").size(), 1);
    }

    void shutdownWritesEverythingQueued()
    {
        start();
        for (int i = 0; i < 300; ++i)
            logger().logInfoAt(QString::number(i), "x.cpp", 1);
        // Set up before the shutdown so that its closing message is caught. That message must be
        // the last one printed.
        LogCapture capture;
        const QStringList lines = stopAndRead();
        QCOMPARE(lines.size(), 300);
        QVERIFY(lines.last().endsWith("TAVAsyncLogger::logInfoAt - 299"));
        QCOMPARE(capture.messages().last(), QStringLiteral("[TAVLogger] Shutdown complete"));

        // Shutting down again is allowed: it only prints a notice.
        logger().shutdown();
        QCOMPARE(LogCapture::count("[TAVLogger] Not initialized or already shutdown"), 1);
        QVERIFY(!logger().isInitialized());
    }

    // consoleLines() is static and works from the entry alone, so no start() is needed. The path
    // is cut to its file name, and 1999 ms appears as 1.9 s, as in durations().
    void consoleFormWithoutWriter()
    {
        TAVLogEntry entry;
        entry.type = TAVLogType::END;
        entry.timestamp = QDateTime(QDate(2024, 1, 31), QTime(8, 1, 2, 3));
        entry.functionName = "f";
        entry.file = "/src/billing/BillingMgr.cpp";
        entry.line = 88;
        entry.threadId = 7;
        entry.message = "m";
        entry.elapsedMs = 1999;
        entry.level = TAVPerfLevel::Critical;
        QCOMPARE(TAVAsyncLogger::consoleLines(entry),
                 (QStringList{"[08:01:02.003] [END] [TID:7] f [BillingMgr.cpp:88]", "  Message: m",
                              "  Elapsed: 1.9 s (Level: Critical )"}));
    }
};

static RegisterTestClass<TAVAsyncLoggerTest> registerTAVAsyncLoggerTest;
#include "TAVAsyncLoggerTest.moc"
