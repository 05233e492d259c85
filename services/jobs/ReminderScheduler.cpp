/*
 * Keeps the armed reminders in memory and serves them all with one single-shot timer. arm() and
 * the cancel methods change the entries and then call reschedule(), which sets the timer for the
 * earliest one. When it runs out, fireDue() speaks and shows what is due, marks it in the
 * database, emits the signal and schedules again. Calls belong on the scheduler's own thread, as
 * the entries have no lock and a QTimer cannot be started from another.
 */
#include "services/jobs/ReminderScheduler.h"

#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"

#include <QTimer>
#include <QtDebug>

#include <limits>

namespace {

const QLatin1String kOnceFormat("yyyy-MM-dd hh:mm");
// The longest single wait; a later reminder is reached in several.
constexpr qint64 kLongestWait = 60 * 60 * 1000;

} // namespace

ReminderScheduler &ReminderScheduler::instance()
{
    static ReminderScheduler *scheduler = new ReminderScheduler;
    return *scheduler;
}

ReminderScheduler::ReminderScheduler(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ReminderScheduler::fireDue);
}

bool ReminderScheduler::readable(int type, const QString &remindTime)
{
    if (type == 0)
        return QDateTime::fromString(remindTime, kOnceFormat).isValid();
    if (type == 1)
        return QTime::fromString(remindTime, TimeText::kHourMinute).isValid();
    return false;
}

QDateTime ReminderScheduler::nextTime(int type, const QString &remindTime, const QDateTime &now)
{
    if (type == 0)
        return QDateTime::fromString(remindTime, kOnceFormat);
    if (type != 1)
        return QDateTime();
    const QTime at = QTime::fromString(remindTime, TimeText::kHourMinute);
    if (!at.isValid())
        return QDateTime();
    QDateTime due(now.date(), at);
    // A time equal to now counts as past, which keeps a daily reminder from being due again at the
    // moment it fires: 08:00 asked for at 08:00 gives tomorrow, at 07:59 today.
    if (due <= now)
        due = QDateTime(now.date().addDays(1), at);
    return due;
}

bool ReminderScheduler::arm(int id, int type, const QString &remindTime, const QString &text)
{
    // The old entry goes first, so an unreadable new time also cancels the earlier reminder with
    // this id.
    m_entries.remove(id);
    const QDateTime now = SystemClock::now();
    const QDateTime due = nextTime(type, remindTime, now);
    if (!due.isValid()) {
        reschedule();
        return false;
    }
    // A one-time reminder already past is not stored, yet the call still returns true because its
    // time was readable.
    if (due >= now)
        m_entries.insert(id, Entry { type, remindTime, text, due });
    qDebug() << "reminder" << id << "due" << due << "ReminderScheduler::arm";
    reschedule();
    return true;
}

void ReminderScheduler::cancel(int id)
{
    m_entries.remove(id);
    reschedule();
}

void ReminderScheduler::cancelAll()
{
    m_entries.clear();
    reschedule();
}

void ReminderScheduler::fireDue()
{
    const QDateTime now = SystemClock::now();
    // The ids are collected first because the second loop takes and inserts entries, which would
    // disturb an iteration over them.
    QList<int> due;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->due <= now)
            due << it.key();
    std::sort(due.begin(), due.end());
    for (int id : due) {
        const Entry entry = m_entries.take(id);
        // A daily reminder comes back for its next day before this one is told.
        if (entry.type == 1) {
            Entry next = entry;
            next.due = nextTime(1, entry.remindTime, now);
            m_entries.insert(id, next);
        }
        fire(id, entry.text);
    }
    reschedule();
}

void ReminderScheduler::fire(int id, const QString &text)
{
    TTsMessageClass::instance()->speak(text);
    qDebug() << "timeout already" << text;
    NotifyManager::instance()->notify(QStringLiteral("倒计时已到"), text, QStringLiteral("://img/message.png"),
                                      QString());
    Write::run({ QStringLiteral("update mesRemind set status = 1 where id = ?"), { id } }, Mirror::None,
               "Xprinter::onRemindTimeout", __LINE__);
    emit fired(id, text);
}

void ReminderScheduler::reschedule()
{
    if (m_entries.isEmpty()) {
        m_timer->stop();
        return;
    }
    QDateTime first;
    for (const Entry &e : qAsConst(m_entries))
        if (!first.isValid() || e.due < first)
            first = e.due;
    // An overdue reminder gives 0, and one 90 minutes away gives 60 minutes, then 30; the early
    // wake-up finds nothing due for it and only reschedules.
    const qint64 wait = qBound<qint64>(0, SystemClock::now().msecsTo(first), kLongestWait);
    m_timer->start(int(wait));
}
