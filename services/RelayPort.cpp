#include "services/RelayPort.h"

#include "app/state/globals.h"
#include "services/ProcessLog.h"

#include <QFileInfo>
#include <QSerialPortInfo>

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

    // A port the system does not list is taken only as a path that exists.
    bool unlistedButThere(const QStringList &listed, const QString &configured)
    {
        return !configured.isEmpty() && !listed.contains(configured)
            && configured.startsWith(QLatin1Char('/')) && QFileInfo::exists(configured);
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
    const bool opened = !name.isEmpty() && g_serialPort.open(QIODevice::ReadWrite);
    g_serialPort.setDataTerminalReady(true);
    if (!opened && error)
        *error = name.isEmpty() ? QStringLiteral("no port chosen") : g_serialPort.errorString();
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

qint64 write(const QByteArray &bytes)
{
    QMutexLocker lock(&writeLock());
    if (!g_serialPort.isOpen() || !g_serialPort.isWritable()) {
        QLOG_WARN() << "MySerialPort::writeData "
                    << "port not open, not sent: " << bytes.toHex(' ');
        return 0;
    }
    const qint64 written = g_serialPort.write(bytes);
    g_serialPort.waitForBytesWritten(500);
    g_serialPort.waitForReadyRead(500);
    QLOG_INFO() << "发送:" << bytes.toHex(' ') << " 实际写入:" << written << "字节";
    return written < 0 ? 0 : written;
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

} // namespace RelayPort
