#include "services/remote/PasswordAttempts.h"

#include "db/FirstRow.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/remote/LaterWrite.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>

namespace PasswordAttempts {

namespace {

    struct Count
    {
        int refusals = 0;
        QDateTime lockedUntil; // the door's lock, or the account's wait or lock
        bool accountLocked = false;
        QDateTime lastRefusal;
        quint64 touched = 0; // when it last counted a refusal, in the table's turns
    };

    struct Table
    {
        QHash<QString, Count> known;
        QHash<QString, Count> unknown;
        QSet<QString> stored; // names with a row in table passwordRefusal
        quint64 turn = 0;
        int knownAfterSweep = 0;
    };

    Table &table()
    {
        static Table t;
        return t;
    }

    bool running(const Count &c, const QDateTime &now)
    {
        return c.lockedUntil.isValid() && now < c.lockedUntil;
    }

    const Count *find(const QString &key)
    {
        const Table &t = table();
        auto it = t.known.constFind(key);
        if (it != t.known.constEnd())
            return &*it;
        it = t.unknown.constFind(key);
        return it != t.unknown.constEnd() ? &*it : nullptr;
    }

    qint64 msOf(const QDateTime &time)
    {
        return time.isValid() ? time.toMSecsSinceEpoch() : 0;
    }

    QDateTime timeOf(qint64 ms)
    {
        return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
    }

    // Stored counts whose last refusal is an hour old with no lock running go, as in memory.
    void pruneStored(const QDateTime &now)
    {
        LaterWrite::run(Write::Statement(QStringLiteral("delete from passwordRefusal where last_refusal < ? "
                                                        "and locked_until <= ?"),
                            { msOf(now.addSecs(-kAccountLockSeconds)), msOf(now) }),
            "PasswordAttempts::prune", __LINE__);
    }

    // The count of `key` as it is now kept on file: an account's or member's (known) written,
    // any other name's row, if it had one, deleted. Written on every change of a known count
    // (refusals, locks, a right password), never per request.
    void store(const QString &key)
    {
        Table &t = table();
        const auto it = t.known.constFind(key);
        if (it != t.known.constEnd()) {
            LaterWrite::run(
                Write::Statement(
                    QStringLiteral("insert or replace into passwordRefusal (name,refusals,"
                                   "locked_until,account_locked,last_refusal) values (?,?,?,?,?)"),
                    { key, it->refusals, msOf(it->lockedUntil), it->accountLocked ? 1 : 0,
                        msOf(it->lastRefusal) }),
                "PasswordAttempts::store", __LINE__);
            t.stored.insert(key);
        } else if (t.stored.remove(key)) {
            LaterWrite::run(
                Write::Statement(QStringLiteral("delete from passwordRefusal where name = ?"), { key }),
                "PasswordAttempts::store", __LINE__);
        }
    }

    // Counts of accounts and members that exist go only once their last refusal is an hour old
    // and nothing of theirs runs; looked over whenever their number doubled since the last time.
    void sweepKnown(const QDateTime &now)
    {
        Table &t = table();
        if (t.known.size() < std::max(1024, 2 * t.knownAfterSweep))
            return;
        const QDateTime hourAgo = now.addSecs(-kAccountLockSeconds);
        for (auto it = t.known.begin(); it != t.known.end();) {
            if (running(*it, now) || !(it->lastRefusal < hourAgo)) {
                ++it;
                continue;
            }
            t.stored.remove(it.key());
            it = t.known.erase(it);
        }
        t.knownAfterSweep = t.known.size();
        pruneStored(now);
    }

    // Made-up names: a full table first lets go of every count whose wait or lock is over (it
    // would count again from nothing); if that leaves it more than three quarters full, the
    // longest untouched of the rest go too.
    void makeRoom(const QDateTime &now)
    {
        Table &t = table();
        if (t.unknown.size() < kMaxKept)
            return;
        for (auto it = t.unknown.begin(); it != t.unknown.end();)
            it = running(*it, now) ? std::next(it) : t.unknown.erase(it);
        const int keep = kMaxKept * 3 / 4;
        if (t.unknown.size() <= keep)
            return;
        QVector<quint64> turns;
        turns.reserve(t.unknown.size());
        for (const Count &c : qAsConst(t.unknown))
            turns << c.touched;
        const auto cut = turns.begin() + (turns.size() - keep);
        std::nth_element(turns.begin(), cut, turns.end());
        const quint64 oldestKept = *cut;
        for (auto it = t.unknown.begin(); it != t.unknown.end();)
            it = it->touched >= oldestKept ? std::next(it) : t.unknown.erase(it);
    }

    Count &countOf(const QString &key, Name name)
    {
        Table &t = table();
        const QDateTime now = SystemClock::now();
        QHash<QString, Count> &home = name == Name::Known ? t.known : t.unknown;
        QHash<QString, Count> &other = name == Name::Known ? t.unknown : t.known;
        if (!home.contains(key)) {
            // A name counted as the other kind (an account added or removed since) moves over
            // with its count.
            const auto moved = other.find(key);
            const Count before = moved != other.end() ? *moved : Count();
            if (moved != other.end())
                other.erase(moved);
            if (name == Name::Known)
                sweepKnown(now);
            else
                makeRoom(now);
            home.insert(key, before);
        }
        Count &c = home[key];
        c.touched = ++t.turn;
        c.lastRefusal = now;
        return c;
    }

    const QString kAccountMark = QStringLiteral("account:");
    const QString kCardMark = QStringLiteral("card:");
    // Earlier versions counted a card under the account mark with this text before its id.
    const QString kOldCardMark = QStringLiteral("account:member:");

    QString cardKey(qint64 member)
    {
        return kCardMark + QString::number(member);
    }

    std::optional<QString> holderRefusal(const QString &key, const QString &lockedText)
    {
        const Count *c = find(key);
        if (!c || !running(*c, SystemClock::now()))
            return std::nullopt;
        return c->accountLocked ? lockedText : slowedMessage();
    }

    void holderRefused(const QString &key, Name name)
    {
        Count &c = countOf(key, name);
        const QDateTime now = SystemClock::now();
        if (c.accountLocked && !(now < c.lockedUntil)) {
            // A lock that ran out starts the count again.
            const quint64 touched = c.touched;
            c = Count();
            c.touched = touched;
            c.lastRefusal = now;
        }
        ++c.refusals;
        if (c.refusals >= kAccountRefusals) {
            c.accountLocked = true;
            c.lockedUntil = now.addSecs(kAccountLockSeconds);
        } else if (c.refusals >= kFreeRefusals) {
            const int doublings = std::min(c.refusals - kFreeRefusals, 16);
            c.lockedUntil = now.addSecs(std::min<qint64>(qint64(1) << doublings, kLongestWait));
        }
        store(key);
    }

} // namespace

bool locked(const QString &door)
{
    const Count *c = find(door);
    return c && running(*c, SystemClock::now());
}

void refused(const QString &door, int maxRefusals, Name name)
{
    Count &c = countOf(door, name);
    if (++c.refusals >= maxRefusals) {
        c.refusals = 0;
        c.lockedUntil = SystemClock::now().addSecs(kLockSeconds);
    }
    store(door);
}

std::optional<QString> remoteRefusal(const QString &account, const QString &lockedText)
{
    return holderRefusal(kAccountMark + account, lockedText);
}

void remoteRefused(const QString &account, Name name)
{
    holderRefused(kAccountMark + account, name);
}

std::optional<QString> cardRefusal(qint64 member, const QString &lockedText)
{
    return holderRefusal(cardKey(member), lockedText);
}

void cardRefused(qint64 member)
{
    holderRefused(cardKey(member), Name::Known);
}

void accepted(const QString &door)
{
    table().known.remove(door);
    table().unknown.remove(door);
    store(door);
}

void remoteAccepted(const QString &account)
{
    accepted(kAccountMark + account);
}

void cardAccepted(qint64 member)
{
    accepted(cardKey(member));
}

QString slowedMessage()
{
    return QStringLiteral("尝试过于频繁，请稍后再试");
}

void load()
{
    Table &t = table();
    t = Table();
    LaterWrite::flush();
    const QDateTime now = SystemClock::now();
    pruneStored(now);
    QStringList moved;
    eachRow(
        QStringLiteral("select name,refusals,locked_until,account_locked,last_refusal from passwordRefusal "
                       "where last_refusal >= ? or locked_until > ?"),
        { msOf(now.addSecs(-kAccountLockSeconds)), msOf(now) }, "PasswordAttempts::load",
        [&](const QSqlQuery &q) {
            Count c;
            c.refusals = q.value(1).toInt();
            c.lockedUntil = timeOf(q.value(2).toLongLong());
            c.accountLocked = q.value(3).toInt() != 0;
            c.lastRefusal = timeOf(q.value(4).toLongLong());
            c.touched = ++t.turn;
            const QString name = q.value(0).toString();
            t.stored.insert(name);
            // A card's count an earlier version kept under the account mark is the card's.
            qint64 member = 0;
            if (name.startsWith(kOldCardMark) && JsonRead::integer(name.mid(kOldCardMark.size()), &member)
                && member > 0) {
                moved << name;
                if (!t.known.contains(cardKey(member)))
                    t.known.insert(cardKey(member), c);
                return;
            }
            t.known.insert(name, c);
        });
    for (const QString &name : qAsConst(moved)) {
        store(name);
        store(cardKey(name.mid(kOldCardMark.size()).toLongLong()));
    }
    t.knownAfterSweep = t.known.size();
}

void clear()
{
    table() = Table();
}

} // namespace PasswordAttempts
