/*
 * Runs two background loops that share one stop flag and one way of sleeping: the first refreshes
 * m_bOnline with a network check, the second calls the registered tasks. Both start in the
 * constructor, after the deadlines they read are set. StopThread raises the flag, wakes both
 * sleepers and joins them; the destructor calls it too, so neither loop outlives the members it
 * uses.
 */
#include "services/NetMgr.h"

#include "app/state/globals.h"
#include "services/HttpMgr.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

std::atomic<int> g_nFailedNetChecks { 0 };

NetMgr::NetMgr()
{
    // Intervals run on the monotonic clock: a pinned or changed wall clock must not stall them.
    const Clock::time_point now = Clock::now();
    // Already past, so the first check comes at the net thread's first wake, about one second
    // after the start; the tasks wait their full interval.
    m_nextCheckTime = now - std::chrono::seconds(100);
    m_nextTaskTime = now + std::chrono::seconds(kTaskIntervalSecs);
    m_bOnline = true;
    m_netThread = std::thread(&NetMgr::NetThreadProc, this);
    m_checkThread = std::thread(&NetMgr::TaskThreadProc, this);
}

NetMgr::~NetMgr()
{
    StopThread();
}

bool NetMgr::sleepSecond()
{
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    // The predicate is tested before waiting, so a stop raised between two sleeps ends the loop at
    // once.
    m_wake.wait_for(lock, std::chrono::seconds(1), [this]() { return m_bStop.load(); });
    return !m_bStop;
}

void NetMgr::NetThreadProc()
{
    while (sleepSecond()) {
        const Clock::time_point now = Clock::now();
        if (m_nextCheckTime < now) {
            m_bOnline = isNetOnline();
            m_nextCheckTime = now + std::chrono::seconds(kCheckIntervalSecs);
        }
    }
}

void NetMgr::TaskThreadProc()
{
    while (sleepSecond()) {
        const Clock::time_point now = Clock::now();
        if (now >= m_nextTaskTime) {
            {
                // Held while the tasks run: a task must not call AddTask, which takes the same
                // non-recursive mutex.
                std::lock_guard<std::mutex> lock(m_taskMutex);
                for (const auto &task : m_tasks) {
                    if (task)
                        task();
                }
            }
            m_nextTaskTime = now + std::chrono::seconds(kTaskIntervalSecs);
        }
    }
}

bool NetMgr::isNetOnline()
{
    // Answers without a request and leaves the failure count as it was.
    if (g_nOnlinePayAccountCount == 0)
        return true;

    const QString url = QString::fromStdString(g_strServiceUrl + "/api/check_network");
    QNetworkRequest request { QUrl(url) };
    request.setRawHeader("mitmeoutms", QByteArray::number(g_httpTimeoutMs));
    request.setRawHeader("pcpequesttimestamp", QByteArray::number(SystemClock::currentMSecsSinceEpoch()));

    const auto manager = HttpMgr::GetThreadNetworkManager();
    QNetworkReply *reply = manager->get(request);
    // A stop request ends a running check at once, so exit never waits for the time-out.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, reply, [this, reply]() {
        if (m_bStop && reply->isRunning())
            reply->abort();
    });
    stopWatch.start(100);
    HttpMgr::WaitForReply(reply, kCheckTimeoutMs, QEventLoop::ExcludeUserInputEvents, [url]() {
        qDebug() << "Request timed out";
        QLOG_ERROR() << "超时" << url;
    });
    stopWatch.stop();

    const bool online = reply->error() == QNetworkReply::NoError;
    if (online)
        g_nFailedNetChecks = 0;
    else
        ++g_nFailedNetChecks;
    delete reply; // finished: no handler of it is running any more
    return online;
}

void NetMgr::StopThread()
{
    {
        // Without this lock the notify could fall between a sleeper's test and its wait, and be
        // missed until the second is over.
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    // A joined thread is no longer joinable, so a repeated call skips it. A task must not call
    // this: a thread cannot join itself.
    if (m_netThread.joinable()) {
        QLOG_INFO() << "NetMgr::StopThread Net thread exited";
        m_netThread.join();
    }
    if (m_checkThread.joinable()) {
        QLOG_INFO() << "NetMgr::StopThread Check thread exited";
        m_checkThread.join();
    }
}

void NetMgr::AddTask(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_tasks.push_back(std::move(task));
}

void NetMgr::AddSpareTask(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_spareTasks.push_back(std::move(task));
}
