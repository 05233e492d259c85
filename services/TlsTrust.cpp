/*
 * Builds the TLS settings from Qt's default configuration and adds the certificates of the
 * configured PEM file, if one is named.
 */
#include "services/TlsTrust.h"

#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "services/ProcessLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>

QSslConfiguration TlsTrust::configuration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = Ini::EasyIni(Ini::EasyIni::configPath(), 0)
                               .value(QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"))
                               .toString();
    if (caFile.isEmpty())
        return config;
    const QString path
        = QFileInfo(caFile).isAbsolute() ? caFile : QDir(AppPaths::applicationDirectory()).filePath(caFile);
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
    // Only logged: with nothing to add, the default authorities stay in force and peers are still
    // verified.
    if (extra.isEmpty()) {
        QLOG_ERROR() << "no certificate in" << path;
    }
    // The call replaces the whole list, so the existing authorities are joined in.
    config.setCaCertificates(config.caCertificates() + extra);
    return config;
}
