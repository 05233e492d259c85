#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Keeps the computer's clock in step with a time server through the deployment's own time tool.
// Billing depends on the clock, so the program never sets it by itself: unless the configuration
// names a tool (section CLOCK, key syncCommand: the program and its arguments, separated by
// blanks) nothing happens. With one it is run at start and then every CLOCK/intervalMinutes
// (60 when unset), detached, without a shell. GUI thread.
class ClockSync : public QObject
{
    Q_OBJECT

public:
    static ClockSync &instance();

    // Reads the configuration and starts; starting again while it runs does nothing.
    void start();
    bool isRunning() const { return m_timer.isActive(); }

    // One run of the configured tool now, waiting at most timeoutMs for it to end.
    enum class Outcome {
        Set, // the tool ended with exit code 0
        NotRun, // no tool configured, or it could not be started
        Failed, // it ended with an error, crashed or did not end in time
    };
    Outcome runAndWait(int timeoutMs = 30000);
    QStringList command() const { return m_command; }

private:
    ClockSync() = default;
    void runOnce();
    static QStringList configuredCommand();

    QTimer m_timer;
    QStringList m_command;
};
