/*
 * Turns stored billing rows into JSON: the breakdown of one bill with its payment plans, and the
 * income totals of records that ended within a span. Both methods only read, through g_dbLocal,
 * and price nothing afresh. Amounts of money are normalised to cents on the way out, while
 * discount_rate goes out as stored. A read that fails raises no error: its keys are simply left
 * out, so a caller has to test for a key before relying on it.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// A read with bound values; false when the statement fails.
bool select(QSqlQuery &query, const QString &text, const QVariantList &values)
{
    // Binding is by position: the values must come in the order of the question marks in the text.
    query.prepare(text);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// A stored amount (or a sum, NULL read as 0) normalised to cents.
double centsAt(const QSqlQuery &query, const char *column)
{
    return Money::cents(query.value(QLatin1String(column)).toDouble(), Money::Rounding::Binary);
}

// The records that are finished: checked out, merged into another, pending, ended.
const QString kFinishedInSpan
    = QStringLiteral("FROM billingRecord WHERE type IN (1,3,5,7) AND \"end\" >= ? AND \"end\" <= ?");

} // namespace

// An unknown id and a failed read look the same to the caller: an empty object, without even
// order_id.
QJsonObject BillingMgr::getBillSummary(int billing_id)
{
    QJsonObject summary;
    QSqlQuery record(g_dbLocal);
    if (!select(record,
            QStringLiteral(
                "SELECT br.*, (SELECT GROUP_CONCAT(card_id) FROM payment_plan WHERE order_id = br.id) as "
                "card_ids, (SELECT SUM(deductible_amount) FROM payment_plan WHERE order_id = br.id) as "
                "total_deductible FROM billingRecord br WHERE br.id = ?"),
            { billing_id })
        || !record.next())
        return summary;
    summary.insert(QStringLiteral("order_id"), record.value(QStringLiteral("id")).toInt());
    summary.insert(QStringLiteral("total_price"), centsAt(record, "price"));
    // The rounding comes off the table fee before the result is normalised, so 100.00 with a
    // round_amount of 0.50 gives 99.50. total_price above is the stored price with nothing taken
    // off.
    summary.insert(QStringLiteral("site_price"),
        Money::cents(record.value(QStringLiteral("site_use_fee")).toDouble()
                - record.value(QStringLiteral("round_amount")).toDouble(),
            Money::Rounding::Binary));
    summary.insert(QStringLiteral("serve_price"), centsAt(record, "serve_price"));
    summary.insert(QStringLiteral("commodity_price"), centsAt(record, "buy_fee"));
    summary.insert(QStringLiteral("already_pay_price"), centsAt(record, "already_pay_price"));
    summary.insert(QStringLiteral("remaining_payment"), centsAt(record, "remaining_payment"));
    // For an order without payment plans the subquery's SUM is NULL, which comes out as 0.
    summary.insert(QStringLiteral("card_deductible"), centsAt(record, "total_deductible"));
    summary.insert(
        QStringLiteral("payment_status"), record.value(QStringLiteral("payment_status")).toString());
    summary.insert(QStringLiteral("start_time"), record.value(QStringLiteral("start")).toString());
    summary.insert(QStringLiteral("end_time"), record.value(QStringLiteral("end")).toString());

    // No plans gives an empty array; a failed read gives no payment_plans key at all.
    QSqlQuery rows(g_dbLocal);
    if (select(rows, QStringLiteral("SELECT * FROM payment_plan WHERE order_id = ? ORDER BY id"),
            { billing_id })) {
        QJsonArray plans;
        while (rows.next())
            plans.append(QJsonObject {
                { QStringLiteral("card_id"), rows.value(QStringLiteral("card_id")).toInt() },
                { QStringLiteral("deductible_amount"), centsAt(rows, "deductible_amount") },
                { QStringLiteral("actual_cost"), centsAt(rows, "actual_cost") },
                { QStringLiteral("discount_rate"), rows.value(QStringLiteral("discount_rate")).toDouble() },
                { QStringLiteral("is_executed"), rows.value(QStringLiteral("is_executed")).toInt() != 0 },
            });
        summary.insert(QStringLiteral("payment_plans"), plans);
    }
    return summary;
}

// Both bounds are inclusive, so a record ending exactly at the moment two adjoining spans share is
// counted in both.
QJsonObject BillingMgr::getIncomeTotals(const QString &from, const QString &to)
{
    QJsonObject totals;
    QSqlQuery sums(g_dbLocal);
    // An aggregate without GROUP BY returns one row even when no record matches, so an empty span
    // gives four zeros, not missing keys.
    if (select(sums,
            QStringLiteral(
                "SELECT sum(price-round_amount) as total_income, SUM(site_use_fee-round_amount) as "
                "table_income, SUM(serve_price) as serve_income, SUM(buy_fee) as commodity_income ")
                + kFinishedInSpan,
            { from, to })
        && sums.next()) {
        // Each name is both the column alias in the query above and the JSON key, so the two must
        // be changed together.
        for (const char *key : { "total_income", "table_income", "serve_income", "commodity_income" })
            totals.insert(QLatin1String(key), centsAt(sums, key));
    }
    QSqlQuery count(g_dbLocal);
    if (select(count, QStringLiteral("SELECT COUNT(*) as order_count ") + kFinishedInSpan, { from, to })
        && count.next())
        totals.insert(QStringLiteral("order_count"), count.value(0).toInt());
    return totals;
}
