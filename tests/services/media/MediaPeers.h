/*
 * Starts a local object store on first use, then points the application's configuration at it and
 * sets the venue number. Tests must call get() before the client or the photo store reads its
 * settings. After that they switch the store's accepted keys and look at its files directly.
 */
#pragma once

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The object-storage client and the photo store are process-wide and read their configuration
// once, so the tests of this folder share one application directory (venue 12) and one
// object-storage stand-in that checks the shipped key pair.
struct MediaPeers
{
    static MediaPeers &get()
    {
        static MediaPeers peers;
        return peers;
    }

    static QString shipped(const char *key)
    {
        return Ini::EasyIni::shippedDefault(QStringLiteral("OSS"), QLatin1String(key)).toString();
    }

    void useShippedKeys() { store.setKeyPair(shipped("accessKeyId"), shipped("accessKeySecret")); }
    // Keeps the key id and changes just the secret, so the store knows the caller but computes a
    // different signature.
    void useOtherKeys() { store.setKeyPair(shipped("accessKeyId"), QStringLiteral("not-the-secret")); }

    QString object(const QString &name) const
    {
        return store.objectFile(QStringLiteral("system-photo"), name);
    }

    // A file that cannot be opened reads as empty, the same as an empty file.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    TestAppDir dir;
    // Must stay declared before store, which is constructed from its path.
    QTemporaryDir storeFolder;
    ObjectStoreStandIn store;
    const QString webUrlPrefix = QStringLiteral("https://system-photo.example/");
    // A constructor cannot use QVERIFY, so each test class checks this flag in initTestCase.
    bool started = false;

private:
    MediaPeers()
        : store(storeFolder.path(), shipped("accessKeyId"), shipped("accessKeySecret"))
    {
        started = store.start();
        dir.setConfig(QStringLiteral("OSS"), QStringLiteral("endpoint"), store.endpoint());
        dir.setConfig(QStringLiteral("OSS"), QStringLiteral("webUrlPrefix"), webUrlPrefix);
        g_strStadiumId = QStringLiteral("12");
    }
};
