/*
 * Handles assistants and the choice of their media files. The three writing operations let
 * Assistants prepare a Change, which written() stores in a transaction and then settles; the reads
 * and the video clean-up forward directly.
 */
#include "bridge/charge/Charge.h"

#include "billing/staff/Assistants.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"

#include <QDebug>
#include <QStandardPaths>

namespace {

// The change's files are stored before its transaction and settled after it.
QJsonObject written(Assistants::Change change, const char *owner)
{
    // A change that is not ready skips the transaction and goes straight to settle, which supplies
    // the reply in both cases.
    if (change.ready()) {
        TransactionScope tx(owner);
        const QJsonObject reply = Assistants::write(change);
        change.reply = CommittedReply::commitOnSuccess(tx, reply, change.failMessage);
    }
    // The scope has closed by now, and change.reply tells settle how the commit went.
    return Assistants::settle(change);
}

} // namespace

QJsonObject Charge::assistantList(QJsonObject value)
{
    return Assistants::list(value);
}

QJsonObject Charge::assistantShow(int id)
{
    return Assistants::show(id);
}

QJsonObject Charge::assistantVideoList()
{
    return Assistants::videoList();
}

QJsonObject Charge::assistantUpdate(QJsonObject value)
{
    // Q_FUNC_INFO is expanded here rather than in written(), so the transaction carries the name
    // of the calling operation.
    return written(Assistants::update(value), Q_FUNC_INFO);
}

void Charge::CleanVideoHandler(QString oldVideoPath, QString oldVideoOssPath, QJsonArray &videoPathList)
{
    Assistants::cleanVideos(oldVideoPath, oldVideoOssPath, videoPathList);
}

QJsonObject Charge::assistantInsert(QJsonObject value)
{
    return written(Assistants::insert(value), Q_FUNC_INFO);
}

QJsonObject Charge::assistantDelete(int id)
{
    return written(Assistants::remove(id), Q_FUNC_INFO);
}

QJsonObject Charge::choosePath()
{
    const QString path = FileChooser::choose(tr("请选择头像文件"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QStringLiteral("*.png *.jpg *.bmp *.gif *.mp4"));
    QJsonObject reply = path.isEmpty() ? BridgeReply::fail(QStringLiteral("取消选择！"))
                                       : BridgeReply::ok(QStringLiteral("选择成功！"));
    // The path is added to both replies; after a cancelled choice it is empty, so the status has
    // to be checked first.
    reply.insert(QStringLiteral("data"), QJsonObject { { QStringLiteral("path"), path } });
    qDebug() << reply;
    return reply;
}
