#pragma once

#include "services/remote/RemoteCaller.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

// Roles, the permission catalogue as a tree of groups, and the grants of roles (`adminPermission`
// type 1) and of single accounts (type 2).
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// every write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back, so that a grant set is replaced whole or stays as it was.
namespace RolePermissions {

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
// super administrator holds every one, others through their role's or their own grants.
bool operatorHolds(const QString &url);
// Whether the logged-in operator is the venue's super administrator.
bool operatorIsAdministrator();

// The same for any account: the operator's forms call these with the login's account and role.
bool accountHolds(qint64 adminId, qint64 roleId, const QString &url);
bool accountIsAdministrator(qint64 adminId, qint64 roleId);
// The permission urls an account holds now (every url of the catalogue for the administrator):
// read once at login, so that later grant changes do not reach a running session.
QStringList accountRights(qint64 adminId, qint64 roleId);
// A login as the dispatcher keeps it: rights and erase limit as they are now.
RemoteCaller::Account loginAccount(qint64 adminId, qint64 roleId, double eraseMaxLimit);
// The counter's logged-in account as its login read it.
RemoteCaller::Account counterAccount();

// The rights of whoever acts for the request being served (RemoteCaller::acting): the app's
// staff account, or the counter's account for the page and its relay; a customer's terminal
// holds none. The refusal to answer when the right is missing, or nothing.
std::optional<QJsonObject> requireActing(const QString &url);
bool actingHolds(const QString &url);
// The acting account's erase limit; 0 for a customer's terminal.
double actingEraseLimit();
bool actingIsAdministrator();

} // namespace RolePermissions
