#pragma once

#include <QJsonObject>
#include <QString>

// The cashier accounts (table `admin`) and the staff row (`worker`) each account has.
//
// Passwords are kept as the login compares them. None leaves this code in a reply or a log line,
// nor the fingerprint template (`keys`); statements that carry a password bind it, so that the
// error row of a failed one holds no password, and only the cloud mirror gets the value.
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back.
namespace CashierAccounts {

// Every account, without passwords and fingerprint.
QJsonObject list();
// A new account with its staff row; the fingerprint is kept locally only.
QJsonObject create(const QJsonObject &request);
// Changes the columns an edit form may change: account (unique), name, role, identity card,
// gender, erase limit, and the password when a new one is given twice alike.
QJsonObject update(const QJsonObject &request);
// Removes an account (never the super administrator), its own grants, and retires its staff row.
QJsonObject remove(qint64 id);
// A new password for an account whose old one is given.
QJsonObject changePassword(
    const QString &account, const QString &oldPwd, const QString &newPwd, const QString &repPwd);

// A request as the debug log may show it.
QJsonObject loggable(QJsonObject request);

} // namespace CashierAccounts
