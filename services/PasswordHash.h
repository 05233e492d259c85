#pragma once

#include <QString>

// Salted, slow hashes of the short passwords members give for their cards. The stored form is
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"; only the hash is ever kept, mirrored or
// compared, never the password itself.
namespace PasswordHash {

// The stored form of a password; empty for an empty password (no password set).
QString make(const QString &password);
// Whether `password` is the one `stored` was made from. An empty or unknown stored form never
// matches.
bool verify(const QString &stored, const QString &password);
// Whether a stored value is in the hashed form (and not a password kept in the clear).
bool isHashed(const QString &stored);

} // namespace PasswordHash
