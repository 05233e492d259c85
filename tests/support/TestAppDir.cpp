#include "support/TestAppDir.h"

#include "app/state/globals.h"
#include "db/SchemaDefinition.h"
#include "services/SystemClock.h"

#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QtTest>

TestAppDir::TestAppDir()
{
    // Each fixture starts from the state the program loads with, whatever ran before it.
    resetProgramState();
    SystemClock::resolveLocalZone(); // as the program does before anything reads the time
    // The venue's owner is logged in at the counter; tests of other accounts log them in.
    logIn(1, 1);
    m_oldAppDir = qEnvironmentVariable("TAV_APP_DIR");
    qputenv("TAV_APP_DIR", m_dir.path().toUtf8());
    QDir(m_dir.path()).mkpath(QStringLiteral("ini"));
    g_strAppDirPath = m_dir.path();
    g_strExeDir = m_dir.path();
    g_strDbFileName = QStringLiteral("/mirtData.db");
}

TestAppDir::~TestAppDir()
{
    closeDatabase();
    // A fixture made before this one went away (a member replaced by a new fixture) leaves the
    // application directory of the newer one alone.
    if (qEnvironmentVariable("TAV_APP_DIR") != m_dir.path())
        return;
    if (m_oldAppDir.isEmpty())
        qunsetenv("TAV_APP_DIR");
    else
        qputenv("TAV_APP_DIR", m_oldAppDir.toUtf8());
}

void TestAppDir::logIn(int adminId, int roleId, const QStringList &rights, double eraseMaxLimit)
{
    g_strAdminId = QString::number(adminId);
    g_strRoleId = QString::number(roleId);
    g_listOperatorPermissions = rights;
    g_dEraseMaxLimit = eraseMaxLimit;
}

QStringList TestAppDir::standardCharge()
{
    return {
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
    };
}

QString TestAppDir::filePath(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void TestAppDir::setConfig(const QString &section, const QString &key, const QVariant &value)
{
    QSettings ini(filePath(QStringLiteral("ini/pelk.ini")), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.setValue(section + '/' + key, value);
}

void TestAppDir::onlyWebsocket(const QString &socketUrl, const QString &caFile)
{
    setConfig("ENV_PRODUCTION", "host", "127.0.0.1");
    setConfig("ENV_PRODUCTION", "port", 1);
    setConfig("ENV_PRODUCTION", "cloudScheme", "http");
    setConfig("ENV_PRODUCTION", "cloudHost", "127.0.0.1:1");
    setConfig("ENV_PRODUCTION", "firstLoginUrl", "http://127.0.0.1:1");
    setConfig("ENV_PRODUCTION", "socket", socketUrl);
    setConfig("WEBSOCKET", "caFile", caFile);
}

bool TestAppDir::buildDatabase(bool withSeeds)
{
    closeDatabase();
    g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
    g_dbLocal.setDatabaseName(g_strAppDirPath + g_strDbFileName);
    if (!g_dbLocal.open())
        return false;
    const SchemaDefinition schema = SchemaDefinition::fromResources();
    QString error;
    if (!schema.isValid() || !schema.createAll(g_dbLocal, withSeeds, &error)) {
        qWarning() << "schema:" << schema.error() << error;
        return false;
    }
    return true;
}

bool TestAppDir::reopenDatabase()
{
    closeDatabase();
    g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
    g_dbLocal.setDatabaseName(g_strAppDirPath + g_strDbFileName);
    return g_dbLocal.open();
}

void TestAppDir::closeDatabase()
{
    if (!QSqlDatabase::contains(QStringLiteral("sqlite")))
        return;
    g_dbLocal.close();
    g_dbLocal = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite"));
}
