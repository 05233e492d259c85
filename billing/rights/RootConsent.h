#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The owner's consent to one destructive step (a purge, a transfer, a full re-upload, a backup
// download, a program or address opened on the counter PC). The page asks for the root password
// first; a right answer given to the counter page grants one consent, which the next such step
// takes, within two minutes. Nothing here keeps or logs the password itself.
namespace RootConsent {

constexpr int kLifeSeconds = 120;

// After a right root password typed at the counter.
void grant();
// Drops a consent not yet used.
void clear();

// The refusal of a destructive step, or nothing when it may run: the step is asked by the
// counter page itself (no remote terminal, not the page's relay), the counter's account holds
// `permissionUrl`, and a consent is waiting (it is taken).
std::optional<QJsonObject> refuse(const QString &permissionUrl);

} // namespace RootConsent
