#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The built program started by a test, as the cashier's PC would start it, for one application
// directory. Its single-instance key lives in the given temporary directory, so runs of different
// tests never see each other. Stopping it also stops a copy that a restart started.
class RunningProgram
{
public:
    RunningProgram(const QString &appDir, const QString &tempDir);
    ~RunningProgram();

    QProcessEnvironment &environment() { return m_env; }
    // Turns the page's DevTools endpoint on at a free loopback port and answers that port.
    quint16 enableDevTools();

    bool start();
    void stop();
    QProcess &process() { return m_process; }

    // A copy of the program for this application directory that the test did not start itself
    // (a restart starts it detached); 0 when none runs.
    qint64 restartedCopy() const;
    static bool hasEnded(qint64 pid);

    // Removes a single-instance segment that a killed run left behind in tempDir.
    static void releaseGuard(const QString &tempDir);

private:
    QString m_appDir;
    QString m_tempDir;
    QProcessEnvironment m_env;
    QProcess m_process;
};
