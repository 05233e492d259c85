#include "support/CloudDatabase.h"

#include "db/SchemaDefinition.h"
#include "tools/devcloud/CloudSeeder.h"

#include <QSqlError>

bool CloudDatabase::start()
{
    if (!m_server.start() || !m_server.createDatabase(kDatabase, kUser, kPassword)) {
        m_error = m_server.errorText();
        return false;
    }
    const SchemaDefinition schema = SchemaDefinition::fromResources();
    CloudSeeder seeder(schema);
    bool ok = false;
    {
        QSqlDatabase db = open(QStringLiteral("cloud-seed"));
        ok = db.isOpen() && seeder.seed(db);
        if (!ok)
            m_error = seeder.errorText() + db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cloud-seed"));
    return ok;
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
