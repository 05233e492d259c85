#pragma once

#include <QtGlobal>

#include <functional>

// The table views re-price a timed session whose time has run out through the billing engine's
// cost pass of one record. The views stand below the engine's bridge, so the pass reaches them
// through this hook, which the program connects at start-up. Without a connection nothing is
// re-priced.
namespace CostPassHook {

// fn(billingRecordId, kind): the cost pass of one record; kind 0 is a table session.
using Fn = std::function<void(qint64 billingRecordId, int kind)>;

void connect(Fn fn);
void disconnect();
bool isConnected();

// Runs the cost pass of one table session, when connected.
void calculateCost(qint64 billingRecordId);

} // namespace CostPassHook
