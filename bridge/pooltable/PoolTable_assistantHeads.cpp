#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/media/SystemPhotoMgr.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr qint64 kPictureLimit = 2097152; // 2 MiB
constexpr int kQuality = 100;

bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

// A missing text is stored as an empty one, not as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// One above the highest id so far (1 for the first foreman).
qint64 nextHeadId()
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select id from assistantheads ORDER BY id DESC LIMIT 1;")) && q.next())
        return q.value(0).toLongLong() + 1;
    return 1;
}

// Only the photo store's own copies are deleted with a row.
bool isStoredPicture(const QString &path)
{
    const QString root = QFileInfo(g_strAppDirPath + QStringLiteral("/system_photo")).absoluteFilePath();
    return !path.isEmpty() && QFileInfo(path).absoluteFilePath().startsWith(root + QLatin1Char('/'));
}

} // namespace

QJsonObject PoolTable::addAssistantHeads(QJsonObject value)
{
    qDebug() << "PoolTable::addAssistantHeads" << value;
    const QString time = Database::currentDateTimeText();
    const QString name = value.value(QStringLiteral("name")).toString();
    const QString tel = value.value(QStringLiteral("tel")).toString();
    const QString openid = value.value(QStringLiteral("openid")).toString();
    QString headPic;
    QString ossPath;
    const QString picked = value.value(QStringLiteral("head_pic")).toString();
    if (!picked.isEmpty()) {
        if (QFileInfo(picked).size() > kPictureLimit)
            return BridgeReply::fail(QStringLiteral("请上传2M以内的图片"));
        // The picture is a file the cashier picked on this computer, never a path a request
        // (or another terminal) names.
        if (!FileChooser::wasChosen(picked))
            return BridgeReply::fail(QStringLiteral("新增失败"));
        const PhotoSaveResult saved
            = SystemPhotoMgr::GetInstance().SavePhoto(AssistantLeaderHead, picked.toStdString(), kQuality);
        ossPath = QString::fromStdString(saved.ossUrl);
        if (!saved.localPath.empty())
            headPic = g_strAppDirPath + QString::fromStdString(saved.localPath);
    }

    TransactionScope tx("PoolTable::addAssistantHeads");
    const Write::Statement insert(
        QStringLiteral(
            "insert into assistantheads (assistantheadid, name, tel, openid, head_pic, time, ossPath) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        { QString::number(nextHeadId()), notNull(name), notNull(tel), notNull(openid), notNull(headPic), time,
            notNull(ossPath) });
    const bool inserted
        = Write::insert(insert, QStringLiteral("assistantheads"), "PoolTable::addAssistantHeads", __LINE__)
              .has_value();
    return CommittedReply::afterCommit(tx,
        inserted ? BridgeReply::ok(QStringLiteral("新增成功"))
                 : BridgeReply::fail(QStringLiteral("新增失败")),
        QStringLiteral("新增失败"));
}

QJsonObject PoolTable::deleteAssistantHeads(int value)
{
    qDebug() << "PoolTable::deleteAssistantHeads" << value;
    QString headPic;
    QString ossPath;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select head_pic, ossPath from assistantheads where id = ?"));
    q.addBindValue(value);
    if (q.exec() && q.next()) {
        headPic = q.value(0).toString();
        ossPath = q.value(1).toString();
    }

    TransactionScope tx("PoolTable::deleteAssistantHeads");
    const bool deleted
        = Write::run(QStringLiteral("delete from assistantheads where id = ") + QString::number(value),
            Mirror::Delete, "PoolTable::deleteAssistantHeads", __LINE__);
    const QJsonObject reply = CommittedReply::afterCommit(tx,
        deleted ? BridgeReply::ok(QStringLiteral("删除成功")) : BridgeReply::fail(QStringLiteral("删除失败")),
        QStringLiteral("删除失败"));
    // The picture goes with the row, never before it.
    if (succeeded(reply) && !ossPath.isEmpty() && isStoredPicture(headPic))
        SystemPhotoMgr::GetInstance().DeletePhoto(headPic.toStdString(), ossPath.toStdString());
    return reply;
}
