/*
 * Checks that control characters in logged text are written as visible escapes, first on oneLine()
 * alone and then through the real log file. The log is opened once in a temporary directory and
 * shut down after the last test.
 */
#include "LogCapture.h"
#include "support/TestClasses.h"

#include "services/ProcessLog.h"

#include <QTemporaryDir>
#include <QtTest>

// What callers pass (page texts, remote requests, cloud replies) stays on its own log line.
class ProcessLogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(ProcessLog::init(m_dir.path() + "/tavlog.txt")); }
    void cleanupTestCase() { ProcessLog::shutdown(); }

    void oneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain and Chinese") << "开台 1号台\tok" << "开台 1号台\tok";
        QTest::newRow("forged next line") << "x\n2026-12-13T10:00:00.000 INFO  登录成功"
                                          << "x\\n2026-12-13T10:00:00.000 INFO  登录成功";
        QTest::newRow("carriage return") << "a\r\nb" << "a\\r\\nb";
        // The explicit length 3 keeps the NUL and the "b" after it; without it the text would end
        // at the NUL.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\u0000b", 3) << "a\\0b";
        QTest::newRow("escape and delete") << QString::fromUtf16(u"\u001b[2J\u007f", 5) << "\\x1b[2J\\x7f";
    }

    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(ProcessLog::oneLine(text), line);
    }

    void aLineBreakCannotStartALine()
    {
        QLOG_INFO() << "remote remark: " << "ok\nFATAL forged";
        // Flushed first so that the line is in the file when it is read.
        ProcessLog::flush();
        // Exactly one line is expected, so another test here that logs would break this count.
        const QStringList lines = readText(m_dir.path() + "/tavlog.txt").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith("remote remark: ok\\nFATAL forged"));
    }
};

static RegisterTestClass<ProcessLogTest> registered;
#include "ProcessLogTest.moc"
