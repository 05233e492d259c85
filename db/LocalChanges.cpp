#include "db/LocalChanges.h"

#include "app/state/globals.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

sqlite3 *LocalChanges::handle()
{
    if (!g_dbLocal.isOpen())
        return nullptr;
    const QVariant handle = g_dbLocal.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

qint64 LocalChanges::count()
{
    sqlite3 *db = handle();
    return db ? qint64(sqlite3_total_changes64(db)) : -1;
}
