#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/IdList.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

double Bill::Billing::discountRestartCalculateCost(QString ids, double rate)
{
    const char *const function = "Bill::Billing::discountRestartCalculateCost";
    QList<qint64> list;
    if (!IdList::parse(ids, &list) || list.isEmpty() || !Money::isValid(rate) || rate < 0 || rate > 1) {
        qWarning() << "not record ids or a rate to keep:" << ids << rate << function;
        return 0;
    }

    struct Fee
    {
        qint64 id;
        double fee; // the table fee as it stands, net of its rounding
        double undiscounted; // the same before any discount
    };
    QList<Fee> fees;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
                    "select id,site_use_fee,round_amount,original_price from billingRecord where id in (")
            + IdList::join(list) + QStringLiteral(");")))
        return 0;
    while (q.next()) {
        const double site = q.value(1).toDouble();
        const double round = q.value(2).toDouble();
        // A record priced before its undiscounted fee was kept has only its fee to go by.
        fees.append({ q.value(0).toLongLong(), site - round, std::max(site, q.value(3).toDouble()) - round });
    }

    // The rate applies to the undiscounted fee, so a second restart (or one after a member
    // discount) never discounts an already discounted fee again; the records go in together.
    TransactionScope tx(function, TransactionScope::Savepoint);
    if (!tx.isActive())
        return 0;
    double total = 0;
    for (const Fee &f : qAsConst(fees)) {
        const double kept = Money::cents(f.undiscounted * rate, Money::Rounding::Binary);
        const double cut = Money::cents(f.fee - kept, Money::Rounding::Binary);
        if (cut <= 0 || Money::isZero(cut, Money::Precision::Cents))
            continue;
        const QString amount = SqlQuote::money(cut);
        const QString sql = QStringLiteral("update billingRecord set site_use_fee = site_use_fee -") + amount
            + QStringLiteral(" ,price = price-") + amount + QStringLiteral(" where id = ")
            + SqlQuote::integer(f.id);
        qCDebug(passLog) << sql << "discountRestartCalculateCost";
        if (!Write::run(sql, Mirror::Update, function, __LINE__))
            return 0;
        total += cut;
    }
    return tx.commit() ? Money::cents(total, Money::Rounding::Binary) : 0;
}
