#include "app/state/globals.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/IdList.h"

#include <QHash>
#include <QSet>
#include <QDebug>
#include <QSqlQuery>

#include <algorithm>

bool Database::ReCalculateCouponCosts(const std::function<bool(const QString &ids, double coupons)> &reprice,
    const std::function<void(const QList<qint64> &records)> &groupsFound)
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
        if (!q.exec(QStringLiteral("SELECT billing_id,"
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

    // The groups from the links read in a few statements for all bills, and their base fees in
    // one: the groups are apart, and a group's own re-pricing writes only its own records.
    const BillingLinks links = readBillingLinks(billings);
    struct Group
    {
        QString ids;
        QList<qint64> records;
        double coupons = 0;
    };
    QList<Group> groups;
    QList<qint64> grouped;
    QSet<qint64> visited;
    for (qint64 billing : billings) {
        if (visited.contains(billing))
            continue;
        Group group;
        group.ids = relatedBillingIds(QString::number(billing), links);
        group.records = IdList::read(group.ids);
        if (group.records.isEmpty())
            continue;
        bool mixed = false;
        for (qint64 id : qAsConst(group.records)) {
            visited.insert(id);
            group.coupons += coupons.value(id);
            mixed = mixed || otherKinds.contains(id);
        }
        if (mixed || group.coupons <= 0)
            continue;
        groups << group;
        grouped << group.records;
    }
    QHash<qint64, double> baseFees;
    {
        PreparedStatements::Prepared read(
            QStringLiteral("select id, original_price from billingRecord where id") + SqlQuote::kInBoundList);
        if (!read.exec({ SqlQuote::integerArray(grouped) })) {
            qWarning() << "Database::ReCalculateCouponCosts: base fees not read";
            return false;
        }
        while (read.query().next())
            baseFees.insert(read.query().value(0).toLongLong(), read.query().value(1).toDouble());
    }

    if (groupsFound)
        groupsFound(grouped);

    QSet<qint64> written;
    for (const Group &group : qAsConst(groups)) {
        const QString &ids = group.ids;
        const double sum = group.coupons;
        // A record met by a group before has its base fee read again, after that group's writes.
        bool met = false;
        for (qint64 id : group.records)
            met = met || written.contains(id);
        double fullPrice = 0;
        if (met) {
            QSqlQuery full(g_dbLocal);
            if (!full.exec(QStringLiteral("select sum(original_price) from billingRecord where id in (") + ids
                    + QStringLiteral(")"))
                || !full.next()) {
                qWarning() << "Database::ReCalculateCouponCosts: base fees not read:" << ids;
                return false;
            }
            fullPrice = full.value(0).toDouble();
        } else {
            // In id order, as the file's sum adds them.
            QList<qint64> byId = group.records;
            std::sort(byId.begin(), byId.end());
            for (qint64 id : qAsConst(byId))
                fullPrice += baseFees.value(id);
        }
        for (qint64 id : group.records)
            written.insert(id);
        if (fullPrice <= 0)
            continue;
        if (sum >= fullPrice) {
            if (!Write::run(
                    QStringLiteral("update billingRecord set price=price-site_use_fee,site_use_fee = 0 "
                                   "where id in (")
                        + ids + QStringLiteral(")"),
                    Mirror::Update, "Database::executeUpdate", __LINE__))
                return false;
        } else if (group.records.size() >= 2 && !reprice(ids, sum)) {
            return false;
        }
    }
    return true;
}
