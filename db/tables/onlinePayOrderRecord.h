#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Reads of table `online_pay_order_record` that the settlements share.
namespace tables::onlinePayOrderRecord {

// The payments by code of a local order that its settlement has to wait for or take along:
// those still in progress (status 1), and those paid (8) whose sale was not completed yet. A
// paid prepayment is booked on its bill already and a smart-screen payment together with its
// sale, so neither counts; a failed payment (9) never does.
struct Outstanding
{
    bool read = false; // false when the rows could not be read
    bool inProgress = false;
    QList<qint64> paidTransactions; // the service's transaction ids of the paid ones
};

Outstanding outstanding(qint64 ordersId, const char *function);

// One transaction as stored: its state, the local order it pays and the amount paid.
struct Transaction
{
    bool read = false; // false when the row could not be read
    bool found = false;
    int status = 0;
    qint64 ordersTbId = 0;
    double payAmt = 0;
    double refundAmt = 0; // given back, or being given back
};

Transaction transaction(qint64 id, const char *function);

// The word ("resp_desc") a payment by code keeps once the cashier gave it up without the service's
// answer (status 9): the re-checks keep asking the service, and a payment it then reports paid
// completes the sale or, for a table's bill settled meanwhile by the fixed code, is booked on it.
const QString &cancelledText();

// Why a settlement may not book `transaction` as `amount` taken online for local order `orderId`
// (the cashier's text): it is not paid (8), pays another order, was given back, is booked already
// or paid another amount to the cent. Nothing when it may.
std::optional<QString> paymentRefusal(
    qint64 orderId, qint64 transaction, double amount, const char *function);

} // namespace tables::onlinePayOrderRecord
