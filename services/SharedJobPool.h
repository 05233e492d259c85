#pragma once

class QRunnable;
class QThreadPool;

// The one pool of at most four threads for self-contained jobs that report nothing back
// (report exports, fire-and-forget posts). Jobs run in the order handed in.
class SharedJobPool
{
public:
    static constexpr int kMaxThreads = 4;

    // Created on first use; at exit queued jobs are dropped and running ones waited for.
    static QThreadPool &pool();
};

// Hands a job (auto-delete on) to the shared pool with priority 0; the pool owns it from then on.
void startInThreadPool(QRunnable *job);
