#pragma once

#include <QString>

#include <optional>

namespace Ini {
class EasyIni;
}

// Snapshots of charge settings: the live setting, its first service-fee row, its rules and its
// member prices frozen under one snapshot id, so that a running session keeps the prices it
// opened with. Rows are copied by the database itself (INSERT … SELECT), never through text,
// so every value arrives exactly as stored.
namespace ChargeSnapshot {

// Copies live setting `id` into the snapshot tables under `settingId`, or under a new snapshot
// id when none is given, each copied row queued once for the cloud mirror. All or nothing: a
// failure undoes this copy alone (the caller's transaction goes on) and answers false.
bool copy(int id, std::optional<int> settingId = std::nullopt);

// The first-run login's and start-up's rebuild: with at least one live setting, copies each one
// as "系统设置" under its own id (the copies' results are not looked at) and points the sessions
// and assistant bookings at the snapshot of their own setting; `unpointedOnly` limits that to
// rows with no snapshot yet (setting_id 0). Without a setting it does nothing. False when a
// session update failed.
bool copyEverySetting(bool unpointedOnly, const char *function);

// The start-up's snapshot repair, once per data file, driven by two flags of section SURPLUS:
// "chargeSettingCopy" 0 snapshots every setting under its own id and points the sessions that
// have no snapshot yet (left for a later start while there is no setting); then, with
// "chargeSettingCopyFix" 0, the snapshot tables are emptied and rebuilt the same way, every
// session pointed at its setting's snapshot.
// The flags are written once the start-up's work is stored.
void repairAtStartUp(Ini::EasyIni &ini);

// The newest snapshot id of live setting `id` (its highest setting_id); 0 when it has none.
int newestSnapshotId(int id);

} // namespace ChargeSnapshot
