#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Who sent the command being served, and the staff accounts logged in from the venue's app.
//
// The dispatcher marks each command it serves with the sender's terminal kind and client id;
// the operations below it ask here who acts: the app's own logged-in account for the app, the
// counter's logged-in account for the page and the commands it relays, nobody for a customer's
// terminal. An account's rights and erase limit are read once, when it logs in: a later change
// of its role or limit does not reach a session already running. GUI thread only.
namespace RemoteCaller {

struct Account
{
    qint64 adminId = 0;
    qint64 roleId = 0;
    double eraseMaxLimit = 0;
    bool administrator = false;
    QStringList rights; // permission urls held

    bool holds(const QString &url) const { return administrator || rights.contains(url); }
};

// Kinds as the "server" member names them (the same numbers as WebsocketC::TerminalKind).
constexpr int kNone = -1; // no remote command is being served: the cashier's own request
constexpr int kPush = 0;
constexpr int kVenue = 1;
constexpr int kMiniProgram = 2;
constexpr int kApp = 3;
constexpr int kSmartScreen = 4;
constexpr int kPageRelay = 10;

inline bool isCustomerKind(int kind)
{
    return kind == kMiniProgram || kind == kSmartScreen;
}

// Marks the command being served for as long as it lives; nested commands restore the outer one.
class Serving
{
public:
    Serving(int kind, const QString &clientId);
    ~Serving();
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

private:
    int m_kind;
    QString m_clientId;
};

int kind();
QString clientId();

// The client id of a terminal whose request the page relays, as the relay names the terminal.
// The mark keeps it apart from the websocket's client ids: an app's login belongs to the door
// it came through.
QString relayedClientId(const QString &relayId);
// The terminal's own id: the client id without the relay's mark.
QString terminalId(const QString &clientId);
// The client id carries the relay's mark: only the relay may name it.
bool isRelayed(const QString &clientId);
// A customer's terminal sent the command being served.
bool fromCustomer();

// The app's sessions, one per client id; a new login of the same client replaces its session.
void openSession(const QString &clientId, const Account &account);
void closeSession(const QString &clientId);
void closeAllSessions();
std::optional<Account> session(const QString &clientId);

// The counter's logged-in account, as the staff rooms read it (connected at start-up).
void setCounterAccount(std::function<Account()> reader);
Account counterAccount();

// The account acting for the request being served: none for customers' terminals, the app
// without a login and any other sender.
std::optional<Account> acting();

} // namespace RemoteCaller
