#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// The cashier's reminders that are waiting to go off, one entry per reminder id, on one object
// that lives as long as the program. Arming a reminder again replaces its entry; removing it
// cancels it. A daily reminder goes off every day at its time while the program runs. When a
// reminder goes off its text is spoken, shown as a desktop notice and the row marked reminded.
// Times are read from the program's clock; waits of any length are reached in steps.
class ReminderScheduler : public QObject
{
    Q_OBJECT

public:
    static ReminderScheduler &instance();

    // When a reminder of `type` (0 once at "yyyy-MM-dd hh:mm", 1 daily at "hh:mm") next goes
    // off, after `now`; invalid when the time cannot be read. A once time already past is
    // still answered: it lies before `now`.
    static QDateTime nextTime(int type, const QString &remindTime, const QDateTime &now);
    // Whether `remindTime` is a time of `type` at all.
    static bool readable(int type, const QString &remindTime);

    // Arms reminder `id`, replacing what was armed for it. A once reminder whose time has passed
    // is not armed. False when the time cannot be read.
    bool arm(int id, int type, const QString &remindTime, const QString &text);
    void cancel(int id);
    // Forgets every armed reminder (program state put back, tests).
    void cancelAll();
    bool armed(int id) const { return m_entries.contains(id); }
    QDateTime dueAt(int id) const { return m_entries.value(id).due; }

    // Sets off every reminder whose time has come by the clock; the timer calls it, and tests
    // after moving the clock.
    void fireDue();

signals:
    // A reminder went off.
    void fired(int id, QString text);

private:
    explicit ReminderScheduler(QObject *parent = nullptr);
    void reschedule();
    void fire(int id, const QString &text);

    struct Entry
    {
        int type = 0;
        QString remindTime;
        QString text;
        QDateTime due;
    };
    QHash<int, Entry> m_entries;
    QTimer *m_timer;
};
