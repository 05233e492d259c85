#include "platform/ProcessState.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {
// The kernel's per-process flag for a process inside exit (field 9 of /proc/<pid>/stat).
constexpr quint64 kExiting = 0x4;
} // namespace

bool ProcessState::isRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid …": the name may hold spaces and brackets, so read after the last ')'.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 7)
        return false;
    const char state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    return (fields.at(6).toULongLong() & kExiting) == 0;
}

QString ProcessState::programOf(qint64 pid)
{
    if (pid <= 0)
        return QString();
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}
