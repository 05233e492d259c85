#pragma once

#include "services/remote/RemoteCaller.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Roles, the permission catalogue as a tree of groups, and the grants of roles (`adminPermission`
// type 1) and of single accounts (type 2).
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back, so that a grant set is replaced whole or stays as it was.
namespace RolePermissions {

// The venue owner's role: his alone, holding every permission whatever its grant rows say.
constexpr qint64 kSuperAdministratorRole = 1;

// The venue owner's account: the one the registration made, under the id the cloud named (not
// always 1); every account made later takes a higher id. Nothing when the venue has no account.
std::optional<qint64> ownerAccount();

// Makes role 1 the owner's super-administrator role on a venue registered before it had one:
// creates it when missing; a role of the venue's own that took id 1 moves, with its grants and
// its other accounts, to a new id; the owner's account takes role 1. Runs inside the caller's
// transaction scope; false when a write failed.
bool keepSuperAdministratorRole(const char *function);

// The permission ids an account holds: every one for the super-administrator role, otherwise its
// role's grants and its own.
QSet<qint64> heldBy(qint64 roleId, qint64 adminId);

QJsonObject roles();
// The catalogue: every group with its permissions; marked trees tell for each permission
// whether a role holds it ("checked").
QJsonObject tree();
QJsonObject roleTree(qint64 roleId);
QJsonObject accountTree(qint64 adminId);

QJsonObject createRole(const QJsonObject &request);
QJsonObject updateRole(const QJsonObject &request);
// Never the super administrator's role; the role's accounts are left without a role.
QJsonObject deleteRole(qint64 id);
QJsonObject updateAccountGrants(const QJsonObject &request);

// Whether the logged-in operator holds the permission named by its url ("removeAssistant"): the
// super administrator holds every one, others what their role and own grants gave them at login
// (g_listOperatorPermissions; a changed role applies at the next login).
bool operatorHolds(const QString &url);
// Whether the logged-in operator is the venue's super administrator.
bool operatorIsAdministrator();

// Whether an account is the venue's super administrator; the operator's form asks it for the
// login's account and role.
bool accountIsAdministrator(qint64 adminId, qint64 roleId);
// An account as the dispatcher keeps it for a login: its rights (the urls the login read) and
// erase limit as they are now.
RemoteCaller::Account loginAccount(
    qint64 adminId, qint64 roleId, double eraseMaxLimit, const QStringList &rights);
// The counter's logged-in account as its login read it.
RemoteCaller::Account counterAccount();

// The rights of whoever acts for the request being served (RemoteCaller::acting): the app's
// staff account, or the counter's account for the page and its relay; a customer's terminal
// holds none. The refusal to answer when the right is missing, or nothing.
std::optional<QJsonObject> requireActing(const QString &url);
bool actingHolds(const QString &url);
// The refusal for the right a url names: it says which right is missing and whom to ask.
QJsonObject refusal(const QString &url);
// The acting account's erase limit; 0 for a customer's terminal.
double actingEraseLimit();

} // namespace RolePermissions
