#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QThread>

// A chain-store request to the cloud service, made on a thread of its own with up to three
// attempts, each aborted after the time-out. The subclasses give the path, the body and how the
// last reply is reported; each run reports exactly once.
class ChainMemberJob : public QThread
{
    Q_OBJECT

public:
    static constexpr int kAttempts = 3;
    static constexpr int kTimeoutMs = 15000;

    void setData(const QJsonObject &data) { this->data = data; }
    // Tests shorten the wait for a silent cloud, for one job or for every job made after.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    static void setDefaultTimeoutMs(int ms) { s_defaultTimeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

protected:
    void run() override;

    virtual const char *jobName() const = 0;
    virtual QString startText() const = 0;
    virtual QString endText() const = 0;
    virtual QString path() const = 0;
    virtual QByteArray contentType() const { return "application/json"; }
    // Once per run, before the first attempt.
    virtual void prepare() { }
    // Once per attempt.
    virtual QByteArray body() = 0;
    // Whether a request whose reply was lost may be sent again: only when the cloud can tell a
    // repeat from a new request.
    virtual bool mayRepeatAfterTimeout() const { return false; }
    virtual void reportTimeout(QJsonObject timeoutObject) = 0;
    virtual void report(bool succeeded, QJsonObject reply) = 0;

    QJsonObject data;

private:
    static inline int s_defaultTimeoutMs = kTimeoutMs;
    int m_timeoutMs = s_defaultTimeoutMs;
};

// Announces a refill of another venue's member card (the pending step). The trade number under
// "order_id" is the request's key: the home venue answers a repeat with the order first made.
class ChainRefillMemberPending : public ChainMemberJob
{
    Q_OBJECT

signals:
    void succeed(QJsonObject reply);
    void fail(QJsonObject reply);

protected:
    const char *jobName() const override { return "ChainRefillMemberPending::run"; }
    QString startText() const override;
    QString endText() const override;
    QString path() const override { return QStringLiteral("api/refillChainMemberPending"); }
    QByteArray body() override;
    bool mayRepeatAfterTimeout() const override;
    void reportTimeout(QJsonObject timeoutObject) override;
    void report(bool succeeded, QJsonObject reply) override;
};

// Completes that refill (the pay step). With the order's trade number under "trade_no" the home
// venue answers a repeat with the card as credited, so a lost reply is asked for again.
class ChainRefillMemberPay : public ChainMemberJob
{
    Q_OBJECT

signals:
    void succeed(QJsonObject reply);
    void fail(QJsonObject reply);

protected:
    const char *jobName() const override { return "ChainRefillMemberPay::run"; }
    QString startText() const override;
    QString endText() const override;
    QString path() const override { return QStringLiteral("api/refillChainMemberPay"); }
    void prepare() override;
    QByteArray body() override;
    bool mayRepeatAfterTimeout() const override;
    void reportTimeout(QJsonObject timeoutObject) override;
    void report(bool succeeded, QJsonObject reply) override;
};

// Deducts a payment from another venue's member card. The record under "0" carries a request
// key that stays the same on every attempt, so the cloud applies one deduction at most once and
// answers a repeat with the first outcome; only then may a request whose reply was lost be sent
// again.
class ChainStoresDeductMembershipBalances : public ChainMemberJob
{
    Q_OBJECT

public:
    QString requestKey() const { return m_requestKey; }

signals:
    void deductSucceed(QJsonObject reply);
    void deductFail(QJsonObject reply);

protected:
    const char *jobName() const override { return "ChainStoresDeductMembershipBalances::run"; }
    QString startText() const override;
    QString endText() const override;
    QString path() const override { return QStringLiteral("api/single/setVenueUpSql"); }
    QByteArray contentType() const override { return "application/x-www-form-urlencoded"; }
    void prepare() override;
    QByteArray body() override;
    bool mayRepeatAfterTimeout() const override { return true; }
    void reportTimeout(QJsonObject timeoutObject) override;
    void report(bool succeeded, QJsonObject reply) override;

private:
    int m_orderId = 0;
    QString m_tel;
    QString m_requestKey;
};
