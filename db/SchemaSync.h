#pragma once

#include <QString>

namespace Ini {
class EasyIni;
}

// Brings the local database file up to the schema that the cloud keeps in
// mirt_sync_alone_cloud_tables, and the permission tables up to their cloud copies; adds the
// program's own tables, columns and indexes from its own definitions. Runs at start-up and
// opens the local file.
namespace SchemaSync {

// Row types of the cloud schema table.
enum RowType { Table = 0, Column = 1, Statement = 2, Index = 3 };

// With the cloud connection open: opens g_dbLocal on the file and synchronises it (new file:
// whole schema; existing file: missing tables and columns, index rebuild every tenth start),
// then adds the program's own.
void run(Ini::EasyIni &ini, const QString &filePath);
// Without the cloud: opens g_dbLocal on the file as it is, and adds the program's own to a file
// that existed (a file made now stays empty until the cloud's schema comes).
void openOffline(const QString &filePath);
// The program's own tables, columns and indexes that the open file lacks, made from its own
// definitions; added to what the cloud's schema table made, never in place of it.
void createOwn();

// The downloaded statements are run on the local database, so only the shapes the schema table
// is meant to carry are accepted: the CREATE TABLE of its own table (0), an ALTER TABLE … ADD of
// its table (1), the creation or filling of its table (2), a CREATE INDEX or "VACUUM;" (3).
// One statement each. `table` is the row's own table (the parent's key for types 1 and 2).
bool acceptsStatement(int type, const QString &table, const QString &value);

// The permission tables brought up to the cloud's copies: everything on a new file, the rows
// above the local highest id on an existing one. Values are bound, never pasted.
void syncPermissions(bool newFile);

} // namespace SchemaSync
