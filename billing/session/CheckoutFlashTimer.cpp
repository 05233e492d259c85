/*
 * Blinks a table's light through one named timer per billing record, flipping a phase stored in
 * billingRecordFlash on each tick. Those rows outlast the timers, so rearmAll can rebuild the
 * timers from them through arm. tick reads the record afresh each time and ends the flash once the
 * record is no longer of type 7.
 */
#include "billing/session/CheckoutFlashTimer.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutFlash.h"
#include "billing/lights/TableLights.h"
#include "db/SqlQuote.h"
#include "db/Write.h"

#include <QDebug>
#include <QSqlQuery>

#include <set>

namespace CheckoutFlashTimer {

using CheckoutFlash::enabled;
using CheckoutFlash::forget;
using CheckoutFlash::timerName;

void arm(qint64 billingId)
{
    TimerMgr &timers = TimerMgr::GetInstance();
    const std::string name = timerName(billingId);
    timers.addTimer(name, g_nOutTip * 1000, &tick, { { "id", std::to_string(billingId) } });
    timers.startTimer(name);
}

void rearmAll()
{
    if (!enabled())
        return;
    std::set<qint64> ids;
    std::set<qint64> stale;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("select billingRecordFlash.billing_id,billingRecord.type from billingRecordFlash "
                           "left join billingRecord on billingRecord.id = billingRecordFlash.billing_id")))
        return;
    // The left join keeps flash rows whose billing record is gone: their type is null, so they go
    // to stale. The sets fold several rows of one record into one id.
    while (q.next())
        (!q.value(1).isNull() && q.value(1).toInt() == 7 ? ids : stale).insert(q.value(0).toLongLong());
    q.finish();
    // A session no longer awaiting its checkout flashes no more.
    for (qint64 id : stale)
        forget(id);
    for (qint64 id : ids)
        arm(id);
}

bool tick(const TimerParams &params)
{
    qDebug() << "BillingRecord::billingRecordFlashStatusSlot";
    const auto found = params.find("id");
    qint64 id = 0;
    // Without a positive id no row can be looked up, so true lets the timer go; unreadable text
    // converts to 0 and ends here too.
    if (found == params.end() || (id = QString::fromStdString(found->second).toLongLong()) <= 0)
        return true;
    QSqlQuery q(g_dbLocal);
    // A failed read returns false, which keeps the timer for another try at the next tick.
    if (!q.exec(
            QStringLiteral("select billingRecordFlash.number,billingRecordFlash.type from billingRecordFlash "
                           "join billingRecord on billingRecord.id = billingRecordFlash.billing_id and "
                           "billingRecord.type = 7 where billingRecordFlash.billing_id = ")
            + SqlQuote::integer(id)))
        return false;
    if (!q.next()) {
        // Gone, or no longer awaiting its checkout: the flash ends.
        q.finish();
        forget(id);
        return true;
    }
    const qint64 number = q.value(0).toLongLong();
    const int type = q.value(1).toInt();
    q.finish();
    // A short blink that leaves the light off.
    TableLights::command(number, 1);
    TableLights::command(number, 0);
    // Type 0 becomes 1 and any other value 0.
    Write::run(QStringLiteral("update billingRecordFlash set type =") + QString::number(type == 0 ? 1 : 0)
            + QStringLiteral(" where billing_id = ") + SqlQuote::integer(id),
        Mirror::None, "BillingRecord::billingRecordFlashStatusSlot", __LINE__);
    return false;
}

} // namespace CheckoutFlashTimer
