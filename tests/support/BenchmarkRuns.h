#pragma once

#include "support/StatementCount.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>

#include <algorithm>
#include <functional>

// What a benchmark's task cost: the median wall time of its runs, and the statements (writes
// among them) SQLite ran in the last run.
struct BenchmarkMeasure
{
    double medianMs = 0;
    qint64 statements = 0;
    qint64 writes = 0;
};

// Runs `task` once to warm the page cache and the prepared-statement caches, then `runs` times
// with debug logging off (the console would time the terminal, not the task); `between` runs
// after each timed run, off the clock.
inline BenchmarkMeasure measureRuns(
    int runs, const std::function<void()> &task, const std::function<void()> &between = {})
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    task();
    QList<qint64> ns;
    StatementCount count;
    for (int i = 0; i < runs; ++i) {
        count.reset();
        QElapsedTimer clock;
        clock.start();
        task();
        ns << clock.nsecsElapsed();
        if (between)
            between();
    }
    QLoggingCategory::setFilterRules(QString());
    std::sort(ns.begin(), ns.end());
    const double median = runs % 2 ? ns.at(runs / 2) : (ns.at(runs / 2 - 1) + ns.at(runs / 2)) / 2.0;
    return { median / 1e6, count.total(), count.writes() };
}
