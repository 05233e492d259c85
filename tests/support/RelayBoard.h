#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TestAppDir;

// A relay board on a pseudo-terminal pair: socat joins "<dir>/light-pc" (the program's port)
// and "<dir>/light-board", where a thread of this class reads the frames of device types 1 to 5,
// keeps each relay's state and, when asked to, answers the probe "FF 00 2F 2F 55". socat is
// started here and stopped by its process id.
class RelayBoard
{
public:
    RelayBoard();
    ~RelayBoard();

    // Starts socat and the reader; false when the pair did not come up.
    bool start();
    // Stops the reader and socat, as a board whose cable is pulled; start() brings it back.
    void stop();
    QString pcPort() const { return m_dir.filePath(QStringLiteral("light-pc")); }
    // Points the program of `dir` at this board: a relay board of type 1 (board 0) on pcPort().
    void configure(TestAppDir &dir) const;
    // The frame that switches a channel of board 0 on or off, as frames() shows it.
    static QString lightFrame(int channel, bool on);

    void setAnswersProbe(bool answers) { m_answersProbe = answers; }
    // Echoes every binary light frame back, as boards that acknowledge do: the writer's wait for an
    // answer then ends at once instead of after its half-second limit.
    void setEchoesFrames(bool echoes) { m_echoesFrames = echoes; }

    // Frames received since the last clear: hex text "AA AA 0A 33 94 E3" for the binary frames,
    // the text itself for the ASCII ones.
    QStringList frames() const;
    // Waits until `count` frames have arrived (or a generous limit), the event loop running
    // meanwhile; the frames then.
    QStringList waitForFrames(int count);
    // Waits until the last frame received is `frame` (or a generous limit); the frames then.
    QStringList waitForLast(const QString &frame);
    // Forgets the frames received, once those the program had handed to its port have arrived.
    void clear();
    // Sends the frame of relay 0xFE, no table's, through the program's own port and answers the
    // frames the board took before it, which are dropped (a frame taken after the marker stays for
    // the next call): whatever the program had sent before has arrived by then. {"marker missing"}
    // when the marker did not come through.
    QStringList framesUpToMarker();

    // The relay state: (board, channel) -> on. Board 0 for types 1, 4 and 5.
    bool relayOn(int board, int channel) const;

private:
    bool waitFor(const std::function<bool(const QStringList &)> &arrived);
    void readLoop();
    void take(QByteArray &buffer);
    void record(const QString &frame);

    QTemporaryDir m_dir;
    QProcess m_socat;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_answersProbe { false };
    std::atomic<bool> m_echoesFrames { false };
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    QStringList m_frames;
    QMap<QPair<int, int>, bool> m_relays;
    QMap<int, bool> m_boardAll; // board -> every relay switched at once (type 1, 3, 4/5)
};
