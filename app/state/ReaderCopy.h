#pragma once

#include <memory>

// The program-wide state a long read on a worker (db/ReadWorker) touches, as it stood when the
// read began. The GUI thread keeps serving the page while it waits for the worker and may replace
// a setting or a lookup map meanwhile: a QString or QJsonObject replaced while another thread
// copies it is freed under that thread, and a read that took one half before the change and the
// other after would mix two settings. The GUI thread takes the copy before the work starts; the
// worker reads through `of`.
namespace ReaderCopy {

struct Values;

// On the GUI thread: a copy of every global below.
std::shared_ptr<const Values> take();

// On the worker, while it lives: `of` answers from `values`.
class Use
{
public:
    explicit Use(std::shared_ptr<const Values> values);
    ~Use();
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;
};

// The worker's copy of a global taken above; the global itself on any other thread (or for a
// global not taken).
const void *copyOf(const void *global);
template <typename T> const T &of(const T &global)
{
    return *static_cast<const T *>(copyOf(&global));
}

} // namespace ReaderCopy
