/*
 * Checks, row by row, how the JsonRead functions turn a JSON value into an integer, an amount of
 * money, a text or a request's number, and which values they refuse. A table function gives JSON
 * text, parsed() turns it into the QJsonValue a real parse yields, and the test function of the
 * same base name reads it. Outputs start at a marker such as -99 or "before". In the integer,
 * money and amount tests the marker must survive a refusal, so those readers may write only when
 * they succeed.
 */
#include "support/TestClasses.h"

#include "services/JsonRead.h"
#include "services/RequestNumber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {

// The value of "v" as the JSON parser hands it over, so integers keep the parser's own type.
QJsonValue parsed(const char *json)
{
    // The text is wrapped in an object because a bare value such as 12 is not accepted as a
    // document by every Qt version. Text that does not parse gives an Undefined value, not a
    // failure here, so a typo in a row looks like a refused read.
    return QJsonDocument::fromJson(QByteArray("{\"v\":") + json + '}').object().value(QStringLiteral("v"));
}

} // namespace

// QtTest runs the slot with the _data suffix first and then calls its partner once per row. The
// names and types in QFETCH must match the addColumn calls.
class JsonReadTest : public QObject
{
    Q_OBJECT

private slots:
    void integer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("expected");
        // Differs from "read" for digits in quotes: integer() accepts "12" as 12, while
        // sentAsInteger() is true only for a JSON number.
        QTest::addColumn<bool>("sentAsInteger");
        // This is 2^53 + 1, which a double cannot hold; a reader going through double would return
        // 9007199254740992.
        QTest::newRow("64-bit id") << QByteArray("9007199254740993") << true << Q_INT64_C(9007199254740993) << true;
        QTest::newRow("negative") << QByteArray("-3") << true << qint64(-3) << true;
        QTest::newRow("digit text") << QByteArray("\"12\"") << true << qint64(12) << false;
        QTest::newRow("64-bit id as text") << QByteArray("\"9007199254740993\"") << true
                                           << Q_INT64_C(9007199254740993) << false;
        // Qt keeps every whole number within 64 bits as an integer, 12.0 too.
        QTest::newRow("whole number with a point") << QByteArray("12.0") << true << qint64(12) << true;
        // A fraction is refused, not cut down to 12.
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
        // No row expects -99, so a refused read that still wrote something would show. The
        // fallback -7 below is chosen the same way.
        qint64 out = -99;
        QCOMPARE(JsonRead::integer(value, &out), read);
        QCOMPARE(out, read ? expected : qint64(-99));
        QCOMPARE(JsonRead::integerOr(value, -7), read ? expected : qint64(-7));
        qint64 sent = -99;
        QCOMPARE(JsonRead::sentAsInteger(value, &sent), sentAsInteger);
        // On a refusal only the return value of sentAsInteger is checked, not what it leaves in
        // its output.
        if (sentAsInteger)
            QCOMPARE(sent, expected);
    }

    // Numbers built in code can be what no JSON text is.
    void nonFiniteNumbersAreRefused()
    {
        // Converting NaN or an infinity to qint64 is undefined in C++, so a range check has to
        // come before any cast. HUGE_VAL is infinity for IEEE doubles.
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
        // The same amount as the row above, sent as a number; both forms must read alike.
        QTest::newRow("number with cents") << QByteArray("12345.67") << true << 12345.67;
        QTest::newRow("integer") << QByteArray("12") << true << 12.0;
        QTest::newRow("negative is not clamped") << QByteArray("\"-0.5\"") << true << -0.5;
        QTest::newRow("letters") << QByteArray("\"abc\"") << false << 0.0;
        // The whole text must be a number; a parser that stops at the first foreign character
        // would return 12.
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
        // moneyOr called with plain text must agree with the same text inside a JSON value,
        // refusals included: "12.5" style text gives its amount, "abc" gives -7.
        if (value.isString())
            QCOMPARE(JsonRead::moneyOr(value.toString(), -7), read ? expected : -7.0);
    }

    // Every money field of a request: refused unless finite, within the column and in cents,
    // never clamped or rounded. Signs and zero are the field's to allow.
    void amount_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("zero");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("expected");
        QTest::newRow("cents") << parsed("20.01") << false << true << true << 20.01;
        QTest::newRow("numeric text") << parsed("\"12.50\"") << false << true << true << 12.5;
        // The upper bound is inclusive: 99999999.99 is read, and 100000000, one cent more, is
        // refused further down.
        QTest::newRow("column's largest") << parsed("99999999.99") << false << true << true << 99999999.99;
        // In doubles this sum is 0.30000000000000004, so the check for whole cents needs a small
        // tolerance. It must stay well under a tenth of a cent, since 0.001 is refused below.
        QTest::newRow("sum of tenths") << QJsonValue(0.1 + 0.2) << false << true << true << 0.1 + 0.2;
        // The refused rows from here to "a tenth of a cent" allow both sign and zero, so the
        // refusal can come only from the value itself.
        QTest::newRow("nan") << QJsonValue(std::nan("")) << true << true << false << 0.0;
        QTest::newRow("infinity") << QJsonValue(HUGE_VAL) << true << true << false << 0.0;
        QTest::newRow("text") << parsed("\"abc\"") << true << true << false << 0.0;
        QTest::newRow("null") << parsed("null") << true << true << false << 0.0;
        QTest::newRow("1e16") << parsed("1e16") << true << true << false << 0.0;
        QTest::newRow("1e308") << parsed("1e308") << true << true << false << 0.0;
        QTest::newRow("past the column") << parsed("100000000") << true << true << false << 0.0;
        QTest::newRow("a third decimal") << parsed("20.005") << true << true << false << 0.0;
        QTest::newRow("a tenth of a cent") << parsed("0.001") << true << true << false << 0.0;
        // This row and the next send the same value and differ only in the sign rule, so they show
        // that the bounds decide and not the number.
        QTest::newRow("-1 where no sign is sent") << parsed("-1") << false << true << false << 0.0;
        QTest::newRow("-1 where the field is signed") << parsed("-1") << true << true << true << -1.0;
        QTest::newRow("0") << parsed("0") << false << true << true << 0.0;
        QTest::newRow("0 where money is needed") << parsed("0") << false << false << false << 0.0;
        QTest::newRow("-0 reads as 0") << parsed("-0.0") << true << true << true << 0.0;
    }

    void amount()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, negative);
        QFETCH(bool, zero);
        QFETCH(bool, read);
        QFETCH(double, expected);
        // The bounds belong to the field being read: one flag permits values below zero, the other
        // permits zero itself.
        JsonRead::Amount bounds;
        bounds.negative = negative;
        bounds.zero = zero;
        double out = -99;
        QCOMPARE(JsonRead::amount(value, bounds, &out), read);
        QCOMPARE(out, read ? expected : -99.0);
        // QCOMPARE treats -0.0 and 0.0 as equal, so the sign bit is looked at separately. 20.01
        // passes the first half, -1 passes the second, and -0.0 fails both.
        if (read)
            QVERIFY(!std::signbit(out) || out < 0);
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("\"张三\"") << QStringLiteral("张三");
        // A number becomes its plain digits, with no exponent and no rounding to a neighbour, so a
        // long id survives as text.
        QTest::newRow("64-bit id") << QByteArray("9007199254740993") << QStringLiteral("9007199254740993");
        QTest::newRow("fraction") << QByteArray("12.5") << QStringLiteral("12.5");
        // Only text and numbers are turned into text; a bool gives the fallback, not "true".
        QTest::newRow("bool") << QByteArray("true") << QStringLiteral("fallback");
        QTest::newRow("object") << QByteArray("{}") << QStringLiteral("fallback");
    }

    void text()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(JsonRead::textOr(parsed(json.constData()), QStringLiteral("fallback")), expected);
    }

    void requestKey_data()
    {
        QTest::addColumn<QByteArray>("json"); // empty: the key is not sent
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("expected");
        // A missing key, null and empty text all succeed with an empty result, which means "no
        // number" and is different from a refusal.
        QTest::newRow("not sent") << QByteArray() << true << QString();
        QTest::newRow("null") << QByteArray("null") << true << QString();
        QTest::newRow("empty text") << QByteArray("\"\"") << true << QString();
        QTest::newRow("the page's number")
            << QByteArray("\"PAGE_mj8x2k1c_0f3a9b\"") << true << QStringLiteral("PAGE_mj8x2k1c_0f3a9b");
        QTest::newRow("a whole number") << QByteArray("7001") << true << QStringLiteral("7001");
        // The longest text accepted; one more character is refused in the next row.
        QTest::newRow("64 characters")
            << QByteArray("\"" + QByteArray(64, 'k') + "\"") << true << QString(64, QLatin1Char('k'));
        QTest::newRow("65 characters") << QByteArray("\"" + QByteArray(65, 'k') + "\"") << false << QString();
        // The doubled backslash leaves \n for the JSON parser, which makes it a real newline. A
        // regular expression ending in $ also matches before a final newline, so a pattern
        // anchored that way would let this text through.
        QTest::newRow("64 characters and a newline")
            << QByteArray("\"" + QByteArray(64, 'k') + "\\n\"") << false << QString();
        // Short enough for the length limit, so only the newline can cause the refusal.
        QTest::newRow("a newline") << QByteArray("\"k1\\n\"") << false << QString();
        QTest::newRow("200 characters")
            << QByteArray("\"" + QByteArray(200, 'k') + "\"") << false << QString();
        QTest::newRow("NUL") << QByteArray("\"k\\u00001\"") << false << QString();
        QTest::newRow("a quote") << QByteArray("\"k'1\"") << false << QString();
        QTest::newRow("a space") << QByteArray("\"k 1\"") << false << QString();
        QTest::newRow("Chinese") << QByteArray("\"请求\"") << false << QString();
        QTest::newRow("bool") << QByteArray("true") << false << QString();
        QTest::newRow("object") << QByteArray("{}") << false << QString();
    }

    // A request's own number is short printable text or none; nothing else stands for one.
    void requestKey()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(QString, expected);
        // Rows that expect an empty result fail if the reader returns true without writing,
        // because "before" would remain. After a refusal the output is not checked.
        QString out = QStringLiteral("before");
        // Undefined is what QJsonObject::value returns for a missing key, so an empty row stands
        // for exactly that case.
        QCOMPARE(JsonRead::requestKey(
                     json.isEmpty() ? QJsonValue(QJsonValue::Undefined) : parsed(json.constData()), &out),
            read);
        if (read)
            QCOMPARE(out, expected);
    }

    void orderNumber_data()
    {
        QTest::addColumn<QByteArray>("json"); // "order_id"; empty: not sent
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not sent") << QByteArray() << true << QString();
        QTest::newRow("text") << QByteArray("\"2026121415007001\"") << true
                              << QStringLiteral("2026121415007001");
        // 2026121415007001 is below 2^53, so even a double holds it exactly and it gives the same
        // key as the text form.
        QTest::newRow("the same as a number")
            << QByteArray("2026121415007001") << true << QStringLiteral("2026121415007001");
        // The JSON reader holds such a number as a double: its neighbours read alike.
        QTest::newRow("19 digits") << QByteArray("9123456789012345678") << false << QString();
        QTest::newRow("a number written with a fraction of 0")
            << QByteArray("7001.0") << true << QStringLiteral("7001");
        // Zero means "no order number", as a number and as text: the read succeeds and the result
        // is empty.
        QTest::newRow("0") << QByteArray("0") << true << QString();
        QTest::newRow("0 as text") << QByteArray("\"0\"") << true << QString();
        // Refused instead of shortened to 7001, which would be the key of a different order.
        QTest::newRow("a fraction") << QByteArray("7001.5") << false << QString();
        QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234") << false << QString();
        QTest::newRow("text with a newline") << QByteArray("\"k1\\n\"") << false << QString();
        QTest::newRow("a negative number") << QByteArray("-7001") << true << QStringLiteral("-7001");
        QTest::newRow("null") << QByteArray("null") << true << QString();
        // Values that are neither text nor a number name no order, and are no "none" either.
        QTest::newRow("true") << QByteArray("true") << false << QString();
        QTest::newRow("false") << QByteArray("false") << false << QString();
        QTest::newRow("an array") << QByteArray("[7001]") << false << QString();
        QTest::newRow("an object") << QByteArray("{\"id\":7001}") << false << QString();
        // The staff app's "no number of its own".
        QTest::newRow("empty text") << QByteArray("\"\"") << true << QString();
    }

    // A terminal's order number is one key whether it comes as text or as a number; a number
    // that holds no whole number exactly is no key.
    void orderNumber()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        QFETCH(QString, expected);
        QJsonObject data;
        // The "not sent" row leaves the key out altogether, while the "null" row inserts it with a
        // null value; both must end as "no number".
        if (!json.isEmpty())
            data.insert(QStringLiteral("order_id"), parsed(json.constData()));
        QString out = QStringLiteral("before");
        QCOMPARE(JsonRead::orderNumber(data, &out), read);
        if (read)
            QCOMPARE(out, expected);
        // The page's number stands in only where no order number is sent.
        data.insert(QStringLiteral("request_key"), QStringLiteral("PAGE_k1"));
        // A bad order number is refused even though a valid request_key is present: 7001.5 does
        // not fall back to PAGE_k1. Only the rows that read as empty, such as 0 or null, take the
        // page's number. The output still holds the result of the call above, so it must be
        // overwritten.
        QCOMPARE(JsonRead::requestNumber(data, &out), read);
        if (read)
            QCOMPARE(out, expected.isEmpty() ? QStringLiteral("PAGE_k1") : expected);
    }
};

// Built during static initialisation, before main runs. Being static to the file, the name can be
// reused by other test files.
static RegisterTestClass<JsonReadTest> registered;

#include "JsonReadTest.moc"
