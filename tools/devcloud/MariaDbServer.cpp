/*
 * Runs a private mariadbd process and hands out SQL connections to it. start() makes sure a data
 * directory exists, by reusing it, copying a template or running mariadb-install-db, then launches
 * the server and tries to log in as root until that works. The database files live in "db" under
 * the data directory, beside the log, socket, pid file and temporary folder. Template and options
 * have to be set before start(), which reads them. Functions that return false leave the reason in
 * m_error.
 */
#include "tools/devcloud/MariaDbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>

#include <unistd.h>

MariaDbServer::MariaDbServer(const QString &dataDir)
{
    if (dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_tempDir->path();
    } else {
        m_dataDir = QDir(dataDir).absolutePath();
    }
}

MariaDbServer::~MariaDbServer()
{
    stop();
}

quint16 MariaDbServer::freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe gives the port up when it goes out of scope, so
    // mariadbd can bind it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

static QStringList runAsArgs()
{
    // mariadbd refuses root unless told to run as root.
    return ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

bool MariaDbServer::initialiseDataDir()
{
    const QString db = m_dataDir + QStringLiteral("/db");
    // The "mysql" folder holds the system tables, so its presence marks an initialised directory.
    // Existing data is then kept, and neither the template nor the installer is used.
    if (QFile::exists(db + QStringLiteral("/mysql")))
        return true;
    if (!m_template.isEmpty())
        return copyTemplate(db);
    QDir().mkpath(db);
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // The "normal" method makes root an ordinary password account instead of one tied to the
    // system user through the Unix socket; rootConnection() logs in over TCP and depends on that.
    install.start(QStringLiteral("mariadb-install-db"),
                  QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + db,
                              QStringLiteral("--auth-root-authentication-method=normal"),
                              // A private temporary directory: parallel servers must not share one.
                              QStringLiteral("--tmpdir=") + m_dataDir + QStringLiteral("/tmp"),
                              QStringLiteral("--skip-test-db")}
                      + m_options + runAsArgs());
    if (!install.waitForFinished(120000) || install.exitCode() != 0) {
        m_error = QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll());
        return false;
    }
    return true;
}

bool MariaDbServer::copyTemplate(const QString &db)
{
    // Into a side folder first: a copy cut short is never taken for an initialised directory.
    const QString partial = db + QStringLiteral(".partial");
    // Clears what an earlier interrupted copy left, since QFile::copy() refuses to overwrite a
    // file.
    QDir(partial).removeRecursively();
    const QDir from(m_template);
    // Directories are listed as well as files so that empty ones are recreated too.
    QDirIterator it(m_template, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QDir().mkpath(partial);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = partial + QLatin1Char('/') + from.relativeFilePath(source);
        const bool copied = it.fileInfo().isDir()
                                ? QDir().mkpath(target)
                                : QDir().mkpath(QFileInfo(target).path()) && QFile::copy(source, target);
        if (!copied) {
            m_error = QStringLiteral("could not copy the data directory ") + source;
            return false;
        }
    }
    // rename() does not replace an existing folder, so a "db" without system tables has to go
    // first. Only the rename makes the copy visible under the name initialiseDataDir() looks at.
    QDir(db).removeRecursively();
    if (!QDir().rename(partial, db)) {
        m_error = QStringLiteral("could not move the copied data directory into place");
        return false;
    }
    return true;
}

bool MariaDbServer::start(quint16 port)
{
    // A running server keeps its port; the argument is ignored then.
    if (isRunning())
        return true;
    // Comes before the initialisation because the installer, like the server, is pointed at this
    // folder with --tmpdir.
    QDir().mkpath(m_dataDir + QStringLiteral("/tmp"));
    if (!initialiseDataDir())
        return false;
    m_port = port ? port : freePort();
    const QString db = m_dataDir + QStringLiteral("/db");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier starts in the same log, which the error text below
    // refers to.
    m_process.setStandardOutputFile(m_dataDir + QStringLiteral("/server.log"), QIODevice::Append);
    m_process.start(QStringLiteral("mariadbd"),
                    QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + db,
                                QStringLiteral("--socket=") + m_dataDir + QStringLiteral("/mysqld.sock"),
                                QStringLiteral("--pid-file=") + m_dataDir + QStringLiteral("/mysqld.pid"),
                                QStringLiteral("--port=%1").arg(m_port),
                                QStringLiteral("--tmpdir=") + m_dataDir + QStringLiteral("/tmp"),
                                QStringLiteral("--bind-address=127.0.0.1"),
                                QStringLiteral("--character-set-server=utf8mb4"),
                                QStringLiteral("--collation-server=utf8mb4_general_ci"),
                                QStringLiteral("--innodb-buffer-pool-size=32M"),
                                QStringLiteral("--skip-log-bin")}
                        + m_options + runAsArgs());
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("mariadbd did not start");
        return false;
    }
    // A started process does not yet accept connections, so readiness is tested by a real login,
    // with a 200 ms pause between tries. The 60 seconds are checked between tries, so one already
    // under way can run past them.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("mariadbd stopped; see ") + m_dataDir + QStringLiteral("/server.log");
            return false;
        }
        const QString probeName = QStringLiteral("mariadb-probe-%1").arg(m_port);
        bool up = false;
        {
            QSqlDatabase probe = rootConnection(probeName);
            up = probe.open();
            probe.close();
        }
        QSqlDatabase::removeDatabase(probeName);
        if (up)
            return true;
        QThread::msleep(200);
    }
    m_error = QStringLiteral("mariadbd did not accept connections in time");
    return false;
}

void MariaDbServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() asks for an orderly shutdown, which leaves the data files complete for the next
    // start or for use as a template. Only after 30 seconds without an exit is the process killed.
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MariaDbServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QSqlDatabase MariaDbServer::rootConnection(const QString &connectionName, const QString &database) const
{
    // Calling addDatabase() with a name in use would replace that connection, so a known one is
    // fetched instead; false keeps it from being opened here. The settings below are applied in
    // both cases, so the port is the current one.
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    // The numeric address matters: the client library takes "localhost" to mean the Unix socket
    // and would ignore the port.
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(m_port);
    db.setUserName(QStringLiteral("root"));
    db.setPassword(QString());
    db.setDatabaseName(database);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    return db;
}

bool MariaDbServer::createDatabase(const QString &database, const QString &user, const QString &password)
{
    const QString name = QStringLiteral("mariadb-admin-%1").arg(m_port);
    bool ok = true;
    {
        QSqlDatabase db = rootConnection(name);
        if (!db.open()) {
            m_error = db.lastError().text();
            return false;
        }
        // Builds a quoted SQL string, doubling backslashes and single quotes: o'b\c becomes
        // 'o''b\\c'. The statements take both values in one arg() call, so a "%2" inside the user
        // name is not replaced by the password.
        auto literal = [](QString s) { return '\'' + s.replace('\\', "\\\\").replace('\'', "''") + '\''; };
        // The order counts, as the grants need the accounts to exist. IF NOT EXISTS lets the list
        // run again, but an account that is already there keeps its old password.
        const QStringList statements{
            QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1` CHARACTER SET utf8mb4").arg(database),
            QStringLiteral("CREATE USER IF NOT EXISTS %1@'%' IDENTIFIED BY %2").arg(literal(user), literal(password)),
            QStringLiteral("CREATE USER IF NOT EXISTS %1@'localhost' IDENTIFIED BY %2").arg(literal(user), literal(password)),
            QStringLiteral("GRANT ALL ON `%1`.* TO %2@'%'").arg(database, literal(user)),
            QStringLiteral("GRANT ALL ON `%1`.* TO %2@'localhost'").arg(database, literal(user)),
        };
        QSqlQuery q(db);
        for (const QString &s : statements) {
            // The first failure ends the list; statements that already ran are not undone.
            if (!q.exec(s)) {
                m_error = s + QStringLiteral(": ") + q.lastError().text();
                ok = false;
                break;
            }
        }
        db.close();
    }
    // Both the query and the handle are gone by now, as removeDatabase() requires.
    QSqlDatabase::removeDatabase(name);
    return ok;
}
