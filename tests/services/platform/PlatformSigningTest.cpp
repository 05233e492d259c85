#include "support/TestClasses.h"

#include "services/PlatformSigning.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

using Params = QMap<QString, QString>;
Q_DECLARE_METATYPE(Params)

// Sign vectors were computed apart from the program (SHA-1 / SHA-256 of the texts named in each
// row), so a change in ordering, trimming or encoding shows here.
class PlatformSigningTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SystemClock::release(); }

    void meituanSign_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // "Ka1b2": a trimmed, c (empty) left out, b after a
        QTest::newRow("trim, skip empty, order")
            << Params { { "b", "2" }, { "a", " 1 " }, { "c", "" } } << "K"
            << "0c3c887a97f7e311f651784a09db0f51fae21b32";
        // "KZeta2alpha1"
        QTest::newRow("capital first") << Params { { "alpha", "1" }, { "Zeta", "2" } } << "K"
                                       << "59d27dc6da53227f1fdfc91c528bcd2f0524b371";
        // "Kbx"
        QTest::newRow("only spaces left out") << Params { { "a", "   " }, { "b", "x" } } << "K"
                                              << "882c6beabbb4d717722b9be606c7d3c031928277";
        // "Kname台球" as UTF-8
        QTest::newRow("Han value") << Params { { "name", "台球" } } << "K"
                                   << "3f6dc1e41b70146723c31b42b448e70be8da9577";
        QTest::newRow("nothing at all") << Params {} << ""
                                        << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    }

    void meituanSign()
    {
        QFETCH(Params, params);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(::meituanSign(params, key), expected);
    }

    void douyinAuthSign_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");

        // "P&a=1&b=2"
        QTest::newRow("prefix then pairs")
            << Params { { "b", "2" }, { "a", " 1 " }, { "c", "" } } << "P"
            << "03000445b04166dc919f8a89b84f655ab27c9158ef8f6f14aee9c799c22f0660";
        // "&a=1&b=2"
        QTest::newRow("no prefix") << Params { { "b", "2" }, { "a", "1" } } << ""
                                   << "f778c38908f348951e11e36e804e667b9eac60761a70d447537099bb3f54b020";
    }

    void douyinAuthSign()
    {
        QFETCH(Params, params);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(::douyinAuthSign(params, prefix), expected);
    }

    void filterSpecialChars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("space and exclamation") << "台球 套餐2小时!"
                                               << "台球套餐2小时";
        QTest::newRow("kept as it is") << "中式八球/2.5-3小时"
                                       << "中式八球/2.5-3小时";
        QTest::newRow("full-width and quotes") << "ＡＢ【周末】\"单人\"'特价'（畅打）"
                                               << "周末单人特价畅打";
        QTest::newRow("ASCII letters and symbols") << "VIP_Room #3 (9折)"
                                                   << "VIPRoom39折";
        QTest::newRow("empty") << ""
                               << "";
    }

    void filterSpecialChars()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::filterSpecialChars(text), expected);
    }

    // The request of the shipped registration (developer id 108264, sign key k7q2m9x4c1v8b3n6)
    // at 1797235200: the sign over the raw values, the body percent-encoded in the platform's order.
    void meituanApiRequest_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("biz");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("body");

        QTest::newRow("receipt prepare")
            << "b1f0c3e2d4a5"
            << R"({"receiptCode":"0123456789"})"
            << "bfdacf7c892c11fee84fd25c1f70359f238cde8f"
            << "&developerId=108264&charset=utf-8&timestamp=1797235200&version=2&businessId=58"
               "&sign=bfdacf7c892c11fee84fd25c1f70359f238cde8f&biz=%7B%22receiptCode%22%3A%220123456789%22%7D"
               "&appAuthToken=b1f0c3e2d4a5";
        QTest::newRow("empty token is not signed, still sent")
            << ""
            << R"({"receiptCode":"0123456789"})"
            << "75d5b82769e482e3c78df39bcb1ec55b41c8868a"
            << "&developerId=108264&charset=utf-8&timestamp=1797235200&version=2&businessId=58"
               "&sign=75d5b82769e482e3c78df39bcb1ec55b41c8868a&biz=%7B%22receiptCode%22%3A%220123456789%22%7D"
               "&appAuthToken=";
        // The sign covers "tok en" (trimmed) and the raw JSON; the body carries both encoded.
        QTest::newRow("ampersand, plus and Han text in biz, token with trailing space")
            << "tok en "
            << R"({"dealTitle":"台球&饮料 2小时","receiptCode":"A&B=C+D"})"
            << "a3e9c3a5b8fa2379dec7113c6138b9c5a6b6591e"
            << "&developerId=108264&charset=utf-8&timestamp=1797235200&version=2&businessId=58"
               "&sign=a3e9c3a5b8fa2379dec7113c6138b9c5a6b6591e"
               "&biz=%7B%22dealTitle%22%3A%22%E5%8F%B0%E7%90%83%26%E9%A5%AE%E6%96%99%202%E5%B0%8F%E6%97%B6%22"
               "%2C%22receiptCode%22%3A%22A%26B%3DC%2BD%22%7D&appAuthToken=tok%20en%20";
    }

    void meituanApiRequest()
    {
        QFETCH(QString, token);
        QFETCH(QString, biz);
        QFETCH(QString, sign);
        QFETCH(QString, body);

        TestAppDir dir; // the shipped registration
        SystemClock::pin(QDateTime::fromSecsSinceEpoch(1797235200));
        const MeituanApiRequest request
            = MeituanApiRequest::make(token, QJsonDocument::fromJson(biz.toUtf8()).object());
        QCOMPARE(request.biz, biz);
        QCOMPARE(request.sign, sign);
        QCOMPARE(QString::fromLatin1(request.body()), body);
    }

    void registrationComesFromTheConfiguration()
    {
        TestAppDir dir;
        dir.setConfig("MEITUAN", "developerId", "200001");
        dir.setConfig("MEITUAN", "signKey", "site0000key00001");
        dir.setConfig("MEITUAN", "apiUrl", "http://10.0.0.9:8080/");
        SystemClock::pin(QDateTime::fromSecsSinceEpoch(1797235200));
        const MeituanApiRequest request
            = MeituanApiRequest::make("t", QJsonObject { { "receiptCode", "1" } });
        QCOMPARE(request.developerId, QString("200001"));
        QCOMPARE(request.sign, QString("7693c1baaf1d4f26dda04c9a4124756b4cb57929"));
        QCOMPARE(PlatformRegistration::meituanApiUrl(), QString("http://10.0.0.9:8080"));
    }
};

static RegisterTestClass<PlatformSigningTest> registered;
#include "PlatformSigningTest.moc"
