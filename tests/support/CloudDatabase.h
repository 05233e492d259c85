#pragma once

#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/MariaDbServer.h"

#include <QSqlDatabase>
#include <QString>

// A MariaDB server on loopback seeded from the table definitions as the cloud database.
// Start it once per test class (initTestCase); it stops with the object.
class CloudDatabase
{
public:
    static constexpr const char *kDatabase = "tav_cloud";
    static constexpr const char *kUser = "tav";
    static constexpr const char *kPassword = "tav-test";

    bool start();
    void stop() { m_server.stop(); }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_server.port(); }

    // The account the venue's program (and the cloud service) uses on this database.
    CloudService::Database account() const;

    // A root connection to the cloud database under the given connection name (opened).
    QSqlDatabase open(const QString &connectionName);

private:
    MariaDbServer m_server;
    QString m_error;
};
