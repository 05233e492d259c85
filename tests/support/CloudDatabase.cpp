#include "support/CloudDatabase.h"

#include "tools/devcloud/CloudSeeder.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlError>

namespace {

// Small redo log: a copy of the seeded data directory per test class stays a few megabytes.
const QStringList kServerOptions{QStringLiteral("--innodb-log-file-size=16M")};

bool createAndSeed(MariaDbServer &server, QString &error)
{
    if (!server.start() || !server.createDatabase(CloudDatabase::kDatabase, CloudDatabase::kUser,
                                                  CloudDatabase::kPassword)) {
        error = server.errorText();
        return false;
    }
    const QString name = QStringLiteral("cloud-seed-%1").arg(server.port());
    bool ok = false;
    {
        QSqlDatabase db = server.rootConnection(name, QString::fromLatin1(CloudDatabase::kDatabase));
        CloudSeeder seeder;
        ok = db.open() && seeder.seed(db);
        if (!ok)
            error = seeder.errorText() + db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Initialising and seeding a server takes most of a test class's start-up and is the same for
// every test of a run: the first test of the run (under CTest, which empties TAV_TEST_ROOT before
// the suite) seeds one and keeps its data directory, cleanly shut down; the others start from a
// copy. Returns the kept data directory, or an empty string with error set.
QString seededTemplate(const QString &root, QString &error)
{
    const QString kept = root + QStringLiteral("/cloud-template");
    QLockFile lock(kept + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // stale only when its holder is gone: seeding may take a while
    if (!lock.tryLock(300000)) {
        error = QStringLiteral("the seeded cloud database was not ready in time");
        return QString();
    }
    if (QFileInfo::exists(kept + QStringLiteral("/db/mysql")))
        return kept + QStringLiteral("/db");
    const QString building = kept + QStringLiteral(".building");
    QDir(building).removeRecursively();
    {
        MariaDbServer server(building);
        server.setOptions(kServerOptions);
        if (!createAndSeed(server, error))
            return QString();
        server.stop();
        if (server.isRunning()) {
            error = QStringLiteral("the seeded cloud database did not shut down");
            return QString();
        }
    }
    QDir(kept).removeRecursively();
    if (!QDir().rename(building, kept)) {
        error = QStringLiteral("could not keep the seeded cloud database");
        return QString();
    }
    return kept + QStringLiteral("/db");
}

} // namespace

bool CloudDatabase::start()
{
    m_server.setOptions(kServerOptions);
    const QString root = qEnvironmentVariable("TAV_TEST_ROOT");
    if (root.isEmpty())
        return createAndSeed(m_server, m_error);
    const QString kept = seededTemplate(root, m_error);
    if (kept.isEmpty())
        return false;
    m_server.setTemplate(kept);
    if (!m_server.start()) {
        m_error = m_server.errorText();
        return false;
    }
    return true;
}

QSqlDatabase CloudDatabase::open(const QString &connectionName)
{
    QSqlDatabase db = m_server.rootConnection(connectionName, QString::fromLatin1(kDatabase));
    db.open();
    return db;
}

CloudService::Database CloudDatabase::account() const
{
    CloudService::Database account;
    account.port = m_server.port();
    account.name = QString::fromLatin1(kDatabase);
    account.user = QString::fromLatin1(kUser);
    account.password = QString::fromLatin1(kPassword);
    return account;
}
