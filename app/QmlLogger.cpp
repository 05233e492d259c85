/*
 * Passes log messages from QML on to the asynchronous logger. log() turns a level word or number
 * into one of info(), warning() and error(), which add the signed-in user and ignore source.
 */
#include "app/QmlLogger.h"

#include "app/state/globals.h"
#include "platform/CrashDump.h"
#include "services/TAVAsyncLogger.h"

#include <QStringList>

QmlLogger::QmlLogger(QObject *parent) : QObject(parent) {}

// Before a login the message goes out unchanged. Filling both places in one arg() call keeps a %2
// inside the user name from being taken for a placeholder.
QString QmlLogger::withUser(const QString &msg)
{
    if (g_strLoginUser.isEmpty())
        return msg;
    return QStringLiteral("[%1] %2").arg(g_strLoginUser, msg);
}

void QmlLogger::info(const QString &msg, const QString &source)
{
    Q_UNUSED(source)
    TAVAsyncLogger::instance().logInfoAt(withUser(msg), __FILE__, __LINE__);
}

void QmlLogger::warning(const QString &msg, const QString &source)
{
    Q_UNUSED(source)
    TAVAsyncLogger::instance().logWarningAt(withUser(msg), __FILE__, __LINE__);
}

void QmlLogger::error(const QString &msg, const QString &source)
{
    Q_UNUSED(source)
    TAVAsyncLogger::instance().logErrorAt(withUser(msg), __FILE__, __LINE__);
}

void QmlLogger::log(const QString &msg, const QString &source, const QString &level)
{
    static const QStringList infoWords{"info", "i", "0", "verbose", "v"};
    static const QStringList warningWords{"warning", "warn", "w", "1"};
    static const QStringList errorWords{"error", "err", "e", "2", "critical", "crit", "c"};

    const QString l = level.trimmed().toLower();
    if (l.isEmpty() || infoWords.contains(l))
        return info(msg, source);
    if (warningWords.contains(l))
        return warning(msg, source);
    if (errorWords.contains(l))
        return error(msg, source);

    bool isNumber = false;
    // Catches numbers spelled differently from the word lists, such as "02", which becomes 2 and
    // is logged as an error.
    const int n = l.toInt(&isNumber, 10);
    if (isNumber && n == 0)
        return info(msg, source);
    if (isNumber && n == 1)
        return warning(msg, source);
    if (isNumber && n == 2)
        return error(msg, source);
    // An unknown level is kept in the text: "debug" gives "[debug] message" at info level.
    info(QStringLiteral("[%1] %2").arg(level, msg), source);
}

void QmlLogger::operation(const QString &name)
{
    CrashDump::noteOperation(name);
}
