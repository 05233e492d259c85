#include "platform/CrashDump.h"

#include <QMessageBox>
#include <QTime>

#include <algorithm>
#include <atomic>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared beforehand: it may only use async-signal-safe calls.
char g_dumpDir[4096];
char g_exePath[4096];
bool g_notice = true;
long g_utcOffset = 0; // seconds east of UTC, taken at install: localtime is not safe in a handler
alignas(16) char g_altStack[64 * 1024];
// The page's last operation, written on the GUI thread into the slot the handler is not reading:
// the handler reads the slot last published.
char g_operation[2][192];
std::atomic<int> g_operationSlot { -1 };

void writeText(int fd, const char *text)
{
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

// "yyyy_MM_dd_hh_mm_ss.dmp", formatted by hand (no locale or time-zone locks).
void formatDumpName(const struct tm &t, char *out)
{
    const int parts[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    char *p = out;
    for (int i = 0; i < 6; ++i) {
        int v = parts[i];
        const int digits = i == 0 ? 4 : 2;
        for (int d = digits - 1; d >= 0; --d) {
            p[d] = char('0' + v % 10);
            v /= 10;
        }
        p += digits;
        if (i < 5)
            *p++ = '_';
    }
    std::memcpy(p, ".dmp", 5);
}

void onFatalSignal(int sig)
{
    const std::time_t t = std::time(nullptr) + g_utcOffset;
    struct tm local;
    gmtime_r(&t, &local);
    char name[64];
    formatDumpName(local, name);
    char path[sizeof g_dumpDir + sizeof name + 2];
    std::snprintf(path, sizeof path, "%s/%s", g_dumpDir, name);

    const int fd = ::open(path, O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd >= 0) {
        char head[64];
        std::snprintf(head, sizeof head, "signal %d\n", sig);
        writeText(fd, head);
        // The thread's name tells a fault of the web engine (Chrome_IOThread, …) from the program's.
        char thread[32] = {};
        if (prctl(PR_GET_NAME, thread, 0, 0, 0) == 0) {
            writeText(fd, "thread ");
            writeText(fd, thread);
            writeText(fd, "\n");
        }
        const int slot = g_operationSlot.load(std::memory_order_acquire);
        writeText(fd, "page operation ");
        writeText(fd, slot >= 0 ? g_operation[slot] : "-");
        writeText(fd, "\n");
        void *frames[128];
        const int n = backtrace(frames, 128);
        backtrace_symbols_fd(frames, n, fd);
        ::close(fd);
    }

    if (g_notice && g_exePath[0]) {
        const pid_t child = fork();
        if (child == 0) {
            char arg0[] = "tav-billing";
            char arg1[64];
            std::strncpy(arg1, CrashDump::kNoticeSwitch, sizeof arg1 - 1);
            arg1[sizeof arg1 - 1] = 0;
            char *argv[] = {arg0, arg1, nullptr};
            execv(g_exePath, argv);
            _exit(127);
        }
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
    }

    // End the process as the fault would have: default action, signal no longer blocked.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(1);
}

} // namespace

void CrashDump::install(const QString &appDir)
{
    std::strncpy(g_dumpDir, appDir.toLocal8Bit().constData(), sizeof g_dumpDir - 1);
    const ssize_t len = ::readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
    g_exePath[len > 0 ? len : 0] = 0;
    // Tests that crash the program on purpose turn the box off.
    g_notice = qEnvironmentVariableIsEmpty("TAV_NO_CRASH_NOTICE");
    const std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // The first backtrace() loads the unwinder (and allocates): do it now, not in the handler.
    void *warmUp[4];
    backtrace(warmUp, 4);

    stack_t ss;
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onFatalSignal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    // SIGTRAP: the web engine ends itself on a failed check with a trap instruction.
    for (int sig : { SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP })
        sigaction(sig, &sa, nullptr);
}

void CrashDump::noteOperation(const QString &name)
{
    const int next = g_operationSlot.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    const QByteArray text
        = (name.left(120) + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")))
              .toUtf8();
    const int n = std::min(int(sizeof g_operation[next]) - 1, text.size());
    std::memcpy(g_operation[next], text.constData(), size_t(n));
    g_operation[next][n] = 0;
    g_operationSlot.store(next, std::memory_order_release);
}

int CrashDump::showNotice()
{
    QMessageBox::critical(nullptr, QStringLiteral("系统提示"),
                          QStringLiteral("对不起，因系统环境异常导致故障，请重新登录。"), QMessageBox::Ok);
    return 1;
}
