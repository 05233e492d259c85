#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSharedMemory>
#include <QString>

#include "app/state/ProgramExit.h"

#include <memory>

// Steps of the program's start that main runs in order.
namespace StartUp {

// Key of the single-instance guard.
inline constexpr const char *kSingleInstanceKey = "SingleApp";

// Takes the single-instance guard and writes this process's id into it. A segment left behind
// by a killed instance is released first, and a copy still being torn down after a kill is
// waited for; false only while another instance is really running. waitMs > 0 keeps trying that
// long, for a copy started while the one before it is still ending.
bool acquireSingleInstance(QSharedMemory &guard, int waitMs = 0);
// What the terminal is told when another copy holds the guard: that a copy runs, with its process
// id and program when they can be read.
QString alreadyRunningText();

// Set in the environment of a copy started by a restart: it waits for the guard of the copy
// before it instead of ending at once.
inline constexpr const char *kRestartedMarker = "TAV_RESTARTED";
// Starts the program's own executable detached, without arguments, marked as a restart.
bool startRestartedCopy(const QString &program);
// How long a copy waits for the guard: long after a restart, not at all otherwise. Reads and
// clears the marker.
int takeRestartWaitMs();

// For end-to-end tests of amounts only: when TAV_PIN_CLOCK is set to a local time
// "yyyy-MM-dd hh:mm:ss" (e.g. TAV_PIN_CLOCK="2024-05-22 15:00:00"), the program's clock is frozen at
// that moment for the whole run, so every cost pass prices to the same second. Unset or empty,
// nothing changes; a value that is not such a time is ignored with a warning. Answers whether
// the clock was pinned.
inline constexpr const char *kPinClockVariable = "TAV_PIN_CLOCK";
bool pinClockFromEnvironment();
// With TAV_RUN_CLOCK also set (to anything), the pinned clock then runs on with the real one from
// the moment the application exists: tests that click twice within the double-submit guard's
// two seconds, or wait for a timed end, see time pass, yet start at a fixed time of day.
inline constexpr const char *kRunClockVariable = "TAV_RUN_CLOCK";
void keepPinnedClockRunning(QObject *owner);

// The process log: "tavlog.txt" in the application directory, everything from trace up.
bool initQsLog();

// Starts the performance logger with its default settings; false when it did not start.
bool initTavLogger();

// Creates the process-wide managers that start with the program, once each, in order; the
// service addresses are set first because the managers read them.
void initSingletons();
// The payment client made and its account loaded, as initSingletons does: nothing here waits on the
// payment service, whose answers are taken in when they come.
void startPayment();
// Connects the billing engine's calls up to the bridge: the table views' re-pricing of one
// session, the day-change re-login, the coupons' deduction on every pricing, and the close of a
// table whose timed end settles or parks its bill.
// Before Database::Initialize: the operations its start-up steps hand their work to, the data
// migrations among them.
void connectStartUpHooks();
// Also before Database::Initialize: its migrations price bills.
void connectEngineHooks();
// Once notices can be shown: the temporary orders the start-up kept because a payment by code
// was under way or taken for them, for the cashier to check.
void tellKeptTemporaryOrders();
// The one-time repair of assistant orders stored with an order price of 0 (key
// RepairAssistantOrderPrice of section SURPLUS): in one transaction, mirrored; the key is set only
// once it is stored. Nothing happens before a venue is registered.
void repairAssistantOrderPrices();
// Once the local file is open: the remote doors' wrong-password counts and customers' ties kept
// on file, read back so that a restart gives no guesser free guesses and no customer loses the
// table it opened; terminals' goods orders whose hold ran out meanwhile are let go.
void readBackRemoteDoors();
// Stops the managers' own threads before the event loop's objects go away; before a restart
// also the database backup thread (with its last copy), so nothing of this copy still runs
// when the next one starts.
void stopSingletons();

} // namespace StartUp

// Parses text as a JSON object; null when the text is not JSON.
std::unique_ptr<QJsonObject> parseJsonObject(const QString &text);
