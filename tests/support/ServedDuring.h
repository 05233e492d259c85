#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <ctime>
#include <functional>

// How long the event loop went unserved while `work` ran: a call from the page or a remote
// terminal (`oneCall`) is taken on every turn of the loop; a call's wait is the
// time from the end of the call before it to its own end (what it waited for the loop, and for
// anything it had to wait on inside), the longest of them the longest a call would have waited.
// `work` starts on the first turn; `done` tells when it is over. `longestCpuMs`: of those waits, the
// most time this thread itself ran (its CPU time), the part the program holds the loop for
// whatever else the machine runs meanwhile.
struct Served
{
    double longestMs = 0;
    double longestCpuMs = 0;
    double wallMs = 0;
    int calls = 0;
};

inline Served servedDuring(const std::function<void()> &work, const std::function<bool()> &done,
    const std::function<void()> &oneCall)
{
    Served served;
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer call;
    call.setInterval(0);
    qint64 last = 0;
    const auto cpuMs = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    double lastCpu = 0;
    QObject::connect(&call, &QTimer::timeout, [&] {
        oneCall();
        served.longestMs = qMax(served.longestMs, (clock.nsecsElapsed() - last) / 1e6);
        served.longestCpuMs = qMax(served.longestCpuMs, cpuMs() - lastCpu);
        ++served.calls;
        if (done()) {
            served.wallMs = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
        last = clock.nsecsElapsed();
        lastCpu = cpuMs();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        lastCpu = cpuMs();
        call.start();
        work();
    });
    loop.exec();
    call.stop();
    return served;
}
