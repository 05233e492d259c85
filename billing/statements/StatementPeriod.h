#pragma once

#include <QJsonObject>

// The window of business days that a statement request asks for. A business day runs from the
// venue's opening hour ("hh:00:00") to its closing hour less one ("hh:59:59"), on the next
// calendar day when the venue closes after midnight.
namespace StatementPeriod {

// Reads "startTime", "endTime" and "type" (absent: 9) and answers {"sqlStartTime",
// "sqlEndTime"} as "yyyy-MM-dd hh:mm:ss" texts; type −1 hands the two texts back as sent. Without
// a venue row: {"status": 400, "message": "列表查询失败"} and no window.
QJsonObject window(const QJsonObject &request);

} // namespace StatementPeriod
