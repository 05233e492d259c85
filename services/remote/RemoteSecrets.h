#pragma once

#include <QJsonObject>
#include <QString>

// Passwords, payment passwords and tokens never leave the PC in a remote reply or push, and
// never reach a log line.
namespace RemoteSecrets {

// True for a key that names a secret (case-insensitive).
bool isSecretKey(const QString &key);

// The object with every secret member removed, at any depth (objects inside arrays included).
QJsonObject withoutSecrets(const QJsonObject &object);

// What a customer's terminal (the mini-program, the smart screen) may be shown: no secret, and no
// smart screen's bound id ("equipmentId"), at any depth.
QJsonObject forCustomer(const QJsonObject &object);
// True for a key forCustomer() leaves out.
bool customerMustNotSee(const QString &key);

} // namespace RemoteSecrets
