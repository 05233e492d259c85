#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

// The temporary light of a paused or ended session: the table's light on for some minutes
// (poolTable.fee_time, is_free), granted once per use of the table. Runs inside the caller's
// transaction scope; the light is switched by `afterCommit`, once the grant is stored.
namespace TemporaryFeeLight {

// {"id": the table, "min": whole minutes}: 200 "临时开灯请求成功"; 400 "只能设置一次临灯开灯"
// or "临时开灯错误".
QJsonObject open(const QJsonObject &data, QList<std::function<void()>> *afterCommit);

} // namespace TemporaryFeeLight
