/*
 * Builds the SQL that adds a message as unread (isRead 0), counts the unread ones and picks the
 * newest by highest id.
 */
#include "db/tables/message.h"

QString tables::message::insert()
{
    return QStringLiteral(
        "insert into message(event,eventType,poolNumber,commodity,isRead,time) values(?,?,?,?,0,?)");
}

QString tables::message::unreadCount()
{
    return QStringLiteral("select COUNT(*) as total from message where isRead =0");
}

QString tables::message::newestUnread()
{
    return QStringLiteral("select * from message where isRead = 0 order by id desc limit 0,1");
}
