/*
 * Plays a fingerprint device and its template library from memory. Tests queue presses, and
 * acquire takes one from the front of the queue for each capture that finds any. Device and cache
 * handles come from one rising counter, so a stale handle never equals a newer one and its use can
 * be counted as a misuse. One non-recursive mutex guards the shared state, so a method holding it
 * must not call another that locks. An empty optional means that the library lacks the function,
 * while a failed call returns a code or a null handle.
 */
#include "support/FakeFingerprint.h"

#include <QThread>

namespace {
// Bytes in a template: finger makes this length and cacheAdd accepts no other.
constexpr int kLength = 64;
}

void FakeFingerprint::press(const QByteArray &templ)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_presses.append(templ);
}

void FakeFingerprint::pressUnreadable()
{
    // No lock here, since press takes it.
    press(QByteArray());
}

int FakeFingerprint::pressesLeft() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_presses.size();
}

void FakeFingerprint::unplug(bool unplugged)
{
    std::lock_guard<std::mutex> g(m_lock);
    // An open device stays open and can still capture; only init, deviceCount and openDevice look
    // at this flag.
    m_unplugged = unplugged;
}

void FakeFingerprint::remove(Function f)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_missing.insert(f);
}

int FakeFingerprint::misuses() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_misuses;
}

int FakeFingerprint::liveCaches() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_caches.size();
}

int FakeFingerprint::opens() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_opens;
}

int FakeFingerprint::deviceHandlesOpen() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_device ? 1 : 0;
}

// The bytes follow from n alone: finger(1) begins 37, 81, 125, 41 (169 & 0x7f), and shares no byte
// with finger(2). The mask makes n and n + 128 give the same template.
QByteArray FakeFingerprint::finger(int n)
{
    QByteArray t(kLength, '\0');
    for (int i = 0; i < kLength; ++i)
        t[i] = char((n * 37 + i * (n + 3) * 11) & 0x7f);
    return t;
}

QByteArray FakeFingerprint::fingerAgain(int n, int variant)
{
    QByteArray t = finger(n);
    // The XOR is sure to change the byte, so 63 of 64 still agree and the score is 63 * 1000 / 64
    // = 984. Variants 1 and 65 alter the same byte; a negative variant would index before the
    // start.
    t[variant % kLength] = char(t[variant % kLength] ^ 0x55);
    return t;
}

int FakeFingerprint::score(const QByteArray &a, const QByteArray &b)
{
    // Dividing by the longer length makes missing bytes count as differences: a 64-byte template
    // against its first 32 bytes scores 500.
    const int n = qMax(a.size(), b.size());
    if (n == 0)
        return 0;
    int same = 0;
    for (int i = 0; i < qMin(a.size(), b.size()); ++i)
        same += a.at(i) == b.at(i);
    return same * 1000 / n;
}

std::optional<int> FakeFingerprint::init()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(Init))
        return std::nullopt;
    // Tested before the initialised state, so an unplugged device gives -1 even after an earlier
    // good init.
    if (m_unplugged)
        return -1;
    // Once initialised, a repeated init tells that the device is there.
    const int answer = m_initialised ? 1 : 0;
    m_initialised = true;
    return answer;
}

std::optional<int> FakeFingerprint::terminate()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Open devices and caches are left alone, so handles not released still show in
    // deviceHandlesOpen and liveCaches.
    m_initialised = false;
    return 0;
}

std::optional<int> FakeFingerprint::deviceCount()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_unplugged ? 0 : 1;
}

std::optional<FingerprintLibrary::Handle> FakeFingerprint::openDevice(int)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(OpenDevice))
        return std::nullopt;
    // One device handle at a time: a second open before the close gets a null handle and is not
    // added to m_opens.
    if (m_unplugged || m_device)
        return Handle(nullptr);
    m_device = reinterpret_cast<Handle>(m_nextHandle++);
    ++m_opens;
    return m_device;
}

std::optional<int> FakeFingerprint::closeDevice(Handle device)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The null test matters because a null handle would otherwise equal m_device while nothing is
    // open.
    if (device != m_device || !m_device) {
        ++m_misuses;
        return -1;
    }
    m_device = nullptr;
    return 0;
}

std::optional<int> FakeFingerprint::setParameter(Handle device, int, int)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Counted only; the call still reports success.
    if (device != m_device || !m_device)
        ++m_misuses;
    return 0;
}

std::optional<int> FakeFingerprint::parameter(Handle device, int code)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (device != m_device || !m_device)
        ++m_misuses;
    switch (code) {
    case kImageWidth:
        // Width and height give the 30 * 40 = 1200 bytes that acquire demands of the image buffer.
        return 30;
    case kImageHeight:
        return 40;
    case kCaptureCheckStatus:
        return 31;
    }
    return std::nullopt;
}

std::optional<int> FakeFingerprint::acquire(Handle device, QByteArray *image, QByteArray *templ)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (device != m_device || !m_device || image->size() != 30 * 40) {
            ++m_misuses;
            return -1;
        }
    }
    // A capture takes a moment, as a real one does, so that a close can meet it under way.
    QThread::msleep(2);
    // The lock was free during the sleep, so closeDevice may have run; the handle has to be
    // checked again before a press is taken.
    std::lock_guard<std::mutex> g(m_lock);
    if (device != m_device || !m_device) {
        ++m_misuses;
        return -1;
    }
    // Nothing queued: templ stays untouched and the caller may simply ask again.
    if (m_presses.isEmpty())
        return -8;
    // An unreadable press is used up as well, so the next capture moves on to the following one.
    const QByteArray next = m_presses.takeFirst();
    if (next.isEmpty())
        return kCaptureFailed;
    *templ = next;
    return 0;
}

std::optional<FingerprintLibrary::Handle> FakeFingerprint::cacheInit()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(DBInit))
        return std::nullopt;
    const Handle cache = reinterpret_cast<Handle>(m_nextHandle++);
    m_caches.insert(cache);
    return cache;
}

std::optional<int> FakeFingerprint::cacheFree(Handle cache)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Removal fails for a handle already freed or never given out, so a double free is noticed.
    if (!m_caches.remove(cache)) {
        ++m_misuses;
        return -1;
    }
    return 0;
}

// The caller must hold m_lock. A dead cache is counted here, so callers must not count it again.
bool FakeFingerprint::cacheLive(Handle cache)
{
    if (m_caches.contains(cache))
        return true;
    ++m_misuses;
    return false;
}

std::optional<int> FakeFingerprint::merge(Handle cache, const QByteArray &t1, const QByteArray &, const QByteArray &,
                                          QByteArray *merged)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(DBMerge))
        return std::nullopt;
    // The first template stands for all three, whose likeness is not compared. Merging finger(1)
    // with its variants gives finger(1), which later scores 1000 against itself.
    if (!cacheLive(cache))
        return -1;
    *merged = t1;
    return 0;
}

std::optional<int> FakeFingerprint::cacheAdd(Handle cache, int, const QByteArray &templ)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!cacheLive(cache))
        return -1;
    // Only the length is checked and nothing is stored, which is why cacheCount gives 0 for any
    // cache.
    return templ.size() == kLength ? 0 : -2;
}

std::optional<int> FakeFingerprint::match(Handle cache, const QByteArray &t1, const QByteArray &t2)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(DBMatch))
        return std::nullopt;
    // A dead cache gives the same 0 as templates with nothing in common; only misuses tells the
    // difference.
    if (!cacheLive(cache))
        return 0;
    return score(t1, t2);
}

std::optional<int> FakeFingerprint::cacheCount(Handle cache)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Called just to count a misuse; the result does not depend on it.
    cacheLive(cache);
    return 0;
}

std::optional<QByteArray> FakeFingerprint::blobToBase64(const QByteArray &templ)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(BlobToBase64))
        return std::nullopt;
    return templ.toBase64();
}

std::optional<QByteArray> FakeFingerprint::base64ToBlob(const QByteArray &text)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!has(Base64ToBlob))
        return std::nullopt;
    // Characters outside the Base64 alphabet are skipped, so malformed text gives some bytes or
    // none rather than an empty optional.
    return QByteArray::fromBase64(text);
}

bool FakeFingerprint::canEnrol() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Removing DBInit or Base64ToBlob does not change this answer.
    return has(DBMatch) && has(DBMerge) && has(BlobToBase64);
}
