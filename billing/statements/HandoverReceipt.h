#pragma once

#include <QJsonObject>
#include <QStringList>

// The printed form of a shift report: its lines in order.
namespace HandoverReceipt {

// `data` is the shift report's "data"; the goods sections are printed when `printCommodity` is
// non-zero; `endTime` goes after "结束时间：".
QStringList lines(const QJsonObject &data, int printCommodity, const QString &endTime);

// The lines as the receipt printer takes them: "0", "1", … and "printHandover": 1.
QJsonObject receiptData(const QStringList &lines);

} // namespace HandoverReceipt
