#include "platform/FingerprintDriver.h"

#include "app/state/EasyIni.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

bool FingerprintDriver::isInstalled(const QString &displayName, const QString &libraryPath)
{
    const bool installed = QFileInfo(libraryPath).isFile();
    qDebug() << displayName << "installed:" << installed;
    return installed;
}

QString FingerprintDriver::installerPath(const QString &applicationDirectory)
{
    const QString configured = Ini::EasyIni(Ini::EasyIni::configPath(), 0)
                                   .value(QStringLiteral("FINGERPRINT"), QStringLiteral("installer"))
                                   .toString();
    const QString path = configured.isEmpty() ? QStringLiteral("driver/Setup.exe") : configured;
    return QFileInfo(path).isAbsolute() ? path : QDir(applicationDirectory).filePath(path);
}

bool FingerprintDriver::runInstaller(const QString &path, int waitMs)
{
    QProcess installer;
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.setWorkingDirectory(QFileInfo(path).absolutePath());
    installer.start(path, {}, QIODevice::ReadOnly);
    if (!installer.waitForStarted(waitMs)) {
        qDebug() << "driver installer not started:" << path << installer.errorString();
        return false;
    }
    if (!installer.waitForFinished(waitMs)) {
        qDebug() << "driver installer still running after" << waitMs << "ms, stopped:" << path;
        installer.kill();
        installer.waitForFinished(5000);
        return false;
    }
    if (installer.exitStatus() != QProcess::NormalExit || installer.exitCode() != 0) {
        qDebug() << "driver installer failed with exit code" << installer.exitCode() << ":" << path;
        return false;
    }
    return true;
}
