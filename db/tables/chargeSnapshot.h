#pragma once

#include <QJsonObject>
#include <QString>

// The charge rows a session is priced from. A session that opened under a snapshot
// (setting_id > 0) is priced from the snapshot tables ("<table>_copy1"), rows of that setting_id
// and nothing else: setting_id names one snapshot of one setting, so it is the only key there,
// whatever the record's charge_id says now. Otherwise the live tables, rows of the setting's id
// (charge_id). Every reader of a session's setting, rules and mode goes through here, so they
// cannot disagree.
namespace tables::chargeSnapshot {

// Where one kind of row is read: the table and the condition that selects the setting's rows.
struct Source
{
    QString table; // e.g. "chargeRule" or "chargeRule_copy1"
    QString condition; // e.g. "set_id = 3" or "setting_id = 7"
    bool snapshot = false;
};

// The two keys. `liveKey` is the live table's column holding the setting's id ("id" of
// chargeSetting, "set_id" of the rows under it).
Source live(const QString &liveTable, const QString &liveKey, int chargeId);
Source snapshot(const QString &liveTable, int settingId);
// A session's: its snapshot when it has one, else its live setting.
Source of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId);

// A setting and its rules as the pricing reads them (Database::selectList rows, the rules' hours
// normalised).
struct Charge
{
    QJsonObject rules;
    QJsonObject setting;
};
Charge liveCharge(int chargeId);
Charge snapshotCharge(int settingId);
// A session's.
Charge charge(int chargeId, int settingId);

// The charge mode the session is priced under: the snapshot's when it has one, else the live
// setting's; 0 when it cannot be read. Whatever books a session's time by rule window asks
// this, so the booking and the pricing agree after a venue changes a setting's mode.
int modeId(qint64 chargeId, qint64 settingId);

// The setting's id and charge mode as its rows (keyed "0") give them.
struct SettingKey
{
    int setId = 0;
    int modeId = 0;
};
SettingKey keyOf(const QJsonObject &settingRows);

// A member level's price under a setting (its snapshot when settingId is not 0); under a
// time-of-day setting (mode 4) the price of one rule.
QString memberPriceQuery(int levelId, int setId, int settingId, int modeId, int ruleId);
// That price when it is on and above 0; 0 otherwise.
double memberLevelPrice(int levelId, int settingId, const QJsonObject &settingRows, int ruleId);

} // namespace tables::chargeSnapshot
