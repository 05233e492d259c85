/*
 * Drives a browser page through JSON messages on one WebSocket. attach finds the page in the
 * browser's target list and opens the socket, so it has to succeed before anything else gets an
 * answer. The page actions all go through command, which pairs a request with its reply by id and
 * hands back an empty object when none came in time. Waiting is done in nested event loops, so
 * timers, sockets and other Qt events of the calling thread keep running meanwhile.
 */
#include "DevToolsPage.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

// Port 0 lets the system choose. The probe gives the port up on return, so another process can
// still take it before the caller does.
quint16 DevToolsPage::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool DevToolsPage::attach(quint16 port, const QString &urlSuffix, int timeoutMs)
{
    // The deadline is looked at only between rounds. A round can last 5 s for the list and 10 s
    // more for the socket, so the call may overrun timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    const QUrl listUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port));
    while (!deadline.hasExpired()) {
        QNetworkReply *reply = m_network.get(QNetworkRequest(listUrl));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // A refused or unfinished request leaves a body that parses to no targets, which simply
        // leads to another round while the browser is starting.
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        const QJsonArray targets = QJsonDocument::fromJson(body).array();
        for (const QJsonValue &t : targets) {
            const QJsonObject target = t.toObject();
            // The page's router may have added a fragment ("#/login") already.
            const QString url = target.value("url").toString();
            if (target.value("type").toString() != QLatin1String("page")
                || !(url.endsWith(urlSuffix) || url.section(QLatin1Char('#'), 0, 0).endsWith(urlSuffix)))
                continue;
            // The first matching page settles the result: neither a foreign host nor a failed
            // connection is retried.
            const QUrl socketUrl(target.value("webSocketDebuggerUrl").toString());
            if (socketUrl.host() != QLatin1String("127.0.0.1"))
                return false;
            QEventLoop opened;
            connect(&m_socket, &QWebSocket::connected, &opened, &QEventLoop::quit);
            QTimer::singleShot(10000, &opened, &QEventLoop::quit);
            m_socket.open(socketUrl);
            opened.exec();
            return m_socket.state() == QAbstractSocket::ConnectedState;
        }
        QEventLoop pause;
        QTimer::singleShot(200, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

QJsonObject DevToolsPage::command(const QString &method, const QJsonObject &params, int timeoutMs)
{
    // Ids start at 1. An event carries no id and reads as 0, so it never passes for a reply; a
    // late reply to an earlier command has a lower id and is passed over too.
    const int id = m_nextId++;
    const QJsonObject message{{"id", id}, {"method", method}, {"params", params}};

    QJsonObject answer;
    QEventLoop loop;
    auto connection = connect(&m_socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        if (reply.value("id").toInt() == id) {
            answer = reply;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    loop.exec();
    disconnect(connection);
    return answer;
}

bool DevToolsPage::screenshot(const QString &path)
{
    const QJsonObject answer = command(QStringLiteral("Page.captureScreenshot"), {{"format", "png"}}, 30000);
    const QByteArray png = QByteArray::fromBase64(answer.value("result").toObject().value("data").toString().toLatin1());
    QFile file(path);
    // Without image data the file is not opened, so an existing one at this path stays as it was.
    return !png.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size();
}

void DevToolsPage::crashRenderer()
{
    // The renderer goes before it can answer.
    command(QStringLiteral("Page.crash"), {}, 2000);
    // After this a new attach is needed before further commands can be answered.
    m_socket.abort();
}

bool DevToolsPage::navigate(const QString &url)
{
    const QJsonObject answer = command(QStringLiteral("Page.navigate"), {{"url", url}}, 30000);
    // A failed load still comes with a "result", but one holding "errorText". True means the
    // navigation was accepted, not that the page has finished loading; waitUntil can wait for
    // that.
    return answer.contains("result") && !answer.value("result").toObject().contains("errorText");
}

QJsonValue DevToolsPage::evaluate(const QString &expression, QString *error, int timeoutMs)
{
    // returnByValue brings objects and arrays back as JSON instead of as a remote reference.
    const QJsonObject params{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}};
    const QJsonObject answer = command(QStringLiteral("Runtime.evaluate"), params, timeoutMs);

    QString problem;
    if (answer.isEmpty())
        problem = QStringLiteral("no answer to: ") + expression;
    else if (answer.contains("error"))
        problem = QString::fromUtf8(QJsonDocument(answer.value("error").toObject()).toJson());
    const QJsonObject result = answer.value("result").toObject();
    if (result.contains("exceptionDetails"))
        problem = QString::fromUtf8(QJsonDocument(result.value("exceptionDetails").toObject()).toJson());
    // Success clears the caller's string. An expression that itself yields undefined returns the
    // same value as a failure, so only an empty error tells them apart.
    if (error)
        *error = problem;
    if (!problem.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return result.value("result").toObject().value("value");
}

bool DevToolsPage::waitUntil(const QString &expression, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only a real boolean true ends the wait: 1 or a non-empty string reads as false.
        // Exceptions and missing answers count as "not yet", which lets the wait span a page load.
        if (evaluate(expression, nullptr, 5000).toBool())
            return true;
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return false;
}
