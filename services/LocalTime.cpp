/*
 * Measures the clock's offset in a loop on its own thread: run() calls query(), which sends the
 * bytes of buildRequest() and hands each datagram to parseReply(). An accepted offset goes to an
 * atomic, a signal and the log. startConfigured() fills in host, port and bound before start(), so
 * the thread reads them without a lock. The mutex and wait condition only let the destructor cut
 * the pause between cycles short.
 */
#include "services/LocalTime.h"

#include "app/state/EasyIni.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace {

constexpr int kWaitMs = 10000;
constexpr unsigned long kCycleMs = 90000;

quint64 readNtp(const QByteArray &bytes, int at)
{
    // The caller must make sure that at + 8 bytes exist; parseReply() checks for 48 first.
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(bytes.constData()) + at);
}

} // namespace

LocalTime &LocalTime::instance()
{
    static LocalTime clock;
    return clock;
}

LocalTime::~LocalTime()
{
    // The flag is set before the wake, and run() tests it under the same mutex, so the wake cannot
    // fall unseen between its test and its wait. A query under way still runs to its time limits
    // before wait() returns.
    requestInterruption();
    quit();
    {
        QMutexLocker lock(&m_mutex);
        m_wait.wakeAll();
    }
    wait();
}

void LocalTime::startConfigured()
{
    if (isRunning())
        return;
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    m_host = ini.value(QStringLiteral("CLOCK"), QStringLiteral("sntpServer")).toString().trimmed();
    if (m_host.isEmpty())
        return;
    const int port = ini.value(QStringLiteral("CLOCK"), QStringLiteral("sntpPort")).toInt();
    // A missing or non-numeric value reads as 0 and so takes the default too.
    m_port = port > 0 && port < 65536 ? quint16(port) : 123;
    const int maxSeconds = ini.value(QStringLiteral("CLOCK"), QStringLiteral("maxOffsetSeconds")).toInt();
    m_maxOffsetMs = qint64(maxSeconds > 0 ? maxSeconds : 3600) * 1000;
    start();
}

quint64 LocalTime::toNtp(qint64 msSinceEpoch)
{
    // 1500 ms gives 2208988801 seconds and the fraction (500 << 32) / 1000 = 2^31, half a second.
    const quint64 seconds = quint64(msSinceEpoch / 1000) + kSeventyYears;
    const quint64 fraction = (quint64(msSinceEpoch % 1000) << 32) / 1000;
    return (seconds << 32) | fraction;
}

qint64 LocalTime::fromNtp(quint64 ntp)
{
    const qint64 seconds = qint64(ntp >> 32) - qint64(kSeventyYears);
    // Adding 2^31 rounds to the nearest millisecond. toNtp() cuts 1 ms down to 4294967, and
    // 4294967 * 1000 is just below 2^32, so a plain shift would give 0 instead of 1.
    const qint64 ms = qint64(((ntp & 0xFFFFFFFFULL) * 1000 + (1ULL << 31)) >> 32);
    return seconds * 1000 + ms;
}

QByteArray LocalTime::buildRequest(quint64 transmit)
{
    QByteArray request(48, '\0');
    request[0] = 0x1B; // leap 0, version 3, mode 3 (client)
    request[2] = 4;
    request[3] = char(0xFA);
    request[5] = 1;
    request[9] = 1;
    // Highest byte first, the order in which readNtp() reads the echoed value back.
    for (int i = 0; i < 8; ++i)
        request[40 + i] = char((transmit >> (56 - 8 * i)) & 0xFF);
    return request;
}

bool LocalTime::parseReply(const QByteArray &reply, quint64 transmit, qint64 sentMs, qint64 receivedMs,
    qint64 maxOffsetMs, qint64 *offsetMs, QString *why)
{
    auto refuse = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    if (reply.size() < 48)
        return refuse("short answer");
    const int leap = (uchar(reply[0]) >> 6) & 3;
    const int mode = uchar(reply[0]) & 7;
    const int stratum = uchar(reply[1]);
    if (mode != 4)
        return refuse("not a server answer");
    if (leap == 3 || stratum < 1 || stratum > 15)
        return refuse("server not synchronised");
    if (readNtp(reply, 24) != transmit)
        return refuse("answer to another request");
    // Bytes 32-39 hold the server's receive time, 40-47 its send time. Sent at 1000, received at
    // 1200 and stamped 1600 twice, the legs differ by 600 and 400: offset 500 ms.
    const quint64 received = readNtp(reply, 32);
    const quint64 sent = readNtp(reply, 40);
    if (received == 0 || sent == 0)
        return refuse("no server time");
    // The usual SNTP estimate: the mean of both legs' differences.
    const qint64 offset = ((fromNtp(received) - sentMs) + (fromNtp(sent) - receivedMs)) / 2;
    if (qAbs(offset) > maxOffsetMs)
        return refuse("offset out of bounds");
    if (offsetMs)
        *offsetMs = offset;
    return true;
}

bool LocalTime::query(const QString &host, quint16 port, int timeoutMs, qint64 maxOffsetMs, qint64 *offsetMs)
{
    QUdpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const qint64 sentMs = SystemClock::currentMSecsSinceEpoch();
    // The fraction carries the milliseconds, which a blind forger cannot guess.
    const quint64 transmit = toNtp(sentMs);
    socket.write(buildRequest(transmit));

    QElapsedTimer elapsed;
    // Timing starts after the connect step, which has its own timeoutMs, so a call can take about
    // twice that.
    elapsed.start();
    while (elapsed.elapsed() < timeoutMs) {
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(timeoutMs - elapsed.elapsed())))
            break;
        // A refused datagram does not end the exchange: a good answer may still follow within the
        // time left.
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(datagram.data(), datagram.size());
            QString why;
            if (parseReply(datagram, transmit, sentMs, SystemClock::currentMSecsSinceEpoch(), maxOffsetMs,
                    offsetMs, &why))
                return true;
            QLOG_WARN() << "LocalTime: time server answer ignored: " << why;
        }
    }
    return false;
}

void LocalTime::run()
{
    QLOG_INFO() << "LocalTime: watching the clock against " << m_host;
    while (!isInterruptionRequested()) {
        QThread::sleep(1);
        qint64 offset = 0;
        // Tested again because the stop may have come during the sleep; a failed query leaves the
        // last offset in place.
        if (!isInterruptionRequested() && query(m_host, m_port, kWaitMs, m_maxOffsetMs, &offset)) {
            m_lastOffsetMs = offset;
            emit offsetMeasured(offset);
            if (qAbs(offset) >= 1000) {
                QLOG_WARN() << "LocalTime: the clock is off by " << offset << " ms";
            } else {
                QLOG_DEBUG() << "LocalTime: clock offset " << offset << " ms";
            }
        }
        // Held from the test into the wait, which releases it while sleeping.
        QMutexLocker lock(&m_mutex);
        if (!isInterruptionRequested())
            m_wait.wait(&m_mutex, kCycleMs);
    }
}
