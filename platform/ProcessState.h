#pragma once

#include <QtGlobal>

// Whether another process is running and staying: false for an id nobody has, a zombie, or a
// process already on its way out (killed, its memory still being released).
namespace ProcessState {

bool isRunning(qint64 pid);

} // namespace ProcessState
