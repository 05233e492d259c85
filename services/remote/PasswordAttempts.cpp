#include "services/remote/PasswordAttempts.h"

#include "services/SystemClock.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace PasswordAttempts {

namespace {

    struct Count
    {
        int refusals = 0;
        QDateTime lockedUntil; // the door's lock, or the account's wait or lock
        bool accountLocked = false;
    };

    QHash<QString, Count> &counts()
    {
        static QHash<QString, Count> c;
        return c;
    }

    // Names sent by guessers are not kept without end: past this many, counts whose lock or wait
    // is over go (they would count again from nothing, which a running lock never does).
    constexpr int kMaxKept = 20000;

    Count &countOf(const QString &key)
    {
        if (!counts().contains(key) && counts().size() >= kMaxKept) {
            const QDateTime now = SystemClock::now();
            for (auto it = counts().begin(); it != counts().end();)
                it = it->lockedUntil.isValid() && now < it->lockedUntil ? std::next(it) : counts().erase(it);
        }
        return counts()[key];
    }

    const QString kAccountMark = QStringLiteral("account:");

} // namespace

bool locked(const QString &door)
{
    const auto it = counts().constFind(door);
    return it != counts().constEnd() && it->lockedUntil.isValid() && SystemClock::now() < it->lockedUntil;
}

void refused(const QString &door, int maxRefusals)
{
    Count &c = countOf(door);
    if (++c.refusals < maxRefusals)
        return;
    c.refusals = 0;
    c.lockedUntil = SystemClock::now().addSecs(kLockSeconds);
}

std::optional<QString> remoteRefusal(const QString &account, const QString &lockedText)
{
    const auto it = counts().constFind(kAccountMark + account);
    if (it == counts().constEnd() || !it->lockedUntil.isValid() || !(SystemClock::now() < it->lockedUntil))
        return std::nullopt;
    return it->accountLocked ? lockedText : slowedMessage();
}

void remoteRefused(const QString &account)
{
    Count &c = countOf(kAccountMark + account);
    const QDateTime now = SystemClock::now();
    if (c.accountLocked && !(now < c.lockedUntil)) {
        // A lock that ran out starts the count again.
        c = Count();
    }
    ++c.refusals;
    if (c.refusals >= kAccountRefusals) {
        c.accountLocked = true;
        c.lockedUntil = now.addSecs(kAccountLockSeconds);
    } else if (c.refusals >= kFreeRefusals) {
        const int doublings = std::min(c.refusals - kFreeRefusals, 16);
        c.lockedUntil = now.addSecs(std::min<qint64>(qint64(1) << doublings, kLongestWait));
    }
}

void accepted(const QString &door)
{
    counts().remove(door);
}

void remoteAccepted(const QString &account)
{
    counts().remove(kAccountMark + account);
}

QString slowedMessage()
{
    return QStringLiteral("尝试过于频繁，请稍后再试");
}

void clear()
{
    counts().clear();
}

} // namespace PasswordAttempts
