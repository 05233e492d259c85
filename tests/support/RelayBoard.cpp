/*
 * Plays a relay board for tests at the far end of a socat pseudo-terminal pair. A reader thread
 * turns the incoming bytes into whole frames, derives each relay's state from them and stores both
 * under one mutex, while the test's thread waits for frames and queries them. The descriptor is
 * opened before that thread starts and closed after it is joined, so it needs no lock. Waiting
 * also runs the Qt event loop, because the program under test sends from it.
 */
#include "support/RelayBoard.h"

#include "support/TestAppDir.h"

#include "services/RelayPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

RelayBoard::RelayBoard() = default;

RelayBoard::~RelayBoard()
{
    // A std::thread destroyed while still joinable terminates the process, so the reader has to be
    // joined here.
    stop();
}

void RelayBoard::stop()
{
    m_stop = true;
    // Joined before the descriptor is closed, as the reader polls and reads it. The 50 ms poll
    // limit in readLoop() bounds the wait.
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // The process id is 0 when socat is not running, and kill(0, ...) would signal the test's own
    // process group.
    if (m_socat.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_socat.processId()), SIGTERM);
        m_socat.waitForFinished(5000);
    }
}

bool RelayBoard::start()
{
    if (!m_dir.isValid())
        return false;
    // Left true by an earlier stop(); a new reader would end at once.
    m_stop = false;
    const QString board = m_dir.filePath(QStringLiteral("light-board"));
    m_socat.start(QStringLiteral("socat"),
        { QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=") + pcPort(),
            QStringLiteral("pty,raw,echo=0,link=") + board });
    if (!m_socat.waitForStarted(5000))
        return false;
    // socat makes both links before it starts copying; wait for them.
    for (int i = 0; i < 500 && !(QFileInfo::exists(board) && QFileInfo::exists(pcPort())); ++i)
        QThread::msleep(10);
    m_fd = ::open(board.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_fd < 0)
        return false;
    // Raw mode passes the binary bytes through unchanged, without echo, line buffering or newline
    // translation.
    termios tio {};
    if (::tcgetattr(m_fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void RelayBoard::readLoop()
{
    QByteArray buffer;
    while (!m_stop) {
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
            continue;
        char chunk[256];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, int(n));
            take(buffer);
        }
    }
}

// Cuts whole frames off the front of the buffer; their first byte tells their kind.
void RelayBoard::take(QByteArray &buffer)
{
    // Reads need not match frame boundaries: AA AA 0A 33 alone stays in the buffer until its last
    // two bytes arrive.
    while (!buffer.isEmpty()) {
        const quint8 head = quint8(buffer.at(0));
        int size = 0;
        if (head == 0xAA)
            size = 6;
        else if (head == 0x55)
            size = 12;
        else if (head == 0xFF || head == '#')
            size = 5;
        // An unknown first byte is recorded and dropped alone, so that reading can pick up again
        // at the next known one.
        if (size == 0) {
            record(QStringLiteral("?? ") + QString::fromLatin1(buffer.left(1).toHex().toUpper()));
            buffer.remove(0, 1);
            continue;
        }
        if (buffer.size() < size)
            return;
        const QByteArray f = buffer.left(size);
        buffer.remove(0, size);
        if (head == '#') {
            record(QString::fromLatin1(f));
            continue;
        }
        const QString text = QString::fromLatin1(f.toHex(' ').toUpper());
        if (text == QLatin1String("FF 00 2F 2F 55")) {
            record(text);
            if (m_answersProbe) {
                const char answer[] = { char(0xFF), char(0x00), char(0x2F), char(0x2F), char(0x55) };
                ::write(m_fd, answer, sizeof answer);
            }
            continue;
        }
        // Recorded before the echo, so the frame is already listed when the program gets its
        // answer.
        record(text);
        if (m_echoesFrames && head == 0xAA)
            ::write(m_fd, f.constData(), size_t(f.size()));
    }
}

void RelayBoard::record(const QString &frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray b
        = frame.startsWith(QLatin1Char('#')) ? QByteArray() : QByteArray::fromHex(frame.toLatin1());
    if (frame.startsWith(QLatin1Char('#')) && frame.size() == 5) {
        const int address = frame.mid(1, 2).toInt();
        const bool on = frame.at(3) == QLatin1Char('O');
        // Address 99 with 'O' switches all on, address 0 without it all off. Single entries are
        // cleared because relayOn() prefers them to the board-wide value.
        if ((address == 99 && on) || (address == 0 && !on)) {
            m_relays.clear();
            m_boardAll[0] = on;
        } else {
            m_relays[{ 0, address }] = on;
        }
    } else if (b.size() == 6 && quint8(b[0]) == 0xAA) {
        if (quint8(b[1]) == 0xAA) {
            m_relays[{ 0, quint8(b[2]) }] = quint8(b[3]) == 0x33;
        } else {
            m_relays.clear();
            m_boardAll[0] = quint8(b[1]) == 0xCC;
        }
    } else if (b.size() == 12 && quint8(b[0]) == 0x55) {
        // Type 2: the board's sixteen channels at once.
        const int board = quint8(b[5]);
        // Low byte first: 05 01 gives 0x0105, so channels 1, 3 and 9 are on and the other thirteen
        // off.
        const int mask = quint8(b[6]) | (quint8(b[7]) << 8);
        for (int ch = 1; ch <= 16; ++ch)
            m_relays[{ board, ch }] = mask & (1 << (ch - 1));
    } else if (b.size() == 5 && quint8(b[0]) == 0xFF) {
        const int board = quint8(b[1]);
        const int channel = quint8(b[2]);
        const bool on = quint8(b[3]) == 0x01;
        if (channel == 0) {
            // Entries already held for this board would hide the board-wide value in relayOn(), so
            // they are overwritten; other boards keep theirs.
            for (auto it = m_relays.begin(); it != m_relays.end(); ++it)
                if (it.key().first == board)
                    it.value() = on;
            m_boardAll[board] = on;
        } else {
            m_relays[{ board, channel }] = on;
        }
    }
    // Added after the relay state and under the same lock: whoever sees the frame also sees its
    // effect.
    m_frames << frame;
    m_arrived.notify_all();
}

QStringList RelayBoard::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

// The program writes its light frames as its event loop runs: a wait here keeps it running.
bool RelayBoard::waitFor(const std::function<bool(const QStringList &)> &arrived)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            // The predicate runs with the mutex held, so it must not call frames() or relayOn().
            // The lock ends before events are processed, leaving the reader and event handlers
            // free to take it.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (arrived(m_frames))
                return true;
            if (clock.elapsed() > 10000)
                return false;
            m_arrived.wait_for(lock, std::chrono::milliseconds(5));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

QStringList RelayBoard::waitForFrames(int count)
{
    // A timeout is not reported: the caller gets whatever has arrived, perhaps fewer frames than
    // asked for, or more.
    waitFor([count](const QStringList &frames) { return frames.size() >= count; });
    return frames();
}

QStringList RelayBoard::waitForLast(const QString &frame)
{
    waitFor([&frame](const QStringList &frames) { return !frames.isEmpty() && frames.last() == frame; });
    return frames();
}

void RelayBoard::clear()
{
    // The frames the program handed to its port before go first, and are dropped with the rest.
    QElapsedTimer clock;
    clock.start();
    while (RelayPort::framesPending() > 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the frame list is emptied; the relay states stay.
    m_frames.clear();
}

bool RelayBoard::relayOn(int board, int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A relay's own entry wins, then the last board-wide switch, then off.
    return m_relays.value({ board, channel }, m_boardAll.value(board, false));
}

QStringList RelayBoard::framesUpToMarker()
{
    const QString marker = QStringLiteral("AA AA FE 33 94 E3");
    // Behind every frame the program handed to the port before it. The program keeps running
    // while the marker is awaited: a frame it hands over meanwhile arrives after the marker and
    // is kept for the next call.
    RelayPort::send(QByteArray::fromHex(marker.toLatin1()));
    waitFor([&marker](const QStringList &frames) { return frames.contains(marker); });
    std::lock_guard<std::mutex> lock(m_mutex);
    const int at = int(m_frames.indexOf(marker));
    if (at < 0)
        return { QStringLiteral("marker missing") };
    // With the marker at index 2, frames 0 and 1 are returned, the marker is dropped and the list
    // restarts at the former index 3.
    const QStringList received = m_frames.mid(0, at);
    m_frames = m_frames.mid(at + 1);
    return received;
}

void RelayBoard::configure(TestAppDir &dir) const
{
    dir.setConfig(QStringLiteral("CHOOSE_COM"), QStringLiteral("COM"), pcPort());
    dir.setConfig(QStringLiteral("CHOOSE_COM"), QStringLiteral("TYPE"), 1);
    dir.setConfig(QStringLiteral("CHOOSE_COM"), QStringLiteral("COM_NUMBER"), 1);
}

QString RelayBoard::lightFrame(int channel, bool on)
{
    // Channel 10 switched on gives "AA AA 0A 33 94 E3". arg() writes hex digits in lower case,
    // while recorded frames are upper case and compared as text.
    return QStringLiteral("AA AA %1 %2 94 E3")
        .arg(channel, 2, 16, QLatin1Char('0'))
        .arg(on ? QStringLiteral("33") : QStringLiteral("44"))
        .toUpper();
}
