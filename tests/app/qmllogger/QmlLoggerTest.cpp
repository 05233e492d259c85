/*
 * Sends messages through QmlLogger into the real TAVAsyncLogger and compares the lines that reach
 * the log directory. Each run initializes the logger with its own directory, logs, shuts the
 * logger down and only then reads the lines with perfLogLines. The logger instance and
 * g_strLoginUser outlive a single run, so cleanup resets both.
 */
#include "app/QmlLogger.h"
#include "app/state/globals.h"
#include "services/LogCapture.h"
#include "services/TAVAsyncLogger.h"

#include <QTemporaryDir>
#include <QtTest>

class QmlLoggerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this after each data row too. A failed check returns from the test early,
    // possibly before its own shutdown, which is why the logger's state is tested here.
    void cleanup()
    {
        if (TAVAsyncLogger::instance().isInitialized())
            TAVAsyncLogger::instance().shutdown();
        g_strLoginUser.clear();
    }

    void levelWords_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("line"); // the file line after the thread id

        const QString info = QStringLiteral("[INFO] TAVAsyncLogger::logInfoAt - ");
        const QString warn = QStringLiteral("[WARN] TAVAsyncLogger::logWarningAt - ");
        const QString error = QStringLiteral("[ERROR] TAVAsyncLogger::logErrorAt - ");
        QTest::newRow("info") << "info" << "" << info + "msg";
        QTest::newRow("empty") << "" << "" << info + "msg";
        QTest::newRow("verbose") << "v" << "" << info + "msg";
        QTest::newRow("WARN with blanks") << "  WARN " << "" << warn + "msg";
        QTest::newRow("w") << "w" << "" << warn + "msg";
        QTest::newRow("Error") << "Error" << "" << error + "msg";
        QTest::newRow("CRIT") << "CRIT" << "" << error + "msg";
        // Numbers go by value, not by spelling: "02" counts as 2 and gives an error, "+1" a
        // warning, "00" info. 3 is outside that range, so it becomes info with the word kept as a
        // tag.
        QTest::newRow("02") << "02" << "" << error + "msg";
        QTest::newRow("+1") << "+1" << "" << warn + "msg";
        QTest::newRow("00") << "00" << "" << info + "msg";
        QTest::newRow("3") << "3" << "" << info + "[3] msg";
        QTest::newRow("debug") << "debug" << "" << info + "[debug] msg";
        QTest::newRow("debug, signed in") << "debug" << "张三" << info + "[张三] [debug] msg";
        // Blanks are ignored when a level is matched, as "  WARN " shows, but a word that matches
        // nothing is written with its blanks intact.
        QTest::newRow("unlisted kept untrimmed") << " Trace " << "" << info + "[ Trace ] msg";
        QTest::newRow("warning, signed in") << "warning" << "张三" << warn + "[张三] msg";
    }

    void levelWords()
    {
        QFETCH(QString, level);
        QFETCH(QString, user);
        QFETCH(QString, line);

        TAVLoggerConfig config;
        // Hashing the row name gives a plain number as directory name, free of blanks and plus
        // signs, and keeps the rows' logs apart for the single-line check below.
        config.logDirectory = m_dir.path() + "/" + QString::number(qHash(QTest::currentDataTag()));
        QVERIFY(TAVAsyncLogger::instance().initialize(config));
        g_strLoginUser = user;
        QmlLogger qmlLogger;
        qmlLogger.log("msg", "QML", level);
        TAVAsyncLogger::instance().shutdown();

        const QStringList lines = perfLogLines(config.logDirectory);
        QCOMPARE(lines.size(), 1);
        QString written = lines.first();
        // Removes the parts that vary between runs: "[10:20:30.123] [INFO] [TID:42]
        // TAVAsyncLogger::logInfoAt - msg" becomes "[INFO] TAVAsyncLogger::logInfoAt - msg".
        written.remove(QRegularExpression(R"(^\[[0-9:.]+\] )")).remove(QRegularExpression(R"( \[TID:\d+\])"));
        QCOMPARE(written, line);
    }

    void defaultsAndShortcuts()
    {
        TAVLoggerConfig config;
        config.logDirectory = m_dir.path() + "/shortcuts";
        QVERIFY(TAVAsyncLogger::instance().initialize(config));
        QmlLogger qmlLogger;
        qmlLogger.log("only message");
        // Calls by name through the meta-object, as QML does, so it fails unless error is
        // invokable with a single string.
        QVERIFY(QMetaObject::invokeMethod(&qmlLogger, "error", Q_ARG(QString, "from QML")));
        qmlLogger.warning("careful", "QML");
        TAVAsyncLogger::instance().shutdown();
        const QStringList lines = perfLogLines(config.logDirectory);
        QCOMPARE(lines.size(), 3);
        // The thread id is not known beforehand, so it is cut out of the line itself, between
        // "[TID:" and the next bracket, and put into the expected ending.
        QVERIFY(lines.at(0).endsWith("[INFO] [TID:" + lines.at(0).section("[TID:", 1).section(']', 0, 0)
                                     + "] TAVAsyncLogger::logInfoAt - only message"));
        QVERIFY(lines.at(1).contains("[ERROR]") && lines.at(1).endsWith(" - from QML"));
        QVERIFY(lines.at(2).contains("[WARN]") && lines.at(2).endsWith(" - careful"));
    }
};

QTEST_GUILESS_MAIN(QmlLoggerTest)
#include "QmlLoggerTest.moc"
