#pragma once

#include "support/StandInCloud.h"
#include "support/TestCertificates.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>

// The stand-in cloud receiving (and parsing) on a thread of its own, as a remote cloud would:
// the loop measured is the program's alone.
class CloudOnItsThread
{
public:
    CloudOnItsThread()
    {
        m_thread.start();
        m_cloud->moveToThread(&m_thread);
        m_cloud->server.moveToThread(&m_thread);
    }
    ~CloudOnItsThread()
    {
        on([this] { delete m_cloud; });
        m_thread.quit();
        m_thread.wait();
    }
    CloudOnItsThread(const CloudOnItsThread &) = delete;
    CloudOnItsThread &operator=(const CloudOnItsThread &) = delete;

    bool start(const TestCertificates &certificates)
    {
        bool listening = false;
        on([&] {
            listening = m_cloud->start(certificates.path("server.pem"), certificates.path("server.key"));
            m_url = m_cloud->url();
        });
        return listening;
    }
    QString url() const { return m_url; }
    // See StandInCloud::keepsRelayAnswers; set before the cloud is started.
    void keepRelayAnswers(bool keep) { m_cloud->keepsRelayAnswers = keep; }
    // Frames sent to the program, in order, from the cloud's thread.
    void send(const QList<QJsonObject> &objects)
    {
        on([&] {
            for (const QJsonObject &object : objects)
                m_cloud->send(object);
        });
    }
    QList<QJsonObject> frames()
    {
        QList<QJsonObject> frames;
        on([&] { frames = m_cloud->frames; });
        return frames;
    }
    // The same frames as they came, text.
    QStringList rawFrames()
    {
        QStringList frames;
        on([&] { frames = m_cloud->rawFrames; });
        return frames;
    }
    // A terminal's command passed to the venue and its answer (see StandInCloud::relay); this
    // thread waits, the cloud's thread sends and receives.
    std::optional<QJsonObject> relay(const QString &venue, const QString &channel, const QString &signal,
        const QJsonObject &data, int server, const QString &client)
    {
        return m_cloud->relay(venue, channel, signal, data, 15000, server, client);
    }

private:
    void on(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(m_cloud, fn, Qt::BlockingQueuedConnection);
    }
    QThread m_thread;
    StandInCloud *m_cloud = new StandInCloud;
    QString m_url;
};
