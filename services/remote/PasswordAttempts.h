#pragma once

#include <QString>

#include <optional>

// Refused passwords, counted by door so that guessing is slow wherever it comes from. GUI thread
// only.
//
// Two rules:
// - A door (the counter's page and an account, one terminal and an account, one terminal over
//   every account it tries) is locked for kLockSeconds after its limit of refusals in a row.
// - Everything the remote doors send for one account, or for one member's card password,
//   whatever terminal id it names: after kFreeRefusals each further guess waits, twice as long
//   as the one before (1 s, 2 s, 4 s … up to kLongestWait), and after kAccountRefusals the account
//   is locked for remote doors for kAccountLockSeconds. The counter's own login never counts here
//   and is never refused by it.
//
// What is kept: the counts of accounts and members that exist (`Known`) stay while they hold a
// refusal within the last kAccountLockSeconds or a running lock, however many other names come;
// there are only as many of them as the venue has accounts and members. Names anyone can make
// up (unknown accounts, terminal ids and their doors) share a table of at most kMaxKept: when it
// is full, the counts without a running wait or lock go first, then the longest untouched.
//
// Across a restart: the counts of known names are kept in table passwordRefusal too, written on
// each of their refusals, locks and right passwords and read back at start (load()), so that a
// restart does not give a guesser free guesses again; made-up names start again from nothing.
// Names are marked by kind ("page:", "terminal:", "account:", "card:"), so that no text sent as
// one kind reads as another.
namespace PasswordAttempts {

constexpr int kMaxRefusals = 5;
constexpr int kMaxTerminalRefusals = 10;
constexpr int kLockSeconds = 300;

constexpr int kFreeRefusals = 3;
constexpr int kLongestWait = 300;
constexpr int kAccountRefusals = 10;
constexpr int kAccountLockSeconds = 3600;

constexpr int kMaxKept = 20000;

// Whether a count's name is an account or member card that exists.
enum class Name { Unknown, Known };

// Door rule.
bool locked(const QString &door);
void refused(const QString &door, int maxRefusals = kMaxRefusals, Name name = Name::Unknown);

// Account rule (remote doors). Why a guess for the account may not be checked now: it must wait
// (slowedMessage()), or the account is locked (`lockedText`); nothing when it may.
std::optional<QString> remoteRefusal(const QString &account, const QString &lockedText);
void remoteRefused(const QString &account, Name name);

// A right password: the door's or the account's count starts again.
void accepted(const QString &door);
void remoteAccepted(const QString &account);

// The account rule for a member's card payment password, counted per member (`user` id) in a
// space of its own: no account name, whatever its text, reaches a card's count.
std::optional<QString> cardRefusal(qint64 member, const QString &lockedText);
void cardRefused(qint64 member);
void cardAccepted(qint64 member);

// The words for a guess that must wait.
QString slowedMessage();

// At start: the counts kept on file in place of those in memory, without those whose hour is over.
void load();

// Forgets every count in memory (tests).
void clear();

} // namespace PasswordAttempts
