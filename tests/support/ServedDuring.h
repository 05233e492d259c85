#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// How long the event loop went unserved while `work` ran: a call from the page or a remote
// terminal (`oneCall`) is taken on every turn of the loop; a call's wait is the
// time from the end of the call before it to its own end (what it waited for the loop, and for
// anything it had to wait on inside), the longest of them the longest a call would have waited.
// `work` starts on the first turn; `done` tells when it is over.
struct Served
{
    double longestMs = 0;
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
    QObject::connect(&call, &QTimer::timeout, [&] {
        oneCall();
        served.longestMs = qMax(served.longestMs, (clock.nsecsElapsed() - last) / 1e6);
        ++served.calls;
        if (done()) {
            served.wallMs = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
        last = clock.nsecsElapsed();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        call.start();
        work();
    });
    loop.exec();
    call.stop();
    return served;
}
