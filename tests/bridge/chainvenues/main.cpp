#include "support/TestClasses.h"

#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QApplication>

#include <cstdio>

namespace {

// The card's home venue (7) in a process of its own: its own application directory and
// program-wide state, connected to the stand-in cloud's websocket, serving the chain's relays
// until it is stopped. Its database file is named on the first line it prints.
int serveHomeVenue(QApplication &app)
{
    TestAppDir dir;
    if (!dir.buildDatabase(false)
        || !LocalSql::runAll({ "insert into user (id,name,tel,status) values (21,'O''Brien 林','13900000009',1)",
            "insert into userMember (id,user_id,type,status,balance,name,integral,times) values "
            "(31,21,1,1,300,'金卡',0,0)" }))
        return 2;
    dir.setConfig(QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), qEnvironmentVariable("TAV_HOME_CA"));
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("一店");
    g_strIsChain = QStringLiteral("2");
    g_nMainStoreId = 7;
    g_listChainVenue = QStringList { QStringLiteral("8") };
    g_strCloudUrl = qEnvironmentVariable("TAV_HOME_CLOUD");
    g_nPayVoice = 0;
    RemoteCommands::install();
    WebsocketC::instance()->openConnection(qEnvironmentVariable("TAV_HOME_VENUE"));
    std::printf("DB %s\n", qPrintable(dir.filePath(QStringLiteral("mirtData.db"))));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TAV_HOME_VENUE"))
        return serveHomeVenue(app);
    return runTestClasses(argc, argv);
}
