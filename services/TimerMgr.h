#pragma once

#include "services/Singleton.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QTimer;

using TimerParams = std::map<std::string, std::string>;
// Called on every tick with the timer's parameters; true removes the timer.
using TimerCallback = std::function<bool(const TimerParams &)>;

// Registry of named timers on the GUI thread: register, start by name, stop by name.
class TimerMgr : public Singleton<TimerMgr>
{
    friend class Singleton<TimerMgr>;

public:
    ~TimerMgr() override;

    bool addTimer(const std::string &name, int interval, TimerCallback callback, TimerParams params);
    bool addOnceTimer(const std::string &name, int interval, TimerCallback callback, TimerParams params);
    void startTimer(const std::string &name);
    void stopTimer(const std::string &name);

    bool hasTimer(const std::string &name) const { return m_timers.count(name) > 0; }
    bool isActive(const std::string &name) const;
    // The interval of a timer in milliseconds; -1 when there is none of that name.
    int interval(const std::string &name) const;

private:
    struct TimerInfo
    {
        std::string name;
        QTimer *timer = nullptr;
        TimerCallback callback;
        TimerParams params;
        int interval = 0;
        std::mutex lock;
        ~TimerInfo();
    };

    TimerMgr() = default;
    bool add(const std::string &name, int interval, TimerCallback callback, TimerParams params, bool once);
    void remove(const std::string &name);

    std::map<std::string, std::shared_ptr<TimerInfo>> m_timers;
};
