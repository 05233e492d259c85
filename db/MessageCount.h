#pragma once

#include <QJsonObject>

// What the page's message badge shows: {"pop": the venue's pop-up setting, "mestotal": unread
// messages}. Reading it refreshes g_nPop from the venue row.
namespace MessageCount {

QJsonObject current();

} // namespace MessageCount
