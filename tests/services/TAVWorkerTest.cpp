/*
 * Checks how the worker turns queued entries into lines of dated, numbered log files. Most tests
 * build a configuration, then call start(), enqueue() and stop() in that order and read the
 * directory afterwards, because stop() is what finishes the writing. The pinned clock fixes the
 * date in the file names and the time in the header, while the entries bring their own fixed time
 * and thread number. So names and whole lines can be compared exactly.
 */
#include "LogCapture.h"
#include "support/TestClasses.h"

#include "services/SystemClock.h"
#include "services/TAVWorker.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

TAVLogEntry entry(TAVLogType type, const QString &function, const QString &message, qint64 elapsed = 0,
                  TAVPerfLevel level = TAVPerfLevel::Fast)
{
    TAVLogEntry e;
    e.type = type;
    // The 42 ms show that the line pads milliseconds to three digits: 10:05:07.042.
    e.timestamp = QDateTime(QDate(2024, 1, 31), QTime(10, 5, 7, 42));
    e.functionName = function;
    e.threadId = 4242;
    e.message = message;
    e.elapsedMs = elapsed;
    e.level = level;
    return e;
}

// The default size is 30 * 1024 * 1024 bytes, far more than these tests write, so a file fills up
// only where a test passes a smaller limit. The default of ten files is what
// keepsOnlyTheNewestFiles() relies on.
TAVLoggerConfig configFor(const QString &dir, qint64 maxFileSize = 31457280, int maxLogFiles = 10)
{
    TAVLoggerConfig config;
    config.logDirectory = dir;
    config.maxFileSize = maxFileSize;
    config.maxLogFiles = maxLogFiles;
    return config;
}

void writeFile(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Writing would renew the modification time, so the content is written and closed first and
    // the time set on a second opening. ReadWrite keeps the content, where WriteOnly alone would
    // empty the file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class TAVWorkerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString dir() const { return m_dir.path(); }

private slots:
    void init()
    {
        SystemClock::pin(QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0)));
        QDir(dir()).removeRecursively();
        QDir().mkpath(dir());
    }

    void cleanup() { SystemClock::release(); }

    // Each row gives the parts of an entry and the exact line expected from fileLine(). An empty
    // message drops the dash before it as well.
    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        const QString head = QStringLiteral("[10:05:07.042] ");
        QTest::newRow("info") << int(TAVLogType::INFO) << "开台" << qint64(0) << 0
                              << head + "[INFO] [TID:4242] f - 开台";
        QTest::newRow("warning is WARN") << int(TAVLogType::WARNING) << "w" << qint64(0) << 0
                                         << head + "[WARN] [TID:4242] f - w";
        QTest::newRow("start without message") << int(TAVLogType::START) << "" << qint64(0) << 0
                                               << head + "[START] [TID:4242] f";
        QTest::newRow("end of 150 ms") << int(TAVLogType::END) << "" << qint64(150) << int(TAVPerfLevel::Slow)
                                       << head + "[END] [TID:4242] f [150ms] [Slow]";
        // An elapsed time of 0 leaves out both the duration and the level, even for an END entry.
        QTest::newRow("end of 0 ms") << int(TAVLogType::END) << "m" << qint64(0) << 0
                                     << head + "[END] [TID:4242] f - m";
        // 9 is converted to TAVLogType without matching a known type, and must still give a
        // readable line.
        QTest::newRow("unknown type") << 9 << "" << qint64(0) << 0 << head + "[UNKNOWN] [TID:4242] f";
        // A place marker inside the message has to come out unchanged. Filling the line by
        // repeated QString::arg() calls could replace it with a later value.
        QTest::newRow("message with %1") << int(TAVLogType::ERROR) << "100%1 done" << qint64(0) << 0
                                         << head + "[ERROR] [TID:4242] f - 100%1 done";
        // The line break becomes a backslash and an n, so one entry stays one line. Otherwise the
        // rest of this message would look like an entry of its own.
        QTest::newRow("line break in the message") << int(TAVLogType::INFO) << "a\n[10:05:08.000] [END] x" << qint64(0) << 0
                                                   << head + "[INFO] [TID:4242] f - a\\n[10:05:08.000] [END] x";
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(qint64, elapsed);
        QFETCH(int, level);
        QFETCH(QString, line);
        QCOMPARE(entry(TAVLogType(type), "f", message, elapsed, TAVPerfLevel(level)).fileLine(), line);
    }

    void firstStartWritesHeaderAndEntries()
    {
        TAVWorker worker(configFor(dir()));
        QVERIFY(worker.start());
        worker.enqueue(entry(TAVLogType::INFO, "a", "one"));
        worker.enqueue(entry(TAVLogType::END, "b", "", 150, TAVPerfLevel::Slow));
        worker.enqueue(entry(TAVLogType::END, "c", "", 1500, TAVPerfLevel::Critical));
        QVERIFY(worker.stop());

        QCOMPARE(perfLogFiles(dir()), QStringList{"tav_perf_20240131_000.log"});
        const QString text = readText(dir() + "/tav_perf_20240131_000.log");
        QVERIFY(text.startsWith("========================================\nTAV Performance Log\n"
                                "Started: 2024-01-31 10:00:00\n========================================\n\n"));
        QCOMPARE(perfLogLines(dir()).size(), 3);
        const TAVLoggerStats stats = worker.statistics();
        QCOMPARE(stats.totalProcessed, quint64(3));
        // The entry of 1500 ms counts as critical only. The slow count stays at 1, from the entry
        // of 150 ms.
        QCOMPARE(stats.slowCount, quint64(1));
        QCOMPARE(stats.criticalCount, quint64(1));
        QCOMPARE(stats.queueSize, quint64(0));
    }

    void rotatesBeforeALineWouldPassTheLimit()
    {
        const qint64 limit = 400;
        TAVWorker worker(configFor(dir(), limit));
        QVERIFY(worker.start());
        for (int i = 0; i < 40; ++i)
            worker.enqueue(entry(TAVLogType::INFO, "f", QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(worker.stop());

        const QStringList files = perfLogFiles(dir());
        QVERIFY(files.size() > 3);
        for (int i = 0; i < files.size(); ++i) {
            // Indexes run from 0 without a gap. fileNameFor() puts a slash after the directory,
            // even an empty one, and mid(1) takes it off to leave the bare name.
            QCOMPARE(files.at(i), TAVWorker::fileNameFor(QString(), QDate(2024, 1, 31), i).mid(1));
            const QString path = dir() + '/' + files.at(i);
            // The limit includes the header, which every new file gets, and the line about to be
            // written is counted before it goes in.
            QVERIFY2(QFileInfo(path).size() <= limit, qPrintable(files.at(i)));
            QVERIFY(readText(path).startsWith("====="));
        }
        // Nothing lost, nothing reordered.
        const QStringList lines = perfLogLines(dir());
        QCOMPARE(lines.size(), 40);
        for (int i = 0; i < 40; ++i)
            QVERIFY(lines.at(i).endsWith(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0'))));
    }

    // Today's highest index is 002, with 1000 bytes. A limit of 2000 leaves room and the file is
    // continued. A limit of 1000 counts as reached, so 003 is begun. A limit of 0 means no limit
    // at all.
    void fileChoiceAtStart_data()
    {
        QTest::addColumn<qint64>("maxFileSize");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<bool>("header");
        QTest::newRow("below the limit: continue") << qint64(2000) << "tav_perf_20240131_002.log" << false;
        QTest::newRow("limit reached: next index") << qint64(1000) << "tav_perf_20240131_003.log" << true;
        QTest::newRow("no limit: continue") << qint64(0) << "tav_perf_20240131_002.log" << false;
    }

    void fileChoiceAtStart()
    {
        QFETCH(qint64, maxFileSize);
        QFETCH(QString, expectedFile);
        QFETCH(bool, header);
        const QDateTime earlier(QDate(2024, 1, 31), QTime(9, 0));
        writeFile(dir() + "/tav_perf_20240131_001.log", QByteArray(500, 'x'), earlier);
        // 999 bytes and a line end make exactly 1000, the limit used in the second row.
        writeFile(dir() + "/tav_perf_20240131_002.log", QByteArray(999, 'y') + '\n', earlier.addSecs(60));
        // Index 007 belongs to the day before and must not raise today's next index to 008.
        writeFile(dir() + "/tav_perf_20240130_007.log", "old\n", earlier.addDays(-1)); // other day

        TAVWorker worker(configFor(dir(), maxFileSize));
        QVERIFY(worker.start());
        worker.enqueue(entry(TAVLogType::INFO, "f", "appended"));
        QVERIFY(worker.stop());

        const QString text = readText(dir() + '/' + expectedFile);
        QVERIFY(text.endsWith("[INFO] [TID:4242] f - appended\n"));
        // The prepared files hold no header, so finding one shows that the worker began a new
        // file, and its absence that it continued an old one.
        QCOMPARE(text.contains("TAV Performance Log"), header);
    }

    // Eleven files for January 20 to 30 and one for the 31st make twelve. With ten allowed, the
    // two oldest go, those of the 20th and 21st. Today's file exists already and is continued, so
    // no thirteenth is added.
    void keepsOnlyTheNewestFiles()
    {
        const QDateTime base(QDate(2024, 1, 20), QTime(12, 0));
        for (int day = 0; day < 11; ++day) {
            writeFile(TAVWorker::fileNameFor(dir(), QDate(2024, 1, 20).addDays(day), 0), "x\n",
                      base.addDays(day));
        }
        writeFile(dir() + "/tav_perf_20240131_000.log", "today\n", base.addDays(11));
        // Older than every log, yet it has to stay: only files with a log's name are counted and
        // deleted.
        writeFile(dir() + "/notes.txt", "not a log\n", base.addDays(-30));

        TAVWorker worker(configFor(dir()));
        QVERIFY(worker.start());
        worker.enqueue(entry(TAVLogType::INFO, "f", "kept"));
        QVERIFY(worker.stop());

        const QStringList files = perfLogFiles(dir());
        QCOMPARE(files.size(), 10);
        QVERIFY(!files.contains("tav_perf_20240120_000.log"));
        QVERIFY(!files.contains("tav_perf_20240121_000.log"));
        QVERIFY(readText(dir() + "/tav_perf_20240131_000.log").endsWith("f - kept\n"));
        QVERIFY(QFile::exists(dir() + "/notes.txt"));
        QCOMPARE(worker.statistics().deletedFiles, quint64(2));
    }

    // QDir::tempPath() follows TMPDIR on Unix, which lets the test choose where the fallback
    // lands. No directory can be made under /proc, not even by root, so the configured path fails
    // on any account.
    void fallsBackToTheTemporaryDirectory()
    {
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir().toUtf8());
        {
            TAVWorker worker(configFor("/proc/tav-cannot-exist/logs"));
            QVERIFY(worker.start());
            QCOMPARE(worker.logDirectory(), dir() + "/tav_logs");
            worker.enqueue(entry(TAVLogType::INFO, "f", "fallback"));
            QVERIFY(worker.stop());
            QCOMPARE(perfLogLines(dir() + "/tav_logs").size(), 1);
        }
        // A plain file where the temporary directory should be: nothing can be made below it.
        writeFile(dir() + "/plainfile", "x", QDateTime(QDate(2024, 1, 31), QTime(9, 0)));
        qputenv("TMPDIR", (dir() + "/plainfile").toUtf8());
        {
            TAVWorker worker(configFor("/proc/tav-cannot-exist/logs"));
            // With both the configured and the temporary directory unusable, start() reports
            // failure.
            QVERIFY(!worker.start());
        }
        qputenv("TMPDIR", oldTmp);
    }

    // The application directory and the working directory are set to different places, so a
    // relative default path would show up as cwd/logs. The app directory is not made beforehand;
    // the worker creates it along with logs.
    void theDefaultDirectoryIsTheApplicationsNotTheWorkingOne()
    {
        const QByteArray oldAppDir = qgetenv("TAV_APP_DIR");
        const QString oldCwd = QDir::currentPath();
        qputenv("TAV_APP_DIR", (dir() + "/app").toUtf8());
        QDir().mkpath(dir() + "/cwd");
        QDir::setCurrent(dir() + "/cwd");
        {
            // The braces matter: with parentheses this line would declare a function instead of a
            // worker.
            TAVWorker worker{TAVLoggerConfig()};
            QVERIFY(worker.start());
            worker.enqueue(entry(TAVLogType::INFO, "f", "where"));
            QVERIFY(worker.stop());
        }
        // A failing check returns from the test at once, so the last two wait until directory and
        // variable are put back.
        QDir::setCurrent(oldCwd);
        qputenv("TAV_APP_DIR", oldAppDir);
        QCOMPARE(perfLogLines(dir() + "/app/logs").size(), 1);
        QVERIFY(!QDir(dir() + "/cwd/logs").exists());
    }

    // Entries are still taken and counted when file output is off, but not even the directory is
    // made.
    void withoutFileOutputNothingIsTouched()
    {
        TAVLoggerConfig config = configFor(dir() + "/never");
        config.enableFileOutput = false;
        TAVWorker worker(config);
        QVERIFY(worker.start());
        for (int i = 0; i < 5; ++i)
            worker.enqueue(entry(TAVLogType::END, "f", "", 200, TAVPerfLevel::Slow));
        QVERIFY(worker.stop());
        QVERIFY(!QDir(dir() + "/never").exists());
        QCOMPARE(worker.statistics().totalProcessed, quint64(5));
        QCOMPARE(worker.statistics().slowCount, quint64(5));
    }

    void stopWritesEverythingQueued()
    {
        TAVWorker worker(configFor(dir()));
        QVERIFY(worker.start());
        for (int i = 0; i < 500; ++i)
            worker.enqueue(entry(TAVLogType::INFO, "f", QString::number(i)));
        QVERIFY(worker.stop());
        // Only the first stop() succeeds. The second finds nothing running and returns false.
        QVERIFY(!worker.stop());
        const QStringList lines = perfLogLines(dir());
        QCOMPARE(lines.size(), 500);
        QVERIFY(lines.last().endsWith(" - 499"));
        QCOMPARE(worker.statistics().totalProcessed, quint64(500));

        LogCapture capture;
        // An entry that comes after the stop is dropped with a warning, and the files stay as they
        // were.
        worker.enqueue(entry(TAVLogType::INFO, "f", "late"));
        QCOMPARE(LogCapture::count("[TAVWorker] Cannot enqueue log, worker not running"), 1);
        QCOMPARE(perfLogLines(dir()).size(), 500);
    }
};

static RegisterTestClass<TAVWorkerTest> registerTAVWorkerTest;
#include "TAVWorkerTest.moc"
