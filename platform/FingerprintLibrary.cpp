#include "platform/FingerprintLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

namespace {

QMutex &lock()
{
    static QMutex m;
    return m;
}

std::shared_ptr<FingerprintLibrary> &held()
{
    static std::shared_ptr<FingerprintLibrary> library;
    return library;
}

using uchar_t = unsigned char;
using uint_t = unsigned int;

// The vendor's function set as a shared library exports it, under neutral names. Each function is
// looked up at its call, so a library lacking one still serves the others.
class SharedFingerprintLibrary : public FingerprintLibrary
{
public:
    explicit SharedFingerprintLibrary(const QString &path)
        : m_library(path)
    {
    }

    bool open() { return m_library.load(); }

    std::optional<int> init() override { return call<int (*)()>("fpr_Init"); }
    std::optional<int> terminate() override { return call<int (*)()>("fpr_Terminate"); }
    std::optional<int> deviceCount() override { return call<int (*)()>("fpr_GetDeviceCount"); }
    std::optional<Handle> openDevice(int index) override
    {
        return call<Handle (*)(int)>("fpr_OpenDevice", index);
    }
    std::optional<int> closeDevice(Handle device) override
    {
        return call<int (*)(Handle)>("fpr_CloseDevice", device);
    }
    std::optional<int> setParameter(Handle device, int code, int value) override
    {
        return call<int (*)(Handle, int, uchar_t *, uint_t)>("fpr_SetParameters", device, code,
                                                             reinterpret_cast<uchar_t *>(&value), uint_t(4));
    }
    std::optional<int> parameter(Handle device, int code) override
    {
        int value = 0;
        uint_t size = 4;
        const auto r = call<int (*)(Handle, int, uchar_t *, uint_t *)>("fpr_GetParameters", device, code,
                                                                       reinterpret_cast<uchar_t *>(&value), &size);
        if (!r || *r != 0)
            return std::nullopt;
        return value;
    }
    std::optional<int> acquire(Handle device, QByteArray *image, QByteArray *templ) override
    {
        templ->fill('\0', kTemplateSize);
        uint_t length = kTemplateSize;
        const auto r = call<int (*)(Handle, uchar_t *, uint_t, uchar_t *, uint_t *)>(
            "fpr_AcquireFingerprint", device, reinterpret_cast<uchar_t *>(image->data()), uint_t(image->size()),
            reinterpret_cast<uchar_t *>(templ->data()), &length);
        templ->truncate(r && *r == 0 ? int(qMin<uint_t>(length, kTemplateSize)) : 0);
        return r;
    }
    std::optional<Handle> cacheInit() override { return call<Handle (*)()>("fpr_DBInit"); }
    std::optional<int> cacheFree(Handle cache) override { return call<int (*)(Handle)>("fpr_DBFree", cache); }
    std::optional<int> merge(Handle cache, const QByteArray &t1, const QByteArray &t2, const QByteArray &t3,
                             QByteArray *merged) override
    {
        QByteArray a = padded(t1), b = padded(t2), c = padded(t3);
        merged->fill('\0', kTemplateSize);
        uint_t length = kTemplateSize;
        const auto r = call<int (*)(Handle, uchar_t *, uchar_t *, uchar_t *, uchar_t *, uint_t *)>(
            "fpr_DBMerge", cache, bytes(a), bytes(b), bytes(c), bytes(*merged), &length);
        merged->truncate(r && *r == 0 ? int(qMin<uint_t>(length, kTemplateSize)) : 0);
        return r;
    }
    std::optional<int> cacheAdd(Handle cache, int id, const QByteArray &templ) override
    {
        QByteArray t = templ;
        return call<int (*)(Handle, uint_t, uchar_t *, uint_t)>("fpr_DBAdd", cache, uint_t(id), bytes(t),
                                                                uint_t(t.size()));
    }
    std::optional<int> match(Handle cache, const QByteArray &t1, const QByteArray &t2) override
    {
        QByteArray a = t1, b = t2;
        return call<int (*)(Handle, uchar_t *, uint_t, uchar_t *, uint_t)>("fpr_DBMatch", cache, bytes(a),
                                                                           uint_t(a.size()), bytes(b),
                                                                           uint_t(b.size()));
    }
    std::optional<int> cacheCount(Handle cache) override
    {
        uint_t count = 0;
        const auto r = call<int (*)(Handle, uint_t *)>("fpr_DBCount", cache, &count);
        if (!r)
            return std::nullopt;
        return int(count);
    }
    std::optional<QByteArray> blobToBase64(const QByteArray &templ) override
    {
        QByteArray t = templ;
        QByteArray text(kTemplateSize, '\0');
        if (!call<int (*)(uchar_t *, uint_t, char *, uint_t)>("fpr_BlobToBase64", bytes(t), uint_t(t.size()),
                                                              text.data(), uint_t(kTemplateSize)))
            return std::nullopt;
        text[kTemplateSize - 1] = '\0';
        return QByteArray(text.constData());
    }
    std::optional<QByteArray> base64ToBlob(const QByteArray &text) override
    {
        // The library's buffer holds one template; a longer text cannot be one.
        if (text.size() >= kTemplateSize)
            return QByteArray();
        QByteArray blob(kTemplateSize, '\0');
        const auto n = call<int (*)(const char *, uchar_t *, uint_t)>("fpr_Base64ToBlob", text.constData(),
                                                                      bytes(blob), uint_t(kTemplateSize));
        if (!n)
            return std::nullopt;
        blob.truncate(*n > 0 && *n <= kTemplateSize ? *n : 0);
        return blob;
    }
    bool canEnrol() const override
    {
        auto &lib = const_cast<QLibrary &>(m_library);
        return lib.resolve("fpr_DBMatch") && lib.resolve("fpr_DBMerge") && lib.resolve("fpr_BlobToBase64");
    }

private:
    static QByteArray padded(const QByteArray &t)
    {
        QByteArray p = t.left(kTemplateSize);
        p.append(QByteArray(kTemplateSize - p.size(), '\0'));
        return p;
    }
    static uchar_t *bytes(QByteArray &a) { return reinterpret_cast<uchar_t *>(a.data()); }

    template <typename F, typename... A>
    auto call(const char *name, A... args) -> std::optional<decltype(std::declval<F>()(args...))>
    {
        const auto f = reinterpret_cast<F>(m_library.resolve(name));
        if (!f)
            return std::nullopt;
        return f(args...);
    }

    QLibrary m_library;
};

} // namespace

FingerprintLibrary::~FingerprintLibrary() = default;

std::shared_ptr<FingerprintLibrary> FingerprintLibrary::current()
{
    QMutexLocker locker(&lock());
    return held();
}

bool FingerprintLibrary::load(const QString &absolutePath)
{
    QMutexLocker locker(&lock());
    if (held())
        return true;
    // Only the program's own folder is trusted: a bare name would be searched for along the
    // library path.
    if (!QDir::isAbsolutePath(absolutePath) || !QFileInfo(absolutePath).isFile())
        return false;
    auto library = std::make_shared<SharedFingerprintLibrary>(absolutePath);
    if (!library->open()) {
        qDebug() << "fingerprint library not loaded" << absolutePath;
        return false;
    }
    held() = library;
    return true;
}

QString FingerprintLibrary::defaultPath(const QString &applicationDirectory)
{
    return QDir(applicationDirectory).filePath(QStringLiteral("fingerprint/libfpreader.so"));
}

void FingerprintLibrary::install(std::shared_ptr<FingerprintLibrary> library)
{
    QMutexLocker locker(&lock());
    held() = std::move(library);
}
