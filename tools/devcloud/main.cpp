// The stand-in cloud for local runs: a MariaDB server on loopback seeded as the cloud database,
// and an HTTP service answering the cloud endpoints the program calls. Runs until terminated.
#include "tools/devcloud/CloudSeeder.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/CloudSocket.h"
#include "tools/devcloud/HttpStandIn.h"
#include "tools/devcloud/MariaDbServer.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include "app/state/EasyIni.h"

#include <QCommandLineParser>
#include <QDir>
#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QTextStream>

#include <httplib.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// Brings the services up in the order in which they depend on each other: the database first, then
// its seeding, then the HTTP service that is handed the database account, then the object store
// and the websocket. Only when these have started is the program's configuration file filled in,
// from the ports and addresses now in use. The process then waits in the Qt event loop. This
// socket pair is how a signal ends that wait: the handler writes to element 0, and a notifier
// watching element 1 quits the loop.
static int g_signalFd[2];

// Points the environment that the program's configuration chooses at this stand-in, key by key,
// leaving every key the file already sets alone.
static void writeProgramConfig(const QString &path, const QCommandLineParser &parser, quint16 dbPort, int httpPort,
                               const QString &ossEndpoint, const QString &socketUrl)
{
    // The changes reach the file at the latest when this object is destroyed on return.
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("utf-8");
    const QString serverUsed = ini.value("VERSION/serverUsed").toString();
    // An empty or missing value selects ENV_PRODUCTION, "1" selects ENV_TEST and anything else
    // ENV_DEV; with "2" the database host is therefore looked up as ENV_DEV/host.
    const QString section = serverUsed.isEmpty() ? "ENV_PRODUCTION" : serverUsed == "1" ? "ENV_TEST" : "ENV_DEV";
    const QList<QPair<QString, QVariant>> keys = {
        {"host", "127.0.0.1"},
        {"port", dbPort},
        {"database", parser.value("database")},
        {"name", parser.value("user")},
        {"pwd", parser.value("password")},
        // Plain http on loopback: the page's own upload cannot trust the stand-in's private
        // certificate; the https side of the stand-in is for the native client.
        {"cloudScheme", "http"},
        {"cloudHost", QString("127.0.0.1:%1").arg(httpPort)},
        {"firstLoginUrl", QString("http://127.0.0.1:%1").arg(httpPort)},
        {"socket", socketUrl},
    };
    // A key that is present but empty counts as unset and is filled in.
    for (const auto &k : keys) {
        const QString key = section + '/' + k.first;
        if (ini.value(key).toString().isEmpty())
            ini.setValue(key, k.second);
    }
    // Photos go to the object-storage stand-in, signed with the shipped key pair.
    if (ini.value("OSS/endpoint").toString().isEmpty()) {
        ini.setValue("OSS/endpoint", ossEndpoint);
        ini.setValue("OSS/webUrlPrefix", ossEndpoint + "/system-photo/");
    }
    // The version check asks this stand-in in every environment.
    for (const char *key : {"UPDATE/host", "UPDATE/testHost"}) {
        // Each key is tested separately, and the value is host and port without a scheme, unlike
        // firstLoginUrl.
        if (ini.value(key).toString().isEmpty())
            ini.setValue(key, QString("127.0.0.1:%1").arg(httpPort));
    }
}

// Runs in signal context, where few calls are allowed: write() is one of them, while quitting the
// Qt application from here is not.
static void onTerminate(int)
{
    char c = 1;
    ssize_t ignored = ::write(g_signalFd[0], &c, 1);
    (void)ignored;
}

// A start-up step that reports failure prints one line and ends the process with 1; leaving the
// loop through quit() gives 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"dir", "Data directory of the cloud database.", "path", ".devcloud"});
    parser.addOption({"db-port", "Port of the cloud database.", "port", "3306"});
    parser.addOption({"http-port", "Port of the cloud HTTP service.", "port", "18080"});
    parser.addOption({"oss-port", "Port of the object-storage service.", "port", "18081"});
    parser.addOption({"ws-port", "Port of the cloud's websocket.", "port", "18082"});
    parser.addOption({"database", "Cloud database name.", "name", "tav_cloud"});
    parser.addOption({"user", "Cloud database account.", "name", "tav"});
    parser.addOption({"password", "Cloud database password.", "text", "tav-dev"});
    parser.addOption({"ini", "The program's configuration file to point at this stand-in.", "path"});
    parser.process(app);
    QTextStream out(stdout);

    MariaDbServer server(parser.value("dir"));
    if (!server.start(parser.value("db-port").toUShort())) {
        out << "devcloud: " << server.errorText() << Qt::endl;
        return 1;
    }
    if (!server.createDatabase(parser.value("database"), parser.value("user"), parser.value("password"))) {
        out << "devcloud: " << server.errorText() << Qt::endl;
        return 1;
    }
    {
        // The inner block destroys this handle before removeDatabase() below; Qt warns of a
        // connection still in use if a handle outlives that call.
        QSqlDatabase cloud = server.rootConnection("devcloud", parser.value("database"));
        CloudSeeder seeder;
        // The checks short-circuit, so nothing is seeded on a connection that did not open, and
        // the permission catalogue follows only a successful seed.
        if (!cloud.open() || !seeder.seed(cloud) || !seeder.seedPermissionCatalogue(cloud)) {
            out << "devcloud: seeding failed: " << seeder.errorText() << Qt::endl;
            return 1;
        }
        cloud.close();
    }
    QSqlDatabase::removeDatabase("devcloud");

    HttpStandIn http;
    CloudService::Database account;
    // Taken from the running server rather than from the option, so the service connects to the
    // port really in use.
    account.port = server.port();
    account.name = parser.value("database");
    account.user = parser.value("user");
    account.password = parser.value("password");
    CloudService service(account);
    service.install(http);
    service.seedChainMembers();
    // Registered before start(), so the route exists by the time a request can arrive.
    http.get("/api/check_network", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"code":200,"msg":"ok"})", "application/json");
    });
    if (!http.start(parser.value("http-port").toInt())) {
        out << "devcloud: the HTTP port is taken" << Qt::endl;
        return 1;
    }

    // The shipped key pair of the program's configuration, so its requests are checked for real.
    const QString ossId = Ini::EasyIni::shippedDefault("OSS", "accessKeyId").toString();
    const QString ossSecret = Ini::EasyIni::shippedDefault("OSS", "accessKeySecret").toString();
    // Objects live beside the database files: with the default directory, in .devcloud/oss under
    // the working directory.
    ObjectStoreStandIn objects(QDir(parser.value("dir")).absoluteFilePath("oss"), ossId, ossSecret);
    if (!objects.start(parser.value("oss-port").toInt())) {
        out << "devcloud: the object-storage port is taken" << Qt::endl;
        return 1;
    }

    CloudSocket socket;
    if (!socket.start(parser.value("ws-port").toUShort())) {
        out << "devcloud: the websocket port is taken" << Qt::endl;
        return 1;
    }

    // Without this option no configuration file is touched.
    if (parser.isSet("ini"))
        writeProgramConfig(parser.value("ini"), parser, server.port(), parser.value("http-port").toInt(),
                           objects.endpoint(), socket.url());

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd);
    QSocketNotifier notifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Installed after the socket pair and the notifier, because the handler needs both; before
    // socketpair() the array is zero and the byte would go to descriptor 0.
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);

    out << "devcloud: ready, database 127.0.0.1:" << server.port() << ", http " << http.baseUrl() << ", websocket "
        << socket.url() << Qt::endl;
    const int code = app.exec();
    // The database stops last, since the HTTP service was given an account on it.
    http.stop();
    objects.stop();
    server.stop();
    return code;
}
