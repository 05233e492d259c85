/*
 * Keeps the list of assistant foremen, each a row of assistantheads with an optional picture held
 * by the photo store. The row carries two names for a picture: head_pic is the local copy and
 * ossPath the address the store returned. Files cannot be rolled back with the database, so a new
 * picture is saved before the transaction opens and an old one is deleted only after the commit.
 * Adding and changing accept only a picture that FileChooser knows as chosen.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/JsonRead.h"
#include "services/media/SystemPhotoMgr.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Compared with "greater than", so a file of exactly 2097152 bytes is accepted and one of 2097153
// is refused.
constexpr qint64 kPictureLimit = 2097152; // 2 MiB
constexpr int kQuality = 100;

bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

// A missing text is stored as an empty one, not as NULL.
QString notNull(const QString &text)
{
    // Tests isNull() and not isEmpty(), because toString() on a missing JSON key gives a null
    // QString, which would be bound as NULL.
    return text.isNull() ? QStringLiteral("") : text;
}

// One above the highest id so far (1 for the first foreman).
qint64 nextHeadId()
{
    // With 7 as the highest id this gives 8; an empty table or a failed query gives 1. The result
    // is written to assistantheadid, a column apart from the id that the other methods search by.
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select id from assistantheads ORDER BY id DESC LIMIT 1;")) && q.next())
        return q.value(0).toLongLong() + 1;
    return 1;
}

// Only the photo store's own copies are deleted with a row.
bool isStoredPicture(const QString &path)
{
    // The slash added after the root matters: without it a file in a sibling folder such as
    // system_photo_old would also match the prefix. Both paths are made absolute first, so
    // relative and absolute spellings compare alike.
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
        // A file that does not exist has size 0 and passes this test, so the check that the file
        // was chosen is still needed after it.
        if (QFileInfo(picked).size() > kPictureLimit)
            return BridgeReply::fail(QStringLiteral("请上传2M以内的图片"));
        // The picture is a file the cashier picked on this computer, never a path a request
        // (or another terminal) names.
        if (!FileChooser::wasChosen(picked))
            return BridgeReply::fail(QStringLiteral("新增失败"));
        // Saved before the transaction opens, so no transaction stays open while the picture is
        // processed.
        const PhotoSaveResult saved
            = SystemPhotoMgr::GetInstance().SavePhoto(AssistantLeaderHead, picked.toStdString(), kQuality);
        ossPath = QString::fromStdString(saved.ossUrl);
        // The local path comes back relative to the program folder and is stored with that folder
        // in front. When it is empty, headPic stays null and is stored as an empty text.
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
    // Only whether a value came back matters here; the value itself is not used.
    const bool inserted
        = Write::insert(insert, QStringLiteral("assistantheads"), "PoolTable::addAssistantHeads", __LINE__)
              .has_value();
    return CommittedReply::commitOnSuccess(tx,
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
    // Both paths must be read before the delete, as nothing else names the files afterwards. If
    // the row is not found they stay empty, and the picture step at the end is skipped.
    if (q.exec() && q.next()) {
        headPic = q.value(0).toString();
        ossPath = q.value(1).toString();
    }

    TransactionScope tx("PoolTable::deleteAssistantHeads");
    // The id is an int, so joining it into the statement can add nothing but a number.
    const bool deleted
        = Write::run(QStringLiteral("delete from assistantheads where id = ") + QString::number(value),
            Mirror::Delete, "PoolTable::deleteAssistantHeads", __LINE__);
    const QJsonObject reply = CommittedReply::commitOnSuccess(tx,
        deleted ? BridgeReply::ok(QStringLiteral("删除成功")) : BridgeReply::fail(QStringLiteral("删除失败")),
        QStringLiteral("删除失败"));
    // The picture goes with the row, never before it.
    if (succeeded(reply) && !ossPath.isEmpty() && isStoredPicture(headPic))
        SystemPhotoMgr::GetInstance().DeletePhoto(headPic.toStdString(), ossPath.toStdString());
    return reply;
}

QJsonObject PoolTable::selectAssistantHeads()
{
    const QString sql = QStringLiteral("select * FROM assistantheads");
    const QJsonObject data = Database::selectList(sql);
    // The query runs a second time only to learn whether it works, since the list from selectList
    // is not checked here. An empty table thus still answers with success.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        return BridgeReply::fail(QStringLiteral("更新失败"));
    return BridgeReply::ok(QStringLiteral("更新成功"), data);
}

QJsonObject PoolTable::updateAssistantHeads(QJsonObject value)
{
    qDebug() << "PoolTable::updateAssistantHeads" << value;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("更新失败"));
    qint64 id = 0;
    // The id must be a readable integer and, below, belong to an existing row; otherwise the
    // request ends before any picture is touched.
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id))
        return failed;
    QString storedPic;
    QString storedOss;
    {
        // The inner block ends the query before the transaction opens and leaves only the two
        // copied paths.
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select head_pic, ossPath from assistantheads where id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return failed;
        storedPic = q.value(0).toString();
        storedOss = q.value(1).toString();
    }

    QString headPic = storedPic;
    QString ossPath = storedOss;
    bool pictureChanged = false;
    const QJsonValue sent = value.value(QStringLiteral("head_pic"));
    // Compared with the stored ossPath, not the local path. If the row holds "A", then sending "A"
    // or no head_pic keeps the picture, sending an empty text removes it, and any other text is
    // taken as the path of a new file.
    if (!sent.isUndefined() && sent.toString() != storedOss) {
        pictureChanged = true;
        const QString picked = sent.toString();
        // Cleared first, so an empty choice leaves the row without a picture; a new one fills the
        // names again below.
        headPic.clear();
        ossPath.clear();
        if (!picked.isEmpty()) {
            if (QFileInfo(picked).size() > kPictureLimit)
                return BridgeReply::fail(QStringLiteral("请上传2M以内的图片"));
            // Only a picture the cashier picked at this counter; never a path a request of
            // another terminal names.
            if (WebsocketC::servingRemoteCommand() || !FileChooser::wasChosen(picked))
                return failed;
            const PhotoSaveResult saved = SystemPhotoMgr::GetInstance().SavePhoto(
                AssistantLeaderHead, picked.toStdString(), kQuality);
            ossPath = QString::fromStdString(saved.ossUrl);
            if (!saved.localPath.empty())
                headPic = g_strAppDirPath + QString::fromStdString(saved.localPath);
        }
    }

    TransactionScope tx("PoolTable::updateAssistantHeads");
    // Name, tel and openid are written on every update, whether sent or not, so a caller has to
    // send all three even when only the picture changes.
    const QString sql = QStringLiteral("update assistantheads set ossPath = ") + SqlQuote::text(ossPath)
        + QStringLiteral(",name = ") + SqlQuote::text(value.value(QStringLiteral("name")).toString())
        + QStringLiteral(",tel = ") + SqlQuote::text(value.value(QStringLiteral("tel")).toString())
        + QStringLiteral(",openid = ") + SqlQuote::text(value.value(QStringLiteral("openid")).toString())
        + QStringLiteral(",head_pic = ") + SqlQuote::text(headPic) + QStringLiteral(" where id=")
        + SqlQuote::integer(id);
    const auto changed = Write::runCounted(sql, Mirror::Update, "PoolTable::updateAssistantHeads", __LINE__);
    // Exactly one row must have changed. If the row was deleted since it was read, the count is 0
    // and the update is reported as failed.
    const bool updated = changed && *changed == 1;
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, updated ? BridgeReply::ok(QStringLiteral("更新成功")) : failed, QStringLiteral("更新失败"));
    // With the picture unchanged, the row still names the same file and there is nothing to clean
    // up.
    if (!pictureChanged)
        return reply;
    // The old picture goes once the row no longer names it; a new one the row did not take goes.
    if (succeeded(reply)) {
        // The paths are compared because a new picture may have been saved under the old name;
        // deleting it then would remove the file the row now uses.
        if (!storedOss.isEmpty() && storedPic != headPic && isStoredPicture(storedPic))
            SystemPhotoMgr::GetInstance().DeletePhoto(storedPic.toStdString(), storedOss.toStdString());
    } else if (!ossPath.isEmpty() && headPic != storedPic && isStoredPicture(headPic)) {
        // The row still names the old picture here, so the newly saved copy belongs to no row and
        // is deleted, unless it has the old one's path.
        SystemPhotoMgr::GetInstance().DeletePhoto(headPic.toStdString(), ossPath.toStdString());
    }
    return reply;
}
