/*
 * Re-prices stored costs and coupon costs in two migration steps. Each sets the global
 * g_nRecalcMode (1 or 2), hands Database a callback into the pricing code, and puts the mode back
 * to 0 before reporting Done or Failed. Only the coupon step opens a savepoint of its own here.
 */
#include "app/migrations/MigrationSteps.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/CouponCostPass.h"
#include "bridge/initialize/Initialize.h"
#include "db/Database.h"
#include "db/TransactionScope.h"

#include <QDebug>

namespace Migrations {

Outcome ReCalculateCosts(const Start &)
{
    // Priced by the kernel that prices running sessions, in its re-pricing mode.
    g_nRecalcMode = 1;
    Bill::Billing billing;
    const bool stored = Database::ReCalculateCost(
        [&billing](const QJsonObject &settingRows, const QJsonObject &ruleRows, int hours, int minutes,
            const QString &start, const QString &end, qint64 recordId, int seconds, int kind) {
            // A fresh object for each call, dropped on return: only what site returns goes back to
            // Database.
            QJsonObject sections;
            return billing.site(settingRows, ruleRows, hours, minutes, start, end, QString::number(recordId),
                seconds, kind, sections);
        });
    g_nRecalcMode = 0;
    return stored ? Outcome::Done : Outcome::Failed;
}

Outcome ReCouPonCalculateCosts(const Start &)
{
    // In re-pricing mode, all of it or nothing: a bill group half re-priced is not left behind.
    g_nRecalcMode = 2;
    // Turns true only through a successful commit, so a missing transaction, a failed re-pricing
    // and a failed commit all end as Failed.
    bool stored = false;
    {
        TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
        // Declared after the scope, so it outlives the commit or rollback and is destroyed first.
        const CouponCostPass::SharedReads reads;
        if (!scope.isActive())
            qWarning() << "ReCouPonCalculateCosts: no transaction, the re-pricing waits for the next start";
        else if (Database::ReCalculateCouponCosts(
                     [](const QString &ids, double coupons) {
                         return Initialize::instance().CalculateCostCoupon(ids, coupons);
                     },
                     &CouponCostPass::SharedReads::readRecords))
            stored = scope.commit();
        else
            scope.rollback();
    }
    g_nRecalcMode = 0;
    return stored ? Outcome::Done : Outcome::Failed;
}

} // namespace Migrations
