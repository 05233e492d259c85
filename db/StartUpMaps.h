#pragma once

#include <QDateTime>
#include <QString>

// The program-wide lookup maps, the day's usage-rate rows and the version stamp that start-up
// fills when the venue row exists. Each step is run in start-up's order by runAll; the steps are
// separate so the data migrations can run between them.
namespace StartUpMaps {

void loadIntegralSetting();      // points setting
void loadCommodityAreas();
void loadPoolTables();           // light types, numbers, aliases, AA flags
void loadChargeSettings();       // snapshot prices and setting names
void loadAssistantLevels();
void loadStatementDate();        // newest daily statement row
void ensureUsageRateRows();      // one row per real table for the business date, then the map
void loadTableTypesAndDefaultArea();
void loadTicketKinds();
void stampVersion();             // "/version.dat" and stadium.version

// The business date ("yyyy-MM-dd") of the moment under the venue's opening and closing hours.
QString businessDate(const QDateTime &moment);

// Every step above, in start-up's order.
void runAll();

} // namespace StartUpMaps
