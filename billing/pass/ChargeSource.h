#pragma once

#include <QJsonObject>
#include <QString>

// Where the engine reads a charge setting's rows. A session that opened under a snapshot
// (setting_id > 0) is priced from the snapshot tables, rows of that setting_id and nothing else:
// setting_id names one snapshot of one setting, so it is the only key there, whatever the
// record's charge_id says now. Otherwise the live table, rows of the setting's id (charge_id).
// Every loader of the engine builds its statements from this, so they cannot disagree.
struct ChargeSource
{
    QString table; // e.g. "chargeRule" or "chargeRule_copy1"
    QString condition; // e.g. "set_id = 3" or "setting_id = 7"
    bool snapshot = false;

    // liveKey: the live table's column holding the setting's id ("id" of chargeSetting, "set_id"
    // of the rows under it).
    static ChargeSource of(const QString &liveTable, const QString &liveKey, int chargeId, int settingId);

    // The charge mode the session is priced under: the snapshot's when it has one, else the live
    // setting's; 0 when it cannot be read. Whatever books a session's time by rule window asks
    // this, so the booking and the pricing agree after a venue changes a setting's mode.
    static int modeId(qint64 chargeId, qint64 settingId);

    // The setting's id and charge mode as its rows (keyed "0") give them.
    struct SettingKey
    {
        int setId = 0;
        int modeId = 0;
    };
    static SettingKey keyOf(const QJsonObject &settingRows);

    // The member level's price of a setting (of its snapshot when settingId is not 0); under a
    // time-of-day setting (mode 4) the price of one rule.
    static QString memberPriceQuery(int levelId, int setId, int settingId, int modeId, int ruleId);
    // That price when it is on and above 0; 0 otherwise.
    static double memberLevelPrice(int levelId, int settingId, const QJsonObject &settingRows, int ruleId);
};
