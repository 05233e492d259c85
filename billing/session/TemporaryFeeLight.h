#pragma once

#include <QJsonObject>

// The temporary light of a paused or ended session: the table's light on for some minutes
// (poolTable.fee_time, is_free), granted once per use of the table. Runs inside the caller's
// transaction scope; the light is switched once the grant is stored (TransactionScope::afterCommit).
namespace TemporaryFeeLight {

// {"id": the table, "min": whole minutes}: 200 "临时开灯请求成功"; 400 "只能设置一次临灯开灯"
// or "临时开灯错误".
QJsonObject open(const QJsonObject &data);

// {"id": the table}: the temporary light ended early, its end time cleared (is_free stays 1, so
// no second one until the session is closed); the light goes off after the commit.
// 200 "临时关灯请求成功"; 400 "临时关灯错误" (no paused or ended session on the table, no such
// table, a failed write) or "未设置临灯开灯" (no temporary light running).
QJsonObject close(const QJsonObject &data);

} // namespace TemporaryFeeLight
