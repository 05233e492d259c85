#pragma once

#include <QString>
#include <QtGlobal>

// Whether another process is running and staying: false for an id nobody has, a zombie, or a
// process already on its way out (killed, its memory still being released).
namespace ProcessState {

bool isRunning(qint64 pid);

// The executable a process runs, as a path; empty when it cannot be read.
QString programOf(qint64 pid);

} // namespace ProcessState
