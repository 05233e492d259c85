#include "support/TestClasses.h"

#include "services/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

// The value of "v" as the JSON parser hands it over, so integers keep the parser's own type.
QJsonValue parsed(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + json + '}').object().value(QStringLiteral("v"));
}

} // namespace

class JsonReadTest : public QObject
{
    Q_OBJECT

private slots:
    void integer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<bool>("sentAsInteger");
        QTest::newRow("64-bit id") << QByteArray("9007199254740993") << true << Q_INT64_C(9007199254740993) << true;
        QTest::newRow("negative") << QByteArray("-3") << true << qint64(-3) << true;
        QTest::newRow("digit text") << QByteArray("\"12\"") << true << qint64(12) << false;
        QTest::newRow("64-bit id as text") << QByteArray("\"9007199254740993\"") << true
                                           << Q_INT64_C(9007199254740993) << false;
        // Qt keeps every whole number within 64 bits as an integer, 12.0 too.
        QTest::newRow("whole number with a point") << QByteArray("12.0") << true << qint64(12) << true;
        QTest::newRow("fraction") << QByteArray("12.5") << false << qint64(0) << false;
        QTest::newRow("letters") << QByteArray("\"abc\"") << false << qint64(0) << false;
        QTest::newRow("decimal text") << QByteArray("\"12.0\"") << false << qint64(0) << false;
        QTest::newRow("padded text") << QByteArray("\" 12\"") << false << qint64(0) << false;
        QTest::newRow("empty text") << QByteArray("\"\"") << false << qint64(0) << false;
        QTest::newRow("bool") << QByteArray("true") << false << qint64(0) << false;
        QTest::newRow("null") << QByteArray("null") << false << qint64(0) << false;
    }

    void integer()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(qint64, expected);
        QFETCH(bool, sentAsInteger);
        const QJsonValue value = parsed(json.constData());
        qint64 out = -99;
        QCOMPARE(JsonRead::integer(value, &out), read);
        QCOMPARE(out, read ? expected : qint64(-99));
        QCOMPARE(JsonRead::integerOr(value, -7), read ? expected : qint64(-7));
        qint64 sent = -99;
        QCOMPARE(JsonRead::sentAsInteger(value, &sent), sentAsInteger);
        if (sentAsInteger)
            QCOMPARE(sent, expected);
    }

    // Numbers built in code can be what no JSON text is.
    void nonFiniteNumbersAreRefused()
    {
        for (const double d : { std::nan(""), HUGE_VAL, -HUGE_VAL }) {
            qint64 whole = 0;
            double amount = 0;
            QVERIFY(!JsonRead::integer(QJsonValue(d), &whole));
            QVERIFY(!JsonRead::money(QJsonValue(d), &amount));
        }
    }

    void money_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("expected");
        QTest::newRow("text with cents") << QByteArray("\"12345.67\"") << true << 12345.67;
        QTest::newRow("number with cents") << QByteArray("12345.67") << true << 12345.67;
        QTest::newRow("integer") << QByteArray("12") << true << 12.0;
        QTest::newRow("negative is not clamped") << QByteArray("\"-0.5\"") << true << -0.5;
        QTest::newRow("letters") << QByteArray("\"abc\"") << false << 0.0;
        QTest::newRow("trailing letters") << QByteArray("\"12元\"") << false << 0.0;
        QTest::newRow("nan text") << QByteArray("\"nan\"") << false << 0.0;
        QTest::newRow("infinite text") << QByteArray("\"inf\"") << false << 0.0;
        QTest::newRow("empty text") << QByteArray("\"\"") << false << 0.0;
        QTest::newRow("null") << QByteArray("null") << false << 0.0;
        QTest::newRow("bool") << QByteArray("true") << false << 0.0;
    }

    void money()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(double, expected);
        const QJsonValue value = parsed(json.constData());
        double out = -99;
        QCOMPARE(JsonRead::money(value, &out), read);
        QCOMPARE(out, read ? expected : -99.0);
        QCOMPARE(JsonRead::moneyOr(value, -7), read ? expected : -7.0);
        if (value.isString())
            QCOMPARE(JsonRead::moneyOr(value.toString(), -7), read ? expected : -7.0);
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("\"张三\"") << QStringLiteral("张三");
        QTest::newRow("64-bit id") << QByteArray("9007199254740993") << QStringLiteral("9007199254740993");
        QTest::newRow("fraction") << QByteArray("12.5") << QStringLiteral("12.5");
        QTest::newRow("bool") << QByteArray("true") << QStringLiteral("fallback");
        QTest::newRow("object") << QByteArray("{}") << QStringLiteral("fallback");
    }

    void text()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(JsonRead::textOr(parsed(json.constData()), QStringLiteral("fallback")), expected);
    }
};

static RegisterTestClass<JsonReadTest> registered;

#include "JsonReadTest.moc"
