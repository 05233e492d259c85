#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "app/BridgeTypes.h"
#include "app/QmlLogger.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/Prompt.h"
#include "bridge/xprinter/Xprinter.h"
#include "db/DataFiles.h"
#include "db/Database.h"
#include "platform/CrashDump.h"
#include "platform/FingerprintLibrary.h"
#include "platform/PrintDevice.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSharedMemory>
#include <QUrl>
#include <QtWebView>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

static int runProgram(int argc, char **argv)
{
    SystemClock::resolveLocalZone();
    StartUp::pinClockFromEnvironment(); // test runs only, before anything reads the time
    // No destination yet: this line is never stored.
    QLOG_INFO() << "Application started";
    g_strStartDate = SystemClock::today().toString(TimeText::kDate);

    // The locale codec stays the system's (UTF-8): file names and console text on Linux are UTF-8.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebView::initialize();
    QCoreApplication::setOrganizationName(QStringLiteral("塔维"));

    auto app = std::make_unique<QApplication>(argc, argv);
    StartUp::keepPinnedClockRunning(app.get()); // test runs only

    if (argc > 1 && std::strcmp(argv[1], CrashDump::kNoticeSwitch) == 0)
        return CrashDump::showNotice();

    CrashDump::install(AppPaths::applicationDirectory());

    auto guard = std::make_unique<QSharedMemory>();
    if (!StartUp::acquireSingleInstance(*guard, StartUp::takeRestartWaitMs())) {
        QLOG_INFO() << "Application SingleApp already exist";
        // Whoever started this copy learns why it ends at once.
        std::cerr << StartUp::alreadyRunningText().toStdString() << std::endl;
        guard.reset();
        app.reset();
        return -1;
    }

    // The process log is open before the database: the schema's statements of every start go
    // into it rather than onto the terminal.
    StartUp::initQsLog();
    StartUp::connectStartUpHooks();
    // The data migrations of start-up price and re-price bills: the engine's calls are connected first.
    StartUp::connectEngineHooks();
    Database::Initialize();
    if (!DataFiles::refusal().isEmpty()) {
        Prompt::ask(QStringLiteral("塔维计费系统"), DataFiles::refusal(), {QStringLiteral("确定")});
        return 1;
    }
    registerBridgeTypes();
    PrintDevice::useFilePrinterFromEnvironment(); // test and preview runs only
    g_pXprinter = new Xprinter(app.get());
    // The reader's library, when the program's folder has one; without it there is no reader.
    FingerprintLibrary::load(FingerprintLibrary::defaultPath(AppPaths::applicationDirectory()));
    RemoteCommands::install();
    StartUp::readBackRemoteDoors();
    StartUp::tellKeptTemporaryOrders();
    StartUp::repairAssistantOrderPrices();

    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(shellview);
    Q_INIT_RESOURCE(pagebundle);
    const QUrl url(QStringLiteral("qrc:/main.qml"));
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("qmlLogger"), new QmlLogger(app.get()));
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, app.get(),
        [url](QObject *obj, const QUrl &objUrl) {
            if (!obj && url == objUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine->load(url);
    StartUp::initSingletons();

    if (!StartUp::initTavLogger())
        qCritical() << "Failed to initialize logger!";

    StartUp::setMainLoopRunning(true);
    const int code = app->exec();
    StartUp::setMainLoopRunning(false);
    QLOG_INFO() << "Application exited with code: " << code;
    StartUp::stopSingletons();

    const QString program = QCoreApplication::applicationFilePath();
    engine.reset();
    guard.reset();
    app.reset();
    if (StartUp::restartRequested() && !StartUp::startRestartedCopy(program))
        std::cerr << "the program could not be started again" << std::endl;
    ProcessLog::flush();
    return code;
}

int main(int argc, char **argv)
{
    try {
        return runProgram(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "Standard exception caught: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception caught!" << std::endl;
    }
    return -1;
}
