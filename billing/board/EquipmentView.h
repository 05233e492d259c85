#pragma once

#include <QJsonObject>

// The view of one table for the smart screen bound to it: the table's row and, while it is in
// use, the records of its session with their charge settings, the coupons bound to them, the
// member card of the session and the timed end. Costs as the billing engine last stored them.
namespace EquipmentView {

// {"status": 200, "message": "查询成功", "data": …}, always.
QJsonObject show(int id);

} // namespace EquipmentView
