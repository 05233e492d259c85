#pragma once

#include <QJsonObject>

// What the page's message badge shows: {"pop": the venue's pop-up setting, "mestotal": unread
// messages}. Reading it refreshes g_nPop from the venue row.
namespace MessageCount {

QJsonObject current();
// The newest unread message when no announcement has carried it yet (it is then counted as
// announced), else an empty object.
QJsonObject newestNotAnnounced();

} // namespace MessageCount
