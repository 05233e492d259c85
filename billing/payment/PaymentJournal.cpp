/*
 * Writes the payment side of a bill to the local database: the card payment plan, card
 * transactions, two error logs and the payment columns of billingRecord. Each method builds its
 * SQL with amounts and ids in the text and free text bound to question marks, then hands it to
 * executeSql, which runs it and logs a failure. Only savePaymentPlan needs more than one
 * statement, so only it opens a transaction scope of its own.
 */
#include "billing/payment/PaymentJournal.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QSqlError>

bool PaymentJournal::executeSql(const Write::Statement &statement, const char *function, int line)
{
    if (Write::run(statement, Mirror::None, function, line))
        return true;
    qWarning().noquote() << "SQL执行失败: " << g_dbLocal.lastError().text();
    // Only the SQL text is printed, cut to 200 characters; bound values such as an error message
    // do not appear in it.
    qWarning().noquote() << "SQL语句: " << statement.text.left(200);
    return false;
}

bool PaymentJournal::savePaymentPlan(int order_id, const QList<CardPaymentDetail> &details)
{
    if (details.isEmpty())
        return true;
    // A half-replaced plan would be executed as it stands: the rows go in together.
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    if (!tx.isActive())
        return false;
    // From here on a failed statement must return without reaching commit(), or the bill would
    // keep a plan with rows missing.
    if (!executeSql(QStringLiteral("DELETE FROM payment_plan WHERE order_id = %1").arg(order_id), Q_FUNC_INFO,
            __LINE__))
        return false;
    // The clock is read once before the loop, so the rows of one plan share their created_time
    // even when the inserts straddle a second.
    const QString created = Database::currentDateTimeText();
    for (const CardPaymentDetail &d : details) {
        // The discount rate keeps four decimals where the amounts keep two: 0.8875 would lose its
        // last two digits otherwise.
        const Write::Statement insert(
            QStringLiteral(
                "INSERT INTO payment_plan (order_id, card_id, original_balance, effective_balance, "
                "discount_rate, deductible_amount, actual_cost, remaining_balance, created_time) VALUES "
                "(%1, %2, %3, %4, %5, %6, %7, %8, ?)")
                .arg(SqlQuote::integer(order_id), SqlQuote::integer(d.card_id),
                    SqlQuote::money(d.original_balance), SqlQuote::money(d.effective_balance),
                    SqlQuote::money(d.discount_rate, 4), SqlQuote::money(d.deductible_amount),
                    SqlQuote::money(d.actual_cost), SqlQuote::money(d.remaining_balance)),
            { created });
        if (!executeSql(insert, Q_FUNC_INFO, __LINE__))
            return false;
    }
    return tx.commit();
}

bool PaymentJournal::recordPaymentTransaction(
    int order_id, int card_id, double amount, const QString &transaction_type)
{
    return executeSql(
        { QStringLiteral("INSERT INTO payment_transaction (order_id, card_id, amount, transaction_type, "
                         "transaction_time) VALUES (%1, %2, %3, ?, ?)")
                .arg(SqlQuote::integer(order_id), SqlQuote::integer(card_id), SqlQuote::money(amount)),
            { transaction_type, Database::currentDateTimeText() } },
        Q_FUNC_INFO, __LINE__);
}

// The result of executeSql is dropped: a log row that cannot be written is printed there, and the
// caller carries on.
void PaymentJournal::recordPaymentError(
    int order_id, const QString &payment_method, const QString &error_message)
{
    executeSql({ QStringLiteral("INSERT INTO payment_error_log (order_id, payment_method, error_message, "
                                "error_time) VALUES (%1, ?, ?, ?)")
                       .arg(SqlQuote::integer(order_id)),
                   { payment_method, error_message, Database::currentDateTimeText() } },
        Q_FUNC_INFO, __LINE__);
}

void PaymentJournal::logBillingError(const QString &function, int line, const QString &message)
{
    executeSql({ QStringLiteral("INSERT INTO billing_error_log (function_name, line_number, error_message, "
                                "error_time) VALUES (?, ?, ?, ?)"),
                   { function, line, message, Database::currentDateTimeText() } },
        Q_FUNC_INFO, __LINE__);
}

// The paid amount replaces already_pay_price and is not added to it: a bill at 30 that takes
// another 20 needs 50 here. The payment time is overwritten on each call as well.
bool PaymentJournal::updatePaymentStatus(int billing_id, const QString &status, double paid)
{
    return executeSql({ QStringLiteral("update billingRecord SET payment_status = ?, payment_time = ?, "
                                       "already_pay_price = %1 WHERE id = %2")
                              .arg(SqlQuote::money(paid), SqlQuote::integer(billing_id)),
                          { status, Database::currentDateTimeText() } },
        Q_FUNC_INFO, __LINE__);
}
