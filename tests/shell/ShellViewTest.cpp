#include "ShellTests.h"

#include "support/DevToolsPage.h"
#include "app/BridgeTypes.h"
#include "app/ShellChannels.h"
#include "services/PagePieces.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QtTest>

#include <memory>


// Stands in for the exit dialog of CloseExe, which the shell must ask before it quits.
class AskingCloseExe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Static because QML creates the instance and the test holds no pointer to it. Both values
    // outlast a test, so closingAsksCloseExeFirst() sets them before use.
    static inline int asked = 0;
    static inline bool answer = false;

public slots:
    // The return value decides the close: false keeps the window open, true lets the engine's quit
    // signal through.
    bool closeExeEvent()
    {
        ++asked;
        return answer;
    }
};

// Records what the shell's logging functions hand to the logger.
class RecordingLogger : public QObject
{
    Q_OBJECT

public:
    // Entries at the same index in lines and levels come from one log() call.
    QStringList lines;
    QStringList levels;

    // The shell calls this by name through the context property qmlLogger, so the name and the
    // order of the arguments have to stay.
    Q_INVOKABLE void log(const QString &msg, const QString &source, const QString &level)
    {
        Q_UNUSED(source)
        lines << msg;
        levels << level;
    }
};

namespace {

// QML can hand over a value wrapped in a QJSValue, which would not compare equal to a plain one.
// Other types pass through as they are.
QVariant plainValue(const QVariant &v)
{
    return v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
}

// QML functions of an object are slots or methods of its meta-object; its QML signals are signals.
QStringList methodNames(const QObject *object, bool wantSignals)
{
    QStringList names;
    const QMetaObject *meta = object->metaObject();
    // Starting after QObject's own methods keeps destroyed() and deleteLater() out of the lists.
    // Change signals of properties count as signals and are listed with the declared ones.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
        if ((meta->method(i).methodType() == QMetaMethod::Signal) == wantSignals)
            names << QString::fromLatin1(meta->method(i).name());
    return names;
}

// sendEvent() delivers the event before it returns, so a test can read the counters right after
// the call.
void closeWindow(QWindow *window)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

class ShellViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void splashHidesOneSecondAfterTheViewLoads();
    void channelsCoverEveryPublicSlot_data();
    void channelsCoverEveryPublicSlot();
    void handWrittenMembers_data();
    void handWrittenMembers();
    void handWrittenRepliesCarryTheirNumber_data();
    void handWrittenRepliesCarryTheirNumber();
    void pushesReachTheChannel_data();
    void pushesReachTheChannel();
    void pushReachesThePage_data();
    void pushReachesThePage();
    void closingAsksCloseExeFirst();
    void logCallMarksSlowCalls_data();
    void logCallMarksSlowCalls();
    void logsNeverCarrySecrets();

private:
    bool loadShell();
    QObject *view() const;
    QObject *find(const QString &name) const;

    // One directory for the whole class; cleanup() does not empty it between tests.
    QTemporaryDir m_appDir;
    // Declared before m_root, so that the QML objects are destroyed before the engine they run in.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    // Lent to an engine by pointer. It outlives that engine, because cleanup() destroys the engine
    // and merely empties the lists here.
    RecordingLogger m_logger;
};

void ShellViewTest::initTestCase()
{
    QVERIFY(m_appDir.isValid());
    // Set before the first loadShell(), so that objects the shell creates find the temporary
    // directory in the environment.
    qputenv("TAV_APP_DIR", m_appDir.path().toUtf8());
    // Qt needs this explicit call for resources that come from a static library; main.qml is then
    // found under its qrc: address.
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(shellview);
    registerBridgeTypes();
    // Registered last, so the view's CloseExe is this stand-in.
    qmlRegisterType<AskingCloseExe>("CloseExe", 1, 0, "CloseExe");
}

// Runs after each test, also a failed one. The root goes before its engine, and the lists are
// cleared last, so lines logged during the teardown do not reach the next test.
void ShellViewTest::cleanup()
{
    m_root.reset();
    m_engine.reset();
    m_logger.lines.clear();
    m_logger.levels.clear();
}

// Returns false when main.qml cannot be created or when the view has not appeared within 30 s, so
// callers wrap it in QVERIFY and stop there.
bool ShellViewTest::loadShell()
{
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/main.qml")));
    // A qrc: address is loaded synchronously, so create() can follow at once. The created object
    // belongs to the caller, hence the unique_ptr.
    m_root.reset(component.create());
    if (!m_root) {
        qWarning() << component.errorString();
        return false;
    }
    auto *loader = m_root->property("loader").value<QObject *>();
    // The view is loaded in the background; qWaitFor() runs the event loop meanwhile, without
    // which the load could not finish.
    return QTest::qWaitFor([&] { return loader->property("item").value<QObject *>() != nullptr; }, 30000);
}

// Needs a loadShell() that returned true, as it follows the loader to its item without checks on
// the way.
QObject *ShellViewTest::view() const
{
    return m_root->property("loader").value<QObject *>()->property("item").value<QObject *>();
}

// Searches by objectName at any depth below the view and gives null when no object has that name.
QObject *ShellViewTest::find(const QString &name) const
{
    return view()->findChild<QObject *>(name);
}

// Repeats the first half of loadShell() instead of calling it: loadShell() returns once the view
// exists, and this test has to see the splash window before that.
void ShellViewTest::splashHidesOneSecondAfterTheViewLoads()
{
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/main.qml")));
    m_root.reset(component.create());
    QVERIFY2(m_root, qPrintable(component.errorString()));

    auto *splash = qobject_cast<QQuickWindow *>(m_root->property("$splashScreen").value<QObject *>());
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->title(), QStringLiteral("Splash Window"));
    QVERIFY(splash->width() > 0);

    auto *timer = splash->findChild<QObject *>(QStringLiteral("splashTimer"));
    QVERIFY(timer);
    // The one second is checked as the timer's setting and not measured, so a slow machine does
    // not fail the test.
    QCOMPARE(timer->property("interval").toInt(), 1000);

    auto *loader = m_root->property("loader").value<QObject *>();
    // The view loads in the background; the splash stays up and its timer starts only then.
    QVERIFY(!timer->property("running").toBool());
    // No event has been processed since create(), so loaded() cannot have been emitted before the
    // spy listens.
    QSignalSpy loaded(loader, SIGNAL(loaded()));
    QVERIFY(loaded.wait(30000));
    QVERIFY(timer->property("running").toBool());
    QVERIFY(splash->isVisible());

    auto *window = qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>());
    QVERIFY(window);
    // Loading the view and showing its window are separate steps, so visibility is waited for and
    // not expected at once.
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    QCOMPARE(window->title(), QStringLiteral("塔维计费系统"));
    QCOMPARE(window->minimumSize(), QSize(1280, 720));
    // The 10 s are an upper limit; the macro polls and goes on as soon as the splash is hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 10000);
}

void ShellViewTest::channelsCoverEveryPublicSlot_data()
{
    QTest::addColumn<int>("index");
    const QList<ShellChannels::Channel> &list = ShellChannels::channels();
    // Pins the number of channels. One added or removed fails here, and the count of registered
    // objects in the test below has to change with it.
    QCOMPARE(list.size(), 18);
    for (int i = 0; i < list.size(); ++i)
        QTest::newRow(qPrintable(list[i].id)) << i;
}

// Walks the meta-object of the native class and not a list of names, so a public slot added to a
// bridge fails its row until the channel offers it or its name is listed as hidden.
void ShellViewTest::channelsCoverEveryPublicSlot()
{
    QFETCH(int, index);
    const ShellChannels::Channel &channel = ShellChannels::channels().at(index);
    QVERIFY(loadShell());

    // The page sees exactly the registered channel objects, under their ids.
    QObject *object = find(channel.id + QStringLiteral("Channel"));
    QVERIFY(object);
    QObject *webChannel = find(QStringLiteral("webEngineView"))->property("webChannel").value<QObject *>();
    const QQmlListReference registered(webChannel, "registeredObjects");
    QCOMPARE(registered.count(), 18);
    // The registration order has to match ShellChannels::channels(), because one index is used for
    // both lists.
    QCOMPARE(registered.at(index), object);

    const QStringList functions = methodNames(object, false);
    const QStringList signalNames = methodNames(object, true);

    const QMetaObject *meta = channel.bridge;
    // Begins after QObject's methods, which leaves out deleteLater(), a public slot of QObject
    // itself.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod slot = meta->method(i);
        // Signals, invokable methods that are not slots, and protected or private slots are not
        // required on the channel.
        if (slot.methodType() != QMetaMethod::Slot || slot.access() != QMetaMethod::Public)
            continue;
        const QString name = QString::fromLatin1(slot.name());
        const QString fn = ShellChannels::functionName(channel, name);
        const QString sig = ShellChannels::signalName(channel, name);
        // For a hidden slot abc, the channel may have neither a function abcs nor a signal abc.
        // Any other slot needs both its function and its reply signal.
        if (channel.hidden.contains(name)) {
            QVERIFY2(!functions.contains(name + "s"), qPrintable(name));
            QVERIFY2(!signalNames.contains(name), qPrintable(name));
        } else {
            QVERIFY2(functions.contains(fn), qPrintable(fn));
            QVERIFY2(signalNames.contains(sig), qPrintable(sig));
        }
    }
}

// A row names members that must exist. Further members do not fail it, and an empty signal list
// leaves nothing to check on that side.
void ShellViewTest::handWrittenMembers_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<QStringList>("signalNames");

    QTest::newRow("initialize")
        << "initialize"
        << QStringList{"logouts", "onlinePayNoticeEmit", "statementWindowsEmit", "interNetEmit", "mespopEmit",
                       "mespopInfoEmit", "returnZKFingersEmit", "attendanceEmit", "zkFingerLoginEmit",
                       "zkMemberSearchsEmit", "meituanChainEmit", "chainStoresDeductEmit", "statementWindows",
                       "interNets", "mespops", "mespopInfos", "returnZKFingerss", "attendances", "zkFingerLogins",
                       "zkMemberSearchss"}
        << QStringList{"logout", "onlinePayNotice", "statementWindow", "interNet", "mespop", "mespopInfo",
                       "returnZKFingers", "attendance", "zkFingerLogin", "zkMemberSearchs", "meituanChain",
                       "chainStoresDeducts"};
    QTest::newRow("serialPort") << "serialPort"
                                << QStringList{"switchLights", "mqttConnectedSatausEmit", "closeLoadingEmit",
                                               "closeLoadings"}
                                << QStringList{"reloadSerialPort", "closeLoading"};
    QTest::newRow("orders") << "orders" << QStringList{"linePaysEmit", "closeLoadingEmit", "closeLoadings"}
                            << QStringList{"onlinePay", "closeLoading"};
    QTest::newRow("poolTable") << "poolTable" << QStringList{"sendRefreshTablePool"}
                               << QStringList{"selectPoolTable"};
    QTest::newRow("billingRecord") << "billingRecord" << QStringList{"payShowsQt"}
                                   << QStringList{"billingRecordPayShowqt"};
    QTest::newRow("memberCard") << "memberCard" << QStringList{"selUserMemberLevels"} << QStringList{};
    QTest::newRow("stadium") << "stadium" << QStringList{"renewSyncSqliteDataDeleteOnlineDatas"} << QStringList{};
    QTest::newRow("xprinter") << "xprinter" << QStringList{"printerNames"} << QStringList{};
    QTest::newRow("charge") << "charge" << QStringList{"assistantVideoLists"} << QStringList{};
    QTest::newRow("commodity") << "commodity" << QStringList{"listAreas", "commodityLists"} << QStringList{};
}

// Compares names alone, not parameters, and calls nothing, so functions such as logouts can be
// listed without effect.
void ShellViewTest::handWrittenMembers()
{
    QFETCH(QString, channel);
    QFETCH(QStringList, functions);
    QFETCH(QStringList, signalNames);
    QVERIFY(loadShell());
    QObject *object = find(channel + QStringLiteral("Channel"));
    QVERIFY(object);
    const QStringList haveFunctions = methodNames(object, false);
    const QStringList haveSignals = methodNames(object, true);
    for (const QString &f : functions)
        QVERIFY2(haveFunctions.contains(f), qPrintable(f));
    for (const QString &s : signalNames)
        QVERIFY2(haveSignals.contains(s), qPrintable(s));
}

void ShellViewTest::handWrittenRepliesCarryTheirNumber_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("function");
    // The size of this list is also the position where the request's number is expected, so a row
    // must give exactly the arguments that come before the number.
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("signalName");

    const QVariantMap goods{{"area_id", "0"}, {"name", ""}, {"type", 0}};
    QTest::newRow("commodity areas") << "commodity" << "listAreas" << QVariantList{""} << "listArea";
    QTest::newRow("goods") << "commodity" << "commodityLists" << QVariantList{goods} << "commodityList";
    QTest::newRow("member levels") << "memberCard" << "selUserMemberLevels" << QVariantList{QVariantMap{}}
                                   << "selUserMemberLevel";
    QTest::newRow("assistant videos") << "charge" << "assistantVideoLists" << QVariantList{QVariantMap{}}
                                      << "assistantVideoList";
    QTest::newRow("printers") << "xprinter" << "printerNames" << QVariantList{QVariantMap{}} << "printerName";
    QTest::newRow("lights") << "serialPort" << "switchLights" << QVariantList{QVariantMap{}} << "switchLight";
    // Listed only: called, it would end the program.
    QTest::newRow("logout") << "initialize" << "logouts" << QVariantList{} << "logout";
}

// The functions written by hand in the view take the request's number after their arguments, as
// the derived ones do, and their reply signal carries it: the page pairs each reply with its own
// call by that number, whatever order the replies come in.
void ShellViewTest::handWrittenRepliesCarryTheirNumber()
{
    QFETCH(QString, channel);
    QFETCH(QString, function);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, signalName);
    QVERIFY(loadShell());
    QObject *object = find(channel + QStringLiteral("Channel"));
    QVERIFY(object);
    // The channel object publishes a JSON text that maps a function's name to the index of its
    // number argument, counted from 0. That index equals the count of arguments before it: 1 for
    // listAreas, which takes one, and 0 for logouts, which takes none.
    const QJsonObject positions
        = QJsonDocument::fromJson(object->property(ShellChannels::kNumberProperty).toString().toUtf8())
              .object();
    // Checked apart from the value, because a missing name would read as 0 and pass as correct for
    // logouts.
    QVERIFY2(positions.contains(function),
        qPrintable(object->property(ShellChannels::kNumberProperty).toString()));
    QCOMPARE(positions.value(function).toInt(), arguments.size());
    // The leading "2" is what Qt's SIGNAL() macro puts before a signature; it is added by hand
    // because the name is known at run time only. The two parameters are the reply and the
    // request's number.
    const QByteArray signature = "2" + signalName.toLatin1() + "(QVariant,QVariant)";
    QSignalSpy spy(object, signature.constData());
    QVERIFY(spy.isValid());
    // The position and the two-parameter signal of logouts have been checked by now; what follows
    // would call it.
    if (function == QLatin1String("logouts"))
        return;

    QVariantList args = arguments;
    // The number goes last, so for listAreas the call becomes ("", 73), with 73 at index 1 as
    // published.
    args << 73;
    QVariant returned;
    // Entries left unset are empty arguments, which invokeMethod() ignores, so one call serves up
    // to three values with the number included. Q_ARG stores a pointer to the value, so args must
    // stay unchanged until the call is done.
    QGenericArgument a[3];
    for (int i = 0; i < args.size(); ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    QVERIFY(QMetaObject::invokeMethod(
        object, function.toLatin1().constData(), Q_RETURN_ARG(QVariant, returned), a[0], a[1], a[2]));
    // The event loop does not run between the call and this check, so the reply has to be emitted
    // within the call itself, and once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(plainValue(spy.at(0).at(1)).toInt(), 73);
}

// Each row emits a signal on a native bridge and names where it must arrive. Object and signal may
// both change on the way: refreshTablePool on initialize arrives as selectPoolTable on poolTable.
void ShellViewTest::pushesReachTheChannel_data()
{
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QString>("nativeSignal");
    // The type stored here chooses how the test invokes the signal: QJsonObject, bool, or
    // otherwise QString. It has to match the signal's parameter, or the invocation fails.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("channelSignal");

    const QJsonObject data{{"status", 200}, {"message", "推送"}};
    const QVariant json = QVariant::fromValue(data);
    QTest::newRow("table board") << "initialize"
                                 << "refreshTablePool"
                                 << QVariant(QStringLiteral(R"({"status":200,"server":4})")) << "poolTable"
                                 << "selectPoolTable";
    QTest::newRow("online payment notice") << "initialize" << "onlinePayNotice" << json << "initialize"
                                           << "onlinePayNotice";
    QTest::newRow("statement window") << "initialize" << "statementWindow" << json << "initialize"
                                      << "statementWindow";
    QTest::newRow("network state") << "initialize" << "interNet" << QVariant(true) << "initialize" << "interNet";
    QTest::newRow("messages") << "initialize" << "mespop" << json << "initialize" << "mespop";
    QTest::newRow("newest message") << "initialize" << "mespopInfo" << json << "initialize" << "mespopInfo";
    QTest::newRow("fingerprint text") << "initialize" << "returnZKFingers" << QVariant(QStringLiteral("finger"))
                                      << "initialize" << "returnZKFingers";
    QTest::newRow("attendance") << "initialize" << "attendance" << json << "initialize" << "attendance";
    QTest::newRow("fingerprint login") << "initialize" << "zkFingerLogin" << json << "initialize" << "zkFingerLogin";
    QTest::newRow("member by fingerprint") << "initialize" << "zkMemberSearchs"
                                           << QVariant(QStringLiteral("13800000000")) << "initialize"
                                           << "zkMemberSearchs";
    QTest::newRow("meituan chain") << "initialize" << "meituanChain" << json << "initialize" << "meituanChain";
    QTest::newRow("online payment") << "orders" << "linePay" << json << "orders" << "onlinePay";
    QTest::newRow("orders loading closed") << "orders" << "closeLoading" << QVariant::fromValue(QJsonObject{{"status", 400}})
                                           << "orders" << "closeLoading";
    QTest::newRow("lights loading closed") << "mySerialPort" << "closeLoading"
                                           << QVariant::fromValue(QJsonObject{{"status", 400}}) << "serialPort"
                                           << "closeLoading";
    QTest::newRow("mqtt state") << "mySerialPort" << "mqttConnectedSataus" << json << "serialPort"
                                << "reloadSerialPort";
    QTest::newRow("payment shown") << "billingRecord" << "payShow" << QVariant(QStringLiteral("paid"))
                                   << "billingRecord" << "billingRecordPayShowqt";
    // From this row on the object carries answerOf and the native signal's name ends in Answered.
    // The object must arrive unchanged, answerOf included, on the signal of the original request,
    // and a number parameter beside it stays null.
    QTest::newRow("device check answered later")
        << "mySerialPort"
        << "reloadSerialPortAnswered"
        << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 4 } }) << "serialPort"
        << "reloadSerialPort";
    QTest::newRow("device choice answered later")
        << "mySerialPort"
        << "sendComValueAnswered" << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 5 } })
        << "serialPort"
        << "sendComValue";
    QTest::newRow("business screen read apart")
        << "statement"
        << "doBusinesAnswered" << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 6 } })
        << "statement"
        << "doBusines";
    QTest::newRow("refund answered later")
        << "orders"
        << "refundAnswered" << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 7 } })
        << "orders"
        << "refund";
    QTest::newRow("goods return answered later")
        << "orders"
        << "commoditySalesReturnAnswered"
        << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 8 } }) << "orders"
        << "commoditySalesReturn";
    QTest::newRow("refund state answered later")
        << "orders"
        << "getRefundStatusAnswered"
        << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 9 } }) << "orders"
        << "getRefundStatus";
    QTest::newRow("prepayment refund answered later")
        << "billingRecord"
        << "returnPayBalanceAnswered"
        << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 10 } }) << "billingRecord"
        << "returnPayBalance";
    // The name changes here: tidyBoardAnswered arrives as selectPoolTableTidy, while the rows
    // above just lose the ending Answered.
    QTest::newRow("trade board read apart")
        << "poolTable" << "tidyBoardAnswered"
        << QVariant::fromValue(QJsonObject { { "status", 200 }, { "answerOf", 3 } }) << "poolTable"
        << "selectPoolTableTidy";
}

void ShellViewTest::pushesReachTheChannel()
{
    QFETCH(QString, bridge);
    QFETCH(QString, nativeSignal);
    QFETCH(QVariant, value);
    QFETCH(QString, channel);
    QFETCH(QString, channelSignal);
    QVERIFY(loadShell());

    QObject *source = find(bridge);
    QObject *target = find(channel + QStringLiteral("Channel"));
    QVERIFY(source);
    QVERIFY(target);
    // A signal that also answers requests carries their number beside the reply; a push has none
    // (null), so the page announces it and never takes it as a call's reply.
    const QByteArray twoArguments = (channelSignal + QStringLiteral("(QVariant,QVariant)")).toLatin1();
    // indexOfSignal() wants the bare signature, without the "2" that QSignalSpy needs, and gives
    // -1 when the signal has no second parameter.
    const bool numbered = target->metaObject()->indexOfSignal(twoArguments.constData()) >= 0;
    const QByteArray signature
        = "2" + channelSignal.toLatin1() + (numbered ? "(QVariant,QVariant)" : "(QVariant)");
    QSignalSpy spy(target, signature.constData());
    QVERIFY(spy.isValid());

    // Invoking a signal by name emits it. invokeMethod() compares the argument types with the
    // signature and returns false when they differ, hence one branch for each type.
    const QByteArray name = nativeSignal.toLatin1();
    bool emitted = false;
    if (value.userType() == QMetaType::QJsonObject)
        emitted = QMetaObject::invokeMethod(source, name.constData(), Q_ARG(QJsonObject, value.toJsonObject()));
    else if (value.userType() == QMetaType::Bool)
        emitted = QMetaObject::invokeMethod(source, name.constData(), Q_ARG(bool, value.toBool()));
    else
        emitted = QMetaObject::invokeMethod(source, name.constData(), Q_ARG(QString, value.toString()));
    QVERIFY(emitted);

    // One emission must give one arrival, within the call; a connection made twice would show up
    // as 2.
    QCOMPARE(spy.count(), 1);
    const QVariant got = plainValue(spy.at(0).at(0));
    if (numbered)
        QVERIFY(plainValue(spy.at(0).at(1)).isNull());
    // An object comes back from QML as a variant map, so it is made a QJsonObject again before
    // comparing. Bool and text compare directly.
    if (value.userType() == QMetaType::QJsonObject)
        QCOMPARE(QJsonObject::fromVariantMap(got.toMap()), value.toJsonObject());
    else
        QCOMPARE(got, value);
}

// A pushed table board reaches the page on the board command's signal as its text: a short one
// in one message, a long one in pieces that each cross the channel on a turn of its own and
// that the page joins in order.
void ShellViewTest::pushReachesThePage_data()
{
    QTest::addColumn<int>("tables");
    // 0 tells the test to take the count from PagePieces::piecesOf(), so a different piece size
    // needs no new number here.
    QTest::addColumn<int>("messages");
    QTest::newRow("one table, one message") << 1 << 1;
    QTest::newRow("six thousand tables, in pieces") << 6000 << 0;
}

void ShellViewTest::pushReachesThePage()
{
    QFETCH(int, tables);
    QFETCH(int, messages);
    QVERIFY(loadShell());
    QObject *web = find(QStringLiteral("webEngineView"));
    QCOMPARE(web->property("url").toUrl(), QUrl(QStringLiteral("qrc:/pages/index.html")));
    web->setProperty("url", QUrl(QStringLiteral("qrc:/pages/test.html")));

    DevToolsPage page;
    // The web view runs in this very process, so the port is that of the test program and not of a
    // child.
    QVERIFY(page.attach(inProcessDevToolsPort(), QStringLiteral("pages/test.html")));
    QVERIFY(page.waitUntil(QStringLiteral("window.channelReady === true")));
    QString error;
    // The handler has to be connected before the push, since a signal is not kept for later
    // listeners. window.pushed collects the pieces in the order of their arrival.
    page.evaluate(QStringLiteral("window.pushed = [];"
                                 "poolTable.selectPoolTable.connect(function (v) { window.pushed.push(v); }); true"),
                  &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QJsonObject rows;
    // Keys count from 0 and ids from 1, so the first entry is "0" with id 1 and the name 台球1.
    for (int id = 1; id <= tables; ++id)
        rows.insert(QString::number(id - 1), QJsonObject{{"id", id}, {"name", QStringLiteral("台球%1").arg(id)}});
    const QJsonObject board{{"status", 200}, {"message", "查询成功"}, {"server", 4}, {"data", rows}};
    const QString text = QString::fromUtf8(QJsonDocument(board).toJson(QJsonDocument::Compact));
    const QStringList pieces = PagePieces::piecesOf(text);
    if (messages == 0)
        messages = int(pieces.size());
    // Without this, an empty list of pieces would pass the next comparison as 0 against 0, and the
    // page would be waited on for no message at all.
    QVERIFY(messages >= 1);
    // For the row with one table this says that its text is short enough to stay in one piece.
    QCOMPARE(pieces.size(), messages);
    // Listens on the bridge's own signal, ahead of the web channel, to count what leaves within
    // the refreshTable() call.
    QSignalSpy sent(find(QStringLiteral("initialize")), SIGNAL(refreshTablePool(QString)));
    QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("initialize")), "refreshTable", Q_ARG(QString, text)));
    // The first piece leaves at once, the others on later turns.
    QCOMPARE(sent.count(), 1);

    QVERIFY(page.waitUntil(QStringLiteral("window.pushed.length === %1").arg(messages)));
    // Cuts a leading "k/n:" from a piece and joins the rest as they came: "1/2:{"a"" and "2/2::1}"
    // become {"a":1}. Text without such a prefix is kept whole, which covers the single message.
    const QString joined = QStringLiteral(
        "window.pushed.map(function (p) { var m = /^(\\d+)\\/(\\d+):/.exec(p); return m ? p.slice(m[0].length) : p; })"
        ".join('')");
    // A lost or misplaced piece either breaks JSON.parse() or gives an object that differs from
    // board.
    QCOMPARE(page.evaluate(QStringLiteral("JSON.parse(%1)").arg(joined)).toObject(), board);
    // The prefix counts from 1 and k from 0: of three pieces, pushed[0] starts with 1/3: and
    // pushed[2] with 3/3:. A single message skips the loop.
    for (int k = 0; k < messages && messages > 1; ++k)
        QVERIFY(page.evaluate(QStringLiteral("window.pushed[%1].startsWith('%2/%3:')").arg(k).arg(k + 1).arg(messages))
                    .toBool());
}

void ShellViewTest::closingAsksCloseExeFirst()
{
    QVERIFY(loadShell());
    auto *window = qobject_cast<QQuickWindow *>(view());
    QVERIFY(window);
    // The window has to be up first, or the later check that it stayed visible would say nothing
    // about the refused close.
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    // A plain QQmlEngine does not connect quit to the application, so the signal can be counted
    // while the test process goes on.
    QSignalSpy quit(m_engine.get(), &QQmlEngine::quit);

    AskingCloseExe::asked = 0;
    AskingCloseExe::answer = false;
    closeWindow(window);
    QCOMPARE(AskingCloseExe::asked, 1);
    // Gives a delayed close or quit 50 ms to show itself before the test states that neither
    // happened.
    QTest::qWait(50);
    QVERIFY(window->isVisible());
    QCOMPARE(quit.count(), 0);

    AskingCloseExe::answer = true;
    closeWindow(window);
    // The counter goes from 1 to 2: the second close asks again and does not reuse the earlier
    // refusal.
    QCOMPARE(AskingCloseExe::asked, 2);
    QCOMPARE(quit.count(), 1);
}

void ShellViewTest::logCallMarksSlowCalls_data()
{
    QTest::addColumn<QVariant>("elapsed");
    QTest::addColumn<QString>("costLine");

    // An empty costLine means that no third line may be logged. A time of 0 is treated like a
    // missing one.
    QTest::newRow("no time") << QVariant() << QString();
    QTest::newRow("zero") << QVariant(0) << QString();
    QTest::newRow("fast") << QVariant(15) << "[switchLights] 耗时: 15ms";
    // The limits themselves still belong to the lower grade: 200 gets no remark and 201 does, 1000
    // keeps the milder remark and 1001 gets the strongest.
    QTest::newRow("200 exactly") << QVariant(200) << "[switchLights] 耗时: 200ms";
    QTest::newRow("just over 200") << QVariant(201) << "[switchLights] 耗时: 201ms 偏慢";
    QTest::newRow("just over 500") << QVariant(501) << "[switchLights] 耗时: 501ms 较慢";
    QTest::newRow("1000 exactly") << QVariant(1000) << "[switchLights] 耗时: 1000ms 较慢";
    QTest::newRow("just over 1000") << QVariant(1001) << "[switchLights] 耗时: 1001ms 严重慢查询!";
}

void ShellViewTest::logCallMarksSlowCalls()
{
    QFETCH(QVariant, elapsed);
    QFETCH(QString, costLine);
    QVERIFY(loadShell());
    // Set after loadShell(), so lines logged while the shell loads do not reach m_logger and upset
    // the exact comparison below.
    m_engine->rootContext()->setContextProperty(QStringLiteral("qmlLogger"), &m_logger);

    const QVariantMap request{{"id", 1}};
    const QVariantMap reply{{"status", 200}};
    QVariant ignored;
    QVERIFY(QMetaObject::invokeMethod(view(), "logCall", Q_RETURN_ARG(QVariant, ignored),
                                      Q_ARG(QVariant, "switchLights"), Q_ARG(QVariant, request),
                                      Q_ARG(QVariant, reply), Q_ARG(QVariant, elapsed)));
    // Request and reply are expected as compact JSON in this order, with the line for the time
    // last.
    QStringList expected{"[switchLights] 请求: {\"id\":1}", "[switchLights] 返回: {\"status\":200}"};
    if (!costLine.isEmpty())
        expected << costLine;
    QCOMPARE(m_logger.lines, expected);
    for (const QString &level : qAsConst(m_logger.levels))
        QCOMPARE(level, QStringLiteral("info"));
    // The loop above would also pass on an empty list, so the number of levels is compared too.
    QCOMPARE(m_logger.levels.size(), expected.size());
}

void ShellViewTest::logsNeverCarrySecrets()
{
    QVERIFY(loadShell());
    m_engine->rootContext()->setContextProperty(QStringLiteral("qmlLogger"), &m_logger);

    // A positional password, as in logins(account, password, login1), and passwords inside a
    // pushed object, as the fingerprint login brings them.
    QVariant ignored;
    // The last list holds the index of the password among the arguments, counted from 0: index 1
    // is the second value.
    QVERIFY(QMetaObject::invokeMethod(view(), "logRequest", Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, "login"),
                                      Q_ARG(QVariant, QVariantList({"admin", "s3cret-one", 0})),
                                      Q_ARG(QVariant, QVariantList{1})));
    // This one enters through the bridge's signal, where no positions are given, and one of its
    // secrets lies a level deeper, inside data.
    QVERIFY(QMetaObject::invokeMethod(find(QStringLiteral("initialize")), "zkFingerLogin",
                                      Q_ARG(QJsonObject, QJsonObject({{"account", "admin"},
                                                                      {"password", "s3cret-two"},
                                                                      {"data", QJsonObject{{"token", "s3cret-three"}}}}))));
    const QString all = m_logger.lines.join('\n');
    // The account name must be in the log: it proves that something was written, without which the
    // next check would pass on empty text.
    QVERIFY2(all.contains("admin"), qPrintable(all));
    // The three test secrets share the beginning s3cret, so one search covers them, even if just
    // the rest of a value were cut off.
    QVERIFY2(!all.contains("s3cret"), qPrintable(all));
}

// Passes on the result of qExec(), which is 0 when no test failed.
int runShellViewTest(int argc, char **argv)
{
    ShellViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellViewTest.moc"
