#pragma once

// Ending or restarting the program from any floor: the main loop belongs to main, which asks
// here after the loop whether a restart was asked for.
namespace StartUp {

// Ends the program's main loop (when it runs; a host without one, such as a test, keeps going).
// With restart, main starts the program again once the single-instance guard is released, so
// the new copy is not refused.
void quitProgram(bool restart);
// A restart asked for at once and made after `delayMs`, so the page can tell the cashier why the
// window goes away.
void restartSoon(int delayMs);
bool restartRequested();
// Set by main around the main loop.
void setMainLoopRunning(bool running);

} // namespace StartUp
