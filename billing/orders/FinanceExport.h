#pragma once

#include <QJsonObject>

// The data of the finance workbook for a period ("startTime", "endTime" as
// "yyyy-MM-dd hh:mm:ss"): the paid orders with each bill's figures ("billrecord"), the commodity
// sales ("comidityrecord") and the card refills ("memberFeerecord"), as the bit mask "type"
// selects (0: all three). Reads only. Times that are no such text are refused with 400.
namespace FinanceExport {

QJsonObject rows(const QJsonObject &request);

} // namespace FinanceExport
