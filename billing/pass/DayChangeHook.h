#pragma once

#include <functional>

// At the first pass of a new business day the engine logs the current account in again. The
// login belongs to the bridge above the engine, so the program connects it here at start-up.
// Without a connection nothing is logged in.
namespace DayChangeHook {

using Fn = std::function<void()>;

void connect(Fn fn);
void disconnect();

// Runs the connected re-login, when connected; its reply is of no interest to the engine.
void login();

} // namespace DayChangeHook
