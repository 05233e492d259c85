/*
 * Runs local database writes outside transactions: at once when none is open and nothing waits,
 * otherwise from an in-memory queue that a timer empties in order. The queue has no lock, so calls
 * belong on one thread.
 */
#include "services/remote/LaterWrite.h"

#include "app/state/globals.h"
#include "db/TransactionScope.h"

#include <QTimer>

#include <utility>
#include <vector>

namespace LaterWrite {

namespace {

    struct Waiting
    {
        Write::Statement statement;
        // Not copied: must outlive the wait, as a string literal does.
        const char *function;
        int line;
    };

    std::vector<Waiting> &waiting()
    {
        static std::vector<Waiting> w;
        return w;
    }

    bool scheduled = false;

    bool inTransaction()
    {
        return TransactionScope::depth(g_dbLocal.connectionName()) > 0;
    }

    void schedule(int ms)
    {
        if (scheduled)
            return;
        scheduled = true;
        QTimer::singleShot(ms, [] {
            // Cleared first, so that flush() can arm the timer again.
            scheduled = false;
            flush();
        });
    }

} // namespace

void run(const Write::Statement &statement, const char *function, int line)
{
    // A waiting queue also defers, or this write would overtake earlier ones.
    if (waiting().empty() && !inTransaction()) {
        Write::run(statement, Mirror::None, function, line);
        return;
    }
    waiting().push_back(Waiting { statement, function, line });
    schedule(0);
}

void flush()
{
    if (waiting().empty())
        return;
    if (inTransaction()) {
        // A transaction held across an inner event loop (a blocking call): looked at again soon.
        schedule(50);
        return;
    }
    // Emptied before writing, so a nested flush() can't repeat a step.
    const std::vector<Waiting> steps = std::exchange(waiting(), {});
    for (const Waiting &w : steps)
        Write::run(w.statement, Mirror::None, w.function, w.line);
}

} // namespace LaterWrite
