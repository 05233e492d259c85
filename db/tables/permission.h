#pragma once

#include <QString>

// The permission catalogue (table `permission`): what a right is called where the cashier reads it.
namespace tables::permission {

// The display name of the right a url names ("erasePrice" → "抹零"); the page's entry first when
// several channels list the url. Empty when the catalogue has none.
QString nameOf(const QString &url);

// The refusal for a missing right, naming it and what to do (NoRight::text).
QString refusal(const QString &url);

} // namespace tables::permission
