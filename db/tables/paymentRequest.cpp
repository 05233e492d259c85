/*
 * Remembers which payment a request number made, so that first() can answer a repeat from the row
 * keep() wrote.
 */
#include "db/tables/paymentRequest.h"

#include "billing/kernel/Money.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

#include <QVariant>

tables::paymentRequest::First tables::paymentRequest::first(
    const QString &key, const Asked &asked, const char *function)
{
    First first;
    // An empty key counts as a read that worked and found nothing, so a request without a number
    // is not taken for a failed read.
    if (key.isEmpty()) {
        first.read = true;
        return first;
    }
    first.read = eachRow(
        QStringLiteral("select kind,owner_id,price,change from paymentRequest where request_key = ?"),
        { key }, function, [&](const QSqlQuery &q) {
            // Money is compared in whole cents, not as doubles: a stored 12.5 equals 1250 asked. A
            // row found with `same` false means the number was used for another payment.
            first.found = true;
            first.same = q.value(0).toInt() == asked.kind && q.value(1).toLongLong() == asked.ownerId
                && Money::wholeCents(q.value(2).toDouble(), Money::Rounding::Binary) == asked.cents;
            first.changeCents = Money::wholeCents(q.value(3).toDouble(), Money::Rounding::Binary);
        });
    return first;
}

bool tables::paymentRequest::keep(const QString &key, const Asked &asked, qint64 changeCents,
    const QString &time, const char *function, int line)
{
    if (key.isEmpty())
        return true;
    // The columns hold yuan, so 1250 cents goes in as 12.5 and first() turns it back.
    return Write::run(
        Write::Statement(QStringLiteral("insert into paymentRequest (request_key,kind,owner_id,price,"
                                        "change,time) values (?,?,?,?,?,?)"),
            { key, asked.kind, asked.ownerId, SqlQuote::money(double(asked.cents) / 100.0),
                SqlQuote::money(double(changeCents) / 100.0), time }),
        Mirror::None, function, line);
}
