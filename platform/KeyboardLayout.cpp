#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

namespace {

// Windows layout identifiers and the X keyboard layouts of the same keys.
QString xkbLayoutOf(const QString &layoutId)
{
    static const QHash<QString, QString> layouts { { QStringLiteral("00000409"), QStringLiteral("us") } };
    return layouts.value(layoutId.toUpper());
}

} // namespace

bool KeyboardLayout::activate(const QString &layoutId)
{
    const QString layout = xkbLayoutOf(layoutId);
    if (layout.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, { QStringLiteral("-layout"), layout });
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
