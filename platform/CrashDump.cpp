#include "platform/CrashDump.h"

#include <QMessageBox>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared beforehand: it may only use async-signal-safe calls.
char g_dumpDir[4096];
char g_exePath[4096];
bool g_notice = true;
alignas(16) char g_altStack[64 * 1024];

void writeText(int fd, const char *text)
{
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

void onFatalSignal(int sig)
{
    std::time_t t = std::time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "%Y_%m_%d_%H_%M_%S.dmp", &local);
    char path[sizeof g_dumpDir + sizeof name + 2];
    std::snprintf(path, sizeof path, "%s/%s", g_dumpDir, name);

    const int fd = ::open(path, O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd >= 0) {
        char head[64];
        std::snprintf(head, sizeof head, "signal %d\n", sig);
        writeText(fd, head);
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
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS})
        sigaction(sig, &sa, nullptr);
}

int CrashDump::showNotice()
{
    QMessageBox::critical(nullptr, QStringLiteral("系统提示"),
                          QStringLiteral("对不起，因系统环境异常导致故障，请重新登录。"), QMessageBox::Ok);
    return 1;
}
