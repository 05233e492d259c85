#pragma once

#include "services/TimerMgr.h"

#include <QString>

// The checkout flash: the light of a table whose session was ended from the smart screen blinks
// every g_nOutTip seconds until the bill is settled, merged or the session continued. A row of
// billingRecordFlash (local only) per ended record keeps the flash across a restart; the blinking
// itself is the named timer "billingRecordFlash" + the record id, which the session's side
// (CheckoutFlashTimer) arms and ticks.
namespace CheckoutFlash {

// The venue's setting: out_tip > 0 and out_table = 1.
bool enabled();

std::string timerName(qint64 billingId);

// Writes the record's row inside the caller's transaction. False when the insert failed.
bool record(qint64 billingId, qint64 number);
// Deletes the record's rows inside the caller's transaction. False when the delete failed.
bool forget(qint64 billingId);
// Stops the record's timer; call once the deletion is stored.
void stop(qint64 billingId);

} // namespace CheckoutFlash
