#pragma once

#include <QString>

// Fatal-fault handling: on a crash, writes "<yyyy_MM_dd_hh_mm_ss>.dmp" (signal, the thread it hit,
// the page's last operation and the backtrace) in the application directory and starts the program again in
// notice mode, which shows the error box to the cashier; the crashed process then ends.
namespace CrashDump {

// Command-line switch of the notice mode.
inline constexpr const char *kNoticeSwitch = "--crash-notice";

void install(const QString &appDir);
// The operation the page asked for last, kept for the dump: a fault on a thread of the web engine
// (a trap on its IO thread) names no operation of the program's own in its backtrace.
void noteOperation(const QString &name);
// Shows the crash message box; the program's whole job in notice mode.
int showNotice();

} // namespace CrashDump
