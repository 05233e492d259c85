#pragma once

#include <QString>

// Statements on table `adminPermission`, the grants of roles (type 1) and accounts (type 2),
// that several files run.
namespace tables::adminPermission {

// Grant kinds of column `type`.
constexpr int kRole = 1;
constexpr int kAccount = 2;

// Removes every grant of one kind held by one role or account.
QString removeAll(int type, qint64 owner);
// The condition selecting those grants.
QString of(int type, qint64 owner);

} // namespace tables::adminPermission
