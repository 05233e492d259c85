#pragma once

#include "billing/kernel/CardPayment.h"
#include "db/Write.h"

#include <QList>
#include <QString>

// The billing engine's own payment journal: the card payment plan stored for a bill, the card
// transactions, the error logs and the bill's payment state. In every table `order_id` holds a
// billingRecord id. Money is written with two decimals, times as "yyyy-MM-dd hh:mm:ss" of the
// program's clock. None of these rows is queued for the cloud mirror.
class PaymentJournal
{
public:
    PaymentJournal() = delete;

    // Runs one statement on the local connection, not mirrored. A failure is logged with the
    // start of the statement (and left in the error table by db/Write) and answers false.
    static bool executeSql(const Write::Statement &statement, const char *function = "BillingMgr::executeSql",
        int line = __LINE__);

    // Replaces the open and executed plan rows of the bill with one row per detail, in list
    // order, all or none; an empty list changes nothing. False when a statement failed.
    static bool savePaymentPlan(int order_id, const QList<CardPaymentDetail> &details);
    static bool recordPaymentTransaction(
        int order_id, int card_id, double amount, const QString &transaction_type);
    static void recordPaymentError(int order_id, const QString &payment_method, const QString &error_message);
    static void logPaymentError(int order_id, const QString &payment_method, const QString &error_message)
    {
        recordPaymentError(order_id, payment_method, error_message);
    }
    static void logBillingError(const QString &function, int line, const QString &message);
    static bool updatePaymentStatus(int billing_id, const QString &status, double paid);
};
