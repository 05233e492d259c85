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
    // many of their records carry coupons.
    QHash<qint64, double> coupons;
    QList<qint64> billings;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("SELECT billing_id,sum(total_price) from billingCouponRecord where "
                                   "billing_id > 0 GROUP BY billing_id;"))) {
            qWarning() << "Database::ReCalculateCouponCosts: coupon sums not read";
            return false;
        }
        while (q.next()) {
            billings << q.value(0).toLongLong();
            coupons.insert(q.value(0).toLongLong(), q.value(1).toDouble());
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
        for (qint64 id : group) {
            visited.insert(id);
            sum += coupons.value(id);
        }
        if (sum <= 0)
            continue;
        const double full = selectPrice(
            QStringLiteral("select sum(original_price) as price from billingRecord where id in (") + ids
            + QStringLiteral(")"));
        if (sum >= full) {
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
