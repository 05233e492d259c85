#include "bridge/serialport/MySerialPort.h"

#include "app/state/AppPaths.h"
#include "app/state/globals.h"

#include <QSettings>
#include <QUrl>

namespace {

// Key QML/URL of the configuration file.
QString configuredPageUrl()
{
    QSettings ini(AppPaths::applicationDirectory() + QStringLiteral("/ini/pelk.ini"),
                  QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(QStringLiteral("QML/URL")).toString();
}

} // namespace

MySerialPort::MySerialPort(QObject *parent)
    : QObject(parent)
{
    g_strPageUrl = pageAddress(configuredPageUrl());
}

MySerialPort *MySerialPort::instance()
{
    static MySerialPort object;
    return &object;
}

QString MySerialPort::pageAddress(const QString &configured)
{
    const QString bundled = QString::fromLatin1(kBundledPage);
    if (configured == bundled)
        return bundled;
    const QUrl url(configured, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const QString host = url.host();
    if (url.isValid() && web && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")))
        return configured;
    return bundled;
}

QString MySerialPort::getQmlUrl()
{
    return g_strPageUrl;
}
