#pragma once

#include "billing/kernel/BillTotals.h"
#include "billing/kernel/DayPeriods.h"
#include "billing/kernel/FestivalPrice.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class PassReads;

namespace Bill {

// The fees of a table session and the sums of a bill, for one call: made on the stack, it holds
// nothing. The pricing itself is the pure kernel (billing/kernel); these gather its inputs from
// the local database and record what it covered. They run inside the caller's transaction.
//
// The members whose work stands on a higher room are defined there, beside what they call, and
// are called only from there or above: Begin with the table switch (billing/lights), the merges
// and moves with the session (billing/session), newEnd with the checkout.
class Billing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The table fee of billable time under a charge setting (rows keyed "0") and its rules
    // (keyed "0", "1", …), not rounded. Writes the seconds the fee covers to billing_second of
    // the billingRecord row (type 0) or the assistantRecord row (type 1) named by recordId;
    // time-of-day sections replace `sections` with the priced sections.
    double site(QJsonObject settingRows, QJsonObject rules, int hours, int minutes, QString startTime,
        QString endTime, QString recordId, int billableSeconds, int type, QJsonObject &sections,
        int extraSeconds = 0);
    // The pass's copy of its records: a covered-seconds write that would leave the row as it
    // is goes no further.
    void writeThrough(PassReads *reads) { m_passReads = reads; }
    // A caller that writes the record's row itself: a table record's covered seconds go into
    // *seconds (the last one counts) instead of their own statement.
    void holdSeconds(qint64 *seconds) { m_heldSeconds = seconds; }
    // The same fee with nothing written: the price of a part of the time (a coupon's windows,
    // the time a coupon leaves), which must not stand as the seconds the record's fee covers.
    double sitePrice(QJsonObject settingRows, QJsonObject rules, int hours, int minutes, QString startTime,
        QString endTime, QString recordId, int billableSeconds, int type, QJsonObject &sections,
        int extraSeconds = 0);

    // The service fee of a record: {"serve_price", "serve_second"} after counting the service
    // time between the time mark (the record's timer) and now; only a running record (type 0)
    // counts new time. Reads and writes nothing.
    QJsonObject serve(QJsonObject serveRows, QString now, QString timeMark, int serveSecond, int type);

    // Sums over the bill the record belongs to (its merged and moved records).
    QJsonObject relatedBillTotals(QString billingId);
    // The same sums for many bills at once, by asked record id, read in a few grouped
    // statements whatever the number of bills (a report's bills). An id that is no record
    // gets empty totals.
    QHash<qint64, BillTotals> relatedBillTotals(const QList<qint64> &billingIds);

    // The weekday or festival price of a rule for a member level (0: guests) on a day.
    FestivalPrice festivalPrice(int cardType, int ruleId, QString date);

    QJsonObject splitOvernightPeriods(QJsonObject periods);
    QMap<QString, QList<TimeSegment>> splitByDayAndPeriod(
        QString start, QString end, QList<HourWindow> windows);

    // ---- Opening a session, payment lines of a bill, serial-port rows, the clock ----

    // Opens a session on a table inside the caller's transaction: order, daily counter, member
    // binding, billing record (in play), set-meal services, prepayment, coupon use, then the
    // first cost pass of the record. All or nothing: on false nothing of it may be stored, so the
    // caller's scope is doomed and rolls everything back; on true *billingId is the new record.
    // Work that must wait for the caller's commit (notices of booked assistants) waits with its
    // transaction.
    bool Begin(QString start, int tableId, QString operatorName, QString billingTime, double prestore,
        int userId, int memberId, int prestoreType, int chargeId, int way, int waySecond, int wayType,
        QString message, int number, int userCloudId, int setMealId, QJsonObject setMeal, QString isQuota,
        QString quotaPirce, int isOnlinePay, int memberCloudId, int originStadium, QJsonObject coupon,
        int setMealSecond, int memberTime, int isVirtual, int *billingId, int onlineId, int source);

    // Writes the payment lines "0" to "3" of a bill as payRecord rows (negated with the refund
    // flag) and answers the sum of the amounts, as given, of the rows written.
    double pay(QJsonObject lines, QString billingId, QString type, int refund, int userId);
    // No bill is treated as prepaid.
    bool isPrepaid(QString billingId);

    // One row of table serialPort as {id, number, useType, status}; empty when there is none.
    QJsonObject serialPortRow(int id);

    // Sets the clock once through the deployment's time tool (platform/ClockSync); true only
    // when the tool reported success. A failure is shown as a desktop notice.
    bool syncClock();

    // ---- Session chains: merging, undoing a merge, moving, discount restart, ending ----
    //
    // These run inside the caller's transaction scope and join it: a step that fails makes the
    // operation answer false (0) and leaves the caller's transaction to roll back as a whole, so
    // nothing of the operation is ever half-written. The discount restart alone undoes only its
    // own part and lets the caller go on.

    // Stops what still runs on a record merged into another one (mergedId; targetId names the
    // operation in error rows): every assistant and lease booking is finished at the merge time
    // and the pause rows of paused bookings are closed. The bookings' notices and timers, which
    // must wait for the stored work, wait for the caller's commit.
    bool mergeBegin(QString targetId, QString mergedId);
    // Gives the played seconds of the chain of "after" back to the term card "memberId" and clears
    // the chain's billing_time.
    bool mergeCalculateDeadlineCardTime(QJsonObject value);
    // Gives the played seconds of the chains "billingRecordId" (ids) and "id" back to the term
    // card "memberId" and clears their billing_time.
    bool cancelMergeCalculateDeadlineCardTime(QJsonObject value);
    // Opens a fresh record on the table from `start` with the old record's charge setting, and
    // turns the old record and those moved into it into type 2 pointing at the fresh one.
    bool cancelMerge(QString start, int tableId, QString operatorName, QString oldBillingId);
    // Opens a fresh record on another table for the session of oldBillingId; the old record and
    // every record moved or merged into it point at the fresh one. Its id, 0 when not opened.
    int exchangeBegin(QString start, int tableId, QString operatorName, QString oldBillingId, QString userId,
        QString memberId);
    // Brings the table fee of each listed record to `rate` of its undiscounted fee; the total cut
    // that was applied, in cents (0 when a write failed: then nothing is applied).
    double discountRestartCalculateCost(QString ids, double rate);
    // Closes the running record of a table that is merged (type 3) into or moved (type 2) onto
    // targetId, priced by the interval prices of the table's type, with a summary in its remark;
    // the played seconds come off the term card memberId (never below 0).
    bool specialEnd(
        QString end, int tableNumber, QString operatorId, int type, QString targetId, int memberId);

    // Settles or parks a table's bill through the checkout, inside the caller's transaction
    // (a savepoint of it); work that must follow the caller's commit waits with the transaction.
    QJsonObject newEnd(QString time, int id, QString operatorName, QJsonObject pay, int credit, double erasePrice,
        QJsonObject coupon, int entireId, double entireDiscount, QString message, int lookup, int pending,
        QString text, int isFree, int cloudMemberAlreadySubBalance);

private:
    double price(const QJsonObject &settingRows, const QJsonObject &rules, int hours, int minutes,
        const QString &startTime, const QString &endTime, const QString &recordId, int billableSeconds,
        int type, QJsonObject &sections, int extraSeconds, bool storeSeconds);

    PassReads *m_passReads = nullptr;
    qint64 *m_heldSeconds = nullptr;
};

} // namespace Bill
