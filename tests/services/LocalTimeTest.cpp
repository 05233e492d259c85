/*
 * Tests the SNTP client in LocalTime: the bytes of its request, the answers it accepts or ignores,
 * and that it stays idle when not configured. For the exchanges a small UDP server runs on its own
 * thread, publishes its port through an atomic and answers a single request. The test thread
 * queries that port and compares the measured offset with the lead the server put into its reply.
 */
#include "support/TestClasses.h"

#include "services/LocalTime.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>

// A time server on loopback answering one request the way a test asks: a good answer 5 s ahead,
// or one that a careful client must ignore.
class SntpStandIn
{
public:
    enum Answer { Good, WrongOriginate, ClientMode, Unsynchronised, FarOff, ForgedThenGood };

    explicit SntpStandIn(Answer answer)
        : m_answer(answer)
    {
        // Started in the constructor body, when m_answer and m_port are already initialised,
        // because serve() uses both at once.
        m_thread = std::thread([this] { serve(); });
        // Zero means the socket is not bound yet. serve() stores the port or -1, so the wait also
        // ends when binding fails.
        while (m_port.load() == 0)
            std::this_thread::yield();
    }
    // A std::thread must be joined before it is destroyed, or the program terminates. With no
    // request the join lasts up to the 5 s wait in serve().
    ~SntpStandIn() { m_thread.join(); }

    quint16 port() const { return quint16(m_port.load()); }

private:
    static void putNtp(QByteArray &bytes, int at, quint64 value)
    {
        // Most significant byte first: i = 0 shifts by 56 bits, i = 7 by none.
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = char((value >> (56 - 8 * i)) & 0xFF);
    }

    QByteArray answer(const QByteArray &request, Answer kind, qint64 aheadMs) const
    {
        QByteArray reply(48, '\0');
        reply[0] = char(0x1C); // leap 0, version 3, mode 4
        reply[1] = 2;
        reply.replace(24, 8, request.mid(40, 8)); // originate = the client's transmit time
        const quint64 now = LocalTime::toNtp(SystemClock::currentMSecsSinceEpoch() + aheadMs);
        putNtp(reply, 32, now);
        putNtp(reply, 40, now);
        switch (kind) {
        case WrongOriginate:
            putNtp(reply, 24, 0x1234567812345678ULL);
            break;
        case ClientMode:
            // Version 3 as before, but mode 3, which marks a request and not a server's answer.
            reply[0] = char(0x1B);
            break;
        case Unsynchronised:
            reply[1] = 0;
            break;
        default:
            break;
        }
        return reply;
    }

    void serve()
    {
        // Created inside the thread, since a Qt socket must be used in the thread it belongs to.
        QUdpSocket socket;
        const bool bound = socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        m_port = bound ? socket.localPort() : -1;
        if (!bound || !socket.waitForReadyRead(5000))
            return;
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray request(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(request.data(), request.size(), &from, &fromPort);
        if (m_answer == ForgedThenGood) {
            // The forged reply goes first and is two hours ahead. The client has to skip it and
            // keep listening; taking it would give an offset near 7200000 instead of 5000.
            socket.writeDatagram(answer(request, WrongOriginate, 7200000), from, fromPort);
            socket.writeDatagram(answer(request, Good, 5000), from, fromPort);
        } else {
            socket.writeDatagram(
                answer(request, m_answer, m_answer == FarOff ? 7200000 : 5000), from, fromPort);
        }
        socket.waitForBytesWritten(1000);
    }

    Answer m_answer;
    std::atomic<int> m_port { 0 };
    std::thread m_thread;
};

class LocalTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void request()
    {
        const quint64 transmit = LocalTime::toNtp(1767225600123);
        const QByteArray bytes = LocalTime::buildRequest(transmit);
        QCOMPARE(bytes.size(), 48);
        QCOMPARE(uchar(bytes[0]), uchar(0x1B));
        QCOMPARE(uchar(bytes[2]), uchar(4));
        QCOMPARE(uchar(bytes[3]), uchar(0xFA));
        QCOMPARE(uchar(bytes[5]), uchar(1));
        QCOMPARE(uchar(bytes[9]), uchar(1));
        // NTP counts seconds from 1900 and Unix from 1970, hence the added constant. The upper
        // four bytes of the timestamp hold whole seconds; the 123 ms are in the lower four and are
        // checked by the round trip below.
        QCOMPARE(qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()) + 40),
            quint32(1767225600 + LocalTime::kSeventyYears));
        QCOMPARE(LocalTime::fromNtp(transmit), qint64(1767225600123));
    }

    void exchange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("good answer") << int(SntpStandIn::Good) << true;
        QTest::newRow("forged answer before the good one") << int(SntpStandIn::ForgedThenGood) << true;
        QTest::newRow("wrong originate time") << int(SntpStandIn::WrongOriginate) << false;
        QTest::newRow("client mode") << int(SntpStandIn::ClientMode) << false;
        QTest::newRow("stratum 0") << int(SntpStandIn::Unsynchronised) << false;
        QTest::newRow("two hours off") << int(SntpStandIn::FarOff) << false;
    }

    void exchange()
    {
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        SntpStandIn server { SntpStandIn::Answer(answer) };
        qint64 offset = 0;
        QCOMPARE(LocalTime::query("127.0.0.1", server.port(), 1500, 3600000, &offset), accepted);
        // Client and server read the clock at different moments, so the offset may miss 5000 ms by
        // less than a second.
        if (accepted)
            QVERIFY2(qAbs(offset - 5000) < 1000, qPrintable(QString::number(offset)));
    }

    // Without a configured server nothing is asked.
    void notConfigured()
    {
        TestAppDir dir;
        LocalTime::instance().startConfigured();
        QVERIFY(!LocalTime::instance().isRunning());
    }
};

static RegisterTestClass<LocalTimeTest> registered;
#include "LocalTimeTest.moc"
