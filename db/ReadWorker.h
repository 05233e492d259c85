#pragma once

#include <QFuture>
#include <QJsonObject>

#include <functional>

// Long reads (statements over a period, exports, imports) run on a worker thread on a read-only
// connection of its own to the local file, so the cashier's calls are answered meanwhile: the
// GUI thread waits in a local event loop and keeps serving the page and the remote commands.
// On the worker `g_dbLocal` is that connection, so the readers run unchanged; the file is in
// WAL mode, so the cashier's commits neither wait for the reader nor reach its snapshot.
//
// The work runs in place instead (as before) when it cannot run apart: not called on the local
// connection's thread, no file or not in WAL mode, or a transaction open on the local connection
// (its uncommitted rows would be missing). A read that asks for a write on the worker (a repair
// some readers make) is refused there and the whole work runs again in place, so its writes go
// through db/Write on the GUI thread as before.
namespace ReadWorker {

// Hands a step (a progress push) over to the GUI thread.
using Report = std::function<void(std::function<void()>)>;

// Runs `work` as above; true when it ran on a worker. `work` must be safe to run twice.
bool run(const std::function<void(const Report &report)> &work);

// Always on a worker (work that reads files as well): with the read-only connection when the
// file can be shared as above, else with no connection there (onWorker() false).
bool runApart(const std::function<void(const Report &report)> &work);

// Starts `work` on a worker with the read-only connection (one snapshot) and returns at once, for
// work whose result the GUI thread takes up later. Nothing runs (false) when the work cannot run
// apart, as above. The future's value: true when the work ran whole there; false when it asked
// for a write (its result is to be left unused: the GUI thread does that work itself) or the
// file did not open.
bool start(const std::function<void()> &work, QFuture<bool> *ran);

// A reply read off the GUI thread.
QJsonObject reply(const std::function<QJsonObject()> &read);

// True on a worker's read-only connection: db/Write refuses there and calls refusedWrite().
bool onWorker();
void refusedWrite(const char *function, int line);

// Sets the local file to WAL mode (outside any transaction); false when it is not. The log is
// made small again (truncated on a worker) once no commit came for kIdleMs.
bool useWal();
constexpr int kIdleMs = 10000;
void setIdleMs(int ms);

} // namespace ReadWorker
