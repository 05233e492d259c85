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

} // namespace MirrorRows
