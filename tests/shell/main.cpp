#include "ShellTests.h"

#include "support/DevToolsPage.h"

#include <QApplication>
#include <QtWebEngine/qtwebengineglobal.h>

static quint16 g_devToolsPort = 0;

quint16 inProcessDevToolsPort()
{
    return g_devToolsPort;
}

int main(int argc, char **argv)
{
    // WebEngine needs its remote debugging address and shared GL contexts before the application.
    g_devToolsPort = DevToolsPage::freePort();
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(g_devToolsPort));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();
    QApplication app(argc, argv);

    int failed = 0;
    failed += runShellChannelsTest(argc, argv);
    failed += runShellViewTest(argc, argv);
    failed += runShellProgramTest(argc, argv);
    return failed;
}
