/*
 * Checks SHA-256 signing with an RSA key against signatures fixed in advance, and the behaviour
 * when a key cannot be read. Keys come from fixture files through fixtureKey(). The failure cases
 * run the signer inside standardError(), which diverts the process's error stream into a temporary
 * file, so that the returned string and the printed line can be checked together.
 */
#include "support/TestClasses.h"

#include "services/RSAWrapperMgr.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <unistd.h>
#include "support/BuildPaths.h"

namespace {

// Gives an empty string when the file cannot be opened. An empty key is also one of the failure
// cases, so a test that needs a real key must check for it first.
std::string fixtureKey(const char *name)
{
    QFile file(BuildPaths::source(QStringLiteral("tests/services/pay/data/")) + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// What the standard error stream receives while `work` runs.
template <typename Work> QByteArray standardError(Work work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "no capture";
    // Text buffered before the call goes to the real stream, not into the capture.
    std::fflush(stderr);
    // A second descriptor for the real stream, needed to put it back once STDERR_FILENO points to
    // the file. The redirection works on the descriptor, so it catches C stdio, std::cerr and
    // libraries writing to it directly.
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    work();
    // Both buffers are emptied while the descriptor still points to the file; after the switch
    // back their text would miss the capture.
    std::fflush(stderr);
    std::cerr.flush();
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its file position with the capture, which now stands behind
    // the written text, so reading has to start again from the front.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

// The signatures below were made once with the OpenSSL command line over the fixture key
// ("openssl dgst -sha256 -sign test-key-pkcs1.pem | base64 -w0"), not with the code under test.
class RSAWrapperMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void fixedVectors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("signature");
        // An empty text is no error: it has a SHA-256 digest like any other and gets a full
        // signature.
        QTest::newRow("empty")
            << QByteArray()
            << QByteArray("UziB7A1FuwHNq+bsFzbqkLmxLaf9zm+Tfd/RQVbL1kVvIdQxR/"
                          "4OLaerAQk+hlK3ZRYYzRfnCDgHY3SP7ohJ5UUMDUhcSsEGw85zEy3TgRNvrgnSHohkEi/"
                          "MD0S9b9tBV3f0mtn5Fwis6gf+Lv8LpyHKIUcUzRghlSXogTSg3P/F/"
                          "VUF4Ngzv7BtLOuaqDAAMz7RKe96ejofY7wLImcProSaB6HtJiWguAeOdDpNI74JHvUFzlvf5eWwhiy/"
                          "oFsutjxHORu8Yj/"
                          "Z6IH+5ggQ09eKBlztMboliI7Vgqf2k5fuhRJf1BBPlzUqILGpJr5vJ8H7sjbIFXDvIpKK17ElGQ==");
        QTest::newRow("ascii")
            << QByteArray("abc")
            << QByteArray(
                   "jxhFIgvgv8ySZU60hTAZv8qlfV0PoKpGGQ7xalz6bCmeoQ2QVdqA8/Zv+APIduUHYh+mxZnPMYuLjthUUlOk+w/"
                   "QtixJ/eLXvEDl05hbKIkDwcDco7Dujl4MX497kM5SfwPkalMnA2EP7yFLeVywlHWdnEM/"
                   "J65N2enzSb+Z68h3qPHaufiacCTNGdQZfvHbF3VPy0zOQXm04DbFQ8cKlJQ8knKiKrrJPiofC6LejDIFu/"
                   "Au8YvHEyIlCQbtdusSfK8FSk3d2iKuehPPGL7ZcVV1yVzbLj6YlygNnAVQB36qeyRRCGuqOag459fDWpt7xjkNJeI"
                   "GANt99pjLjyNZcw==");
        QTest::newRow("envelope")
            << QByteArray(R"({"account":"10001","nonce":"1344","timestamp":"1672531200","version":"169002"})")
            << QByteArray(
                   "eYLfp9BjylxkCYD4a5hnoKEk5NGhHSlRFPItOW6WRPYg03nGzpul3LwKW+"
                   "idWkrI5BswnxPapiAj4e38TLbTawyH2UvUZVRL6zuQ32zqPXlgrXMF3D/"
                   "Fec9uq6PIOw6S+4PYiIxRiK9smTvZbkiZAZRD6sC94faC+t98Yqd70i27OXmT+mb7sno81+"
                   "3nQqUVLEBbxG4GwH2LlderoVwboz8nyD/ksEXSrCw3pQ5qv06s/BQ31Ui+b0aJILUXpNV78+D/"
                   "E7FXX2Rl1mO+TJiSFoJnuI7XKub4xjOwTHeENaq/Gz6GdB5vCV8k4Y0go2l2W9Dj8u0/8afz3lfbs0ynoQ==");
        // The signature covers the UTF-8 bytes of the text, so signing it in another encoding
        // would give a different result.
        QTest::newRow("chinese")
            << QStringLiteral("支付中台").toUtf8()
            << QByteArray("KclqLnj5+BUKaVcnKnw8pV/rJ1ExU/"
                          "bEOnPazHF+3Ys+CeHU2bz32N1mIRUvE0a4pdM5sxUPWZl4ceCrEGEDvArc5gsvCRf+"
                          "eGqdso5BZ9TttViBKa+99hz94xz2asW8eFuXJXn4VCxF+/ApWiGUFh9aTyGwlw/"
                          "DkPk84dsFSjmSHS1i+H/dxi4HGSTwkw3OuoYduUJH4mAeIfbI4hvA0usDrE9lkM+3Eba9xcZA//DB/"
                          "ZQnwmesPgY6LxKehF97wTsZoJnRDTtgaZ13zv6w1Vrkkb1q6XgBH8RVQi6FMsvGHQRvhCCrBqqaAG+"
                          "hHCGsLiovTHVx17+sUuwez38ceA==");
    }

    // PKCS#1 and PKCS#8 forms of one key give the same signature: 344 characters, no line break.
    void fixedVectors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, signature);
        RSAWrapperMgr &signer = RSAWrapperMgr::GetInstance();
        for (const char *form : { "test-key-pkcs1.pem", "test-key-pkcs8.pem" }) {
            const std::string key = fixtureKey(form);
            QVERIFY(!key.empty());
            const std::string made = signer.signSha256Base64(text.toStdString(), key, 672);
            // A fixed comparison works because this RSA signature scheme (PKCS#1 v1.5) has no
            // random part: the same key and text give the same bytes each time.
            QCOMPARE(QByteArray::fromStdString(made), signature);
            // The fixture key yields 256 signature bytes. Base64 turns each 3 bytes into 4
            // characters and pads the last group, so 86 groups make 344.
            QCOMPARE(int(made.size()), 344);
            QVERIFY(made.find('\n') == std::string::npos);
        }
    }

    void unreadableKeys_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not pem") << QByteArray("this is no key");
        // The first 300 bytes start like a proper key file but stop before its end, so a check of
        // the opening line alone would not catch this one.
        QTest::newRow("cut short") << QByteArray::fromStdString(fixtureKey("test-key-pkcs1.pem")).left(300);
    }

    // No signature, and exactly one line on the standard error stream, which names no key.
    void unreadableKeys()
    {
        QFETCH(QByteArray, pem);
        // A value that is neither empty nor a signature, so the check below passes only if the
        // call really returned an empty string.
        std::string made = "unset";
        const QByteArray error = standardError(
            [&]() { made = RSAWrapperMgr::GetInstance().signSha256Base64("abc", pem.toStdString(), 672); });
        QVERIFY(made.empty());
        // Counting line breaks also requires the message to end with one.
        QCOMPARE(error.count('\n'), 1);
        QVERIFY2(error.startsWith("Failed to read private key: "), error.constData());
        QVERIFY(!error.contains("PRIVATE KEY"));
    }
};

static RegisterTestClass<RSAWrapperMgrTest> registered;
#include "RSAWrapperMgrTest.moc"
