#include "app/state/globals.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/IdList.h"

#include <QHash>
#include <QSet>
#include <QDebug>
#include <QSqlQuery>

bool Database::ReCalculateCouponCosts(const std::function<bool(const QString &ids, double coupons)> &reprice)
{
    // The coupon sums of every bill in one statement; the groups are walked once each, however
    // many of their records carry coupons. Only table-time coupon money still to be taken off
    // counts: a line with a table deduction was taken off when its bill was priced, and a bill
    // with a line taken off anything else (assistants, leave, lease, goods, cards, renewals) is
    // no table-time money to spread: its whole group is left alone.
    QHash<qint64, double> coupons;
    QSet<qint64> otherKinds;
    QList<qint64> billings;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral(
                "SELECT billing_id,"
                "sum(case when ifnull(table_deduct,0) = 0 then total_price else 0 end),"
                "max(ifnull(assistant_deduct,0) != 0 or ifnull(leave_deduct,0) != 0 or "
                "ifnull(rant_deduct,0) != 0 or ifnull(commodity_deduct,0) != 0 or "
                "ifnull(card_deduct,0) != 0 or ifnull(renew_deduct,0) != 0) "
                "from billingCouponRecord where billing_id > 0 GROUP BY billing_id;"))) {
            qWarning() << "Database::ReCalculateCouponCosts: coupon sums not read";
            return false;
        }
        while (q.next()) {
            const qint64 billing = q.value(0).toLongLong();
            billings << billing;
            coupons.insert(billing, q.value(1).toDouble());
            if (q.value(2).toInt() != 0)
                otherKinds.insert(billing);
        }
    }

    QSet<qint64> visited;
    for (qint64 billing : billings) {
        if (visited.contains(billing))
            continue;
        const QString ids = relatedBillingIds(QString::number(billing));
        const QList<qint64> group = IdList::read(ids);
        if (group.isEmpty())
            continue;
        double sum = 0;
        bool mixed = false;
        for (qint64 id : group) {
            visited.insert(id);
            sum += coupons.value(id);
            mixed = mixed || otherKinds.contains(id);
        }
        if (mixed || sum <= 0)
            continue;
        // The group's base fees; a group without any (old rows) has nothing to take the coupon
        // from and is left as it is.
        QSqlQuery full(g_dbLocal);
        if (!full.exec(QStringLiteral("select sum(original_price) from billingRecord where id in (") + ids
                + QStringLiteral(")"))
            || !full.next()) {
            qWarning() << "Database::ReCalculateCouponCosts: base fees not read:" << ids;
            return false;
        }
        const double fullPrice = full.value(0).toDouble();
        if (fullPrice <= 0)
            continue;
        if (sum >= fullPrice) {
            if (!Write::run(QStringLiteral("update billingRecord set price=price-site_use_fee,site_use_fee = 0 "
                                           "where id in (")
                        + ids + QStringLiteral(")"),
                    Mirror::Update, "Database::executeUpdate", __LINE__))
                return false;
        } else if (group.size() >= 2 && !reprice(ids, sum)) {
            return false;
        }
    }
    return true;
}
