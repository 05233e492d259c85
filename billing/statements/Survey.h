#pragma once

#include <QJsonObject>

// The figures at a glance of the home overview and the member page: today's income, new members
// and cards (today is the venue's business day), members, cards and the money held on them.
namespace Survey {

// {"type": 1, "data": figures, "status": 200, "message": "列表查询成功", "sqlStartTime",
// "sqlEndTime"}: money as texts with two decimals, counts as numbers.
QJsonObject figures();

} // namespace Survey
