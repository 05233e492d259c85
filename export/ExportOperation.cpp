/*
 * Takes an export from the file dialog to the launched job: the path is chosen first, then lookups
 * are refreshed, the rows are read on a worker and the launcher gets them. A cancelled dialog or a
 * refused read ends the run before the launch.
 */
#include "export/ExportOperation.h"

#include "app/state/globals.h"
#include "db/ReadWorker.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/SystemClock.h"

#include <QStandardPaths>

ExportOperation::Rows ExportOperation::fromReply(const QJsonObject &reply, const QJsonObject &data)
{
    // A missing "status", or one that is not a number, reads as 0 and is refused too.
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    return { data, {} };
}

QString ExportOperation::fileNameOf(const QString &path)
{
    // "D:/reports/may.xlsx" gives "may.xlsx"; a path without a slash comes back whole.
    return path.split(QLatin1Char('/')).last();
}

QString ExportOperation::defaultName(const QString &venue, const QDateTime &at)
{
    const QString when = at.toString(QStringLiteral("yyyy年MM月dd日 hh时mm分")) + QStringLiteral("导出");
    return venue.trimmed().isEmpty() ? when : venue.trimmed() + QLatin1Char(' ') + when;
}

QJsonObject ExportOperation::run(const QJsonObject &request, const Reader &read, Launcher launch,
    const QString &proposedName, Refresh refresh)
{
    // The dialog starts with a file name: given the folder alone, it offers the folder's own name
    // ("Desktop") as the file's.
    const QString name
        = proposedName.isEmpty() ? defaultName(g_strStadiumName, SystemClock::now()) : proposedName;
    const QString start
        = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') + name;
    const QString path
        = FileChooser::chooseSave(QObject::tr("请选择保存路径"), start, QStringLiteral("*.xlsx"));
    if (path.isEmpty())
        return BridgeReply::ok(QStringLiteral("取消导出"));

    if (refresh)
        refresh();
    // Read on a worker while the cashier's calls are answered; the page's button waits meanwhile.
    Rows rows;
    // The lambda fills `rows` and reads `request` by reference, so the read has to be over when
    // this call returns; the check below relies on it.
    ReadWorker::run([&](const ReadWorker::Report &) { rows = read(request); });
    if (!rows.refusal.isEmpty()) {
        const QString why = rows.refusal.value(QLatin1String("message")).toString();
        return BridgeReply::fail(
            QStringLiteral("导出失败:") + (why.isEmpty() ? QStringLiteral("报表查询失败") : why));
    }
    launch(fileNameOf(path), rows.data, path);
    return BridgeReply::ok(QStringLiteral("正在导出:") + path);
}
