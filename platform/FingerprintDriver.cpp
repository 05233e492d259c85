#include "platform/FingerprintDriver.h"

#include <QFileInfo>
#include <QtDebug>

bool FingerprintDriver::isInstalled(const QString &displayName, const QString &libraryPath)
{
    const bool installed = QFileInfo(libraryPath).isFile();
    qDebug() << displayName << "installed:" << installed;
    return installed;
}

bool FingerprintDriver::runInstaller(const QString &path)
{
    qDebug() << "no installer is run on this platform:" << path;
    return false;
}
