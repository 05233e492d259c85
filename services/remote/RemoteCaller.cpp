/*
 * Keeps track of whom the current command is served for and finds the account it acts with. A
 * Serving object sets the kind and client id for as long as it lives, and acting() reads them to
 * choose the counter's account, a terminal's session or none. Sessions are kept by client id, with
 * relayed ids marked so that they stay apart from direct ones. All of this is plain shared state
 * without a lock.
 */
#include "services/remote/RemoteCaller.h"

#include "services/HttpMgr.h"

#include <QHash>

namespace RemoteCaller {

namespace {

    int s_kind = kNone;
    QString s_clientId;

    QHash<QString, Account> &sessions()
    {
        static QHash<QString, Account> s;
        return s;
    }

    std::function<Account()> &counterReader()
    {
        static std::function<Account()> reader;
        return reader;
    }

} // namespace

// The previous caller is saved before the body overwrites it, so servings may nest, provided they
// end in reverse order.
Serving::Serving(int kind, const QString &clientId)
    : m_kind(s_kind)
    , m_clientId(s_clientId)
{
    s_kind = kind;
    s_clientId = clientId;
    // Set once and then kept: the function reads the current caller when it is called, so it
    // serves later Serving objects too.
    if (!HttpMgr::servingRemote)
        HttpMgr::servingRemote = [] {
            // The program's own acts and the counter's own commands (which the page sends as
            // itself) may wait: the cashier is the one waiting.
            if (s_kind == kNone || s_kind == kPush || s_kind == kPageRelay)
                return QString();
            return QStringLiteral("kind %1 client %2").arg(s_kind).arg(terminalId(s_clientId));
        };
}

Serving::~Serving()
{
    s_kind = m_kind;
    s_clientId = m_clientId;
}

int kind()
{
    return s_kind;
}

QString clientId()
{
    return s_clientId;
}

namespace {
    const QString kRelayMark = QStringLiteral("relay:");
}

QString relayedClientId(const QString &relayId)
{
    // An empty id stays empty; marked, it would pass the empty checks of the sessions as a real
    // key.
    return relayId.isEmpty() ? QString() : kRelayMark + relayId;
}

QString terminalId(const QString &clientId)
{
    // "relay:7" gives "7"; an id without the mark comes back unchanged.
    return clientId.startsWith(kRelayMark) ? clientId.mid(kRelayMark.size()) : clientId;
}

bool isRelayed(const QString &clientId)
{
    return clientId.startsWith(kRelayMark);
}

bool fromCustomer()
{
    return isCustomerKind(s_kind);
}

void openSession(const QString &clientId, const Account &account)
{
    if (!clientId.isEmpty())
        sessions().insert(clientId, account);
}

void closeSession(const QString &clientId)
{
    sessions().remove(clientId);
}

void closeAllSessions()
{
    sessions().clear();
}

std::optional<Account> session(const QString &clientId)
{
    const auto it = sessions().constFind(clientId);
    if (clientId.isEmpty() || it == sessions().constEnd())
        return std::nullopt;
    return *it;
}

void setCounterAccount(std::function<Account()> reader)
{
    counterReader() = std::move(reader);
}

Account counterAccount()
{
    // Until the staff rooms are connected nobody holds anything.
    return counterReader() ? counterReader()() : Account();
}

std::optional<Account> acting()
{
    // A kApp caller without an open session gets nothing, just like the kinds that fall to the
    // default.
    switch (s_kind) {
    case kNone:
    case kPageRelay:
        return counterAccount();
    case kApp:
        return session(s_clientId);
    default:
        return std::nullopt;
    }
}

} // namespace RemoteCaller
