#include "db/LocalChanges.h"

#include "app/state/globals.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

qint64 LocalChanges::count()
{
    if (!g_dbLocal.isOpen())
        return -1;
    const QVariant handle = g_dbLocal.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.data());
    return db ? qint64(sqlite3_total_changes64(db)) : -1;
}
