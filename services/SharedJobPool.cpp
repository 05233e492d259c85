#include "services/SharedJobPool.h"

#include <QThreadPool>

namespace {

struct PoolHolder
{
    QThreadPool *pool;
    bool abandoned = false;
    PoolHolder() : pool(new QThreadPool())
    {
        pool->setMaxThreadCount(SharedJobPool::kMaxThreads);
    }
    ~PoolHolder()
    {
        // A job that would not end in time keeps running until the process ends.
        if (abandoned)
            return;
        pool->clear();
        pool->waitForDone(-1);
        delete pool;
    }
};

PoolHolder &holder()
{
    static PoolHolder h;
    return h;
}

} // namespace

QThreadPool &SharedJobPool::pool()
{
    return *holder().pool;
}

bool SharedJobPool::shutdown(int msecs)
{
    QThreadPool &p = pool();
    p.clear();
    const bool done = p.waitForDone(msecs);
    holder().abandoned = !done;
    return done;
}

void startInThreadPool(QRunnable *job)
{
    SharedJobPool::pool().start(job, 0);
}
