#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// The rows of a charge setting as the pricing reads them: plain values taken from the JSON rows
// the database helpers and the page hand around. A missing or unreadable field reads as 0.
namespace RowValue {

// A JSON number, or a text holding one; 0 otherwise.
double number(const QJsonValue &value);
// The same cut to a whole number (toward zero).
qint64 whole(const QJsonValue &value);

} // namespace RowValue

// Row "0" of a charge setting (chargeSetting or its snapshot).
struct ChargeSettingValues
{
    int modeId = 0;
    int startingTime = 0; // minutes
    double startingFare = 0;
    int theHighest = 0;
    double theHighestPrice = 0;
    int exceedType = 0;
    int exceedMin1 = 0;
    int exceedMin2 = 0;
    int exceedMin3 = 0;
    double exceedPrice = 0;
    int sectionType = 0;
    int sectionChargeType = 0;

    static ChargeSettingValues fromRow(const QJsonObject &row);
    // Row "0" of the setting rows.
    static ChargeSettingValues fromRows(const QJsonObject &rows);
};

// One charge rule (chargeRule or its snapshot).
struct ChargeRuleValues
{
    qint64 id = 0;
    int startTime = 0; // hour of the day; the package length in hours for a package
    int endTime = 0; // hour of the day, 0 for midnight at the end of the day
    double price = 0;
    int sectionTime = 0;

    static ChargeRuleValues fromRow(const QJsonObject &row);
    // The rules of an object keyed "0", "1", … in the object's key order (text order, as the
    // rows have always been walked: "10" comes before "2").
    static QList<ChargeRuleValues> fromRows(const QJsonObject &rows);
};

// Row "0" of the service fee of a charge setting (chargeServeCost or its snapshot).
struct ServeCostValues
{
    int type = 0; // 1 full blocks of min1 minutes, 2 hours with banded minutes, else no fee
    int start = 0; // window of the day, hours
    int end = 0;
    int min1 = 0;
    int min2 = 0;
    int min3 = 0;
    double price = 0;

    static ServeCostValues fromRows(const QJsonObject &rows);
};
