#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// The serial link of the relay boards that switch the table lights: the one port g_serialPort at
// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, Data Terminal Ready on.
// Everything here runs on the GUI thread; `write` and `collectAnswer` block it while they wait for
// the port, `send` and `collectLater` do not.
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

// The frames of the light commands, written in turn without holding this thread: each is handed
// to the port once the one before it is over, given up to 500 ms to leave and then up to 500 ms
// for the board's answer (left in the port's buffer), as `write` waits. `done` runs on this thread
// when the frame is over, with whether it was delivered; a frame whose turn comes while the port
// is not open and writable is over at once, and one whose port was closed or opened again while it
// waited is not delivered.
void send(const QByteArray &bytes, std::function<void(bool delivered)> done = {});
// Frames handed to `send` and not over yet.
int framesPending();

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
