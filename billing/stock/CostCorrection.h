#pragma once

#include <QJsonObject>

// Correcting the unit cost of one stock batch that was entered wrongly. Only the batch's
// `cost_price` changes, to cents; the profit of every unit a settled sale or a points exchange
// took from the batch is worked out again with the stored cost, the way the settlement did:
// units × the sale line's `buy_unit_price` less units × cost (an exchange brings nothing in).
// Batches that transfers filled from this one keep their own cost.
//
// Runs inside the caller's transaction scope; an answer other than status 200 means the caller
// must roll back.
namespace CostCorrection {

// "id" the batch, "cost_price" the new unit cost (a number, not below 0). Other keys are ignored.
QJsonObject correct(const QJsonObject &value);

} // namespace CostCorrection
