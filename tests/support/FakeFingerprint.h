#pragma once

#include "platform/FingerprintLibrary.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

// A fingerprint library standing in for the vendor's: a device that hands out scripted presses
// one per capture, templates as plain bytes, Base64 through QByteArray, and a match score by
// likeness (1000 for equal templates, less for each differing byte). It checks its handles: a
// capture on a closed device or a call on a released cache counts as a misuse.
class FakeFingerprint : public FingerprintLibrary
{
public:
    enum Function { Init, OpenDevice, DBInit, DBMerge, DBMatch, BlobToBase64, Base64ToBlob };

    // A press of a finger whose template is `templ`.
    void press(const QByteArray &templ);
    // A press the device could not read.
    void pressUnreadable();
    int pressesLeft() const;
    void unplug(bool unplugged);
    void remove(Function f);

    int misuses() const;
    int liveCaches() const;
    int opens() const;
    int deviceHandlesOpen() const;

    // A template for finger `n`: different fingers score low against each other.
    static QByteArray finger(int n);
    // The same finger pressed a little differently: scores high against finger(n).
    static QByteArray fingerAgain(int n, int variant = 1);
    static int score(const QByteArray &a, const QByteArray &b);

    std::optional<int> init() override;
    std::optional<int> terminate() override;
    std::optional<int> deviceCount() override;
    std::optional<Handle> openDevice(int index) override;
    std::optional<int> closeDevice(Handle device) override;
    std::optional<int> setParameter(Handle device, int code, int value) override;
    std::optional<int> parameter(Handle device, int code) override;
    std::optional<int> acquire(Handle device, QByteArray *image, QByteArray *templ) override;
    std::optional<Handle> cacheInit() override;
    std::optional<int> cacheFree(Handle cache) override;
    std::optional<int> merge(Handle cache, const QByteArray &t1, const QByteArray &t2, const QByteArray &t3,
                             QByteArray *merged) override;
    std::optional<int> cacheAdd(Handle cache, int id, const QByteArray &templ) override;
    std::optional<int> match(Handle cache, const QByteArray &t1, const QByteArray &t2) override;
    std::optional<int> cacheCount(Handle cache) override;
    std::optional<QByteArray> blobToBase64(const QByteArray &templ) override;
    std::optional<QByteArray> base64ToBlob(const QByteArray &text) override;
    bool canEnrol() const override;

private:
    bool has(Function f) const { return !m_missing.contains(f); }
    bool cacheLive(Handle cache);

    mutable std::mutex m_lock;
    QList<QByteArray> m_presses; // an empty entry is an unreadable press
    QSet<Function> m_missing;
    QSet<Handle> m_caches;
    Handle m_device = nullptr;
    bool m_unplugged = false;
    bool m_initialised = false;
    int m_misuses = 0;
    int m_opens = 0;
    quintptr m_nextHandle = 0x1000;
};
