#pragma once

#include <QString>

// The cashier's keyboard layout. A layout is named as the venue's counters name it, by its
// Windows layout identifier ("00000409" US English). Here the layout of the X display the
// program runs on is switched with setxkbmap (started without a shell, waited for at most two
// seconds); without a display, or for a layout it does not know, nothing changes.
namespace KeyboardLayout {

// True when the layout is now the active one.
bool activate(const QString &layoutId);

} // namespace KeyboardLayout
