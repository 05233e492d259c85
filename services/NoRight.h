#pragma once

#include <QString>

// The refusal of an action the account has no right to.
namespace NoRight {

// "您无此操作权限"; with the right's display name it also says which right it is and whom to ask
// for it. The page words its own refusals the same (permission.js).
QString text(const QString &rightName = QString());

} // namespace NoRight
