/*
 * Feeds statements to the cloud one after another from a worker thread and reports each outcome by
 * signal. Callers append tasks under queueMutex; run() executes the head of the queue while
 * leaving it in place, and takes it out once exec answers a negative number. Deleting or setting
 * aside the finished row is left to CTaskCallBackHandler, connected to the signals. The queue owns
 * its tasks from append until the worker or the destructor deletes them, except for the endTask
 * marker, which belongs to the manager.
 */
#include "services/jobs/TAVTaskMgr.h"

#include "app/state/globals.h"
#include "db/SyncQueue.h"
#include "services/CTAVHttpUtils.h"
#include "services/ProcessLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

// Turns the success flag into the number the callbacks answer: -1 when the removal succeeded, 0
// when it did not.
int deleteRow(const QSqlDatabase &database, int rowId)
{
    return SyncQueue::remove(database, rowId) ? -1 : 0;
}

} // namespace

// Clears done and setAside, so exec starts afresh for the new statement; queueKey and refusal keep
// their values.
int CTAVSqlUpdateTask::init(QString sql, int venueId, int row)
{
    rowId = row;
    done = 0;
    stadiumId = venueId;
    statement = sql;
    setAside = false;
    // Built as JSON, so that a quote or backslash in the statement stays inside it.
    payload = QString::fromUtf8(QJsonDocument(QJsonArray { sql }).toJson(QJsonDocument::Compact));
    return 0;
}

// A negative answer tells the worker it is finished with this task, uploaded or given up; any
// other keeps the task at the head for another try.
int CTAVSqlUpdateTask::exec()
{
    if (done >= 1)
        return -1;
    QJsonObject reply;
    const int answer
        = CTAVHttpUtils::GetInstance()->PostSql(payload, QString::number(stadiumId), &reply, rowId, queueKey);
    if (answer < 0) {
        done = 1;
        return answer;
    }
    // Only a refusal naming this statement counts; the service busy or the network gone refuse
    // nothing in particular.
    if (reply.value(QStringLiteral("errorSql")).toString() != statement)
        return answer;
    refusal = reply.value(QStringLiteral("msg")).toString();
    // Until the row's refusals reach the limit, the non-negative answer goes back and the worker
    // retries.
    if (!SyncQueue::countRefusal(rowId))
        return answer;
    done = 1;
    setAside = true;
    return -1;
}

int CTAVSqlUpdateTask::callBack(QSqlDatabase database)
{
    return deleteRow(database, rowId);
}

TAVTaskMgr::TAVTaskMgr(QObject *parent)
    : QThread(parent)
    , endTask(new CTAVEndTask)
{
}

TAVTaskMgr::~TAVTaskMgr()
{
    {
        QMutexLocker lock(&queueMutex);
        // The head may be running: the worker drops it itself once it sees m_abort.
        const bool running = isRunning();
        // run() still holds a pointer to the head, so that one must stay. A queue of A, B, C
        // becomes A, endTask: the worker finishes or drops A, then meets the marker and leaves.
        const int keep = running && !queue.isEmpty() ? 1 : 0;
        while (queue.size() > keep) {
            CTAVBaseTask *task = queue.takeLast();
            if (task != endTask)
                delete task;
        }
        m_abort = true;
        if (running)
            queue.append(endTask);
        queueCondition.wakeAll();
    }
    // The queue, mutex and condition must outlive the worker, so nothing more is freed before it
    // has returned.
    wait();
    for (CTAVBaseTask *task : queue)
        if (task != endTask)
            delete task;
    delete endTask;
}

void TAVTaskMgr::append(CTAVBaseTask *task)
{
    QMutexLocker lock(&queueMutex);
    queue.append(task);
    queueCondition.wakeOne();
}

// Type 0 makes an upload and 1 a download; another type is ignored. An upload made here has an
// empty queueKey.
void TAVTaskMgr::addTask(int type, QString sql, int stadiumId, int rowId)
{
    CTAVBaseTask *task = nullptr;
    if (type == 0)
        task = new CTAVSqlUpdateTask;
    else if (type == 1)
        task = new CTAVSqlDownTask;
    else
        return;
    task->init(std::move(sql), stadiumId, rowId);
    append(task);
}

void TAVTaskMgr::addTask(CTAVBaseTask *task)
{
    if (task)
        append(task);
}

void TAVTaskMgr::loadSqlTasks()
{
    // Without the key the cloud could not tell a statement sent again from a new one.
    const QString key = SyncQueue::key();
    if (key.isEmpty())
        return;
    const SyncQueue::Batch waiting = SyncQueue::readAll(g_dbLocal);
    const int venue = g_strStadiumId.toInt();
    for (int i = 0; i < waiting.statements.size(); ++i) {
        auto *task = new CTAVSqlUpdateTask;
        task->init(waiting.statements.at(i), venue, int(waiting.ids.at(i)));
        task->queueKey = key;
        append(task);
    }
}

// The marker goes behind the waiting tasks, so a head that is still being refused also delays the
// end.
void TAVTaskMgr::stop()
{
    append(endTask);
}

void TAVTaskMgr::run()
{
    QLOG_INFO() << "Task Thread ID:" << quintptr(QThread::currentThreadId());
    for (;;) {
        CTAVBaseTask *task = nullptr;
        {
            QMutexLocker lock(&queueMutex);
            while (queue.isEmpty())
                queueCondition.wait(&queueMutex);
            // The head is looked at but not taken, so later statements cannot overtake one that
            // has to be retried.
            task = queue.first();
            if (task == endTask) {
                queue.removeFirst();
                break;
            }
        }
        emit taskStart(task->id());
        const int answer = task->exec();
        if (answer < 0) {
            auto *upload = dynamic_cast<CTAVSqlUpdateTask *>(task);
            if (upload && upload->setAside)
                emit taskSetAside(task->id(), upload->statement, upload->refusal);
            else
                emit taskEnd(task->id());
            QMutexLocker lock(&queueMutex);
            queue.removeFirst();
            delete task;
        } else {
            // Refused: try again after a pause, unless the manager is going away.
            QMutexLocker lock(&queueMutex);
            if (m_abort) {
                queue.removeFirst();
                delete task;
            } else {
                // Waiting releases queueMutex, so tasks can be added meanwhile; a wake from append
                // or the destructor ends the pause early. The next pass runs the same head again.
                queueCondition.wait(&queueMutex, ulong(m_retryPauseMs));
            }
        }
        // The locks taken in the branches above ended with their blocks; QMutex is not recursive,
        // so this one depends on that.
        QMutexLocker lock(&queueMutex);
        if (queue.isEmpty()) {
            QLOG_INFO() << "All Task Is Done Now!";
        }
        emit allTaskDone();
    }
    QLOG_INFO() << "Thread Run End!";
}

// An id that is no number, such as the empty one of a download task, touches no row and answers 0.
int CTaskCallBackHandler::deleteUploadedRows(QString sqlIndex)
{
    bool ok = false;
    const int rowId = sqlIndex.toInt(&ok);
    if (!ok)
        return 0;
    return deleteRow(g_dbLocal, rowId);
}

int CTaskCallBackHandler::setAsideRow(QString sqlIndex, QString statement, QString reason)
{
    bool ok = false;
    const int rowId = sqlIndex.toInt(&ok);
    if (!ok)
        return 0;
    return SyncQueue::setAside(rowId, statement, reason) ? -1 : 0;
}
