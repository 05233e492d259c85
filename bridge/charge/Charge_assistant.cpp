#include "bridge/charge/Charge.h"

#include "billing/staff/Assistants.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"

#include <QDebug>
#include <QStandardPaths>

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
    TransactionScope tx(Q_FUNC_INFO);
    const Assistants::Change change = Assistants::update(value);
    return Assistants::settle(change, CommittedReply::afterCommit(tx, change.reply, QStringLiteral("修改失败")));
}

void Charge::CleanVideoHandler(QString oldVideoPath, QString oldVideoOssPath, QJsonArray &videoPathList)
{
    Assistants::cleanVideos(oldVideoPath, oldVideoOssPath, videoPathList);
}

QJsonObject Charge::assistantInsert(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    const Assistants::Change change = Assistants::insert(value);
    return Assistants::settle(change, CommittedReply::afterCommit(tx, change.reply, QStringLiteral("添加数据失败")));
}

QJsonObject Charge::assistantDelete(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    const Assistants::Change change = Assistants::remove(id);
    return Assistants::settle(change, CommittedReply::afterCommit(tx, change.reply, QStringLiteral("删除失败")));
}

QJsonObject Charge::choosePath()
{
    const QString path = FileChooser::choose(tr("请选择头像文件"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QStringLiteral("*.png *.jpg *.bmp *.gif *.mp4"));
    QJsonObject reply = path.isEmpty() ? BridgeReply::fail(QStringLiteral("取消选择！"))
                                       : BridgeReply::ok(QStringLiteral("选择成功！"));
    reply.insert(QStringLiteral("data"), QJsonObject { { QStringLiteral("path"), path } });
    qDebug() << reply;
    return reply;
}
