/*
 * Wraps an httplib server, plain or TLS, that runs on its own thread and keeps a record of the
 * requests it answered. Both constructors go through prepare(), which installs the recording and
 * the cross-origin answers; routes are then added, and start() binds the port and launches the
 * thread. The record is shared between the server's threads and the caller, so it is read and
 * written under m_mutex.
 */
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QUrlQuery>

HttpStandIn::HttpStandIn() : m_server(std::make_unique<httplib::Server>())
{
    prepare();
}

HttpStandIn::HttpStandIn(const QString &certificateFile, const QString &keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certificateFile.toLocal8Bit().constData(),
                                                    keyFile.toLocal8Bit().constData()))
    , m_secure(true)
{
    prepare();
}

void HttpStandIn::prepare()
{
    // Recorded before the answer goes out: a caller that has its answer finds its request seen.
    m_server->set_post_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(Seen{req.method, req.path, req.body});
    });
    // The page asks from its own origin (qrc:), as it asks the real cloud service.
    m_server->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    // A browser sends OPTIONS ahead of a cross-origin request that carries Authorization; without
    // this answer it would not send the real one.
    m_server->Options(".*", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
        res.status = 204;
    });
}

HttpStandIn::~HttpStandIn()
{
    stop();
}

void HttpStandIn::get(const std::string &pattern, Handler handler)
{
    m_server->Get(pattern, std::move(handler));
}

void HttpStandIn::post(const std::string &pattern, Handler handler)
{
    m_server->Post(pattern, std::move(handler));
}

void HttpStandIn::put(const std::string &pattern, Handler handler)
{
    m_server->Put(pattern, std::move(handler));
}

void HttpStandIn::del(const std::string &pattern, Handler handler)
{
    m_server->Delete(pattern, std::move(handler));
}

void HttpStandIn::postForm(const std::string &pattern, Handler handler)
{
    m_server->Post(pattern, [handler](const httplib::Request &req, httplib::Response &res,
                                      const httplib::ContentReader &reader) {
        // req is const and the body arrives in pieces, so a copy is filled and handed on.
        httplib::Request full = req;
        reader([&full](const char *data, size_t length) {
            full.body.append(data, length);
            return true;
        });
        QString text = QString::fromStdString(full.body);
        // QUrlQuery leaves a plus sign alone, though in a form it means a space. "a+b%2Bc" becomes
        // "a%20b%2Bc" and decodes to "a b+c"; replacing after decoding would lose the real plus.
        text.replace(QLatin1Char('+'), QLatin1String("%20"));
        for (const auto &item : QUrlQuery(text).queryItems(QUrl::FullyDecoded))
            full.params.emplace(item.first.toStdString(), item.second.toStdString());
        handler(full, res);
    });
}

bool HttpStandIn::start(int port)
{
    // Binding happens on the caller's thread, so a taken port is reported by the return value and
    // m_port is known before any request.
    if (port == 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    else
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the loop runs would be lost, so wait until it does.
    while (!m_server->is_running())
        std::this_thread::yield();
    return true;
}

void HttpStandIn::stop()
{
    // Makes a second stop(), or one without a start(), do nothing. The join matters: destroying a
    // thread that is still joinable ends the program.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QString HttpStandIn::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/").arg(m_secure ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

std::vector<HttpStandIn::Seen> HttpStandIn::seen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

void HttpStandIn::clearSeen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.clear();
}
