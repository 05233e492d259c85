#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {

bool desktopOpen(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

bool (*UrlOpener::open)(const QUrl &url) = desktopOpen;
