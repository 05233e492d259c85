/*
 * Holds the parts an import wraps around its own row handling: a process-wide busy flag, a
 * progress record sent to the page, and ready replies for runs that end without storing. A caller
 * tests running() first, answers busyReply() when it is true, and otherwise keeps a Running object
 * alive until it returns. Progress keeps its counts between calls, so reading, checking and
 * writing are to be reported in that order.
 */
#include "export/ImportRun.h"

#include "db/ReadWorker.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"

#include <QDebug>
#include <QStandardPaths>

namespace {

// A plain bool without locking, so it is to be read and set from one thread.
bool g_running = false;

} // namespace

ImportRun::Progress::Progress(const QString &operation, Pushes pushes)
    : m_operation(operation)
    , m_pushes(std::move(pushes))
{
}

void ImportRun::Progress::reading(int read)
{
    m_read = read;
    // The row count is unknown until reading ends, so the total follows it; the last call leaves
    // the figure writing() divides.
    m_total = read;
    push(QStringLiteral("reading"));
}

void ImportRun::Progress::checking(int checked)
{
    m_checked = checked;
    push(QStringLiteral("checking"));
}

void ImportRun::Progress::writing(int written)
{
    m_written = written;
    // With 1234 rows the step is 12: pushes at 12, 24 … 1224, then at 1234. Below 100 rows the
    // division gives 0, which qMax raises to 1 so that the modulo never divides by zero.
    const int step = qMax(1, m_total / 100);
    if (written % step == 0 || written == m_total)
        push(QStringLiteral("writing"));
}

void ImportRun::Progress::finished(bool stored)
{
    push(stored ? QStringLiteral("done") : QStringLiteral("refused"));
}

void ImportRun::Progress::push(const QString &state)
{
    if (!m_pushes)
        return;
    m_pushes(QJsonObject { { QStringLiteral("operation"), m_operation }, { QStringLiteral("state"), state },
        { QStringLiteral("read"), m_read }, { QStringLiteral("checked"), m_checked },
        { QStringLiteral("written"), m_written }, { QStringLiteral("total"), m_total } });
}

QString ImportRun::chooseWorkbook()
{
    // The cashier's desktop, where the templates are put.
    const QString path = FileChooser::choose(QObject::tr("请选择Excel文件"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QStringLiteral("*.xls *.xlsx"));
    if (path.isEmpty())
        qDebug() << "没选择文件path=" << path;
    return path;
}

bool ImportRun::running()
{
    return g_running;
}

QJsonObject ImportRun::busyReply()
{
    return BridgeReply::fail(QStringLiteral("正在导入,请稍候"));
}

ImportRun::Running::Running()
{
    // Set without a test: a second object would clear the flag on its end while the first still
    // lives.
    g_running = true;
}

ImportRun::Running::~Running()
{
    g_running = false;
}

void ImportRun::offThread(const std::function<void(const std::function<void(std::function<void()>)> &)> &work)
{
    ReadWorker::runApart(work);
}

QJsonObject ImportRun::errorList(const QStringList &messages)
{
    QJsonObject list;
    // QJsonObject sorts its keys as text, "10" before "2", so a reader must order them by number.
    for (int i = 0; i < messages.size(); ++i)
        list.insert(QString::number(i), messages.at(i));
    return list;
}

QJsonObject ImportRun::cancelled()
{
    return BridgeReply::fail(QStringLiteral("导入失败,没有选择文件"));
}

QJsonObject ImportRun::noRows()
{
    return refused({});
}

QJsonObject ImportRun::refused(const QStringList &messages)
{
    QJsonObject reply = BridgeReply::fail(QStringLiteral("execel文件中数据错误"));
    reply.insert(QStringLiteral("data"), errorList(messages));
    return reply;
}

QJsonObject ImportRun::notWritten(const QStringList &messages)
{
    QJsonObject reply = BridgeReply::fail(QStringLiteral("导入失败,数据未写入"));
    reply.insert(QStringLiteral("data"), errorList(messages));
    return reply;
}

QJsonObject ImportRun::notOpened(const QString &why)
{
    qDebug() << "Excel::import" << why;
    return BridgeReply::fail(QStringLiteral("导入失败,无法读取Excel文件"));
}
