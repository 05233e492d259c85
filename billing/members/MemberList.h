#pragma once

#include <QJsonObject>

// The venue's active members as the page lists and searches them, each with its active cards.
// Reading only.
namespace MemberList {

// {"type": 9 for no time filter, else the registration span "startTime".."endTime"; "tel": a
// search text matched inside telephone number, name and member number (the span then does not
// apply); "page": {"page", "limit"} (optional)}: 200 "查询成功！" with "total" (every match) and
// "data", the members newest first, each with "member": its active cards.
QJsonObject select(const QJsonObject &value);

} // namespace MemberList
