#pragma once

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects what is written to the debug output while it lives.
class LogCapture
{
public:
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    static QStringList messages()
    {
        QMutexLocker lock(&s_mutex);
        return s_messages;
    }
    static void clear()
    {
        QMutexLocker lock(&s_mutex);
        s_messages.clear();
    }
    static int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &m : messages())
            n += m.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker lock(&s_mutex);
        s_messages << msg;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
};

// The performance log files of a directory, oldest index first.
inline QStringList perfLogFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("tav_perf_*.log")}, QDir::Files, QDir::Name);
}

inline QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Entry lines (header skipped) of every log file of the directory, in file order.
inline QStringList perfLogLines(const QString &dir)
{
    QStringList lines;
    for (const QString &name : perfLogFiles(dir)) {
        for (const QString &line : readText(dir + QLatin1Char('/') + name).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('[')))
                lines << line;
        }
    }
    return lines;
}
