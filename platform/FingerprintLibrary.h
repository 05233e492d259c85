#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The fingerprint reader's vendor library as the program uses it: sixteen functions, each of
// which a given library may lack. A call to a missing function answers nothing and the caller
// goes on as if that step were skipped. Handles are opaque; templates are byte arrays of at
// most kTemplateSize bytes.
//
// The process has at most one library: loaded once, after the application has started, from an
// absolute path (never searched for by name), and never unloaded. Without one there is no reader.
class FingerprintLibrary
{
public:
    static constexpr int kTemplateSize = 2048;
    // Parameter codes of the reader.
    static constexpr int kImageWidth = 1;
    static constexpr int kImageHeight = 2;
    static constexpr int kCaptureCheck = 2002;
    static constexpr int kCaptureCheckStatus = 2004;
    // What a capture answers when a press was made but could not be read.
    static constexpr int kCaptureFailed = -27;

    using Handle = void *;

    virtual ~FingerprintLibrary();

    virtual std::optional<int> init() = 0;
    virtual std::optional<int> terminate() = 0;
    virtual std::optional<int> deviceCount() = 0;
    virtual std::optional<Handle> openDevice(int index) = 0;
    virtual std::optional<int> closeDevice(Handle device) = 0;
    virtual std::optional<int> setParameter(Handle device, int code, int value) = 0;
    // The value of a parameter; nothing when the function is missing or the read failed.
    virtual std::optional<int> parameter(Handle device, int code) = 0;
    // 0 with the press's template filled, kCaptureFailed, or another code when nothing was taken.
    virtual std::optional<int> acquire(Handle device, QByteArray *image, QByteArray *templ) = 0;
    virtual std::optional<Handle> cacheInit() = 0;
    virtual std::optional<int> cacheFree(Handle cache) = 0;
    // 0 with `merged` filled from the three templates.
    virtual std::optional<int> merge(Handle cache, const QByteArray &t1, const QByteArray &t2, const QByteArray &t3,
                                     QByteArray *merged)
        = 0;
    virtual std::optional<int> cacheAdd(Handle cache, int id, const QByteArray &templ) = 0;
    // A score, higher for closer templates.
    virtual std::optional<int> match(Handle cache, const QByteArray &t1, const QByteArray &t2) = 0;
    virtual std::optional<int> cacheCount(Handle cache) = 0;
    virtual std::optional<QByteArray> blobToBase64(const QByteArray &templ) = 0;
    // The template; an empty array when the text does not convert.
    virtual std::optional<QByteArray> base64ToBlob(const QByteArray &text) = 0;

    // Whether the library has each function that an enrolment needs.
    virtual bool canEnrol() const = 0;

    // The process's library; null when none was loaded.
    static std::shared_ptr<FingerprintLibrary> current();
    // Loads the shared library at `absolutePath` once, unless one is loaded already. A relative
    // path is refused. True when a library is loaded afterwards.
    static bool load(const QString &absolutePath);
    // Where the program looks for the library: "fingerprint/libfpreader.so" under the
    // application directory.
    static QString defaultPath(const QString &applicationDirectory);
    // Puts another library in place (a stand-in reader); null removes it.
    static void install(std::shared_ptr<FingerprintLibrary> library);
};
