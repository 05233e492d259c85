#pragma once

#include <QJsonObject>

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

} // namespace RolePermissions
