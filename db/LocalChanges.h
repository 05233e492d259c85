#pragma once

#include <QtGlobal>

// How many rows the local connection has inserted, changed or deleted since it was opened.
// Work spread over several turns of the event loop compares two readings: equal readings mean
// nothing was written on the local file in between, so what was read before and after shows one
// moment. A connection that is not SQLite (or closed) reads -1, which never equals a reading.
struct sqlite3;

namespace LocalChanges {
qint64 count();
// The local connection's SQLite handle; null when it is closed or not SQLite.
sqlite3 *handle();
} // namespace LocalChanges
