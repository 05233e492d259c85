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

void TestAppDir::closeDatabase()
{
    if (!QSqlDatabase::contains(QStringLiteral("sqlite")))
        return;
    g_dbLocal.close();
    g_dbLocal = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sqlite"));
}
