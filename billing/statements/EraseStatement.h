#pragma once

#include <QJsonObject>

#include <optional>

// Orders of a report period on which the cashier took an amount off by hand ("erase_price").
namespace EraseStatement {

// One page of them, newest first, each with the detail of its kind (table-fee, commodity and
// assistant orders), the number of them and the sum taken off. Request: the period keys,
// "orderType", "name" (the operator), "page", and any `orders` column as an equality filter.
// An assistant order stored without its price shows the price its payments, card deductions
// and erased amount make; nothing is written. A period that does not resolve or a failed read:
// status 400.
QJsonObject report(QJsonObject request);
// The line of order `orderId` as the statement lists it now, its bill's detail with it; empty when
// there is none or a read failed. A reversal keeps it (`orderReversal.erase_row`) before it takes
// the order back, and the lines of its payment and of the reversal read it so.
QJsonObject lineOf(qint64 orderId);

// The operator names of every order: "data" {"1": name, "2": …}.
QJsonObject operatorNames();

// Stores the price of the assistant orders kept with an order price of 0 (payments, card
// deductions and the erased amount), in one transaction, mirrored to the cloud. How many were
// repaired; nothing when the work was rolled back.
std::optional<int> repairAssistantOrderPrices();

} // namespace EraseStatement
