#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// What the member and commodity imports share: the choice of the workbook, one import at a time,
// the reading and checking off the GUI thread while the page keeps being served and sees the
// progress, and the replies.
//
// The write pass that follows runs on the GUI thread inside one transaction scope without
// returning to the event loop, so no page call or remote command runs while it is open.
namespace ImportRun {

// Progress of an import, as the page gets it: {"operation", "state" (reading, checking,
// writing, done, refused), "read", "checked", "written", "total"}.
using Pushes = std::function<void(const QJsonObject &)>;

class Progress
{
public:
    Progress(const QString &operation, Pushes pushes);
    void reading(int read);
    void checking(int checked);
    // Told after every row written; pushes about a hundred steps.
    void writing(int written);
    void finished(bool stored);

private:
    void push(const QString &state);

    QString m_operation;
    Pushes m_pushes;
    int m_read = 0;
    int m_checked = 0;
    int m_written = 0;
    int m_total = 0;
};

// The workbook the cashier picks on the desktop ("*.xls *.xlsx"); empty when the dialog was
// cancelled, which is logged.
QString chooseWorkbook();

// True while an import runs; a second one is refused with busyReply().
bool running();
QJsonObject busyReply();

// Marks an import as running for its lifetime.
class Running
{
public:
    Running();
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
};

// Runs `work` on a worker thread and waits for it in a local event loop, so that the progress
// it reports through `report` (handed over to the GUI thread) reaches the page.
void offThread(const std::function<void(const std::function<void(std::function<void()>)> &report)> &work);

// {"0": first message, "1": …}
QJsonObject errorList(const QStringList &messages);

// Replies shared by both imports.
QJsonObject cancelled();                            // 400 "导入失败,没有选择文件"
QJsonObject noRows();                               // 400 "execel文件中数据错误", "data" {}
QJsonObject refused(const QStringList &messages);   // 400 "execel文件中数据错误", the list
QJsonObject notWritten(const QStringList &messages); // 400 "导入失败,数据未写入", the list
QJsonObject notOpened(const QString &why);          // 400 "导入失败,无法读取Excel文件…"

} // namespace ImportRun
