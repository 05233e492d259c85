#pragma once

#include <QString>

class DevToolsPage;

// The keyboard and mouse of the display the program runs on (the test's Xvfb), driven with
// xdotool: key presses that reach the page the way a cashier's keyboard does, through the window
// system, Qt and the web view, one key at a time.
namespace Keyboard {

// Presses and releases one key, named as X names it ("Tab", "BackSpace", "Return", "period", "3").
bool pressKey(const QString &key);

// Clicks into the page's field under the selector as a cashier would, selects all of its text and
// deletes it, then types the text one key at a time and waits until the field shows it; with
// `leave` the field is left with Tab and the focus has gone. False when the field is not on the
// screen, a key could not be sent, or the field does not come to show the text.
bool typeKeys(DevToolsPage &page, const QString &selector, const QString &text, bool leave = true);

} // namespace Keyboard
