/*
 * Fills the shared job pool with jobs that block on a semaphore, so the test decides how many
 * threads stay busy. Two atomic counters record runs begun and jobs destroyed, and each test
 * resets them before it queues anything. The jobs point at a semaphore on the test's stack, so
 * both tests release them and wait for the pool before returning.
 */
#include "support/TestClasses.h"

#include "services/SharedJobPool.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {

std::atomic<int> g_started{0};
std::atomic<int> g_deleted{0};

// Holds its pool thread until the test lets it go.
class HeldJob : public QRunnable
{
public:
    explicit HeldJob(QSemaphore *gate) : m_gate(gate) {}
    ~HeldJob() override { ++g_deleted; }
    void run() override
    {
        ++g_started;
        m_gate->acquire();
    }

private:
    QSemaphore *m_gate;
};

} // namespace

class SharedJobPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void atMostFourRunAtOnce()
    {
        QSemaphore gate;
        g_started = 0;
        g_deleted = 0;
        for (int i = 0; i < 6; ++i)
            startInThreadPool(new HeldJob(&gate));
        QCOMPARE(SharedJobPool::pool().maxThreadCount(), 4);
        QTRY_COMPARE(g_started.load(), 4);
        QCOMPARE(SharedJobPool::pool().activeThreadCount(), 4);

        // One permit ends one job, and the freed thread takes up the fifth. Five more cover the
        // other five.
        gate.release(1);
        QTRY_COMPARE(g_started.load(), 5);
        gate.release(5);
        QVERIFY(SharedJobPool::pool().waitForDone(20000));
        QCOMPARE(g_started.load(), 6);
        QCOMPARE(g_deleted.load(), 6); // auto-delete after run
    }

    // The exit's wait is bounded: a job that will not end is given up on, queued ones dropped.
    void shutdownWaitsBounded()
    {
        QSemaphore gate;
        g_started = 0;
        g_deleted = 0;
        for (int i = 0; i < SharedJobPool::kMaxThreads + 2; ++i)
            startInThreadPool(new HeldJob(&gate));
        QTRY_COMPARE(g_started.load(), SharedJobPool::kMaxThreads);
        QVERIFY(!SharedJobPool::shutdown(100));
        QCOMPARE(g_deleted.load(), 2); // the queued two, unrun
        // The held jobs outlive the failed shutdown and still use gate, so they must end before it
        // goes out of scope.
        gate.release(SharedJobPool::kMaxThreads);
        QVERIFY(SharedJobPool::shutdown(20000));
        QCOMPARE(g_started.load(), SharedJobPool::kMaxThreads);
    }
};

static RegisterTestClass<SharedJobPoolTest> registerSharedJobPoolTest;
#include "SharedJobPoolTest.moc"
