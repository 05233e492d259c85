#pragma once

#include "db/Write.h"

// Writes of the remote doors' own state (wrong-password counts, customers' ties) that must
// outlive the command that made them: a refused guess mostly ends in its command's rollback, and
// the count must stay all the same. Run at once when no transaction is open on the local file;
// otherwise once the open one has ended, in the order given. Never mirrored. GUI thread only.
namespace LaterWrite {

void run(const Write::Statement &statement, const char *function, int line);
// Runs what waits, unless a transaction is still open (tests, and a flush before a read).
void flush();

} // namespace LaterWrite
