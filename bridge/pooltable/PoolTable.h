#pragma once

#include "billing/assistants/AssistantRecords.h"
#include "services/TimerMgr.h"
#include "services/remote/SystemBaseManager.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>

// Bridge object of the page; its operations are public slots.
// Publishes some operations by name for the remote commands (SystemBaseManager).
class PoolTable : public QObject, public SystemBaseManager
{
    Q_OBJECT

public:
    explicit PoolTable(QObject *parent = nullptr);

    // The type of a table; 0 when there is no such table.
    static int GetPoolTableTypeId(int id);

    // {"pooltableName", "pooltableNumber"} of a record's table (native callers only).
    static QJsonObject getTableLabel(int billingId);
    // The member columns of an order's record and the card time of its open session (native
    // callers only, inside their transaction).
    static void updateBillingMember(int orderId, int memberId, int memberTime, int memberType, int userId,
        int originStadium);
    static bool updateBillingMemberTimes(QString orderId, int memberTime, int setMealSecond, QJsonObject &reply);

    // The member card of a session as one flat object (board and table detail).
    static QJsonObject memberCardRows(QJsonObject userRows, QJsonObject cardRows);

    // The status of every table for the remote terminals, the message "sync_desk". Reached
    // only through the remote command dispatcher (and so not a slot the page reaches).
    Q_INVOKABLE QJsonObject selectPoolTableCloud();

    // The tick of a super assistant's rest timer ("AddAssistant" + id, parameter "id"): the
    // assistant is free again. Uses nothing of the object that armed the timer; always true.
    static bool stopAssistantStatusSlot(const TimerParams &params);

signals:
    // The later reply of a request relayed through syncData.
    void relayAnswered(QJsonObject reply);
    // The later reply of selectPoolTableTidy, read on a worker.
    void tidyBoardAnswered(QJsonObject reply);

public slots:
    QJsonObject insertPoolTable(QJsonObject value);
    QJsonObject updatePoolTable(QJsonObject value);
    QJsonObject updatePoolTableIRechargeableOpen(QJsonObject value);
    QJsonObject deletePoolTable(int value);
    QJsonObject poolTableType(int type);
    QJsonObject poolTableTypeList();
    QJsonObject poolTableTypeShow(int id);
    QJsonObject addPoolTableType(QJsonObject value);
    QJsonObject updatePoolTableType(QJsonObject value);
    QJsonObject deletePoolTableType(QJsonObject value);
    QJsonObject poolTableChargeSetting(int pool_table_type_id);
    QJsonObject todayEntireDiscount();
    QJsonObject equipmentBindingPoolTable(QJsonObject value);
    QJsonObject equipmentCheckPoolTable(QJsonObject value);
    QJsonObject equipmentList(QJsonObject value);
    QJsonObject equipmentCancelBindingPoolTable(QJsonObject value);

    // Table views (read only).
    QJsonObject showPoolTable(int id);
    QJsonObject selectPoolTable(QJsonObject value);
    QJsonObject selectPoolTableTidy(QJsonObject value);
    QJsonObject setMealIn(int billing_id);

    // Session timing and prices.
    QJsonObject timingClose(QJsonObject value);
    // The amount rounded the table's way by the venue's setting (native callers only).
    double getIntPrice(double price, int type);
    // Re-prices the sessions of a comma list of billing ids now (native callers only).
    void newCalculateCost(QString id);

    // Pausing and continuing a session: the light, the countdown, the pause rows and the
    // assistants of its bill.
    QJsonObject stopBilling(QJsonObject value);

    // Coupons bound to a running session: the sheets of a binding, or the binding removed.
    QJsonObject upBindingCoupon(QJsonObject value);
    QJsonObject unBindingCoupon(QJsonObject value);

    // Member cards bound to an order, unbound.
    QJsonObject unBindingMoreMember(QJsonObject value);
    // A member card bound to a running session, or the session's member removed; one or
    // several member cards bound to an order.
    QJsonObject bindingMember(QJsonObject value);
    QJsonObject bindingMoreMember(QJsonObject value);

    // The customer of a session written directly (no card rules), the temporary light ended
    // early, one running session priced again now, coupons bound to a session or an order.
    QJsonObject bindingMemberOne(QJsonObject value);
    QJsonObject bindUser(QJsonObject value);
    QJsonObject closeBillingRecordFeeTime(QJsonObject data);
    QJsonObject countDowns(int billing_id);
    QJsonObject bindingCoupon(QJsonObject value);

    // Remote terminals and the smart screen (read only).
    QJsonObject equipmentShowPoolTable(int id);
    QJsonObject multiportPoolParticulars(QJsonObject value);
    QJsonObject poolTableDesc(QJsonObject value);
    // A request of another terminal that came over the page's realtime connection, run by the
    // remote command dispatcher and answered to the page. One that waits on the network (a
    // terminal's login asks the cloud) is answered {"answerLater": n} at once and its reply,
    // with "answerOf" n, comes later by relayAnswered.
    QJsonObject syncData(QJsonObject data);

    // Light controllers, temporary-light remark, QR-code file.
    QJsonObject getSn(QJsonObject data);
    QJsonObject upTemporaryLight(QJsonObject value);
    // The light of a paused or ended table on for some minutes, once per use of the table.
    QJsonObject openBillingRecordFeeTime(QJsonObject data);
    QJsonObject downLoadQRCode(QJsonObject value);

    // Assistants and lease items on a running session: book, finish, pause or resume, time.
    QJsonObject addAssistant(QJsonObject value);
    QJsonObject finishAssistant(QJsonObject data);
    QJsonObject assistantStop(QJsonObject value);
    QJsonObject assistantTiming(QJsonObject value);

    // Super assistants booked for whole hours (in-site rests), their hours changed, and an
    // assistant moved to another session.
    QJsonObject tableInsiteSuperRest(QJsonObject value);
    QJsonObject updateTableInsiteSuperRest(QJsonObject value);
    QJsonObject turnAssistantLease(QJsonObject value);
    // The commission rows of a booking, one per worker named; inside the caller's transaction
    // (native callers only).
    void upAssistantDivede(QJsonObject data);

    // Assistant foremen, told by WeChat notice of bookings.
    QJsonObject addAssistantHeads(QJsonObject value);
    QJsonObject deleteAssistantHeads(int value);
    QJsonObject selectAssistantHeads();
    QJsonObject updateAssistantHeads(QJsonObject value);

    // The most assistants running or paused on one table (0: no limit).
    QJsonObject getPoolTableAssitantsNums();
    QJsonObject setPoolTableAssitantsNums(QJsonObject value);

    // Removing an assistant from a session: with the permission "removeAssistant", with an
    // approval code, or once a removal request was approved.
    QJsonObject cancellationAssistant(QJsonObject data);

    // Approvals of assistant removals and the approval codes.
    QJsonObject assistantRemoveApproval(QJsonObject oReqData);
    QJsonObject useAssistantAuthCode(QJsonObject oReqData);
    QJsonObject getApprovalRecordList(QJsonObject oReqData);
    QJsonObject updateApprovalState(QJsonObject oReqData);
    QJsonObject updateApprovalsDb(QJsonObject oReqData);
    QJsonObject getAllAuthCode();
    QJsonObject changeLibraryCode(QJsonObject oReqData);

private:
    // Runs an assistant operation in one transaction scope: its reply once the commit stored the
    // work (failMessage when the commit failed); what waits for the stored work runs with the commit.
    static QJsonObject committedAssistantWork(const char *owner,
        const std::function<AssistantRecords::Outcome()> &operation, const QString &failMessage);

    // Marks a record removed inside the caller's transaction: finishes it when it is still
    // serving, writes status 4, logs the removal and drops its commission rows. A refusal
    // (status 400) means the caller rolls back. The finish's notices wait for the caller's commit.
    static QJsonObject removeAssistantRecord(qint64 recordId);
};
