#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>

// The common road of an export operation of the Excel bridge: the cashier picks the file, the
// report's rows are read on a worker (db/ReadWorker) while the GUI thread keeps answering, and a
// job is queued to write them.
namespace ExportOperation {

// What the rows read gave: the job's data, or the refusal of the report's source.
struct Rows
{
    QJsonObject data;
    QJsonObject refusal; // the source's own reply when it did not answer 200
};

// A source's reply as rows: refused unless its "status" is 200.
Rows fromReply(const QJsonObject &reply, const QJsonObject &data);

using Reader = std::function<Rows(QJsonObject request)>;
using Launcher = void (*)(QString fileName, QJsonObject data, QString filePath);
// Reads again a lookup map the reader names rows by. It runs on the GUI thread before the read,
// so the worker's copy of the maps is taken after it: nothing on the worker writes program-wide
// state.
using Refresh = void (*)();

// Asks for the file ("请选择保存路径", the desktop, "*.xlsx"). Cancelled: {200, "取消导出"}
// and nothing is read. Otherwise reads the rows, queues the job through the launcher and
// answers {200, "正在导出:" + path}; a refused source answers {400, "导出失败:" + its message}
// and starts no job. The outcome of the job arrives later through ExportMonitor. The proposed name
// (defaultName() when none) is offered in the desktop folder. `refresh`, when given, runs once the
// file is chosen, before the read.
QJsonObject run(const QJsonObject &request, const Reader &read, Launcher launch,
    const QString &proposedName = QString(), Refresh refresh = nullptr);

// The file name an export without a name of its own offers: the venue and the moment,
// "星光台球 2026年12月15日 09时07分导出".
QString defaultName(const QString &venue, const QDateTime &at);

// The last "/"-separated part of a chosen path.
QString fileNameOf(const QString &path);

} // namespace ExportOperation
