#pragma once

#include "db/AccessDao.h"

#include <QMap>
#include <QSharedPointer>
#include <QSqlDatabase>

// The one source of data-access objects: one shared object per table name (exact, case-sensitive)
// and one generic object, all on the local connection. Callers keep a returned pointer only while
// they work, so every user of a table shares one object and its row cache. Used on the thread of
// the local connection.
class DaoFactory
{
public:
    static DaoFactory *instance();

    QSharedPointer<AccessDao> getDao(const QString &tableName);
    QSharedPointer<AccessDao> getGenericDao();
    void setDatabase(const QSqlDatabase &database);

private:
    DaoFactory();

    QSqlDatabase database;
    QMap<QString, QSharedPointer<AccessDao>> daos;
    QSharedPointer<AccessDao> genericDao;
};
