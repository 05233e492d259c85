#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ini {
class EasyIni;
}

// The data migrations of start-up: one table of steps, run in its order at every start while
// the venue row exists, inside the start-up transaction. Each step is a savepoint of its own: a
// step that fails is undone alone and the others go on. Its flag in the configuration file is
// written only once the start-up transaction holding the step has committed, so a start cut
// short repeats what it did not store.
namespace Migrations {

enum class Kind {
    Once, // runs while the flag reads 0, then writes 1
    OnRequest, // runs while the flag reads non-zero, then writes 0
    WhileZero, // runs while the flag reads 0 and writes 0 back
    EveryStart, // no flag
    OnceThenEveryStart, // the flag read is handed to the step; writes 1 after a run on 0
    OwnFlags, // the step reads its flags itself and writes them after the commit
    // Fills columns for the rows written before them: runs while the file marks one of `fills` as
    // added by a start's schema step (table addedColumn), whatever its flag; writes 1. A column the
    // file already had holds the venue's values, so a lost configuration file never fills it again.
    FillsAdded,
};

enum class Outcome {
    Done, // ran: its flag is written as its kind says
    NotRun, // a condition of the step did not hold: the flag stays as it is
    Failed, // undone; the flag stays, so the next start tries again
};

// What a step is handed.
struct Start
{
    int flag = 0; // the flag as read (0 for steps without one)
    qint64 venueVersion = 0; // stadium.version as this start found it, before stamping its own
    Ini::EasyIni *ini = nullptr;
    // The tables a rebuild of this start filled from nothing (the steps run in table order).
    mutable QStringList rebuiltTables;
};

using Function = Outcome (*)(const Start &);

struct Step
{
    int number;
    const char *section; // nullptr for steps without a flag
    const char *key;
    Kind kind;
    Function run;
    // FillsAdded: the columns it fills, "table.column" apart by commas.
    const char *fills = nullptr;
};

// Both series, in running order.
const QVector<Step> &series();
// The rows of the table with these keys, in table order.
QVector<Step> only(const QStringList &keys);

// What a run did, by step number.
struct Report
{
    QList<int> ran;
    QList<int> failed;
};

// Runs the steps in order on the local connection, inside whatever transaction is open; flags
// go to `ini` after the commit of that transaction (at once when none is open).
Report run(Ini::EasyIni &ini, const QVector<Step> &steps = series());

// The hook start-up calls: the whole table.
void runSeries(Ini::EasyIni &ini);

} // namespace Migrations
