#pragma once

#include "billing/assistants/AssistantRecords.h"
#include "services/TimerMgr.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// In-site rests of super assistants: an assistant booked to a running session for whole hours at
// the level's price per hour plus the venue's surcharge, set on rest (assistantUser.status 2) and
// freed by the named timer "AddAssistant" + the assistant's id when the hours have passed. The
// end of each rest is kept in table assistantUserTimer (local only) so that start-up can arm the
// timer again.
//
// A booking or a change is read and priced first (no writes), then written inside the caller's
// transaction scope: a refusal answers status 400 and the caller rolls back, so an entry that
// fails leaves no earlier entry booked. Timers are armed once the caller's commit stored the
// rest (TransactionScope::afterCommit).
namespace InsiteRest {

// The most hours one rest may last: a longer one would overflow the timer's 32-bit interval.
constexpr qint64 kMostHours = 596;

struct Entry
{
    qint64 assistantId = 0;
    QString assistantName;
    qint64 groupId = 0;
    qint64 levelId = 0;
    QString levelName;
    double singlePrice = 0; // the level's price per hour
    qint64 hours = 0;
    qint64 coachId = 0;
    QString divedePerson;
    int awardType = 0;
    double awardValue = 0;
    double awardTotal = 0;

    // (price per hour + the venue's surcharge) × hours.
    double money() const;
    // The venue's part of money() by the level's super award, to the cent.
    double venueShare() const;
};

struct Booking
{
    QJsonObject refusal; // empty when the booking may go ahead
    qint64 billingRecordId = 0;
    qint64 orderId = 0;
    QList<Entry> entries;
    double total = 0; // what the booking adds to the bill

    bool refused() const { return !refusal.isEmpty(); }
};

// Reads and prices a booking request ({billing_record_id, assistant: {"0": {assistant_user_id,
// number, coach_id, divedePerson}, …}}). The price, level and names come from the stored
// assistant and its level, never from the request. Reads only.
Booking prepare(const QJsonObject &request);

// Writes a prepared booking: records, commission rows, assistants on rest, rest rows, the session
// priced again. The timers are armed after the commit.
AssistantRecords::Outcome book(const Booking &booking);

// A change of the hours of a rest record, read before anything is written.
struct Change
{
    QJsonObject refusal;
    qint64 recordId = 0;
    qint64 assistantId = 0;
    qint64 billingRecordId = 0;
    QString addTime;
    double storedHours = 0;
    double newHours = 0;
    bool lengthen = false;
    // Money columns per hour, in the order the record stores them.
    QList<double> perHour;
    double added = 0; // what a lengthening adds to the bill

    bool refused() const { return !refusal.isEmpty(); }
};

// Reads a change request ({id, number, type: 0 shorten, else lengthen}). A paid rest is not
// changed. Reads only.
Change prepareChange(const QJsonObject &request);

// Writes a prepared change: the record scaled or (shortened to nothing) removed with its
// commission rows, the assistant's state, the rest row; the timer after the commit.
AssistantRecords::Outcome change(const Change &change);

// The timer of a rest that ends in `seconds`, replacing the assistant's earlier one.
void arm(qint64 assistantId, qint64 seconds);

// The rest timer's tick (parameter "id": the assistant): the assistant is free again and its row
// of assistantUserTimer goes, both or neither. Always true: the timer fires once.
bool end(const TimerParams &params);

// Frees the assistant now (status 0) and drops its rest row, in a savepoint of its own.
bool freeAssistant(qint64 assistantId, const char *function);

} // namespace InsiteRest
