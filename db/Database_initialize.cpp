#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/CloudAddress.h"
#include "db/DataFiles.h"
#include "db/MigrationHooks.h"
#include "db/ReadWorker.h"
#include "db/SchemaSync.h"
#include "db/StartUpEnd.h"
#include "db/StartUpMaps.h"
#include "db/VenueSettings.h"
#include "db/Database.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QSqlQuery>
#include <QUrl>

namespace {

// One cloud environment as the configuration describes it. Its keys: database, host, name, pwd,
// port, cloudScheme, cloudHost, socket, mpUrl, webUrl, firstLoginUrl.
QJsonObject environment(const Ini::EasyIni &ini, const QString &section)
{
    QJsonObject env;
    for (const char *key :
         { "database", "host", "name", "pwd", "cloudScheme", "cloudHost", "socket", "mpUrl", "webUrl", "firstLoginUrl" })
        env.insert(QLatin1String(key), ini.value(section, QLatin1String(key)).toString());
    const int port = ini.value(section, QStringLiteral("port")).toInt();
    env.insert(QStringLiteral("port"), port > 0 ? port : 3306);
    return env;
}

void useEnvironment(const QJsonObject &env)
{
    g_strCloudUrl = CloudAddress::base(env) + QLatin1Char('/');
    g_strWebSocketUrl = env.value(QStringLiteral("socket")).toString();
    g_strMpUrl = env.value(QStringLiteral("mpUrl")).toString();
    g_strWebUrl = env.value(QStringLiteral("webUrl")).toString();
    g_strFirstLoginUrl = env.value(QStringLiteral("firstLoginUrl")).toString();
}

void setCloudAccount(const QJsonObject &env)
{
    g_dbCloud.setPort(env.value(QStringLiteral("port")).toInt());
    g_dbCloud.setDatabaseName(env.value(QStringLiteral("database")).toString());
    g_dbCloud.setUserName(env.value(QStringLiteral("name")).toString());
    g_dbCloud.setPassword(env.value(QStringLiteral("pwd")).toString());
}

// The production database server: the address the cloud host resolves to, else the configured one.
QString productionDatabaseHost(const QJsonObject &env)
{
    const QHostInfo info = QHostInfo::fromName(QUrl(g_strCloudUrl).host());
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return env.value(QStringLiteral("host")).toString();
    QHostAddress chosen = info.addresses().first();
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = a;
            break;
        }
    }
    qDebug() << chosen.toString();
    return chosen.toString();
}

void dropConnection(QSqlDatabase &db, const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

void Database::Initialize()
{
    meituanErrorMessageFunc();
    douyinErrorMessageFunc();

    DataFiles::setRefusal(DataFiles::check(Ini::EasyIni::configPath(), DataFiles::Configuration));
    if (!DataFiles::refusal().isEmpty())
        return;
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 2);
    g_jsonEnvProduction = environment(ini, QStringLiteral("ENV_PRODUCTION"));
    g_jsonEnvTest = environment(ini, QStringLiteral("ENV_TEST"));
    g_jsonEnvDev = environment(ini, QStringLiteral("ENV_DEV"));
    g_strDouyinClientSecret = ini.value(QStringLiteral("DOUYIN"), QStringLiteral("clientSecret")).toString();

    dropConnection(g_dbCloud, QStringLiteral("mysql"));
    g_dbCloud = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("mysql"));

    const QString serverUsed = ini.value(QStringLiteral("VERSION"), QStringLiteral("serverUsed")).toString();
    g_nSyncSqlTimer = ini.value(QStringLiteral("TIMER"), QStringLiteral("syncSqlTimer")).toInt();
    g_nBillingTimer = ini.value(QStringLiteral("TIMER"), QStringLiteral("billingTimer")).toInt();
    // The run uses the short intervals; later starts read the longer ones written here.
    if (g_nSyncSqlTimer == 0) {
        g_nSyncSqlTimer = 60;
        ini.setValue(QStringLiteral("TIMER"), QStringLiteral("syncSqlTimer"), 300);
    }
    if (g_nBillingTimer == 0) {
        g_nBillingTimer = 10;
        ini.setValue(QStringLiteral("TIMER"), QStringLiteral("billingTimer"), 30);
    }
    // Values of 1000 ms and less would make every cloud GET fail; they keep the built-in 3000.
    const int httpTimeOut = ini.value(QStringLiteral("SURPLUS"), QStringLiteral("httpTimeOut")).toInt();
    if (httpTimeOut > 1000)
        g_httpGetTimeoutMs = httpTimeOut;
    qDebug() << g_nSyncSqlTimer << "syncSqlTimer";
    qDebug() << g_nBillingTimer << "billingTimer";

    if (!serverUsed.isEmpty()) {
        g_nServerUsed = serverUsed.toInt();
        const bool test = g_nServerUsed == 1;
        const QJsonObject &env = test ? g_jsonEnvTest : g_jsonEnvDev;
        g_dbCloud.setHostName(env.value(QStringLiteral("host")).toString());
        setCloudAccount(env);
        g_strDbFileName = test ? QStringLiteral("/test.db") : QStringLiteral("/develop.db");
        useEnvironment(env);
    } else {
        g_nServerUsed = 0;
        g_strDbFileName = QStringLiteral("/mirtData.db");
        useEnvironment(g_jsonEnvProduction);
        g_dbCloud.setHostName(productionDatabaseHost(g_jsonEnvProduction));
        setCloudAccount(g_jsonEnvProduction);
    }
    qDebug() << g_strCloudUrl << "httpUrl";
    qDebug() << g_strWebSocketUrl << "webSocketUrl";

    g_dbCloud.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5"));
    dropConnection(g_dbLocal, QStringLiteral("sqlite"));
    g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));

    g_bCloudDbOpen = g_dbCloud.open();
    qDebug() << (g_bCloudDbOpen ? "open yes" : "open no");

    g_strAppDirPath = AppPaths::applicationDirectory();
    g_strExeDir = g_strAppDirPath;

    const QString filePath = g_strAppDirPath + g_strDbFileName;
    DataFiles::setRefusal(DataFiles::check(filePath, DataFiles::LocalDatabase,
                                           ini.value(QStringLiteral("SURPLUS"), QStringLiteral("stadiumId")).toLongLong() != 0));
    if (!DataFiles::refusal().isEmpty()) {
        g_dbCloud.close();
        g_bCloudDbOpen = false;
        return;
    }
    // The program's own tables are made either way, before anything reads them.
    if (g_bCloudDbOpen)
        SchemaSync::run(ini, filePath);
    else
        SchemaSync::openOffline(filePath);

    QSqlQuery(g_dbLocal).exec(QStringLiteral("ALTER TABLE commodity ADD `ossPath` text;"));
    // Long reads run on connections of their own; in WAL mode they never hold the cashier's commits.
    if (!ReadWorker::useWal())
        qWarning() << "the local file stays in its rollback journal: long reads run on the GUI thread";

    // The start-up transaction: the loads and migrations of start-up run inside it and the end
    // of start-up commits it.
    TransactionScope startUp(Q_FUNC_INFO);
    VenueSettings::loadCounts();
    if (VenueSettings::load()) {
        // Recorded so that a later start can tell a lost database from a new installation.
        ini.setValue(QStringLiteral("SURPLUS"), QStringLiteral("stadiumId"), g_strStadiumId);
        // The data migrations, with the lookup maps filled between them.
        if (MigrationHooks::runSeries)
            MigrationHooks::runSeries(ini);
        else
            StartUpMaps::runAll();
    }
    StartUpEnd::run(startUp);
}
