/*
 * Stores the discounts applied to a billing record and reads back those a caller passed in. add()
 * marks a row is_auto 1 when it takes the rate from the record itself and 0 when the rate is
 * passed; givenBefore() reads only the 0 rows of unpaid records.
 */
#include "db/tables/billingEntireDiscountRecord.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/Write.h"
#include "services/IdList.h"
#include "services/JsonRead.h"

#include <QSqlQuery>

bool tables::billingEntireDiscountRecord::add(
    int discountType, const QString &billingId, const QString &entireDiscount, int entireId)
{
    qint64 id = 0;
    // True means that no insert failed, not that a row was added: an unreadable id, a record not
    // found or an unreadable rate also ends in true.
    if (!JsonRead::integer(billingId, &id))
        return true;
    QSqlQuery record(g_dbLocal);
    if (!record.exec(QStringLiteral("select discount from billingRecord where id = %1").arg(id))
        || !record.next())
        return true;
    const QString rate = Money::shortText(record.value(0).toDouble());
    // Ends the read before the insert uses the local database.
    record.finish();

    QString sql;
    if (discountType == 1 || discountType == 3 || discountType == 4) {
        sql = QStringLiteral(
            "insert into billingEntireDiscountRecord (type,discount,is_auto,billing_id) values(%1,%2,1,%3);")
                  .arg(discountType)
                  .arg(rate)
                  .arg(id);
    } else {
        // The passed rate enters the statement only as a number.
        double given = 0;
        if (!JsonRead::money(entireDiscount, &given))
            return true;
        // The row's type is 2 when entireId names a row in entireDiscount, else 0; discountType
        // itself is not stored here.
        const bool configured = Database::selectExists(
            QStringLiteral("select * from entireDiscount where id = %1").arg(entireId));
        sql = QStringLiteral(
            "insert into billingEntireDiscountRecord (type,discount,is_auto,billing_id) values(%1,%2,0,%3);")
                  .arg(configured ? 2 : 0)
                  .arg(Money::shortText(given))
                  .arg(id);
    }
    return Write::insert(sql, QStringLiteral("billingEntireDiscountRecord"),
        "BillingRecord::billingEntireDiscountRecord", __LINE__)
        .has_value();
}

QHash<qint64, double> tables::billingEntireDiscountRecord::givenBefore(
    const QList<qint64> &billingIds, const char *function)
{
    QHash<qint64, double> given;
    if (billingIds.isEmpty())
        return given;
    // Ascending ids make the newest row win, since insert() replaces: rows with 9 and then 8 for
    // one record yield 8.
    eachRow(QStringLiteral(
                "select d.billing_id,d.discount from billingEntireDiscountRecord d join billingRecord b on "
                "b.id = d.billing_id and b.is_pay = 0 where d.is_auto = 0 and d.billing_id in (")
            + IdList::join(billingIds) + QStringLiteral(") order by d.id"),
        {}, function,
        [&given](const QSqlQuery &q) { given.insert(q.value(0).toLongLong(), q.value(1).toDouble()); });
    return given;
}
