#include "billing/tables/TableServices.h"

#include "db/Database.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QImage>
#include <QStandardPaths>

QJsonObject TableServices::controllers()
{
    QJsonObject reply = BridgeReply::ok(QStringLiteral("获取成功"), Database::selectList(QStringLiteral("select * from sn")));
    qDebug() << reply << "returnData" << "PoolTable::getSn";
    return reply;
}

QJsonObject TableServices::temporaryLightRemark(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    // Only the remark is the page's to change; the light's times and state belong to the lights.
    qint64 id = 0;
    if (!value.contains(QLatin1String("remark")) || !JsonRead::integer(value.value(QLatin1String("id")), &id))
        return failed;
    const QString sql = Database::buildUpdateSql(
        QStringLiteral("temporaryLight"),
        QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("remark"), value.value(QLatin1String("remark")) } });
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, "PoolTable::upTemporaryLight", __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject TableServices::saveQrCode(const QJsonObject &value, const QString &caption)
{
    // The picture is written in the format its name asks for; a name without one becomes a .png.
    const QString path
        = FileChooser::chooseSave(caption, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QStringLiteral("*.png *.jpg *.jpeg"));
    if (path.isEmpty())
        return BridgeReply::ok(QStringLiteral("取消下载"));

    QString img = value.value(QLatin1String("img")).toString();
    for (const char *prefix : { "data:image/png;base64,", "data:image/jpg;base64,", "data:image/jpeg;base64," })
        img.remove(QLatin1String(prefix));
    QImage picture;
    const bool saved = picture.loadFromData(QByteArray::fromBase64(img.toLocal8Bit()), "PNG") && picture.save(path);
    const QJsonObject reply
        = saved ? BridgeReply::ok(QStringLiteral("保存成功")) : BridgeReply::fail(QStringLiteral("保存失败"));
    qDebug() << reply;
    return reply;
}
