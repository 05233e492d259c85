/*
 * Tests how ShellChannels::expandView turns the public slots of a bridge into request functions
 * and reply signals inside a QML template. init expands the template for a small fixture bridge,
 * loads the result into a fresh QQmlEngine and keeps the root object; the tests then call or
 * inspect its channel child through the Qt meta-object system. A request such as plains(value, 41)
 * reaches the slot plain, and the reply comes back as the signal plain(reply, 41). The refusal
 * test hands faulty templates to expandView directly.
 */
#include "ShellTests.h"

#include "app/ShellChannels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>


// A bridge class to derive a channel from: every kind of slot the derivation has to tell apart.
class FixtureBridge : public QObject
{
    Q_OBJECT

public:
    QStringList calls;

public slots:
    QJsonObject plain(QJsonObject value)
    {
        calls << QStringLiteral("plain");
        return {{"status", 200}, {"echo", value}};
    }
    QJsonObject none()
    {
        calls << QStringLiteral("none");
        return {{"status", 200}};
    }
    QJsonObject three(int type, QString startTime, QString endTime)
    {
        calls << QStringLiteral("three");
        return {{"type", type}, {"startTime", startTime}, {"endTime", endTime}};
    }
    QJsonObject level() { return {{"form", 0}}; }
    QJsonObject level(QJsonObject) { return {{"form", 1}}; }
    void nothing(QJsonObject) { calls << QStringLiteral("nothing"); }
    QJsonObject kept(QJsonObject) { return {}; }
    QJsonObject stadium() { return {{"status", 200}, {"message", "venue"}}; }
    QJsonObject login(QString account, QString password, int first)
    {
        Q_UNUSED(account)
        Q_UNUSED(password)
        Q_UNUSED(first)
        return {{"status", 200}};
    }
    QJsonObject handMade(QJsonObject) { return {}; }
    QJsonObject byHand(QJsonObject) { return {}; }
    QJsonObject announced(QJsonObject value)
    {
        calls << QStringLiteral("announced");
        return {{"status", 200}, {"echo", value}};
    }

protected slots:
    // moc records protected and private slots in the meta-object too, so the derivation has to
    // look at access, not just at the method list.
    QJsonObject guarded() { return {}; }

private slots:
    QJsonObject privateOne() { return {}; }

signals:
    void pushed(QJsonObject data);
};

// Slots whose derived names meet: the request function of "jump" is the signal of "jumps".
class ClashingBridge : public QObject
{
    Q_OBJECT

public slots:
    QJsonObject jump() { return {}; }
    QJsonObject jumps() { return {}; }
};

namespace {

// kept is hidden, stadium is exposed as stadiumList (so its request is stadiumLists), and the
// zero-based index 1 marks the password of login as secret. The name fixtureBridge must match the
// context property set in init.
ShellChannels::Channel fixtureChannel()
{
    return {"fixture", "fixtureBridge", &FixtureBridge::staticMetaObject, {"kept"}, {{"stadium", "stadiumList"}},
            {{"login", {1}}}};
}

// Members written by hand are kept and decide whether a request number is carried: handMades takes
// none, while byHands and quits pass theirs on as the second signal argument. Only the signal of
// announced is written here, which leaves announceds to be derived. logRequest stores what a
// request reports, for secretArgumentsAreNamed.
const char *kTemplate = R"(import QtQuick 2.7
QtObject {
    property var requests: []
    function logRequest(name, args, secret) { requests.push({name: name, count: args.length, secret: secret}) }
    property QtObject channel: QtObject {
        objectName: "fixtureChannel"
        signal handMade(var response)
        function handMades(value) { handMade({hand: true}) }
        function byHands(value, request) { byHand({hand: 2}, request) }
        signal announced(var response, var request)
        function announcedEmit(value) { announced(value, null) }
        signal quit(var response, var request)
        function quits(request) { quit({status: 200}, request) }
        // @operations fixture
    }
}
)";

// A JavaScript object passed through a QML var can arrive wrapped in a QJSValue, which would not
// compare equal to a QVariantMap. Unwrapping gives plain maps and lists; other variants pass
// through untouched.
QVariant plainValue(const QVariant &v)
{
    return v.userType() == qMetaTypeId<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
}

} // namespace

class ShellChannelsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each test function, so every
    // row starts with an empty call log and no recorded requests.
    void init();
    void cleanup();
    void requestCallsTheSlotAndEmitsItsReply_data();
    void requestCallsTheSlotAndEmitsItsReply();
    void membersFollowTheSlots_data();
    void membersFollowTheSlots();
    void secretArgumentsAreNamed();
    void overloadsOfSeveralLengthsAreListed();
    void badTemplatesAreRefused_data();
    void badTemplatesAreRefused();

private:
    QObject *channel() const { return m_root->property("channel").value<QObject *>(); }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<FixtureBridge> m_bridge;
    std::unique_ptr<QObject> m_root;
};

void ShellChannelsTest::init()
{
    QString error;
    const QString view = ShellChannels::expandView(QString::fromUtf8(kTemplate), {fixtureChannel()}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_engine = std::make_unique<QQmlEngine>();
    m_bridge = std::make_unique<FixtureBridge>();
    m_engine->rootContext()->setContextProperty(QStringLiteral("fixtureBridge"), m_bridge.get());
    QQmlComponent component(m_engine.get());
    component.setData(view.toUtf8(), QUrl(QStringLiteral("qrc:/FixtureView.qml")));
    // create() leaves the root object to the caller and returns null on a QML error. The message
    // then includes the expanded source, because error positions refer to that text and not to the
    // template.
    m_root.reset(component.create());
    QVERIFY2(m_root, qPrintable(component.errorString() + view));
}

void ShellChannelsTest::cleanup()
{
    // The view goes first because its objects live in the engine's context, and the bridge last
    // because the engine holds only a raw pointer to it.
    m_root.reset();
    m_engine.reset();
    m_bridge.reset();
}

void ShellChannelsTest::requestCallsTheSlotAndEmitsItsReply_data()
{
    // slot is the entry expected in the bridge's call log, where an empty string skips that check,
    // and reply is the first argument of the signal after unwrapping.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QVariant>("reply");

    const QVariantMap request{{"id", 7}};
    QTest::newRow("one argument") << "plains" << QVariantList{request} << "plain" << "plain"
                                  << QVariant(QVariantMap{{"status", 200}, {"echo", request}});
    QTest::newRow("no argument") << "nones" << QVariantList{} << "none" << "none"
                                 << QVariant(QVariantMap{{"status", 200}});
    QTest::newRow("several arguments, in order")
        << "threes" << QVariantList{1, "2024-01-01", "2024-01-31"} << "three" << "three"
        << QVariant(QVariantMap{{"type", 1}, {"startTime", "2024-01-01"}, {"endTime", "2024-01-31"}});
    // A slot without result still answers: its signal carries undefined, which unwraps to the
    // invalid QVariant expected here.
    QTest::newRow("slot without result") << "nothings" << QVariantList{request} << "nothing" << "nothing"
                                         << QVariant();
    QTest::newRow("slot whose signal has another name")
        << "stadiumLists" << QVariantList{} << "stadiumList" << ""
        << QVariant(QVariantMap{{"status", 200}, {"message", "venue"}});
    // An invalid QVariant reaches JavaScript as undefined and a nullptr as null. Both count as no
    // argument, so form 0 answers even though the list has one element.
    QTest::newRow("overloads: missing argument picks the shorter form")
        << "levels" << QVariantList{QVariant()} << "level" << "" << QVariant(QVariantMap{{"form", 0}});
    QTest::newRow("overloads: null argument picks the shorter form")
        << "levels" << QVariantList{QVariant::fromValue(nullptr)} << "level" << ""
        << QVariant(QVariantMap{{"form", 0}});
    QTest::newRow("overloads: the argument picks the longer form")
        << "levels" << QVariantList{request} << "level" << "" << QVariant(QVariantMap{{"form", 1}});
    QTest::newRow("hand-written function wins") << "handMades" << QVariantList{request} << "handMade" << ""
                                                << QVariant(QVariantMap{{"hand", true}});
    QTest::newRow("hand-written function taking the number")
        << "byHands" << QVariantList{request} << "byHand" << "" << QVariant(QVariantMap{{"hand", 2}});
    QTest::newRow("hand-declared signal carrying the number")
        << "announceds" << QVariantList{request} << "announced" << "announced"
        << QVariant(QVariantMap{{"status", 200}, {"echo", request}});
    QTest::newRow("hand-written function of no slot taking the number")
        << "quits" << QVariantList{} << "quit" << "" << QVariant(QVariantMap{{"status", 200}});
}

void ShellChannelsTest::requestCallsTheSlotAndEmitsItsReply()
{
    QFETCH(QString, function);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, signalName);
    QFETCH(QString, slot);
    QFETCH(QVariant, reply);

    QObject *object = channel();
    // A request takes its number after its arguments (padded to their count), and its signal
    // carries it beside the reply; a hand-written one that takes none, neither.
    const bool numbered = function != QLatin1String("handMades");
    // The leading 2 is the code that Qt's SIGNAL macro puts before a signature, giving for example
    // 2plain(QVariant,QVariant). QML var parameters appear as QVariant, and with a wrong parameter
    // count the spy is invalid.
    const QByteArray signature
        = "2" + signalName.toLatin1() + (numbered ? "(QVariant,QVariant)" : "(QVariant)");
    QSignalSpy spy(object, signature.constData());
    QVERIFY(spy.isValid());

    QVariant returned;
    QVariantList padded = arguments;
    if (numbered) {
        const QJsonObject positions
            = QJsonDocument::fromJson(object->property(ShellChannels::kNumberProperty).toString().toUtf8())
                  .object();
        // A missing key would read as 0 and put the number wherever the arguments happened to end,
        // so its presence is checked first.
        QVERIFY(positions.contains(function));
        while (padded.size() < positions.value(function).toInt())
            padded << QVariant::fromValue(nullptr);
        padded << 41;
    }
    // Unused entries stay default-constructed, which invokeMethod treats as absent. Four are just
    // enough for threes: three arguments and the number. Q_ARG keeps a pointer to the variant, so
    // padded must stay unchanged until the call is done.
    QGenericArgument args[4];
    for (int i = 0; i < padded.size(); ++i)
        args[i] = Q_ARG(QVariant, padded[i]);
    QVERIFY(QMetaObject::invokeMethod(object, function.toLatin1().constData(),
        Q_RETURN_ARG(QVariant, returned), args[0], args[1], args[2], args[3]));

    // The reply travels only by the signal, emitted before the function returns.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(plainValue(spy.at(0).at(0)), reply);
    if (numbered)
        QCOMPARE(plainValue(spy.at(0).at(1)).toInt(), 41);
    // A QML function without a return value can show up as an invalid variant, a null or the text
    // undefined, so the check accepts all three.
    QVERIFY(!returned.isValid() || plainValue(returned).isNull() || plainValue(returned).toString() == "undefined");
    if (!slot.isEmpty())
        QCOMPARE(m_bridge->calls, QStringList{slot});
}

void ShellChannelsTest::membersFollowTheSlots_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFunction");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("arguments");

    // A derived request and its signal count the request's number too.
    QTest::newRow("request of an exposed slot") << "plains" << true << true << 2;
    QTest::newRow("reply signal of an exposed slot") << "plain" << false << true << 2;
    QTest::newRow("overloads give one function taking the most") << "levels" << true << true << 2;
    QTest::newRow("hand-written request's signal has no number") << "handMade" << false << true << 1;
    QTest::newRow("signal of a hand-written request taking the number") << "byHand" << false << true << 2;
    QTest::newRow("request of a hand-declared signal carrying the number") << "announceds" << true << true << 2;
    QTest::newRow("renamed slot has no function of its own name") << "stadiums" << true << false << 0;
    QTest::newRow("renamed slot has no signal of its own name") << "stadium" << false << false << 0;
    QTest::newRow("hidden slot has no function") << "kepts" << true << false << 0;
    QTest::newRow("hidden slot has no signal") << "kept" << false << false << 0;
    QTest::newRow("protected slot is not exposed") << "guardeds" << true << false << 0;
    QTest::newRow("private slot is not exposed") << "privateOnes" << true << false << 0;
    QTest::newRow("signals of the bridge are not requests") << "pusheds" << true << false << 0;
    // deleteLater is inherited and therefore part of the bridge's meta-object, so the derivation
    // must leave out the methods of QObject itself.
    QTest::newRow("slots of QObject are not requests") << "deleteLaters" << true << false << 0;
}

void ShellChannelsTest::membersFollowTheSlots()
{
    QFETCH(QString, name);
    QFETCH(bool, isFunction);
    QFETCH(bool, present);
    QFETCH(int, arguments);

    const QMetaObject *meta = channel()->metaObject();
    int found = -1;
    // Starting at 0 includes inherited methods; on a repeated name the highest index, the most
    // derived one, wins. Only signals are told apart, so a QML function matches whether Qt reports
    // it as slot or method.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (QString::fromLatin1(m.name()) == name
            && (m.methodType() == QMetaMethod::Signal) == !isFunction)
            found = i;
    }
    QCOMPARE(found >= 0, present);
    if (present)
        QCOMPARE(meta->method(found).parameterCount(), arguments);
}

void ShellChannelsTest::overloadsOfSeveralLengthsAreListed()
{
    const QJsonDocument listed
        = QJsonDocument::fromJson(channel()->property(ShellChannels::kArityProperty).toString().toUtf8());
    // Comparing the whole object shows that slots with a single form, such as three, are left out.
    // level has forms of 0 and 1 arguments, and 1 is listed.
    QCOMPARE(listed.object(), (QJsonObject{{"levels", 1}}));
}

void ShellChannelsTest::secretArgumentsAreNamed()
{
    QVariant ignored;
    // The last argument, 1, is the request number. It stays out of the logged args, hence the
    // count of 3, and the log uses the slot's name login, not logins.
    QVERIFY(QMetaObject::invokeMethod(channel(), "logins", Q_RETURN_ARG(QVariant, ignored),
        Q_ARG(QVariant, "admin"), Q_ARG(QVariant, "123456"), Q_ARG(QVariant, 0), Q_ARG(QVariant, 1)));
    const QVariantList requests = plainValue(m_root->property("requests")).toList();
    QCOMPARE(requests.size(), 1);
    const QVariantMap logged = requests.first().toMap();
    QCOMPARE(logged.value("name").toString(), QStringLiteral("login"));
    QCOMPARE(logged.value("count").toInt(), 3);
    // Secrets are logged as argument positions, not values; 1 is the password in login(account,
    // password, first).
    QCOMPARE(logged.value("secret").toList(), QVariantList{1});
}

void ShellChannelsTest::badTemplatesAreRefused_data()
{
    QTest::addColumn<QString>("viewTemplate");
    QTest::addColumn<bool>("clashing");

    QTest::newRow("channel missing") << "QtObject {\n}\n" << false;
    QTest::newRow("channel twice") << "QtObject {\n    // @operations fixture\n}\nQtObject {\n    // @operations fixture\n}\n"
                                   << false;
    QTest::newRow("unknown channel") << "QtObject {\n    // @operations fixture\n    // @operations other\n}\n" << false;
    QTest::newRow("marker outside a channel object") << "Item {\n    // @operations fixture\n}\n" << false;
    QTest::newRow("hand-written function named like a reply signal")
        << "QtObject {\n    function plain(v) {}\n    // @operations fixture\n}\n" << false;
    QTest::newRow("hand-written signal and function disagree on the number")
        << "QtObject {\n    signal plain(var response)\n    function plains(value, request) {}\n"
           "    // @operations fixture\n}\n"
        << false;
    QTest::newRow("derived names meet") << "QtObject {\n    // @operations clash\n}\n" << true;
}

void ShellChannelsTest::badTemplatesAreRefused()
{
    QFETCH(QString, viewTemplate);
    QFETCH(bool, clashing);

    const ShellChannels::Channel clash{"clash", "clashingBridge", &ClashingBridge::staticMetaObject, {}, {}, {}};
    QString error;
    const QString view = ShellChannels::expandView(viewTemplate, {clashing ? clash : fixtureChannel()}, &error);
    // The wording of the error is not compared, so a template with a second defect could be
    // refused for the wrong reason and still pass; keep one defect per row.
    QVERIFY(view.isEmpty());
    QVERIFY(!error.isEmpty());
}

// A QCoreApplication must exist before this call, because init creates a QQmlEngine. The result is
// 0 when all tests pass.
int runShellChannelsTest(int argc, char **argv)
{
    ShellChannelsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShellChannelsTest.moc"
