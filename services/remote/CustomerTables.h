#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A customer's terminal acts only on its own table.
//
// The smart screen's table is the one whose `equipmentId` is the screen's id, as the staff bound
// it (the terminal's client id, without the relay's mark). The mini-program's tables are the one
// whose code it scanned last (its request for that table's details) and those it opened a
// session on; the ties are kept in memory for the program's run, by client id, and go with a
// restart (the mini-program scans again). The code carries no secret: a scan ties the client
// to one table at a time, a new scan replaces it.
//
// Goods, service requests, ends and payments that name another table's session, order or
// request are refused before their operation runs. GUI thread only.
namespace CustomerTables {

// Why the customer's terminal may not send this command with this data, or nothing.
std::optional<QString> refusal(
    int kind, const QString &clientId, const QString &channel, const QString &signal, const QJsonObject &data);

// After the command answered `reply`: an opening or a scan by a mini-program ties it to the table.
void noteAnswered(int kind, const QString &clientId, const QString &channel, const QString &signal,
    const QJsonObject &data, const QJsonObject &reply);

// Forgets every tie (tests).
void clear();

} // namespace CustomerTables
