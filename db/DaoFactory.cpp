/*
 * Hands out shared data-access objects, created on first request and kept for reuse. All of them
 * work on the connection stored here, and setDatabase passes a new one on to every object already
 * made.
 */
#include "db/DaoFactory.h"

#include "app/state/globals.h"
#include "services/ProcessLog.h"

DaoFactory *DaoFactory::instance()
{
    // Made once, thread-safely, on first use; never destroyed.
    static DaoFactory *const factory = new DaoFactory;
    return factory;
}

DaoFactory::DaoFactory()
    : database(g_dbLocal)
{
    // Without a valid local connection at first use, a default SQLite connection is registered so
    // that the objects have one to hold.
    if (!database.isValid())
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    genericDao = QSharedPointer<AccessDao>::create(database);
}

QSharedPointer<AccessDao> DaoFactory::getDao(const QString &tableName)
{
    if (tableName.isEmpty()) {
        QLOG_WARN() << "DaoFactory::getDao: tableName is empty, returning generic dao";
        return getGenericDao();
    }
    auto it = daos.find(tableName);
    if (it != daos.end())
        return it.value();
    auto dao = QSharedPointer<AccessDao>::create(tableName, database);
    daos.insert(tableName, dao);
    return dao;
}

QSharedPointer<AccessDao> DaoFactory::getGenericDao()
{
    if (!genericDao)
        genericDao = QSharedPointer<AccessDao>::create(database);
    return genericDao;
}

void DaoFactory::setDatabase(const QSqlDatabase &newDatabase)
{
    if (!newDatabase.isValid()) {
        QLOG_WARN() << "DaoFactory::setDatabase: invalid database provided";
        return;
    }
    database = newDatabase;
    // Objects already handed out are switched in place, so callers holding a pointer need not
    // fetch it again.
    if (genericDao)
        genericDao->setDatabase(database);
    for (auto it = daos.begin(); it != daos.end(); ++it)
        it.value()->setDatabase(database);
    QLOG_DEBUG() << "DaoFactory: database connection updated for all DAO instances";
}
