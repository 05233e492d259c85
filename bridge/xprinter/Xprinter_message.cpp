/*
 * Lists the rows of the message table and changes their isRead and pop columns. Lists are built as
 * a base query and handed to pagedRows, which adds the page and the total. After a change,
 * announceMessages pushes the current count, so it has to follow the write.
 */
#include "bridge/xprinter/Xprinter.h"

#include "db/Database.h"
#include "db/MessageCount.h"
#include "db/RemoteHooks.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QtDebug>

namespace {

// Tells the page how many messages are unread, with the newest one when it is news.
void announceMessages()
{
    // The hook may be unset, in which case nothing is pushed.
    if (RemoteHooks::pushMessages)
        RemoteHooks::pushMessages(MessageCount::current(), MessageCount::newestNotAnnounced());
}

} // namespace

QJsonObject Xprinter::selectmessage(QJsonObject data)
{
    qDebug() << data << "Xprinter::selectmessage";
    // Status 2 lists read and unread alike; another value is compared with isRead, so a request
    // without a status gets the unread messages (0).
    const qint64 status = JsonRead::integerOr(data.value(QStringLiteral("status")), 0);
    const QString base = status == 2 ? QStringLiteral("select * from message order by time desc")
                                     : QStringLiteral("select * from message where isRead = ")
                                           + SqlQuote::integer(status) + QStringLiteral(" order by time desc");
    // Without a page the list is the newest message alone.
    QJsonObject page = data.value(QStringLiteral("page")).toObject();
    qint64 p = 1, limit = 1;
    if (!page.isEmpty()) {
        // Once a page object is sent, a key missing from it counts as 0, and a limit of 0 gives no
        // rows while the total is still counted.
        p = JsonRead::integerOr(page.value(QStringLiteral("page")), 0);
        limit = JsonRead::integerOr(page.value(QStringLiteral("limit")), 0);
    }
    return pagedRows(base, p, limit, "Xprinter::selectmessage");
}

QJsonObject Xprinter::updatemessage(int id)
{
    QString sql, done, failed;
    // The ids 0 and -1 are switches that set pop on every row; other ids mark that one message as
    // read.
    if (id == 0) {
        sql = QStringLiteral("update message set pop=1");
        done = QStringLiteral("开启自动弹出此功能成功");
        failed = QStringLiteral("开启自动弹出此功能失败");
    } else if (id == -1) {
        sql = QStringLiteral("update message set pop=0");
        done = QStringLiteral("关闭自动弹出此功能成功");
        failed = QStringLiteral("关闭自动弹出此功能失败");
    } else {
        qDebug() << id << "Xprinter::updatemessage";
        sql = QStringLiteral("update message set isRead=1 where id =") + SqlQuote::integer(id);
        done = QStringLiteral("确认成功");
        failed = QStringLiteral("确认失败");
    }
    const bool ok = Write::run(sql, Mirror::None, "Xprinter::updatemessage", __LINE__);
    announceMessages();
    const QJsonObject reply = ok ? BridgeReply::ok(done) : BridgeReply::fail(failed);
    qDebug() << reply << "Xprinter::updatemessage";
    return reply;
}

QJsonObject Xprinter::setmessageAllRead()
{
    if (!Write::run(QStringLiteral("update message set isRead=1"), Mirror::None, "Xprinter::setmessageAllRead",
                    __LINE__))
        return BridgeReply::fail(QStringLiteral("确认全部已读失败"));
    // Reached only when the write succeeded, whereas updatemessage announces after a failed write
    // too.
    announceMessages();
    return BridgeReply::ok(QStringLiteral("确认全部已读成功"));
}
