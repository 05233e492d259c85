#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// The serial link of the relay boards that switch the table lights: the one port g_serialPort at
// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, Data Terminal Ready on.
// Everything here runs on the GUI thread and blocks it while it waits for the port.
namespace RelayPort {

// Every serial port the system lists, in its order.
QStringList listedPorts();
// The listed ports that open for reading and writing. A port the system does not list (a
// pseudo-terminal, a path) is added at the end when it is `configured` and opens.
QStringList openablePorts(const QString &configured);
// `listedPorts`, plus `configured` at the end when it is not listed but is there (busy or not).
QStringList offeredPorts(const QString &configured);

// Closes the port and opens `name` with the link's settings; the port's error text on failure.
bool open(const QString &name, QString *error = nullptr);
void close();
bool isOpen();

// Writes the bytes and waits up to 500 ms for them to leave and up to 500 ms for an answer,
// which stays in the port's buffer. The count written; 0 when the port is not open and
// writable. Writes through here never overlap (one lock for every writer).
qint64 write(const QByteArray &bytes);
// The lock that `write` holds; a job that must not interleave with a frame takes it too.
QMutex &writeLock();

// Empties the port's input and output buffers.
void clearBuffers();
// Waits, 300 ms at a time, for what arrives, and returns all of it.
QByteArray collectAnswer();

// The same exchange without waiting here, for a caller that answers later: `queue` hands the
// bytes to the port, to leave as the event loop runs (the count taken; 0 when the port is not open
// and writable); `collectLater` gathers what arrives and gives it to `done` on this thread once
// nothing more came for `quietMs` after it began, or `firstMs` passed without anything, with
// whether everything queued has left.
qint64 queue(const QByteArray &bytes);
void collectLater(int firstMs, int quietMs, std::function<void(const QByteArray &answer, bool sent)> done);

} // namespace RelayPort
