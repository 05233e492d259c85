#include "services/RelayPort.h"

#include "app/state/globals.h"
#include "services/ProcessLog.h"

#include <QFile>
#include <QQueue>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace RelayPort {

namespace {

    // Counts the port's openings and closings: a frame handed to a port that has been closed or
    // opened again since has not been delivered, whatever the new port says.
    int s_generation = 0;

    bool opensForReadWrite(const QString &name)
    {
        QSerialPort probe;
        probe.setPortName(name);
        const bool opened = probe.open(QIODevice::ReadWrite);
        probe.close();
        return opened;
    }

    // A port the system does not list is taken only as a path to a terminal device
    // (a pseudo-terminal pair, for instance), never any other file or device.
    bool unlistedButThere(const QStringList &listed, const QString &configured)
    {
        if (configured.isEmpty() || listed.contains(configured) || !configured.startsWith(QLatin1Char('/')))
            return false;
        struct stat st;
        if (::stat(QFile::encodeName(configured).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        const int fd = ::open(QFile::encodeName(configured).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool terminal = ::isatty(fd) == 1;
        ::close(fd);
        return terminal;
    }

} // namespace

QStringList listedPorts()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

QStringList openablePorts(const QString &configured)
{
    const QStringList listed = listedPorts();
    QStringList names;
    for (const QString &name : listed)
        if (opensForReadWrite(name))
            names << name;
    if (unlistedButThere(listed, configured) && opensForReadWrite(configured))
        names << configured;
    return names;
}

QStringList offeredPorts(const QString &configured)
{
    QStringList names = listedPorts();
    if (unlistedButThere(names, configured))
        names << configured;
    return names;
}

bool open(const QString &name, QString *error)
{
    QMutexLocker lock(&writeLock());
    ++s_generation;
    g_serialPort.close();
    g_serialPort.setPortName(name);
    g_serialPort.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    g_serialPort.setDataBits(QSerialPort::Data8);
    g_serialPort.setStopBits(QSerialPort::OneStop);
    g_serialPort.setParity(QSerialPort::NoParity);
    g_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    g_serialPort.setReadBufferSize(0);
    // Only a port the system lists, or a terminal device named by its path, is opened.
    const bool allowed = !name.isEmpty() && (listedPorts().contains(name) || unlistedButThere({}, name));
    const bool opened = allowed && g_serialPort.open(QIODevice::ReadWrite);
    g_serialPort.setDataTerminalReady(true);
    if (!opened && error)
        *error = name.isEmpty() ? QStringLiteral("no port chosen")
            : !allowed          ? QStringLiteral("not a serial port: ") + name
                                : g_serialPort.errorString();
    return opened;
}

void close()
{
    QMutexLocker lock(&writeLock());
    ++s_generation;
    g_serialPort.close();
}

bool isOpen()
{
    return g_serialPort.isOpen() && g_serialPort.isWritable();
}

QMutex &writeLock()
{
    static QMutex lock(QMutex::Recursive);
    return lock;
}

namespace {

    // Hands the bytes to the port (the count taken), or logs them not sent when it is not open
    // and writable (-1). The caller holds the write lock.
    qint64 handOver(const QByteArray &bytes)
    {
        if (!g_serialPort.isOpen() || !g_serialPort.isWritable()) {
            QLOG_WARN() << "MySerialPort::writeData "
                        << "port not open, not sent: " << bytes.toHex(' ');
            return -1;
        }
        g_serialPort.clearError();
        return g_serialPort.write(bytes);
    }

} // namespace

namespace {

    // Not delivered: logged, the port closed when the device is gone, what is left unwritten dropped.
    void notDelivered(const QByteArray &bytes, QSerialPort::SerialPortError error)
    {
        QLOG_WARN() << "MySerialPort::writeData not delivered: " << bytes.toHex(' ') << " error "
                    << int(error) << " " << g_serialPort.errorString();
        if (error == QSerialPort::ResourceError)
            g_serialPort.close();
        g_serialPort.clear(QSerialPort::Output);
        g_serialPort.clearError();
    }

    bool deliveredWhole(qint64 queued, const QByteArray &bytes, QSerialPort::SerialPortError error)
    {
        return queued == bytes.size() && g_serialPort.bytesToWrite() == 0
            && (error == QSerialPort::NoError || error == QSerialPort::TimeoutError);
    }

    // The frames of `send`, one at a time, moved on by the port's signals and one timer.
    class FrameWriter : public QObject
    {
    public:
        static FrameWriter &instance()
        {
            // Made on the GUI thread by the first light command, kept for the run.
            static FrameWriter *writer = new FrameWriter;
            return *writer;
        }

        void add(const QByteArray &bytes, std::function<void(bool)> done)
        {
            m_queue.enqueue({ bytes, std::move(done) });
            next();
        }
        int pending() const { return m_queue.size() + (m_state == State::Idle ? 0 : 1); }

    private:
        enum class State { Idle, Leaving, Answering };
        struct Frame
        {
            QByteArray bytes;
            std::function<void(bool)> done;
        };

        FrameWriter()
        {
            m_timer.setSingleShot(true);
            connect(&m_timer, &QTimer::timeout, this, [this] {
                if (m_state == State::Leaving)
                    left();
                else if (m_state == State::Answering)
                    answered();
            });
            connect(&g_serialPort, &QSerialPort::bytesWritten, this, [this] {
                if (m_state == State::Leaving && g_serialPort.bytesToWrite() == 0)
                    left();
            });
            connect(&g_serialPort, &QSerialPort::readyRead, this, [this] {
                if (m_state == State::Leaving)
                    m_answered = true;
                else if (m_state == State::Answering)
                    answered();
            });
        }

        void next()
        {
            // A frame over at once (no port) starts the next from this loop, not from inside itself.
            if (m_starting)
                return;
            m_starting = true;
            while (m_state == State::Idle && !m_queue.isEmpty())
                start(m_queue.dequeue());
            m_starting = false;
        }

        void start(Frame frame)
        {
            m_current = std::move(frame);
            QMutexLocker lock(&writeLock());
            m_queued = handOver(m_current.bytes);
            if (m_queued < 0)
                return over(false);
            m_generation = s_generation;
            m_answered = false;
            m_state = State::Leaving;
            m_timer.start(500);
            // Written to the device now as far as it takes it, without waiting for it.
            g_serialPort.flush();
            const QSerialPort::SerialPortError error = g_serialPort.error();
            const bool failed = error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
            if (m_state == State::Leaving && (g_serialPort.bytesToWrite() == 0 || failed))
                left();
        }

        // The frame has left, or its time to leave is over.
        void left()
        {
            m_timer.stop();
            const QSerialPort::SerialPortError error = g_serialPort.error();
            if (m_generation != s_generation || !deliveredWhole(m_queued, m_current.bytes, error)) {
                if (m_generation == s_generation)
                    notDelivered(m_current.bytes, error);
                else
                    QLOG_WARN() << "MySerialPort::writeData not delivered, the port was closed: "
                                << m_current.bytes.toHex(' ');
                return over(false);
            }
            if (m_answered)
                return answered();
            m_state = State::Answering;
            m_timer.start(500);
        }

        // The board answered, or its time to answer is over.
        void answered()
        {
            m_timer.stop();
            if (m_generation == s_generation)
                g_serialPort.clearError();
            QLOG_INFO() << "发送:" << m_current.bytes.toHex(' ') << " 实际写入:" << m_queued << "字节";
            over(true);
        }

        void over(bool delivered)
        {
            m_timer.stop();
            m_state = State::Idle;
            const std::function<void(bool)> done = std::move(m_current.done);
            m_current = Frame();
            if (done)
                done(delivered);
            next();
        }

        QQueue<Frame> m_queue;
        Frame m_current;
        State m_state = State::Idle;
        QTimer m_timer;
        qint64 m_queued = 0;
        int m_generation = 0;
        bool m_answered = false;
        bool m_starting = false;
    };

} // namespace

void send(const QByteArray &bytes, std::function<void(bool delivered)> done)
{
    FrameWriter &writer = FrameWriter::instance();
    if (QThread::currentThread() != writer.thread()) {
        QMetaObject::invokeMethod(
            &writer, [&writer, bytes, done] { writer.add(bytes, done); }, Qt::QueuedConnection);
        return;
    }
    writer.add(bytes, std::move(done));
}

int framesPending()
{
    return FrameWriter::instance().pending();
}

qint64 write(const QByteArray &bytes)
{
    QMutexLocker lock(&writeLock());
    const qint64 queued = handOver(bytes);
    if (queued < 0)
        return 0;
    // write() only fills Qt's buffer; whether the device took the bytes shows after the wait.
    g_serialPort.waitForBytesWritten(500);
    const QSerialPort::SerialPortError error = g_serialPort.error();
    if (!deliveredWhole(queued, bytes, error)) {
        notDelivered(bytes, error);
        return 0;
    }
    g_serialPort.waitForReadyRead(500);
    g_serialPort.clearError();
    QLOG_INFO() << "发送:" << bytes.toHex(' ') << " 实际写入:" << queued << "字节";
    return queued;
}

void clearBuffers()
{
    QMutexLocker lock(&writeLock());
    g_serialPort.clear(QSerialPort::AllDirections);
}

QByteArray collectAnswer()
{
    QMutexLocker lock(&writeLock());
    QByteArray answer = g_serialPort.readAll();
    while (g_serialPort.waitForReadyRead(300))
        answer += g_serialPort.readAll();
    answer += g_serialPort.readAll();
    return answer;
}

qint64 queue(const QByteArray &bytes)
{
    QMutexLocker lock(&writeLock());
    const qint64 queued = handOver(bytes);
    if (queued < 0)
        return 0;
    QLOG_INFO() << "发送:" << bytes.toHex(' ') << " 排队:" << queued << "字节";
    return queued == bytes.size() ? queued : 0;
}

void collectLater(int firstMs, int quietMs, std::function<void(const QByteArray &answer, bool sent)> done)
{
    // Owns the timer and the connection; gone once the answer is given.
    QObject *gathering = new QObject;
    QTimer *timer = new QTimer(gathering);
    timer->setSingleShot(true);
    auto answer = std::make_shared<QByteArray>();
    QObject::connect(&g_serialPort, &QSerialPort::readyRead, gathering, [answer, timer, quietMs] {
        *answer += g_serialPort.readAll();
        timer->start(quietMs);
    });
    QObject::connect(timer, &QTimer::timeout, gathering, [gathering, answer, done] {
        QObject::disconnect(&g_serialPort, nullptr, gathering, nullptr);
        if (g_serialPort.isOpen())
            *answer += g_serialPort.readAll();
        const bool sent = g_serialPort.isOpen() && g_serialPort.bytesToWrite() == 0
            && (g_serialPort.error() == QSerialPort::NoError
                || g_serialPort.error() == QSerialPort::TimeoutError);
        gathering->deleteLater();
        done(*answer, sent);
    });
    timer->start(firstMs);
}

} // namespace RelayPort
