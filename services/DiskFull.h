#pragma once

#include <QString>

// Whether the latest failed write on the local database met a full disk (SQLite's "database or
// disk is full"). db/ notes every failed write and commit and starts afresh with each
// transaction; a refusal of the page or a terminal (BridgeReply::fail) then says that the disk is
// full, so that the cashier knows why nothing was stored and what to do.
namespace DiskFull {

void noteFailure(bool diskFull);
void clear();
bool latest();
// The message with the words about the full disk added while the latest failed write met one.
QString refusal(const QString &message);

} // namespace DiskFull
