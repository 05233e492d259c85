#pragma once

#include "services/TimerMgr.h"

// What the first billing-record object of the process restores: the end of each assistant's
// leave (table assistantUserTimer, local only), the five venue settings the billing records
// read, and the checkout flashes of ended sessions.
namespace RecordTimers {

// Leaves already over free their assistant at once; the others get their timer
// "AddAssistant" + the assistant id. Then the venue settings, then the flash timers.
void restore();

// The leave timer's tick: the assistant is free again and its timer row goes. Always true (the
// timer fires once).
bool endLeave(const TimerParams &params);

// The venue settings kept in globals: g_strShowAssistantStatus, g_strHideAssistantStatus,
// g_strSuperAssistantMessage ("事假" when empty), g_nOutTip, g_nOutTable, from the first row of
// stadiumSeting.
void loadVenueSettings();

} // namespace RecordTimers
