#pragma once

#include <QJsonObject>

// The remote-command connection stands on a floor above the database helpers, which still have
// to reach it (a deleted member's notices to the chain, the page's unread count). It fills these
// hooks as the program loads (plain function pointers, so load order cannot undo that); without
// it nothing is sent.
namespace RemoteHooks {

// Sends one message over the remote-command connection, opening it when needed.
extern void (*send)(const QJsonObject &message);
// Pushes the unread message count and the newest unread message (empty when none) to the page.
extern void (*pushMessages)(const QJsonObject &count, const QJsonObject &newest);

// Refreshes the statistics row and imports the chain's card use (the shell's CloudSql).
extern void (*refreshCloud)(int type);

} // namespace RemoteHooks
