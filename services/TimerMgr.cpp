#include "services/TimerMgr.h"

#include "services/ProcessLog.h"

#include <QTimer>

TimerMgr::TimerInfo::~TimerInfo()
{
    // The QTimer may already be scheduled for deletion; deleting it here is still safe because
    // deleteLater's event dies with the object.
    delete timer;
}

TimerMgr::~TimerMgr()
{
    m_timers.clear();
}

bool TimerMgr::addTimer(const std::string &name, int interval, TimerCallback callback, TimerParams params)
{
    return add(name, interval, std::move(callback), std::move(params), false);
}

bool TimerMgr::addOnceTimer(const std::string &name, int interval, TimerCallback callback, TimerParams params)
{
    return add(name, interval, std::move(callback), std::move(params), true);
}

bool TimerMgr::add(const std::string &name, int interval, TimerCallback callback, TimerParams params, bool once)
{
    if (m_timers.count(name) > 0 || !callback)
        return false;
    QLOG_INFO() << (once ? "Add Once timer: " : "Add timer: ") << QString::fromStdString(name)
                << " interval: " << interval;

    auto info = std::make_shared<TimerInfo>();
    info->name = name;
    info->interval = interval;
    info->callback = callback;
    info->params = std::move(params);
    info->timer = new QTimer();
    info->timer->setSingleShot(once);

    // The handler holds its own strong reference, so a record erased during its tick lives until
    // the tick returns.
    std::weak_ptr<TimerInfo> weak = info;
    const TimerParams paramsCopy = info->params;
    QObject::connect(info->timer, &QTimer::timeout, info->timer, [this, weak, name, callback, paramsCopy]() {
        std::shared_ptr<TimerInfo> record = weak.lock();
        if (!record)
            return;
        std::lock_guard<std::mutex> tickLock(record->lock);
        if (callback(paramsCopy)) {
            QLOG_INFO() << "Stop timer: " << QString::fromStdString(name);
            remove(name);
        }
    }, Qt::DirectConnection);

    m_timers.emplace(name, info);
    return true;
}

int TimerMgr::interval(const std::string &name) const
{
    const auto it = m_timers.find(name);
    return it == m_timers.end() ? -1 : it->second->interval;
}

void TimerMgr::startTimer(const std::string &name)
{
    auto it = m_timers.find(name);
    if (it == m_timers.end())
        return;
    it->second->timer->start(it->second->interval);
}

void TimerMgr::stopTimer(const std::string &name)
{
    QLOG_INFO() << "Stop timer: " << QString::fromStdString(name);
    remove(name);
}

void TimerMgr::remove(const std::string &name)
{
    auto it = m_timers.find(name);
    if (it == m_timers.end())
        return;
    std::shared_ptr<TimerInfo> record = it->second;
    m_timers.erase(it);
    record->timer->stop();
    // The QTimer goes with its record; while a tick runs, the tick's reference keeps both alive.
    record->timer->deleteLater();
    record->timer = nullptr;
}

bool TimerMgr::isActive(const std::string &name) const
{
    auto it = m_timers.find(name);
    return it != m_timers.end() && it->second->timer->isActive();
}
