#pragma once

#include <QJsonObject>
#include <QString>

// The table types: the `poolTableType` row with its charge settings, discount and weight, the
// tables created with a new type, and the commodity areas that serve a type (their `pool_type`
// lists).
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back. The program-wide maps are refreshed by the caller after the commit.
namespace TableTypes {

// A new type, "number" tables from "start_number" on (light channel 10, light number = table
// number) with the usage-rate rows of `businessDate`, and the type added to the chosen areas
// (and to the default area while it is the only live one). Refused before anything is written
// when a light of a new table is taken. `tablesCreated` tells whether tables were made.
QJsonObject add(const QJsonObject &request, const QString &businessDate, bool *tablesCreated);
// Changes the type, gives its tables its weight, and makes the chosen areas (when "area_ids"
// is sent) exactly those that list it; an area that refuses refuses the whole change.
QJsonObject update(const QJsonObject &request);
// Refused while the type has tables (virtual ones too).
QJsonObject remove(const QJsonObject &request);

// After a committed change: the type names by id (a removed type's name stays).
void refreshTypeMap();

// Views; they write nothing and answer 200.
QJsonObject list();
QJsonObject show(int id);
// The charge settings a type offers: its choices and its default, each once.
QJsonObject chargeSettings(int typeId);
// The tables of one use state with their type's name.
QJsonObject tablesOfUse(int useType);
// The whole-bill discounts the cashier may grant on today's business date: those of its date
// and of its weekday that are not applied by themselves.
QJsonObject todayEntireDiscount();

} // namespace TableTypes
