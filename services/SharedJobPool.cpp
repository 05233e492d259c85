#include "services/SharedJobPool.h"

#include <QThreadPool>

namespace {

struct PoolHolder
{
    QThreadPool *pool;
    PoolHolder() : pool(new QThreadPool())
    {
        pool->setMaxThreadCount(SharedJobPool::kMaxThreads);
    }
    ~PoolHolder()
    {
        pool->clear();
        pool->waitForDone(-1);
        delete pool;
    }
};

} // namespace

QThreadPool &SharedJobPool::pool()
{
    static PoolHolder holder;
    return *holder.pool;
}

void startInThreadPool(QRunnable *job)
{
    SharedJobPool::pool().start(job, 0);
}
