#pragma once

#include <QJsonObject>
#include <QStringList>

// The figures of a daily statement row come from the statements' business overview, on a floor
// above the database helpers that write the row. The statements fill this hook as the program
// loads (a plain function pointer, so load order cannot undo that); without it a row keeps the
// figures it has.
namespace StatementHooks {

// The row {"id", figure → value} of the request's day for the given columns; empty when there
// is nothing to write.
extern QJsonObject (*recompute)(const QJsonObject &request, const QStringList &columns);

// The columns only the incremental statements change, never a recomputation.
const QStringList &keptColumns();

} // namespace StatementHooks
