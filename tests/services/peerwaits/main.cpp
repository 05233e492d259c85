#include "support/TestClasses.h"

#include <QApplication>
#include <QtWebEngine/qtwebengineglobal.h>

int main(int argc, char **argv)
{
    // The cashier's view holds the page's web view: WebEngine needs shared GL contexts and its
    // start before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();
    QApplication app(argc, argv);
    // The notices of the dispatcher are widgets.
    return runTestClasses(argc, argv);
}
