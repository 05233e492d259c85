#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class ReportFrame;

// What the statements show beside an order: its bill's sessions and what was booked, paid and
// deducted on them, its customer and member. Every detail is read in sets for a whole page.
namespace BillDetail {

enum class Form {
    SetMeal, // assistants and leases still booked (status 0–3)
    Erase, // every assistant and lease with the assistant's picture, coupons with their
           // platform name, and "pay_price" as the bill's whole amount
};

// Adds the bill detail to every table-fee order (type 1) of `rows` (keys "0", "1", …).
void addTableBills(ReportFrame &frame, QJsonObject &rows, Form form);

// "1,2,3".
QString idList(const QList<qint64> &ids);
// Rows of one statement grouped by the integer column `keyColumn`, converted as the lists are.
QHash<qint64, QList<QJsonObject>> grouped(ReportFrame &frame, const QString &sql, const char *keyColumn);
// The rows of the groups `keys`, in the order of their ids, as one set keyed "0", "1", ….
QJsonObject billRows(const QHash<qint64, QList<QJsonObject>> &groups, const QList<qint64> &keys);
// Sets `key` when `rows` is not empty.
void putRows(QJsonObject &row, const char *key, const QJsonObject &rows);
// The payments statement with each row's pay-type text as "name"; `condition` follows "where".
QString paymentsWithNames(const QString &condition);
// The member with its level's discount, status and name as "levelName".
QString membersWithLevel(const QString &condition);
// A member of another store of the chain: the placeholder card the page shows.
QJsonObject chainMember();

} // namespace BillDetail
