/*
 * Hands billing calls to the classes that price, stop and refresh charges, and keeps no pricing
 * rule here. Two paths do more than forward. A timed end runs its action inside a transaction and
 * emits statementWindow for the notices it gathered only after commit. The coupon pass gets that
 * same timed end as a hook, so an end falling due during pricing comes back to this object; both
 * paths work on g_listTimedCloseTables.
 */
#include "bridge/initialize/Initialize.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCostPass.h"
#include "billing/assistants/AssistantCostPass.h"
#include "billing/session/CostRefresh.h"
#include "billing/pass/TimedEndActions.h"
#include "billing/pass/DividedTimeStops.h"
#include "db/TransactionScope.h"
#include "db/tables/chargeSnapshot.h"

#include <QDebug>

void Initialize::CalculateCost(int billing_id, int calculate_all)
{
    BillingMgr::GetInstance().CalculateCostHander(billing_id, calculate_all);
}

QJsonObject Initialize::countDowns(int billingId)
{
    return CostRefresh::countDown(billingId);
}

void Initialize::usageRateFunction(
    QString poolNumber, int nowTime, QString timer, QString start, int pool_table_type_id)
{
    BillingMgr::GetInstance().usageRateFunction(poolNumber, nowTime, timer, start, pool_table_type_id);
}

void Initialize::modeId4StopBilling(int id, QString time)
{
    DividedTimeStops::stopBilling(id, time);
}

void Initialize::modeId4StopAssistant(QString assistantRecordIds, QString date)
{
    DividedTimeStops::stopAssistant(assistantRecordIds, date);
}

// Returns the action's own answer, or -1 when the transaction could not start or commit.
int Initialize::timer_close_lights(QString id, QString time, int way_second)
{
    TransactionScope tx("Initialize::timer_close_lights");
    if (!tx.isActive())
        return -1;
    // Notices are held here while the action runs, since emitting them at once would show the
    // cashier an end that a failed commit then undoes.
    QList<QJsonObject> notices;
    const int answer = BillingMgr::GetInstance().runTimedEndAction(id, time, way_second, g_listTimedCloseTables,
        "Initialize::timer_close_lights", [&notices](const QJsonObject &notice) { notices << notice; });
    // Leaving here drops the gathered notices, as none has been queued yet.
    if (!tx.commit())
        return -1;
    // Inside a caller's transaction the cashier's notices, like what the action left for later,
    // wait for the caller's commit and go if the caller rolls back.
    for (const QJsonObject &notice : notices)
        TransactionScope::afterCommit([this, notice] { emit statementWindow(notice); });
    return answer;
}

void Initialize::CalculateCostAssistantRecord(QString billingIds)
{
    AssistantCostPass::run(billingIds);
}

bool Initialize::CalculateCostCoupon(QString allids, double billingCouponPrice)
{
    // A due timed end is carried out by this object's own form of the action.
    CouponPassHooks hooks;
    // A pointer to the shared list, not a copy, so the pass and timer_close_lights see the same
    // entries.
    hooks.reminders = &g_listTimedCloseTables;
    hooks.timedEnd = [this](const QString &id, const QString &time, int way_second) {
        return timer_close_lights(id, time, way_second);
    };
    // Only the stored flag reaches the caller.
    return CouponCostPass::run(allids, billingCouponPrice, hooks).stored;
}

QPair<QJsonObject, QJsonObject> Initialize::loadChargeRules(int chargeId, int settingId)
{
    const tables::chargeSnapshot::Charge loaded = tables::chargeSnapshot::charge(chargeId, settingId);
    // First the charge's rules, second its setting.
    return { loaded.rules, loaded.setting };
}

int Initialize::billableSeconds(QString start, QString end, QString lastPriced, bool paused, int pauseSeconds)
{
    return static_cast<int>(CouponCostPass::billableSeconds(start, end, lastPriced, paused, pauseSeconds));
}

void Initialize::updateOriginBillingPrice(
    int chargeId, int settingId, int seconds, QString start, QString now, QString billingId)
{
    // Text that is not a whole number, such as an empty billingId, converts to 0.
    CouponCostPass::updateOriginBillingPrice(chargeId, settingId, seconds, start, now, billingId.toLongLong());
}
