#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QWebSocket>

// A page of a Qt WebEngine view, driven over the DevTools protocol on a loopback port
// (QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:<port>).
class DevToolsPage : public QObject
{
    Q_OBJECT

public:
    // A loopback port that is free right now.
    static quint16 freePort();

    // Waits until the browser lists a page whose URL (with or without its fragment) ends with
    // urlSuffix and connects to it.
    bool attach(quint16 port, const QString &urlSuffix, int timeoutMs = 60000);

    // Evaluates a script expression in the page and returns its value; a promise is awaited.
    // On an exception or time-out the value is undefined and error (when given) says why.
    QJsonValue evaluate(const QString &expression, QString *error = nullptr, int timeoutMs = 30000);

    // Loads another address into the page, as if the browser had been told to.
    bool navigate(const QString &url);

    // Ends the page's renderer process, as a renderer crash would.
    void crashRenderer();

    // Writes a PNG of what the page shows now.
    bool screenshot(const QString &path);

    // Evaluates the expression until it gives true.
    bool waitUntil(const QString &expression, int timeoutMs = 30000);

private:
    QJsonObject command(const QString &method, const QJsonObject &params, int timeoutMs);

    QNetworkAccessManager m_network;
    QWebSocket m_socket;
    int m_nextId = 1;
};
