#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <optional>

// The remote commands as data: per channel, how its bridge object is made, and per command one
// row naming the bridge operation (a public slot) and how its arguments come from the data.
// An operation is found by name and argument types when the command runs, so a row may name an
// operation that has not been built yet: the command is then answered with a failure reply.
namespace Remote {

// How one argument is taken from the command's data.
enum class ArgKind {
    Data,     // the whole data object
    Int,      // the member's number truncated toward zero; anything else 0
    IntExact, // the member when it is an integral number; anything else 0
    Text,     // the member's string; anything else ""
    Real,     // the member's number as double
    Single,   // the member's number as float
    Object,   // the member as an object
    Constant, // a fixed integer; the data is not read
};

struct Arg
{
    ArgKind kind = ArgKind::Data;
    QString member;
    int constant = 0;
};

// Additions the dispatcher makes around particular operations.
enum Extra : unsigned {
    NoExtra = 0,
    PutServer = 1 << 0,       // data "server" = the terminal kind before the call
    AssistantStatus = 1 << 1, // data "websocket" = 1 and "status" = the assistant display setting
    ReplyAreaId = 1 << 2,     // reply "area_id" = the data's "area_id" as text
    BoardRefresh = 1 << 3,    // reply "server" = 4 and the table board goes to the page
    TextReply = 1 << 4,       // the reply is {<signal>: the returned text}
    TablePush = 1 << 5,       // after status 200 the new table board goes to the terminals
    CounterOnly = 1 << 6,     // opens a dialog or runs statements on the counter PC: never remote
};

// Who may send a command (its authority), as bits of sender kinds. A command no bit admits is
// refused to every sender.
enum Sender : unsigned {
    Nobody = 0,
    FromMiniProgram = 1 << 0,
    FromSmartScreen = 1 << 1,
    FromAppLoggedIn = 1 << 2, // the app, for a staff account logged in from that terminal
    FromAppAnyone = 1 << 3, // the app before a login (the login itself)
    FromPageRelay = 1 << 4, // relayed by the page: the counter's logged-in account
    FromVenue = 1 << 5, // another venue's program or the cloud service (kind 1)
    FromProgram = 1 << 6, // the program's own pushes (kind 0)
    Customers = FromMiniProgram | FromSmartScreen,
    Staff = FromAppLoggedIn | FromPageRelay,
    Everyone = Customers | Staff,
};

// The request announcements of some commands, worded by terminal kind.
enum class Notice { None, BuyRequest, SingleAssistantPending, AssistantPay, SuperRest, AddAssistant };

struct Route
{
    QString signal;
    QString operation;
    QVector<Arg> args;
    unsigned extras = NoExtra;
    Notice notice = Notice::None;
    QString logBefore; // error-level process-log line written before the call
    // Authority: the senders admitted and the permission url a staff account must hold (none:
    // any staff account). Set by CommandTable::allow.
    unsigned senders = Nobody;
    QString permission;
    bool authorised = false; // allow() named it (Nobody included)
    // The peer the command asks on its way (a service, the cloud, a device), by name; empty when
    // it answers from the venue's file. Set by CommandTable::asks.
    QString peer;
};

// Row builders. The signal of a row is the operation's name followed by "s" unless it is given.
Route data(const QString &signal, unsigned extras = NoExtra, Notice notice = Notice::None);
Route none(const QString &signal);
Route ints(const QString &signal, std::initializer_list<const char *> members = { "0" });
Route row(const QString &signal, const QString &operation, QVector<Arg> args,
          unsigned extras = NoExtra);
Arg dataArg();
Arg intArg(const char *member);
Arg intExactArg(const char *member);
Arg textArg(const char *member);
Arg realArg(const char *member);
Arg singleArg(const char *member);
Arg objectArg(const char *member);
Arg constantArg(int value);

// What a money command moves money for, named by one of its arguments (the page's positional
// call; a route's arguments in the same order): while money of that bill or order is asked of a
// peer, the command is refused at every door (MoneyGate).
enum class MoneyFor {
    Order, // an `orders.id`
    Bill, // a `billingRecord.id`: its order, and the orders of the bills merged into it
    Table, // a pool table's id: the order of the session open there, and of the bills merged into it
    Request // a smart screen's service request (`requestForOrder.id`): its order and its bill's orders
};

struct MoneyOf
{
    MoneyFor kind = MoneyFor::Order;
    int argument = 0;
    QString member; // the member of that argument when it is an object; empty: the argument itself
};

struct Outcome
{
    bool found = false; // the operation exists on the bridge object
    QVariant result;    // what it returned (invalid for none)
};

class CommandTable
{
public:
    // Makes the bridge object for one command; shared objects are program-wide and kept.
    using Maker = std::function<QObject *()>;

    struct Channel
    {
        QString name;
        Maker make;
        bool shared = false;
        QHash<QString, Route> routes;
    };

    // The program's table, filled at start-up.
    static CommandTable &instance();

    void addChannel(const QString &name, Maker make, bool shared = false);
    void add(const QString &channel, const Route &route);
    void add(const QString &channel, std::initializer_list<Route> routes);
    // Every signal in the list runs the operation of its name (without the final "s") with the
    // whole data, or with no argument.
    void addData(const QString &channel, std::initializer_list<const char *> signals_);
    void addNone(const QString &channel, std::initializer_list<const char *> signals_);
    void addInts(const QString &channel, std::initializer_list<const char *> signals_);

    // The authority of commands already added: senders admitted and the permission needed.
    void allow(const QString &channel, unsigned senders, const QString &permission,
        std::initializer_list<const char *> signals_);
    // The peer each command of the list asks (see Route::peer).
    void asks(const QString &channel, const QString &peer, std::initializer_list<const char *> signals_);
    // Commands allow() or asks() named that the table does not hold (a fault of their rows).
    QStringList unknownAuthority() const { return unknown; }

    // Why the sender may not run the command, or nothing when it may. kind and clientId as the
    // command carries them; the app's session and the counter's account from RemoteCaller.
    static std::optional<QString> refusal(const Route &route, int kind, const QString &clientId);

    // The money rows: an operation of a channel (the page's slot, a command's operation) that pays,
    // closes, reverses, gives back or refunds a bill, an order or a prepayment of it, with the
    // arguments naming them.
    void money(const QString &channel, const QString &operation, QVector<MoneyOf> names);
    const QVector<MoneyOf> *moneyOf(const QString &channel, const QString &operation) const;
    // "channel.operation" of every money row.
    QStringList moneyOperations() const { return moneyRows.keys(); }

    const Channel *channel(const QString &name) const;
    QStringList channelNames() const { return channels.keys(); }
    const Route *route(const QString &channel, const QString &signal) const;

    // Runs the row's operation on the object with the arguments taken from data.
    static Outcome invoke(QObject *bridge, const Route &route, const QJsonObject &data);
    // The arguments the row's operation is called with, as invoke takes them from data.
    static QVariantList arguments(const Route &route, const QJsonObject &data);

private:
    // Runs `set` on each named row of the channel; a name the table does not hold is noted.
    void forRows(const QString &channel, std::initializer_list<const char *> signals_,
        const std::function<void(Route &)> &set);

    QHash<QString, Channel> channels;
    QHash<QString, QVector<MoneyOf>> moneyRows; // by "channel.operation"
    QStringList unknown;
};

} // namespace Remote
