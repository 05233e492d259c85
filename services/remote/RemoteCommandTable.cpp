/*
 * Files the remote commands by channel and signal, decides who may send one, and calls its
 * operation on the bridge object through Qt's meta-object system. Rows come from the small
 * builders and start with no sender admitted; allow() and asks() edit rows already filed, so they
 * must run after add(). For a command, route() finds the row, refusal() judges the sender and
 * invoke() makes the call. invoke() checks no authority itself, so its caller must ask refusal()
 * first.
 */
#include "services/remote/RemoteCommandTable.h"

#include "db/tables/permission.h"
#include "services/NoRight.h"
#include "services/remote/RemoteCaller.h"

#include <QJsonValue>
#include <QMetaMethod>

#include <cmath>
#include <limits>

namespace Remote {

namespace {

// Drops a single trailing "s": "selectPoolTables" gives "selectPoolTable", while
// "selectPoolTableCloud" stays as it is.
QString operationOf(const QString &signal)
{
    return signal.endsWith(QLatin1Char('s')) ? signal.left(signal.size() - 1) : signal;
}

Arg make(ArgKind kind, const char *member, int constant = 0)
{
    return Arg { kind, QString::fromUtf8(member), constant };
}

// Numbers outside the 32-bit range name nothing the system stores: they read as 0.
int truncated(const QJsonValue &value)
{
    // Numeric text is not parsed: the string "5" reads as 0, just as a missing member does.
    if (!value.isDouble())
        return 0;
    // The fraction goes before the range test, so 2.9 gives 2, -2.9 gives -2 and 2147483647.5
    // still fits. The test must precede the cast, because converting an out-of-range double to int
    // is undefined.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

// Differs from truncated() only for fractions: 3.0 gives 3 in both, 3.5 gives 0 here and 3 there.
// The range check is left to truncated().
int integral(const QJsonValue &value)
{
    if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble())
        return 0;
    return truncated(value);
}

// The type stored in the variant must be the one typeName() gives for the same kind, because
// invoke() hands the slot a raw pointer to it. A new kind needs a case in both switches.
QVariant argumentValue(const Arg &arg, const QJsonObject &data)
{
    const QJsonValue member = arg.member.isEmpty() ? QJsonValue() : data.value(arg.member);
    switch (arg.kind) {
    case ArgKind::Data:
        return QVariant::fromValue(data);
    case ArgKind::Int:
        return truncated(member);
    case ArgKind::IntExact:
        return integral(member);
    case ArgKind::Text:
        return member.isString() ? member.toString() : QString();
    case ArgKind::Real:
        return member.toDouble();
    case ArgKind::Single:
        // The cast makes the variant hold a float; a double stored here would be misread by a slot
        // taking float.
        return QVariant::fromValue(float(member.toDouble()));
    case ArgKind::Object:
        return QVariant::fromValue(member.toObject());
    case ArgKind::Constant:
        return arg.constant;
    }
    return QVariant();
}

const char *typeName(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Data:
    case ArgKind::Object:
        return "QJsonObject";
    case ArgKind::Int:
    case ArgKind::IntExact:
    case ArgKind::Constant:
        return "int";
    case ArgKind::Text:
        return "QString";
    case ArgKind::Real:
        return "double";
    case ArgKind::Single:
        return "float";
    }
    return "";
}

} // namespace

Arg dataArg() { return make(ArgKind::Data, ""); }
Arg intArg(const char *member) { return make(ArgKind::Int, member); }
Arg intExactArg(const char *member) { return make(ArgKind::IntExact, member); }
Arg textArg(const char *member) { return make(ArgKind::Text, member); }
Arg realArg(const char *member) { return make(ArgKind::Real, member); }
Arg singleArg(const char *member) { return make(ArgKind::Single, member); }
Arg objectArg(const char *member) { return make(ArgKind::Object, member); }
Arg constantArg(int value) { return make(ArgKind::Constant, "", value); }

Route data(const QString &signal, unsigned extras, Notice notice)
{
    Route r { signal, operationOf(signal), { dataArg() }, extras, notice, QString(), Nobody, QString(),
        false };
    return r;
}

Route none(const QString &signal)
{
    return Route { signal, operationOf(signal), {}, NoExtra, Notice::None, QString(), Nobody, QString(),
        false };
}

// Gives one truncated int argument per member, in list order. With the default list that is a
// single argument read from member "0".
Route ints(const QString &signal, std::initializer_list<const char *> members)
{
    Route r { signal, operationOf(signal), {}, NoExtra, Notice::None, QString(), Nobody, QString(), false };
    for (const char *m : members)
        r.args.append(intArg(m));
    return r;
}

// For operations whose name does not follow from the signal, or whose arguments mix kinds.
Route row(const QString &signal, const QString &operation, QVector<Arg> args, unsigned extras)
{
    return Route { signal, operation, std::move(args), extras, Notice::None, QString(), Nobody, QString(),
        false };
}

CommandTable &CommandTable::instance()
{
    static CommandTable table;
    return table;
}

// Keeps the rows the channel already has, so it may come before or after add(); a second call
// replaces only the maker and the shared flag.
void CommandTable::addChannel(const QString &name, Maker maker, bool shared)
{
    Channel &c = channels[name];
    c.name = name;
    c.make = std::move(maker);
    c.shared = shared;
}

// A row with the same signal is replaced whole, and the authority and peer set on the old one go
// with it. An unknown channel is created here without a maker.
void CommandTable::add(const QString &channel, const Route &route)
{
    channels[channel].routes.insert(route.signal, route);
}

void CommandTable::add(const QString &channel, std::initializer_list<Route> routes)
{
    for (const Route &r : routes)
        add(channel, r);
}

void CommandTable::addData(const QString &channel, std::initializer_list<const char *> signals_)
{
    for (const char *s : signals_)
        add(channel, data(QString::fromUtf8(s)));
}

void CommandTable::addNone(const QString &channel, std::initializer_list<const char *> signals_)
{
    for (const char *s : signals_)
        add(channel, none(QString::fromUtf8(s)));
}

void CommandTable::addInts(const QString &channel, std::initializer_list<const char *> signals_)
{
    for (const char *s : signals_)
        add(channel, ints(QString::fromUtf8(s)));
}

// Overwrites rather than merges: a second call for a signal replaces both its senders and its
// permission. The permission is checked for the app's and the counter's accounts only.
void CommandTable::allow(const QString &channelName, unsigned senders, const QString &permission,
    std::initializer_list<const char *> signals_)
{
    forRows(channelName, signals_, [&](Route &r) {
        r.senders = senders;
        r.permission = permission;
        r.authorised = true;
    });
}

void CommandTable::asks(
    const QString &channelName, const QString &peer, std::initializer_list<const char *> signals_)
{
    forRows(channelName, signals_, [&](Route &r) { r.peer = peer; });
}

void CommandTable::forRows(const QString &channelName, std::initializer_list<const char *> signals_,
    const std::function<void(Route &)> &set)
{
    // Looked up with find(), since operator[] would create a channel for a misspelt name. When the
    // channel is missing, each signal of the list is noted as unknown.
    auto c = channels.find(channelName);
    for (const char *s : signals_) {
        const QString signal = QString::fromUtf8(s);
        if (c == channels.end() || !c->routes.contains(signal)) {
            unknown << channelName + QLatin1Char('.') + signal;
            continue;
        }
        set(c->routes[signal]);
    }
}

std::optional<QString> CommandTable::refusal(const Route &route, int kind, const QString &clientId)
{
    // A sender kind the route does not admit has no right to ask for; a login without the
    // route's right is told which one it lacks.
    const QString noRight = NoRight::text();
    const auto admitted = [&](unsigned bit) { return (route.senders & bit) != 0; };
    switch (kind) {
    case RemoteCaller::kMiniProgram:
        return admitted(FromMiniProgram) ? std::nullopt : std::optional<QString>(noRight);
    case RemoteCaller::kSmartScreen:
        return admitted(FromSmartScreen) ? std::nullopt : std::optional<QString>(noRight);
    case RemoteCaller::kVenue:
        return admitted(FromVenue) ? std::nullopt : std::optional<QString>(noRight);
    case RemoteCaller::kPush:
        return admitted(FromProgram) ? std::nullopt : std::optional<QString>(noRight);
    case RemoteCaller::kApp: {
        // Tested before the session, so that the login command can run while no session exists
        // yet.
        if (admitted(FromAppAnyone))
            return std::nullopt;
        if (!admitted(FromAppLoggedIn))
            return noRight;
        const std::optional<RemoteCaller::Account> account = RemoteCaller::session(clientId);
        if (!account)
            return QStringLiteral("请先登录");
        // An empty permission admits any account that is logged in; an administrator holds every
        // right.
        if (!route.permission.isEmpty() && !account->holds(route.permission))
            return tables::permission::refusal(route.permission);
        return std::nullopt;
    }
    case RemoteCaller::kPageRelay:
        if (!admitted(FromPageRelay))
            return noRight;
        if (!route.permission.isEmpty() && !RemoteCaller::counterAccount().holds(route.permission))
            return tables::permission::refusal(route.permission);
        return std::nullopt;
    // Also reached by kNone and by numbers that name no kind.
    default:
        return noRight;
    }
}

// Keyed by the operation, not the signal, so a lookup must pass the name without the final "s". A
// second call for the same key replaces the names.
void CommandTable::money(const QString &channel, const QString &operation, QVector<MoneyOf> names)
{
    moneyRows.insert(channel + QLatin1Char('.') + operation, std::move(names));
}

// Null means the operation moves no money. The pointer leads into the table and holds only while
// the money rows stay unchanged.
const QVector<MoneyOf> *CommandTable::moneyOf(const QString &channel, const QString &operation) const
{
    const auto it = moneyRows.constFind(channel + QLatin1Char('.') + operation);
    return it == moneyRows.constEnd() ? nullptr : &*it;
}

QVariantList CommandTable::arguments(const Route &route, const QJsonObject &data)
{
    QVariantList values;
    for (const Arg &arg : route.args)
        values.append(argumentValue(arg, data));
    return values;
}

const CommandTable::Channel *CommandTable::channel(const QString &name) const
{
    const auto it = channels.constFind(name);
    // A channel that has rows but no maker counts as absent, because calling an empty
    // std::function throws.
    return it == channels.constEnd() || !it->make ? nullptr : &*it;
}

const Route *CommandTable::route(const QString &channelName, const QString &signal) const
{
    const auto c = channels.constFind(channelName);
    if (c == channels.constEnd())
        return nullptr;
    const auto r = c->routes.constFind(signal);
    return r == c->routes.constEnd() ? nullptr : &*r;
}

// Leaves found false when the bridge is null, there are too many arguments, no public method
// matches, or the call itself fails.
Outcome CommandTable::invoke(QObject *bridge, const Route &route, const QJsonObject &data)
{
    Outcome outcome;
    // QMetaMethod::invoke takes at most ten arguments.
    if (!bridge || route.args.size() > 10)
        return outcome;
    // An operation "op" with a Data and an Int argument is looked up as "op(QJsonObject,int)".
    // Types must match exactly, though normalising lets a slot taking a const reference match too.
    QByteArray signature = route.operation.toUtf8() + '(';
    for (int i = 0; i < route.args.size(); ++i) {
        if (i)
            signature += ',';
        signature += typeName(route.args.at(i).kind);
    }
    signature += ')';
    const QMetaObject *meta = bridge->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()));
    if (index < 0)
        return outcome;
    const QMetaMethod method = meta->method(index);
    // The meta-object lists protected and private slots as well.
    if (method.access() != QMetaMethod::Public)
        return outcome;

    // QGenericArgument keeps only a pointer, so the values live here until the call is over and
    // are all appended before any address is taken.
    QVector<QVariant> values;
    for (const Arg &arg : route.args)
        values.append(argumentValue(arg, data));
    QGenericArgument a[10];
    for (int i = 0; i < values.size(); ++i)
        a[i] = QGenericArgument(typeName(route.args.at(i).kind), values[i].constData());

    // The slot writes its return value straight into this variant's storage, which therefore has
    // to be created with the right type first. For a void or unregistered return type it stays
    // invalid.
    QVariant result;
    QGenericReturnArgument ret;
    if (method.returnType() != QMetaType::Void && method.returnType() != QMetaType::UnknownType) {
        result = QVariant(method.returnType(), nullptr);
        ret = QGenericReturnArgument(method.typeName(), result.data());
    }
    // The direct connection runs the slot on this thread before returning, which keeps the
    // pointers to the local values valid. Unfilled entries of the array count as absent arguments.
    outcome.found = method.invoke(bridge, Qt::DirectConnection, ret, a[0], a[1], a[2], a[3], a[4],
                                  a[5], a[6], a[7], a[8], a[9]);
    outcome.result = result;
    return outcome;
}

} // namespace Remote
