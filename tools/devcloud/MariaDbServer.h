#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private MariaDB server on loopback: its own data directory and port, started and stopped by
// its owner. Used as the cloud database by the tests and by the stand-in cloud.
class MariaDbServer
{
public:
    // dataDir empty: a temporary directory removed with the object.
    explicit MariaDbServer(const QString &dataDir = QString());
    ~MariaDbServer();

    // A new data directory is made a copy of templateDir's (the data directory of a server of the
    // same options, shut down cleanly) instead of being initialised from nothing.
    void setTemplate(const QString &templateDir) { m_template = templateDir; }
    // Server options given both when the data directory is initialised and at every start.
    void setOptions(const QStringList &options) { m_options = options; }

    // port 0 picks a free loopback port. Initialises the data directory when it is new.
    bool start(quint16 port = 0);
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    QString dataDir() const { return m_dataDir; }
    QString errorText() const { return m_error; }

    // Creates a database and an account with all rights on it (idempotent).
    bool createDatabase(const QString &database, const QString &user, const QString &password);
    // A QMYSQL connection as root (over TCP on loopback); the caller opens it.
    QSqlDatabase rootConnection(const QString &connectionName, const QString &database = QString()) const;

    static quint16 freePort();

private:
    bool initialiseDataDir();
    bool copyTemplate(const QString &db);

    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataDir;
    QString m_template;
    QStringList m_options;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_error;
};
