#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the table lights and devices; its operations are public slots.
class MySerialPort : public QObject
{
    Q_OBJECT

public:
    explicit MySerialPort(QObject *parent = nullptr);

    // The program-wide object (not the one the shell makes); remote commands run on it.
    static MySerialPort *instance();

    // The bundled page, shown unless the configuration names a development server.
    static constexpr const char *kBundledPage = "pages/index.html";

    // The page address to show for the configured one: a development address is taken only
    // when its host is exactly localhost or 127.0.0.1, so the configuration file cannot point
    // the page, and with it the whole bridge, at another machine.
    static QString pageAddress(const QString &configured);

public slots:
    // The page address for the web view, decided when the object was made.
    QString getQmlUrl();

signals:
    // Pushed to the page by the shell.
    void closeLoading(QJsonObject data);
    void mqttConnectedSataus(QJsonObject data);
};
