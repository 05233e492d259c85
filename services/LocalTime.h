#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Watches the computer's clock against a time server (SNTP, section CLOCK, key sntpServer; not
// asked when unset) every 90 seconds and logs how far it is off. It never sets the clock: that is
// the deployment's time tool's job (ClockSync), since billing durations follow the clock and an
// unauthenticated UDP answer must not move it. Answers count only when they are a server's reply
// (mode 4) from a synchronised server (stratum 1 to 15, leap indicator not 3) to this very request
// (originate time) and the offset stays within CLOCK/maxOffsetSeconds (3600 when unset).
class LocalTime : public QThread
{
    Q_OBJECT

public:
    static LocalTime &instance();
    ~LocalTime() override;

    // Starts the cycles when a server is configured; again while running does nothing.
    void startConfigured();

    // The offset of the last accepted answer (server minus this clock), in milliseconds.
    qint64 lastOffsetMs() const { return m_lastOffsetMs.load(); }

    // One exchange with host:port, waiting at most timeoutMs for a good answer. True with the
    // offset when an answer passed every check.
    static bool query(const QString &host, quint16 port, int timeoutMs, qint64 maxOffsetMs, qint64 *offsetMs);

    // The 48-byte client request carrying transmit (NTP format) in bytes 40-47.
    static QByteArray buildRequest(quint64 transmit);
    // Checks an answer to the request sent with transmit at sentMs, received at receivedMs.
    static bool parseReply(const QByteArray &reply, quint64 transmit, qint64 sentMs, qint64 receivedMs,
        qint64 maxOffsetMs, qint64 *offsetMs, QString *why);
    static quint64 toNtp(qint64 msSinceEpoch);
    static qint64 fromNtp(quint64 ntp);

    static constexpr quint64 kSeventyYears = 2208988800ULL;

signals:
    void offsetMeasured(qint64 offsetMs);

protected:
    void run() override;

private:
    LocalTime() = default;

    QMutex m_mutex;
    QWaitCondition m_wait;
    QString m_host;
    quint16 m_port = 123;
    qint64 m_maxOffsetMs = 3600 * 1000;
    std::atomic<qint64> m_lastOffsetMs { 0 };
};
