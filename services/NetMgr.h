#pragma once

#include "services/Singleton.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Consecutive failed online checks; counted, decides nothing yet.
extern std::atomic<int> g_nFailedNetChecks;

// Keeps a process-wide answer to whether the payment service is reachable, without ever
// blocking the GUI thread: the net thread asks "/api/check_network" about every five seconds,
// the check thread runs the periodic tasks every 120 seconds.
class NetMgr : public Singleton<NetMgr>
{
    friend class Singleton<NetMgr>;

public:
    static constexpr int kCheckIntervalSecs = 5;
    static constexpr int kTaskIntervalSecs = 120;
    static constexpr int kCheckTimeoutMs = 5000;

    ~NetMgr() override;

    // One online check, made on the calling thread (the net thread).
    bool isNetOnline();
    // Ends and joins both threads; later calls only set the flag.
    void StopThread();

    void AddTask(std::function<void()> task);
    void AddSpareTask(std::function<void()> task);

    std::atomic<bool> m_bOnline { true };

private:
    NetMgr();

    void NetThreadProc();
    void TaskThreadProc();
    // Sleeps one second or until asked to stop; false when stopping.
    bool sleepSecond();

    using Clock = std::chrono::steady_clock;

    std::atomic<bool> m_bStop { false };
    std::thread m_netThread;
    Clock::time_point m_nextCheckTime;
    std::mutex m_taskMutex;
    std::vector<std::function<void()>> m_spareTasks;
    std::thread m_checkThread;
    std::vector<std::function<void()>> m_tasks;
    Clock::time_point m_nextTaskTime;

    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
};
