#pragma once

#include <QString>

// The two files the venue's data lives by: the configuration (ini/pelk.ini) and the local
// database. One that is empty or damaged is never used or silently rebuilt: it is set aside
// under a new name, and the program tells the cashier and stops, so that nothing (a first-run
// registration above all) is built over the venue's data. While a set-aside copy exists and the
// file has not been restored, the program keeps stopping with the same explanation.
namespace DataFiles {

enum Kind { Configuration, LocalDatabase };

// Empty when the file can be used, or does not exist yet on a new installation; else the text
// that tells the cashier what happened, the damaged file having been set aside. An empty or
// missing database is what a start without the cloud leaves on a new installation; it counts as
// damaged only once the configuration has recorded the venue (venueRecorded).
QString check(const QString &path, Kind kind, bool venueRecorded = false);

// Set by start-up when a file was refused; main shows it and ends the program.
QString refusal();
void setRefusal(const QString &text);

} // namespace DataFiles
