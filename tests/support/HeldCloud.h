#pragma once

#include "app/state/globals.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// A cloud whose answer to one path waits until the test lets it go: then `answer`, or with an
// empty one the link dropped without an answer. Let go at the latest as it is destroyed.
class HeldCloud
{
public:
    ~HeldCloud()
    {
        m_letGo = true;
        m_http.stop();
    }
    bool start(const char *path, const std::string &answer)
    {
        m_answer = answer;
        m_http.postForm(path, [this](const httplib::Request &, httplib::Response &res) {
            ++m_asked;
            while (!m_letGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_answer.empty()) {
                res.status = 502;
                res.set_header("Connection", "close");
                return;
            }
            res.set_content(m_answer, "application/json");
        });
        if (!m_http.start())
            return false;
        g_strCloudUrl = m_http.baseUrl();
        return true;
    }
    int asked() const { return m_asked; }
    void letGo() { m_letGo = true; }

private:
    HttpStandIn m_http;
    std::atomic<bool> m_letGo { false };
    std::atomic<int> m_asked { 0 };
    std::string m_answer;
};
