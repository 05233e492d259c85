// The stand-in fingerprint library as a shared library with the vendor's function set under the
// program's neutral names, so that the program loads it the way it loads the real one. Presses
// come from the test in the same process (fake_press), or, for a running program, from files in
// "$TAV_APP_DIR/fingerprint/presses": each file, oldest name first, holds one template as Base64
// text, or "unreadable".

#include "support/FakeFingerprint.h"

#include <QDir>
#include <QFile>

#include <cstring>

// C linkage keeps the names unmangled and default visibility keeps them exported, so a lookup by
// plain name finds them.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The merge call receives no input lengths, so each of its three templates is read as exactly this
// many bytes.
constexpr unsigned kLength = 64;

FakeFingerprint &fake()
{
    // One instance per loaded library, made on first use: presses queued by the test and calls
    // made by the program meet in the same object.
    static FakeFingerprint f;
    return f;
}

// Takes the oldest press file, if any, into the queue of presses.
void takePressFile()
{
    const QString root = qEnvironmentVariable("TAV_APP_DIR");
    // Without the variable, presses come from fake_press alone.
    if (root.isEmpty())
        return;
    QDir dir(QDir(root).filePath(QStringLiteral("fingerprint/presses")));
    // Age is judged by file name, not by timestamp, so numbered names need equal width: "10" sorts
    // before "2".
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    if (files.isEmpty())
        return;
    QFile f(dir.filePath(files.first()));
    // A file that cannot be opened stays in place and is tried again at the next acquisition.
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = f.readAll().trimmed();
    f.close();
    // Removing the file makes it count as one press; left there, the next acquisition would queue
    // it again.
    f.remove();
    if (text == "unreadable")
        fake().pressUnreadable();
    else
        fake().press(QByteArray::fromBase64(text));
}

QByteArray bytes(const unsigned char *data, unsigned length)
{
    // This constructor copies, so the result does not depend on the caller's buffer afterwards.
    return QByteArray(reinterpret_cast<const char *>(data), int(length));
}

int orMinusOne(const std::optional<int> &r)
{
    // An absent result becomes -1, while acquire and merge below take 0 as success.
    return r.value_or(-1);
}

} // namespace

FAKE_EXPORT void fake_press(const char *base64)
{
    fake().press(QByteArray::fromBase64(QByteArray(base64)));
}

FAKE_EXPORT void fake_remove(int function)
{
    fake().remove(FakeFingerprint::Function(function));
}

FAKE_EXPORT int fake_misuses()
{
    return fake().misuses();
}

FAKE_EXPORT int fpr_Init() { return orMinusOne(fake().init()); }
FAKE_EXPORT int fpr_Terminate() { return orMinusOne(fake().terminate()); }
FAKE_EXPORT int fpr_GetDeviceCount() { return orMinusOne(fake().deviceCount()); }
FAKE_EXPORT void *fpr_OpenDevice(int index) { return fake().openDevice(index).value_or(nullptr); }
FAKE_EXPORT int fpr_CloseDevice(void *device) { return orMinusOne(fake().closeDevice(device)); }

FAKE_EXPORT int fpr_SetParameters(void *device, int code, unsigned char *value, unsigned int)
{
    int v = 0;
    // Reads a whole int whatever length the caller states, so value must point at that many bytes.
    // Copying avoids any demand on the pointer's alignment.
    std::memcpy(&v, value, sizeof v);
    return orMinusOne(fake().setParameter(device, code, v));
}

FAKE_EXPORT int fpr_GetParameters(void *device, int code, unsigned char *value, unsigned int *size)
{
    const auto v = fake().parameter(device, code);
    // The size goes both ways: room available on entry, bytes written on return. With too little
    // room nothing is written.
    if (!v || *size < sizeof(int))
        return -1;
    const int n = *v;
    std::memcpy(value, &n, sizeof n);
    *size = sizeof n;
    return 0;
}

FAKE_EXPORT int fpr_AcquireFingerprint(void *device, unsigned char *image, unsigned int imageSize,
                                       unsigned char *templ, unsigned int *length)
{
    // Looking for a file before acquiring lets this same call deliver the press it finds.
    takePressFile();
    // The picture lands in a scratch buffer; the caller's image memory is not written.
    QByteArray picture(int(imageSize), '\0');
    QByteArray taken;
    const int r = orMinusOne(fake().acquire(device, &picture, &taken));
    Q_UNUSED(image)
    if (r == 0) {
        // On entry length is the room in templ, on return the bytes copied, and a longer template
        // is cut to fit. After a failure both are left as they were.
        const unsigned n = qMin<unsigned>(unsigned(taken.size()), *length);
        std::memcpy(templ, taken.constData(), n);
        *length = n;
    }
    return r;
}

FAKE_EXPORT void *fpr_DBInit() { return fake().cacheInit().value_or(nullptr); }
FAKE_EXPORT int fpr_DBFree(void *cache) { return orMinusOne(fake().cacheFree(cache)); }

FAKE_EXPORT int fpr_DBMerge(void *cache, unsigned char *t1, unsigned char *t2, unsigned char *t3,
                            unsigned char *merged, unsigned int *length)
{
    QByteArray out;
    const int r = orMinusOne(fake().merge(cache, bytes(t1, kLength), bytes(t2, kLength), bytes(t3, kLength), &out));
    if (r == 0) {
        const unsigned n = qMin<unsigned>(unsigned(out.size()), *length);
        std::memcpy(merged, out.constData(), n);
        *length = n;
    }
    return r;
}

FAKE_EXPORT int fpr_DBAdd(void *cache, unsigned int id, unsigned char *templ, unsigned int length)
{
    return orMinusOne(fake().cacheAdd(cache, int(id), bytes(templ, length)));
}

FAKE_EXPORT int fpr_DBMatch(void *cache, unsigned char *t1, unsigned int l1, unsigned char *t2, unsigned int l2)
{
    // An absent result becomes 0 here, not -1, so callers cannot tell it from a score of 0.
    return fake().match(cache, bytes(t1, l1), bytes(t2, l2)).value_or(0);
}

FAKE_EXPORT int fpr_DBCount(void *cache, unsigned int *count)
{
    *count = unsigned(fake().cacheCount(cache).value_or(0));
    // Returns 0 even when the fake gives no count; the caller then sees a count of 0.
    return 0;
}

FAKE_EXPORT int fpr_BlobToBase64(unsigned char *templ, unsigned int length, char *text, unsigned int size)
{
    const QByteArray b64 = fake().blobToBase64(bytes(templ, length)).value_or(QByteArray());
    // One byte is kept for the terminator, so size must be at least 1. With size 10, a text of 12
    // characters is cut to 9.
    const unsigned n = qMin<unsigned>(unsigned(b64.size()), size - 1);
    std::memcpy(text, b64.constData(), n);
    text[n] = '\0';
    return int(n);
}

FAKE_EXPORT int fpr_Base64ToBlob(const char *text, unsigned char *blob, unsigned int size)
{
    const QByteArray b = fake().base64ToBlob(QByteArray(text)).value_or(QByteArray());
    // Unlike the copies above, a blob that does not fit is not cut: nothing is written and 0 is
    // returned, the same answer as for text that decodes to nothing.
    if (unsigned(b.size()) > size)
        return 0;
    std::memcpy(blob, b.constData(), size_t(b.size()));
    return b.size();
}
