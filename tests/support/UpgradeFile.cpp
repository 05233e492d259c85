/*
 * Strips the program's own additions out of an open SQLite file, and starts the program's database
 * layer on a test directory with chosen cloud settings. The stripping works on an open connection,
 * so it comes before either start function, since both close the fixture's database first.
 */
#include "support/UpgradeFile.h"

#include "db/Database.h"
#include "db/SchemaDefinition.h"
#include "support/CloudDatabase.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/MariaDbServer.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

bool exec(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = sql + QStringLiteral(": ") + q.lastError().text();
    return false;
}

bool hasTable(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?"));
    q.addBindValue(table);
    // A query that fails also reads as a missing table.
    return q.exec() && q.next();
}

void start(TestAppDir &dir, quint16 port, bool reachable)
{
    dir.closeDatabase();
    // All three environment sections get the same peer, so the choice among them does not matter.
    for (const char *env : { "ENV_PRODUCTION", "ENV_TEST", "ENV_DEV" }) {
        dir.setConfig(env, "host", "127.0.0.1");
        dir.setConfig(env, "port", port);
        // Offline, the account keys are left untouched; host and port alone are written.
        if (reachable) {
            dir.setConfig(env, "database", CloudDatabase::kDatabase);
            dir.setConfig(env, "name", CloudDatabase::kUser);
            dir.setConfig(env, "pwd", CloudDatabase::kPassword);
        }
    }
    Database::Initialize();
}

} // namespace

bool UpgradeFile::toCloudContract(QSqlDatabase db, QString *error)
{
    const SchemaDefinition own = SchemaDefinition::ownAdditions();
    if (!own.isValid()) {
        if (error)
            *error = own.error();
        return false;
    }
    // Indexes first: a column an index names cannot be dropped.
    for (const SchemaDefinition::TableDef &table : own.tables())
        for (const SchemaDefinition::Item &index : table.indexes)
            if (!exec(db, QStringLiteral("DROP INDEX IF EXISTS ") + index.key, error))
                return false;
    for (const SchemaDefinition::TableDef &table : own.tables()) {
        // A definition with a create statement is a table of the program's own and goes whole;
        // without one, just the listed columns go.
        if (!table.create.isEmpty()) {
            if (!exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + table.name, error))
                return false;
            continue;
        }
        // ALTER TABLE on an absent table would fail and end the whole run.
        if (!hasTable(db, table.name))
            continue;
        // No transaction is opened here, so a refused drop leaves the earlier ones done.
        for (const SchemaDefinition::Item &column : table.columns)
            if (!exec(db, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table.name, column.key), error))
                return false;
    }
    return true;
}

void UpgradeFile::startOffline(TestAppDir &dir)
{
    start(dir, MariaDbServer::freePort(), false);
}

void UpgradeFile::startWithCloud(TestAppDir &dir, quint16 cloudPort)
{
    start(dir, cloudPort, true);
}
