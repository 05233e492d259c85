#pragma once

// The venue row of the local `stadium` table and the start-up counts, read into the
// program-wide state.
namespace VenueSettings {

// Assistants, online payment accounts and tables.
void loadCounts();

// Reads the first venue row into the program-wide state; false (and nothing changed) when the
// database has no venue yet.
bool load();

// The closing-hour rule: the business day ends at the end of hour close − 1 of the next
// calendar day, except for 0 and 24, which end it at 23 the same day.
void applyHours(int openTime, int closeTime, int usageRateType);

} // namespace VenueSettings
