/*
 * Ties the blinking light of an ended table to its bill: a local row marks the record as flashing,
 * and a timer name built from the record id lets it be stopped, so forget runs inside the
 * transaction and stop only after it.
 */
#include "billing/checkout/CheckoutFlash.h"

#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

namespace CheckoutFlash {

bool enabled()
{
    return g_nOutTip > 0 && g_nOutTable == 1;
}

// Record 42 gives "billingRecordFlash42"; arming and stopping must both use this name.
std::string timerName(qint64 billingId)
{
    return "billingRecordFlash" + std::to_string(billingId);
}

bool record(qint64 billingId, qint64 number)
{
    return Write::insert(QStringLiteral("insert into billingRecordFlash (billing_id,type,number) values (")
            + SqlQuote::integer(billingId) + QStringLiteral(",0,") + SqlQuote::integer(number)
            + QLatin1Char(')'),
        Mirror::None, "BillingRecord::poolBillingFinish", __LINE__)
        .has_value();
}

bool forget(qint64 billingId)
{
    return Write::run(
        QStringLiteral("delete from billingRecordFlash where billing_id = ") + SqlQuote::integer(billingId),
        Mirror::None, "CheckoutFlash::forget", __LINE__);
}

void stop(qint64 billingId)
{
    TimerMgr::GetInstance().stopTimer(timerName(billingId));
}

} // namespace CheckoutFlash
