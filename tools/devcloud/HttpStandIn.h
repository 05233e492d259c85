#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// A real HTTP server on loopback for the cloud endpoints and the other HTTP peers, run on a
// thread of its own. Handlers are registered before start().
class HttpStandIn
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    struct Seen
    {
        std::string method;
        std::string path;
        std::string body;
    };

    HttpStandIn();
    // An HTTPS server with the given certificate and private key (PEM files).
    HttpStandIn(const QString &certificateFile, const QString &keyFile);
    ~HttpStandIn();

    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    void put(const std::string &pattern, Handler handler);
    void del(const std::string &pattern, Handler handler);
    // A form POST of any size (the server library refuses form bodies above 8 KiB otherwise):
    // the handler gets the body and its decoded fields as params.
    void postForm(const std::string &pattern, Handler handler);

    // port 0 picks a free one.
    bool start(int port = 0);
    void stop();

    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>/", or https for the secure server
    bool isSecure() const { return m_secure; }

    // Requests received so far, in order.
    std::vector<Seen> seen() const;
    void clearSeen();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    void prepare();

    int m_port = 0;
    bool m_secure = false;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};
