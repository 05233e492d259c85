#pragma once

#include <QString>

// Statements on table `message`, the notices of remote terminals, that several files run.
namespace tables::message {

// An unread message; binds event, eventType, poolNumber, commodity and time, in this order.
QString insert();
// The number of unread messages, in column "total".
QString unreadCount();
// The newest unread message.
QString newestUnread();

} // namespace tables::message
