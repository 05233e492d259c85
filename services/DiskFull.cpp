#include "services/DiskFull.h"

#include <atomic>

namespace {
std::atomic<bool> g_diskFull{false};
} // namespace

void DiskFull::noteFailure(bool diskFull)
{
    g_diskFull = diskFull;
}

void DiskFull::clear()
{
    g_diskFull = false;
}

bool DiskFull::latest()
{
    return g_diskFull.load();
}

QString DiskFull::refusal(const QString &message)
{
    if (!latest())
        return message;
    return message + QStringLiteral("（磁盘空间已满，请清理磁盘后重试）");
}
