#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The built program started by a test, as the cashier's PC would start it, for one application
// directory. Its single-instance key lives in the given temporary directory, so runs of different
// tests never see each other. Stopping it also stops every copy that a restart started.
//
// No copy outlives the test: the program dies with the test process, and the test process adopts
// the copies a restart starts detached, so that a CTest timeout, which kills the test's whole
// process tree, reaches them too. Whatever still escapes carries the suite's marker in its
// environment and is found by the check that runs after the suite.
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
    QList<qint64> restartedCopies() const;
    static bool hasEnded(qint64 pid);

    // Removes a single-instance segment that a killed run left behind in tempDir.
    static void releaseGuard(const QString &tempDir);

private:
    // The started program gets SIGKILL when the test process ends, however it ends.
    class Child : public QProcess
    {
    protected:
        void setupChildProcess() override;
    };

    QString m_appDir;
    QString m_tempDir;
    QProcessEnvironment m_env;
    Child m_process;
};
