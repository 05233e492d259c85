#pragma once

#include <QUrl>

// Opening a file or an address with the program the desktop associates with it.
namespace UrlOpener {

// QDesktopServices::openUrl unless replaced (tests record what would be opened). True when
// the desktop took the request.
extern bool (*open)(const QUrl &url);

} // namespace UrlOpener
