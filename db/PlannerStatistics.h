#pragma once

// SQLite's statistics of the local tables and their indexes. Without them the planner guesses,
// and on a long history it takes an index that matches most of it (a move lookup by type, a
// bill's order lookup by "not merged") instead of the one that narrows it to a row or two.
namespace PlannerStatistics {

// Samples every index again (a bounded sample per index, so milliseconds even on years of
// bills). Start-up runs it once its migrations are done, and the commit of any piece of work
// that changed many rows at once (TransactionScope) runs it again.
bool refresh();

} // namespace PlannerStatistics
