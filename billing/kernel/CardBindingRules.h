#pragma once

#include <QDateTime>
#include <QString>

// Whether a term card or a times card may cover a running session, and how many seconds of it.
// Values in, a verdict out: the caller reads the rows and the clock, asks the cashier when the
// verdict says so, and writes.
namespace CardBindingRules {

// The session record the card is bound to.
struct Session
{
    QString startText; // `start` as stored ("yyyy-MM-dd hh:mm:ss")
    QDateTime start;
    QDateTime end; // for a parked record, when it was parked
    int type = -1; // BillingRecordType; -1 without a record
};

struct Verdict
{
    bool accepted = false;
    QString message; // the refusal
    // The card has a usage window: the cashier confirms that time outside it is charged apart.
    bool asksCashier = false;
    qint64 coveredSeconds = 0;
};

struct TermCard
{
    qint64 second = 0; // seconds still on the card
    int start = 0; // usage window, whole hours of the day
    int end = 0;
    QString endTime; // expiry; empty or unreadable: never expires
    int linkedRecords = 1; // records of the session's bill (merged or moved tables)
    bool openElsewhere = false; // the card already carries another unsettled session
    bool tableTypeAllowed = true;
};

struct TimesCard
{
    qint64 times = 0; // uses left
    double minutesPerUse = 0;
    int start = 0; // usage window, whole hours of the day; may run across midnight
    int end = 0;
    bool tableTypeAllowed = true;
};

// A term card: `coveredSeconds` is also what stays on the card once it is bound.
Verdict checkTermCardBindingRule(const TermCard &card, const Session &session, const QDateTime &now);
// A times card spending `uses` uses.
Verdict checkTimesCardBindingRule(
    const TimesCard &card, int uses, const Session &session, const QDateTime &now);

// A discount card whose end time has passed ("yyyy-MM-dd hh:mm:ss"; empty never passes).
bool expired(const QString &endTime, const QDateTime &now);

// Whether a card whose `deadline` lists the table types it may be used on ("2,3") admits the
// table type `tableTypeId`. An empty list admits none.
bool admitsTableType(const QString &deadline, const QString &tableTypeId);

// The warnings the cashier confirms for a card with a usage window.
QString termCardQuestion();
QString timesCardQuestion();

} // namespace CardBindingRules
