#pragma once

class QRunnable;
class QThreadPool;

// The one pool of at most four threads for self-contained jobs that report nothing back
// (report exports, fire-and-forget posts). Jobs run in the order handed in.
class SharedJobPool
{
public:
    static constexpr int kMaxThreads = 4;

    // Created on first use.
    static QThreadPool &pool();

    // At exit: drops the queued jobs and waits at most `msecs` for the running ones. True when
    // they all ended; otherwise the pool is left to the end of the process rather than waited for.
    static bool shutdown(int msecs);
};

// Hands a job (auto-delete on) to the shared pool with priority 0; the pool owns it from then on.
void startInThreadPool(QRunnable *job);
