#pragma once

#include "services/TimerMgr.h"

#include <QtGlobal>

// The blinking of the checkout flash (CheckoutFlash keeps its rows): the named timer of a record
// switches the table's light on and off every g_nOutTip seconds.
namespace CheckoutFlashTimer {

// Arms and starts the record's timer (an existing timer of the same name stays and is started
// again). Call only once the row is stored.
void arm(qint64 billingId);

// Start-up: one timer for every record that has rows, when the flash is on.
void rearmAll();

// The timer's tick: blinks the table's light and flips the row's phase; true (the timer goes)
// when the record has no row any more.
bool tick(const TimerParams &params);

} // namespace CheckoutFlashTimer
