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
// The same refresh for a command that gives `reply`: while another venue's command is served, the
// card use is asked without waiting and `reply` leaves once the cloud has answered (an empty object
// is returned then); otherwise `reply` is returned once the refresh is done.
extern QJsonObject (*refreshCloudAnswering)(const QJsonObject &reply);

} // namespace RemoteHooks
