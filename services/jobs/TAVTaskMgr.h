#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// A task of the upload queue: exec answers a negative number when the task is done.
class CTAVBaseTask
{
public:
    virtual ~CTAVBaseTask() = default;
    virtual int init(QString sql, int stadiumId, int rowId) = 0;
    virtual int exec() = 0;
    virtual QString id() = 0;
};

// The upload of one statement of table `sql`.
class CTAVSqlUpdateTask : public CTAVBaseTask
{
public:
    int init(QString sql, int stadiumId, int rowId) override;
    int exec() override;
    QString id() override { return QString::number(rowId); }
    // Deletes this task's own row.
    int callBack(QSqlDatabase database);

    QString statement;
    QString payload;
    int rowId = 0;
    int done = 0;
    int stadiumId = 0;
    // The queue's key, sent with the row id so that the cloud runs the statement once however
    // often it goes (SyncQueue::key); empty for a statement not read from the queue.
    QString queueKey;
    // The cloud's reason when it last refused this statement by name.
    QString refusal;
    // Done by being set aside: its row was refused SyncQueue::kRefusalsBeforeSetAside times,
    // counted as on every upload road (SyncQueue::countRefusal).
    bool setAside = false;
};

// A download in the other direction has nothing to fetch yet: it is done at once, so it never
// holds the queue.
class CTAVSqlDownTask : public CTAVBaseTask
{
public:
    int init(QString, int, int) override { return 0; }
    int exec() override { return -1; }
    QString id() override { return QString(); }
    int callBack() { return 0; }
};

class CTAVEndTask : public CTAVBaseTask
{
public:
    int init(QString, int, int) override { return 0; }
    int exec() override { return 0; }
    QString id() override { return QString(); }
};

// Uploads the statements of the cloud mirror queue (table `sql`) one at a time, in id order, on
// its own thread; a refused upload is retried after a pause. A statement the cloud refuses by name
// SyncQueue::kRefusalsBeforeSetAside times is given up (taskSetAside) so that the ones
// after it go on, as the batch upload does. Nothing in the program starts it.
class TAVTaskMgr : public QThread
{
    Q_OBJECT

public:
    explicit TAVTaskMgr(QObject *parent = nullptr);
    ~TAVTaskMgr() override;

    void addTask(int type, QString sql, int stadiumId, int rowId);
    void addTask(CTAVBaseTask *task);
    // One upload task per row of `sql`, by id. Local connection's thread only.
    void loadSqlTasks();
    // Ends the worker once the tasks queued so far are done.
    void stop();

    void setRetryPauseMs(int ms) { m_retryPauseMs = ms; }

signals:
    void taskStart(QString message);
    void taskEnd(QString sqlIndex);
    // The cloud keeps refusing the statement of row `sqlIndex` for `reason`; connect it to
    // CTaskCallBackHandler::setAsideRow.
    void taskSetAside(QString sqlIndex, QString statement, QString reason);
    void allTaskDone();

protected:
    void run() override;

private:
    void append(CTAVBaseTask *task);

    QList<CTAVBaseTask *> queue;
    QWaitCondition queueCondition;
    QMutex queueMutex;
    CTAVEndTask *endTask;
    std::atomic<bool> m_abort { false };
    int m_retryPauseMs = 5000;
};

// Deletes the rows whose uploads finished; connect taskEnd to deleteUploadedRows.
class CTaskCallBackHandler : public QObject
{
    Q_OBJECT

public:
    // Deletes the one row of that id (a decimal id, else nothing); -1 when it ran, 0 otherwise.
    int deleteUploadedRows(QString sqlIndex);
    // Moves the row of that id to the error table (SyncQueue::setAside); -1 when it did, 0 otherwise.
    int setAsideRow(QString sqlIndex, QString statement, QString reason);
};
