/*
 * Loads the page's JavaScript modules into a script engine, the shell's channels from their
 * meta-objects and the remote command table from its fill function, then compares the names and
 * signatures in them. initTestCase() gathers all three into members, and the tests after it only
 * read those. A test collects its mismatches as sentences and asserts once at the end, so one run
 * shows them all and not just the first.
 */
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "services/remote/RemoteCommandTable.h"

#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QMetaMethod>
#include <QSet>
#include <QtTest>
#include "support/BuildPaths.h"

// Three hand-kept lists name the same bridge operations: the shell's channels (derived from the
// bridge classes' public slots), the page's operation table (pages/src/bridge/operations.js,
// with the relay's allow-list) and the remote command table. An operation may be named before it
// is built - a page entry then answers "not open", a remote command "not available" - so a name
// without a slot is fine; what is not is a name that can never meet its slot: a channel nobody
// registers, a spelling that differs from the built slot, arguments that fit no overload, a slot
// the page never calls, or a name that no list knows.
namespace {

// One operation as the page's buildEntries() describes it. `signal` is the name that leads to the
// bridge's slot, and `push` marks an entry that has no slot to look for.
struct PageEntry
{
    QString name;
    QString channel;
    QString fn;
    QString signal;
    bool push = false;
};

// Channels the page does not call through its table: serialPort only for its lights, which have a
// list of their own.
const QSet<QString> kOutsidePageTable { QStringLiteral("serialPort") };

// Takes off one trailing s and no more: "fooss" gives "foos", and a name without one is returned
// unchanged. Relayed commands are reduced this way before they are compared with operation names.
QString chopS(const QString &fn)
{
    return fn.endsWith(QLatin1Char('s')) ? fn.chopped(1) : fn;
}

// The argument types the dispatcher asks the meta-object for.
QByteArray typeName(Remote::ArgKind kind)
{
    // Several kinds share one C++ type, so routes whose arguments differ only in kind can have the
    // same signature.
    switch (kind) {
    case Remote::ArgKind::Data:
    case Remote::ArgKind::Object:
        return "QJsonObject";
    case Remote::ArgKind::Int:
    case Remote::ArgKind::IntExact:
    case Remote::ArgKind::Constant:
        return "int";
    case Remote::ArgKind::Text:
        return "QString";
    case Remote::ArgKind::Real:
        return "double";
    case Remote::ArgKind::Single:
        return "float";
    }
    // Reached for a value outside the cases above; the empty type then makes a signature that
    // matches no slot.
    return {};
}

// Builds the text the meta-object is searched for: operation "foo" with an Int and a Text argument
// gives foo(int,QString), and one without arguments gives foo().
QByteArray signatureOf(const Remote::Route &route)
{
    QByteArrayList types;
    for (const Remote::Arg &arg : route.args)
        types << typeName(arg.kind);
    return route.operation.toUtf8() + '(' + types.join(',') + ')';
}

// Public slots and invokable methods of a bridge class (not QObject's), by name.
QMultiHash<QString, QMetaMethod> publicMethods(const QMetaObject *meta)
{
    // A multi-hash, as overloads share a name and the fault texts list all of them.
    QMultiHash<QString, QMetaMethod> methods;
    // Method indexes count the inherited ones first, so starting at QObject's own count passes
    // over deleteLater() and the like.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // Signals are public methods to the meta-object too, and have to be left out by type.
        if (m.access() == QMetaMethod::Public && m.methodType() != QMetaMethod::Signal)
            methods.insert(QString::fromLatin1(m.name()), m);
    }
    return methods;
}

// A name of the class that equals the given one but for case: a misspelling, never an unbuilt one.
QString sameButForCase(const QMultiHash<QString, QMetaMethod> &methods, const QString &name)
{
    // An exact match is skipped, so a result does not mean that the name itself is missing:
    // callers check that separately. With "getList" in the class, "getlist" gives "getList", and
    // "getList" gives an empty string.
    for (auto it = methods.keyBegin(); it != methods.keyEnd(); ++it)
        if (*it != name && it->compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return {};
}

QString listed(const QString &title, const QStringList &faults)
{
    return title + QStringLiteral(":\n  ") + faults.join(QStringLiteral("\n  "));
}

} // namespace

class OperationListsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageAndShellHaveTheSameChannels();
    void everyShellRequestIsAPageEntry();
    void pageEntriesCanMeetTheirSlots();
    void remoteRowsNameKnownOperations();
    void relayAllowsOnlyDispatcherCommands();

private:
    QJSValue importPage(const QString &file);
    QStringList strings(const QJSValue &array) const;

    QJSEngine m_js;
    QList<PageEntry> m_entries;
    QHash<QString, QStringList> m_relay; // channel -> commands the page relays
    QStringList m_pageChannels;
    QSet<QString> m_tableChannels; // channels of OPERATIONS
    Remote::CommandTable m_remote;
    // Points into the list that channels() returns, so that list must stay in place for as long as
    // the tests run.
    QHash<QString, const ShellChannels::Channel *> m_shell;
};

QJSValue OperationListsTest::importPage(const QString &file)
{
    // A module that fails to load comes back as an error value and not as an exception. The
    // warning gives the reason, and the caller has to check the result.
    const QJSValue module = m_js.importModule(BuildPaths::source(QStringLiteral("pages/src/bridge/")) + file);
    if (module.isError())
        qWarning("%s: %s", qPrintable(file), qPrintable(module.toString()));
    return module;
}

QStringList OperationListsTest::strings(const QJSValue &array) const
{
    QStringList out;
    // A value that is no array has no length, which converts to 0 and gives an empty list; the
    // size checks in initTestCase() are there for such cases.
    const int n = array.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i)
        out << array.property(quint32(i)).toString();
    return out;
}

void OperationListsTest::initTestCase()
{
    const QJSValue entries = importPage(QStringLiteral("entries.js"));
    const QJSValue operations = importPage(QStringLiteral("operations.js"));
    QVERIFY(!entries.isError() && !operations.isError());

    // The entries exactly as the page builds them.
    m_js.globalObject().setProperty(QStringLiteral("pageEntries"), entries);
    // values() gives an iterator, which has no length or indexes; Array.from makes it an array the
    // loop below can walk.
    const QJSValue list = m_js.evaluate(QStringLiteral("Array.from(pageEntries.buildEntries().values())"));
    QVERIFY2(!list.isError(), qPrintable(list.toString()));
    const int n = list.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) {
        const QJSValue e = list.property(quint32(i));
        // A missing `push` is undefined and converts to false, so an entry has to say so to count
        // as pushed. A missing text field would read as the word "undefined".
        m_entries.append({ e.property("name").toString(), e.property("channel").toString(),
            e.property("fn").toString(), e.property("signal").toString(), e.property("push").toBool() });
    }
    m_pageChannels = strings(entries.property(QStringLiteral("CHANNEL_IDS")));

    m_js.globalObject().setProperty(QStringLiteral("pageOperations"), operations);
    const QJSValue tableChannels = m_js.evaluate(QStringLiteral("Object.keys(pageOperations.OPERATIONS)"));
    QVERIFY2(!tableChannels.isError(), qPrintable(tableChannels.toString()));
    const QStringList keys = strings(tableChannels);
    m_tableChannels = QSet<QString>(keys.begin(), keys.end());
    const QJSValue relay = operations.property(QStringLiteral("REMOTE_COMMANDS"));
    const QStringList relayChannels
        = strings(m_js.evaluate(QStringLiteral("Object.keys(pageOperations.REMOTE_COMMANDS)")));
    // Commands stay as the page spells them, trailing s included; remoteRowsNameKnownOperations()
    // shortens them when it needs to.
    for (const QString &c : relayChannels)
        m_relay.insert(c, strings(relay.property(c)));

    RemoteCommands::fill(m_remote);
    for (const ShellChannels::Channel &c : ShellChannels::channels())
        m_shell.insert(c.id, &c);

    // Guards against comparing empty lists.
    QVERIFY(m_entries.size() > 100);
    QVERIFY(!m_relay.isEmpty());
    // An exact count: adding or removing a shell channel means changing this number as well.
    QCOMPARE(m_shell.size(), 18);
}

void OperationListsTest::pageAndShellHaveTheSameChannels()
{
    QStringList faults;
    for (const QString &id : m_pageChannels)
        if (!m_shell.contains(id))
            faults
                << QStringLiteral("the page keeps channel \"%1\", which the shell does not register").arg(id);
    for (const QString &id : m_shell.keys())
        if (!m_pageChannels.contains(id))
            faults
                << QStringLiteral("the shell registers channel \"%1\", which the page does not keep").arg(id);
    // Being kept by the page is not enough: a channel also needs operations in the table, unless
    // it is one of the stated exceptions.
    for (const QString &id : m_shell.keys())
        if (!m_tableChannels.contains(id) && !kOutsidePageTable.contains(id))
            faults << QStringLiteral("channel \"%1\" has no operations in the page's table").arg(id);
    // Checks the exception list itself, so that an exception does not outlive its reason and hide
    // a later gap.
    for (const QString &id : kOutsidePageTable)
        if (m_tableChannels.contains(id))
            faults << QStringLiteral("channel \"%1\" is now in the page's table; update this test").arg(id);
    QVERIFY2(faults.isEmpty(), qPrintable(listed(QStringLiteral("Channels"), faults)));
}

void OperationListsTest::everyShellRequestIsAPageEntry()
{
    QSet<QString> pageNames;
    for (const PageEntry &e : m_entries)
        pageNames.insert(e.name);

    QStringList faults;
    for (const ShellChannels::Channel &c : ShellChannels::channels()) {
        if (kOutsidePageTable.contains(c.id))
            continue;
        for (const ShellChannels::Operation &op : ShellChannels::operations(c)) {
            const QString fn = ShellChannels::functionName(c, op.slot);
            // Page names join the channel id and the function name with a capital: channel "foo"
            // and function "barBaz" make "fooBarBaz".
            const QString name = c.id + fn.left(1).toUpper() + fn.mid(1);
            if (!pageNames.contains(name))
                faults << QStringLiteral("%1: the shell exposes %2::%3 as %4, the page's table has no %5")
                              .arg(c.id, QString::fromLatin1(c.bridge->className()), op.slot, fn, name);
        }
    }
    QVERIFY2(
        faults.isEmpty(), qPrintable(listed(QStringLiteral("Shell requests missing from the page"), faults)));
}

void OperationListsTest::pageEntriesCanMeetTheirSlots()
{
    QStringList faults;
    for (const PageEntry &e : m_entries) {
        // value() gives null for an unknown channel, and the rest of the loop needs the channel,
        // so the entry is reported and skipped.
        const ShellChannels::Channel *c = m_shell.value(e.channel);
        if (!c) {
            faults << QStringLiteral("%1: no channel \"%2\"").arg(e.name, e.channel);
            continue;
        }
        if (e.push)
            continue; // the view pushes these itself; no slot stands behind them
        // `renamed` maps a slot to the name the page uses, so it is searched backwards. If slot
        // "a" is renamed to "b", signal "b" leads to "a"; a signal that is not in the map is taken
        // as the slot's own name.
        const QString slot = c->renamed.key(e.signal, e.signal);
        const QMultiHash<QString, QMetaMethod> methods = publicMethods(c->bridge);
        const QString bridge = QString::fromLatin1(c->bridge->className());
        // The slot exists but is kept from the page, so the entry could not reach it although the
        // name is right.
        if (methods.contains(slot) && c->hidden.contains(slot))
            faults
                << QStringLiteral("%1: %2::%3 is a slot the shell does not expose").arg(e.name, bridge, slot);
        // If neither the name nor a variant in case exists, the operation counts as not built yet
        // and passes.
        const QString near = sameButForCase(methods, slot);
        if (!methods.contains(slot) && !near.isEmpty())
            faults << QStringLiteral("%1: names %2, the slot is %3::%4").arg(e.name, slot, bridge, near);
    }
    QVERIFY2(faults.isEmpty(),
        qPrintable(listed(QStringLiteral("Page entries that cannot reach a slot"), faults)));
}

void OperationListsTest::remoteRowsNameKnownOperations()
{
    // The operation names each channel's lists know, built or not.
    QHash<QString, QSet<QString>> known;
    for (const PageEntry &e : m_entries) {
        const ShellChannels::Channel *c = m_shell.value(e.channel);
        // Names are stored as slot names, the form in which the remote routes give their
        // operation. Without a shell channel there is no renaming to undo, and the signal is taken
        // as it is.
        known[e.channel].insert(c ? c->renamed.key(e.signal, e.signal) : e.signal);
    }
    // Relayed commands become known names once chopS() has shortened them.
    for (auto it = m_relay.cbegin(); it != m_relay.cend(); ++it)
        for (const QString &fn : *it)
            known[it.key()].insert(chopS(fn));
    // Slots hidden from the page count as known as well, since a remote route may still name one.
    for (const ShellChannels::Channel &c : ShellChannels::channels()) {
        for (const QString &slot : c.hidden)
            known[c.id].insert(slot);
    }

    QStringList faults;
    int rows = 0;
    for (const ShellChannels::Channel &c : ShellChannels::channels()) {
        const Remote::CommandTable::Channel *channel = m_remote.channel(c.id);
        if (!channel) {
            faults << QStringLiteral("the remote table has no channel \"%1\"").arg(c.id);
            continue;
        }
        const QString bridge = QString::fromLatin1(c.bridge->className());
        const QMultiHash<QString, QMetaMethod> methods = publicMethods(c.bridge);
        for (const Remote::Route &route : channel->routes) {
            // Counted before the checks, so that faulty routes still count towards the minimum at
            // the end.
            ++rows;
            const QString where = c.id + QLatin1Char('/') + route.signal;
            const QByteArray signature = signatureOf(route);
            // A built operation is judged by its arguments alone. The name checks further down are
            // for operations without a public method of that name.
            if (methods.contains(route.operation)) {
                // The normalized form is how the meta-object stores signatures, and
                // indexOfMethod() compares text. It gives -1 when no overload takes exactly these
                // types: foo(int) does not find foo(double).
                const int index
                    = c.bridge->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()));
                // indexOfMethod() finds private and protected methods too, so the access is
                // checked on the overload that was found.
                if (index < 0 || c.bridge->method(index).access() != QMetaMethod::Public) {
                    QStringList have;
                    for (const QMetaMethod &m : methods.values(route.operation))
                        have << QString::fromLatin1(m.methodSignature());
                    faults << QStringLiteral("%1: runs %2, %3 has only %4")
                                  .arg(where, QString::fromLatin1(signature), bridge,
                                      have.join(QStringLiteral(", ")));
                }
                continue;
            }
            // A near miss in case is reported first because it names the slot that was probably
            // meant; otherwise a name passes if one of the channel's lists has it.
            const QString near = sameButForCase(methods, route.operation);
            if (!near.isEmpty())
                faults << QStringLiteral("%1: runs %2, the slot is %3::%4")
                              .arg(where, route.operation, bridge, near);
            else if (!known.value(c.id).contains(route.operation))
                faults << QStringLiteral("%1: runs %2, an operation no list of channel \"%3\" knows")
                              .arg(where, route.operation, c.id);
        }
    }
    // Keeps the test from passing on a table that is empty or barely filled.
    QVERIFY(rows > 100);
    QVERIFY2(faults.isEmpty(),
        qPrintable(listed(QStringLiteral("Remote commands that cannot reach a slot"), faults)));
}

void OperationListsTest::relayAllowsOnlyDispatcherCommands()
{
    QStringList faults;
    for (auto it = m_relay.cbegin(); it != m_relay.cend(); ++it) {
        // One fault for an unknown channel is enough; without the skip, each of its commands would
        // be reported too.
        if (!m_remote.channel(it.key())) {
            faults << QStringLiteral("the page relays channel \"%1\", which the dispatcher does not know")
                          .arg(it.key());
            continue;
        }
        // The command is looked up exactly as the page spells it, without chopS(), because routes
        // are found by their signal and not by their operation.
        for (const QString &signal : *it)
            if (!m_remote.route(it.key(), signal))
                faults << QStringLiteral("%1/%2: relayed by the page, unknown to the dispatcher")
                              .arg(it.key(), signal);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(listed(QStringLiteral("Relayed commands"), faults)));
}

QTEST_GUILESS_MAIN(OperationListsTest)
#include "OperationListsTest.moc"
