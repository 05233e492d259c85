#pragma once

#include <QJsonObject>

// Member-card traffic with the chain's other venues in a report period, from the local copies
// of the cloud tables. Only reads. Each row carries, as lists of one row (empty when the record
// is gone), its venue ("stadium"), its card ("userMember") and the card's holder ("user"); a
// holder's payment password never leaves the program.
namespace ChainStoreStatement {

// Other venues' cards used here: one page, newest first, with "price", the sum of every page.
// Filters: id, member_id, origin_stadium, billing_id, type, status.
QJsonObject comeStore(QJsonObject request);
// This venue's cards used at other venues (`is_our` 0, whatever the request says): one page,
// newest first, with "price". Filters: id, member_id, gone_stadium, billing_id, type, status.
QJsonObject goneStore(QJsonObject request);
// Other venues' cards used here whose venue is known, one page, newest first, with the venue's
// "name".
QJsonObject cloudUses(const QJsonObject &request);
// Other venues' cards by the amount they paid here, the first "number" (every card without it).
QJsonObject cloudRanking(const QJsonObject &request);

} // namespace ChainStoreStatement
