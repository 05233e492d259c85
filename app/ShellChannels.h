#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

// The channel objects through which the page reaches the bridge objects. The request functions
// are not written by hand: they are derived from each bridge class's public slots when the
// program is built, and written into the view next to the hand-written functions.
namespace ShellChannels {

struct Channel
{
    QString id;                 // WebChannel.id, the page's name of the channel
    QString bridgeId;           // QML id of the bridge object in the view
    const QMetaObject *bridge;  // the bridge class
    QStringList hidden;         // public slots the page does not reach
    QHash<QString, QString> renamed; // slot -> name of its signal when it is not the slot's own
    QHash<QString, QList<int>> secretArguments; // slot -> positions never written to the log
};

struct Operation
{
    QString slot;
    int arguments = 0; // the most any overload of the slot takes
    QList<int> forms;  // the argument counts of its overloads, ascending, each once
};

// The eighteen channels, in the order the view registers them.
const QList<Channel> &channels();

// The public slots of the bridge class that the page reaches, each once, in declaration order.
QList<Operation> operations(const Channel &channel);

// Names on the channel object: the reply signal of an operation and its request function.
QString signalName(const Channel &channel, const QString &slot);
QString functionName(const Channel &channel, const QString &slot);

// A slot whose overloads take different numbers of arguments gets one function taking the most.
// The web channel calls a function only with exactly that many arguments, so the channel object
// lists such functions with their count in the JSON text of this property; the page pads its calls
// with null, and the function calls the overload of the leading arguments that are neither null
// nor undefined.
inline constexpr const char *kArityProperty = "requestArities";

// A request function derived with its reply signal takes, after its arguments, the number the
// page gives the request, and its signal carries that number beside the reply; the channel object
// lists such functions with the position of that number in the JSON text of this property. The
// page pads a call to that position with null, then gives the number. A function or signal the
// view writes by hand takes part when its last parameter is named "request" (a push it emits
// gives null there); a derived member beside it follows it.
inline constexpr const char *kNumberProperty = "requestNumbers";

// Fills every "// @operations <id>" line of the view template with the reply signals and request
// functions of that channel; names declared by hand in the same channel object are left to the
// view. Every channel of the list must appear once. Fails (empty text, error set) when a derived
// name collides with another member.
QString expandView(const QString &viewTemplate, const QList<Channel> &list, QString *error);

} // namespace ShellChannels
