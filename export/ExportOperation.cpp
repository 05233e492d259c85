#include "export/ExportOperation.h"

#include "services/BridgeReply.h"
#include "services/FileChooser.h"

#include <QStandardPaths>

ExportOperation::Rows ExportOperation::fromReply(const QJsonObject &reply, const QJsonObject &data)
{
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return { {}, reply };
    return { data, {} };
}

QString ExportOperation::fileNameOf(const QString &path)
{
    return path.split(QLatin1Char('/')).last();
}

QJsonObject ExportOperation::run(
    const QJsonObject &request, const Reader &read, Launcher launch, const QString &proposedName)
{
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!proposedName.isEmpty())
        start += QLatin1Char('/') + proposedName;
    const QString path
        = FileChooser::chooseSave(QObject::tr("请选择保存路径"), start, QStringLiteral("*.xlsx"));
    if (path.isEmpty())
        return BridgeReply::ok(QStringLiteral("取消导出"));

    const Rows rows = read(request);
    if (!rows.refusal.isEmpty()) {
        const QString why = rows.refusal.value(QLatin1String("message")).toString();
        return BridgeReply::fail(
            QStringLiteral("导出失败:") + (why.isEmpty() ? QStringLiteral("报表查询失败") : why));
    }
    launch(fileNameOf(path), rows.data, path);
    return BridgeReply::ok(QStringLiteral("正在导出:") + path);
}
