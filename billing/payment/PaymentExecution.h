#pragma once

#include "billing/kernel/CardPayment.h"

#include <QList>
#include <QString>

// The engine's own way of settling a priced billing record: by the member cards of the plan
// stored for it (payment_plan, in plan order), by cash, or both (cards first, cash for the
// rest); and of cancelling such a payment. Each settlement and each cancellation is one
// transaction (a savepoint inside a caller's). A card pays only when its balance covers, to the
// cent, everything the plan takes from it; a cancellation gives the cards back what they paid.
// Nothing of the page or the remote commands reaches these operations.
class PaymentExecution
{
public:
    PaymentExecution() = delete;

    // The payment methods.
    static const QString kMemberCard; // "member_card"
    static const QString kCash; // "cash"
    static const QString kMixed; // "mixed"

    // What a settlement ended with. A completed one was committed; a failed one with an error
    // message was rolled back and left a payment_error_log row; a failed one without a message
    // never began (its transaction could not be started).
    struct Outcome
    {
        int order_id = 0;
        QString payment_method;
        bool completed = false;
        QString error_message;
    };

    // A failure that aborts the settlement or the cancellation; its text is the message logged,
    // journalled and reported.
    struct Failure
    {
        QString message;
    };

    static Outcome executePayment(int order_id, const QString &payment_method);
    // Inside a settlement: true when paid, false when the plan cannot be paid (nothing charged);
    // a Failure is raised for what must undo the settlement.
    static bool executeCashPayment(int order_id);
    static bool executeMemberCardPayment(int order_id);
    static bool executeMixedPayment(int order_id);

    // Gives the cards back what this bill's transactions took from them (a "会员卡退款" line per
    // card), puts the record back to unpaid with its plan open and writes a payment_cancel_log
    // row, all or nothing. True once committed.
    static bool cancelPayment(int order_id, const QString &reason);

    // The bill's open plan rows in plan order; empty when the statement fails.
    static QList<CardPaymentDetail> loadPaymentPlan(int order_id);
    // Whether every card of the open plan still covers what the plan takes from it.
    static bool validatePaymentPlan(int order_id);
    // The record is priced and not yet settled.
    static bool isRecordCalculated(int order_id);
    // The card's member is active and its balance covers the amount to the cent.
    static bool checkBoundCardBalance(int binding_id, double amount, bool cloud);
    // A binding of another venue's card (origin_stadium > 0 or order_type 2); false without a row.
    static bool isCloudBinding(int binding_id);
    static bool deductMemberBalance(int binding_id, double amount, double give_amount, bool cloud);

private:
    // The first plan row whose card, counting the plan's earlier rows on the same card, is not
    // covered; -1 when every row is.
    static int firstUncoveredRow(const QList<CardPaymentDetail> &plan);
    static void restoreCardBalances(int order_id);
};
