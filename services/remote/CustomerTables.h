#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A customer's terminal acts only on its own table.
//
// The smart screen's table is the one whose `equipmentId` is the screen's id, as the staff bound
// it (the terminal's client id, without the relay's mark); it reads and acts on that table, and
// pays the goods orders it made itself there. A mini-program acts only on the sessions it opened
// itself; the code it scanned last (its request for that table's details) lets it read that
// table's bill, never end, pay, order for or change another's session. The ties are kept by
// client id and door (a relayed client id carries the relay's mark, which the websocket may not
// claim). Ties to opened sessions and the screen's orders are also kept on file (table
// customerTie), written as they are made or let go and read back at start (load()), so that a
// customer still ends and pays the table it opened after a restart; a scan tie stays in memory
// (the customer scans again). The code carries no secret: a scan ties the client to one table at
// a time, a new scan replaces it.
//
// Reads, goods, service requests, parked assistant orders, ends and payments that name another
// table's session, order or request are refused before their operation runs. GUI thread only.
//
// Goods of no session (an order of the terminal's own, `billing_record_id` 0): a smart screen
// orders them only while bound to a table, a mini-program only once it opened a session or scanned
// a code; the self-service store's order over the counter (`is_alone`) is open to both. Such an
// unpaid order never refuses the staff: its lines hold no units in the stock the counter and the
// tables sell from (tables::userBuyRecord::releaseCopy) and take them when it is paid. It holds its
// units against the other terminals only for the table session its terminal is tied to (the
// screen's table's, the one the mini-program opened; a scanned code is no tie) or for the member
// the cloud signed in, and only while what that table or that member holds stays within
// kMaxHeldUnits; any other order holds nothing, so no number of strangers refuses anyone. A
// terminal's line on a table's bill meets only the holds of that same session. A hold ends by its
// time alone (kHoldMinutes) or once the session its terminal was tied to is paid: the count leaves
// such orders out at once; TerminalOrders::releaseLapsed cancels them later.
namespace CustomerTables {

// Why the customer's terminal may not send this command with this data, or nothing.
std::optional<QString> refusal(
    int kind, const QString &clientId, const QString &channel, const QString &signal, const QJsonObject &data);

// After the command answered `reply`: an opening or a scan by a mini-program ties it to the table.
void noteAnswered(int kind, const QString &clientId, const QString &channel, const QString &signal,
    const QJsonObject &data, const QJsonObject &reply);

// Scans kept at most (more clients than a venue ever serves at once): a full table lets go of
// its older half. Ties to opened sessions are never let go for scans; a session paid loses its
// tie once the clients holding one have grown. One client holds ties to its newest
// kMaxOpenedPerClient sessions, and in memory to its newest kMaxGoodsOrders goods orders of no
// session (on file such a tie stays while its order is unpaid and not let go).
constexpr int kMaxScans = 10000;
constexpr int kMaxOpenedPerClient = 8;
constexpr int kMaxGoodsOrders = 32;
// A terminal's unpaid goods order of no session holds its units this long.
constexpr int kHoldMinutes = 30;
// Units that the terminals' unpaid orders hold at most for one table session, and for one member.
constexpr int kMaxHeldUnits = 20;

// Ties the goods order of no session `order` that the command being served made (its request
// `data`, the sale's checks passed) to the customer's terminal sending it, on file inside the
// sale's transaction, with whether it holds its units against the other terminals (as told
// above). Nothing to do for the staff. False when the write failed.
bool tieGoodsOrder(const QJsonObject &data, qint64 order);

// Units of commodity `commodityId` in area `areaId` that the customers' terminals' live holds keep
// from the command being served: none for the staff; for a terminal, those of the other
// terminals' orders, and for its line on a table's bill (`billingRecordId`), only those tied to
// that session. Nothing when the read failed.
std::optional<qint64> unitsHeldFromCaller(qint64 commodityId, qint64 areaId, qint64 billingRecordId);

// Units of the commodity in the area that all live holds keep now.
std::optional<qint64> unitsHeldNow(qint64 commodityId, qint64 areaId);

// The ties to these goods orders go, in memory and on file (the orders were paid long ago, let
// go or are gone).
void forgetGoodsOrders(const QList<qint64> &orders);

// At start: the ties kept on file in place of those in memory, without those to sessions paid.
void load();

// Forgets every tie in memory (tests).
void clear();

} // namespace CustomerTables
