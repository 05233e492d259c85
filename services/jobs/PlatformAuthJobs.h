#pragma once

#include <QJsonObject>
#include <QString>
#include <QThread>

#include <atomic>

// Polls the cloud's relay of a coupon platform's authorisation result on a thread of its own,
// while its program-wide flag is set: one GET, then a pause of two seconds, until the relay
// holds the result. The result is emitted once, the flag cleared and the run ends. Clearing the
// flag (the close operation) ends the run after the request in flight; nothing is emitted then.
// The signal is emitted on the job's thread: receivers connect with a queued connection so that
// the result is handled on their own thread.
class PlatformAuthJob : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 2000;

    void setData(const QString &url) { this->url = url; }

protected:
    PlatformAuthJob(std::atomic<bool> &flag, const char *tag, const char *name);
    void run() override;

    // The result when the relay's "data" holds it.
    virtual bool hasResult(const QJsonObject &data) const = 0;
    virtual void deliver(const QJsonObject &data) = 0;

    QString url;

private:
    std::atomic<bool> &m_flag;
    const char *m_tag;
    const char *m_name;
};

// The Meituan merchant authorisation: the relay's "data" as it came, once it holds "accessToken".
class MeiTuan : public PlatformAuthJob
{
    Q_OBJECT

public:
    MeiTuan();

signals:
    void finishedMeiTuanHttp(QJsonObject data);

protected:
    bool hasResult(const QJsonObject &data) const override;
    void deliver(const QJsonObject &data) override;
};

// The Douyin authorisation: the object that the relay's "content" text encodes (empty when the
// text is no JSON object).
class DouYin : public PlatformAuthJob
{
    Q_OBJECT

public:
    DouYin();

signals:
    void finishedDouYinHttp(QJsonObject data);

protected:
    bool hasResult(const QJsonObject &data) const override;
    void deliver(const QJsonObject &data) override;
};
