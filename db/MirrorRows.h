#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What of a local write or of a queued mirror statement may reach the cloud's mirror tables, read
// from the statement's text (db/Database_sync.cpp, beside the mirror rewriting).
namespace MirrorRows {

// The statements that give the cloud the rows a queued mirror statement names as they stand
// now: each row's copy replaced, a row gone here deleted there; empty when it names no row.
// Nothing when the statement's rows cannot be told (no table with ids, a condition that cannot
// be read here).
std::optional<QStringList> nowText(const QString &statement);

// The part of a local UPDATE or DELETE the cloud's mirror may take: the statement without the
// assignments of the program's own columns; empty when nothing of it is mirrored (its table is
// local, or every column it sets is the program's own); nothing when its condition reads a
// column the cloud has not got. Any other statement comes back as it is.
std::optional<QString> sourceOf(const QString &sql);

// What of a mirror statement, however it was built, the cloud's mirror tables may take: the
// statement without the program's own columns (an assignment left out, an inserted column left
// out with its values); empty when nothing else is left; nothing when it writes a table of the
// program's own, or its condition reads an own column (the cloud has not got it), or an own
// column's values cannot be told apart. Any other statement comes back as it is.
std::optional<QString> cloudPart(const QString &statement);

} // namespace MirrorRows
