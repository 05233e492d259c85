#include "services/RelayPort.h"

#include "app/state/globals.h"
#include "services/ProcessLog.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace RelayPort {

namespace {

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

qint64 write(const QByteArray &bytes)
{
    QMutexLocker lock(&writeLock());
    const qint64 queued = handOver(bytes);
    if (queued < 0)
        return 0;
    // write() only fills Qt's buffer; whether the device took the bytes shows after the wait.
    g_serialPort.waitForBytesWritten(500);
    const QSerialPort::SerialPortError error = g_serialPort.error();
    const bool delivered = queued == bytes.size() && g_serialPort.bytesToWrite() == 0
        && (error == QSerialPort::NoError || error == QSerialPort::TimeoutError);
    if (!delivered) {
        QLOG_WARN() << "MySerialPort::writeData not delivered: " << bytes.toHex(' ')
                    << " error " << int(error) << " " << g_serialPort.errorString();
        if (error == QSerialPort::ResourceError)
            g_serialPort.close();
        g_serialPort.clear(QSerialPort::Output);
        g_serialPort.clearError();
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
