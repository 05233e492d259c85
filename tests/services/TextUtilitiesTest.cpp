/*
 * Checks the table of pinyin initials, the keys that toPinyinInitials() builds from it, and the
 * helpers for UTF-8, JSON and local paths. The table is tested by itself first, since the keys
 * depend on its letters sitting at the right places. Most cases are data rows that pair an input
 * with its exact result.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/TextUtilities.h"

#include <QtTest>

class TextUtilitiesTest : public QObject
{
    Q_OBJECT

private slots:
    void tableShape()
    {
        // One letter for each code from U+4E00 to U+9FA5 makes 20902 entries. The place of a
        // letter is the code minus 0x4E00, so a missing or extra letter would shift all that
        // follow.
        QCOMPARE(g_strPinyinInitials.size(), std::size_t(0x9FA5 - 0x4E00 + 1));
        for (char c : g_strPinyinInitials) {
            QVERIFY2(c >= 'A' && c <= 'Z', "every entry is an upper-case letter");
            QVERIFY2(c != 'I' && c != 'V', "no pinyin syllable begins with I or V");
        }
        // The fixed text at both ends would show such a shift.
        QCOMPARE(QString::fromStdString(g_strPinyinInitials.substr(0, 40)),
                 QStringLiteral("YDYQSXMWZSSXJBYMGCCZQPSSQBYCDSCDQLDYLYBS"));
        QCOMPARE(QString::fromStdString(g_strPinyinInitials.substr(g_strPinyinInitials.size() - 7)),
                 QStringLiteral("GYCHJXY"));
    }

    // Most of these characters have more than one reading, but the table holds a single letter for
    // each. 行 is filed under H as in háng, not X as in xíng, and 长 under Z as in zhǎng, not C.
    void tableLetters_data()
    {
        QTest::addColumn<QString>("ideograph");
        QTest::addColumn<QString>("letter");
        const char *rows[][2] = {{"行", "H"}, {"长", "Z"}, {"重", "Z"}, {"乐", "L"}, {"还", "H"}, {"了", "L"},
                                 {"都", "D"}, {"会", "H"}, {"朝", "C"}, {"校", "X"}, {"调", "T"}, {"藏", "C"},
                                 {"觉", "J"}, {"率", "L"}, {"仇", "C"}, {"单", "D"}, {"曾", "C"}, {"厦", "S"},
                                 {"参", "C"}, {"弹", "D"}, {"便", "B"}, {"朴", "P"}, {"尉", "W"}, {"覃", "T"},
                                 {"一", "Y"}, {"中", "Z"}, {"球", "Q"}};
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
    }

    void tableLetters()
    {
        QFETCH(QString, ideograph);
        QFETCH(QString, letter);
        // For 一, U+4E00, the index is 0, and the table's first letter is Y.
        const int index = ideograph.at(0).unicode() - 0x4E00;
        QCOMPARE(QString(QChar::fromLatin1(g_strPinyinInitials[index])), letter);
        QCOMPARE(toPinyinInitials(ideograph), letter.toLower());
    }

    // Ideographs give their letter in lower case, ASCII letters are lowered and digits kept;
    // everything else is left out. So 台球桌A1 becomes t, q, z, a, 1.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("table with letter and digit") << QStringLiteral("台球桌A1") << QStringLiteral("tqza1");
        QTest::newRow("drink") << QStringLiteral("可乐") << QStringLiteral("kl");
        QTest::newRow("with volume") << QStringLiteral("雪碧330ml") << QStringLiteral("xb330ml");
        QTest::newRow("latin only") << QStringLiteral("ABC") << QStringLiteral("abc");
        QTest::newRow("space and brackets") << QStringLiteral("红牛 (大)") << QStringLiteral("hnd");
        QTest::newRow("full-width brackets") << QStringLiteral("中式（九球）") << QStringLiteral("zsjq");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("punctuation only") << QStringLiteral(" ,.!？、 ") << QString();
        QTest::newRow("last ideograph") << QString(QChar(0x9FA5)) << QStringLiteral("y");
        // One code past the last entry: it must be skipped, not looked up beyond the end of the
        // table.
        QTest::newRow("past the table") << QString(QChar(0x9FA6)) << QString();
        QTest::newRow("extension A") << QString(QChar(0x3400)) << QString();
        QTest::newRow("emoji between") << QStringLiteral("可😀乐") << QStringLiteral("kl");
        // This ideograph takes two UTF-16 units and has no entry, so only the A remains.
        QTest::newRow("ideograph beyond U+FFFF") << QString::fromUcs4(U"\U00020000A") << QStringLiteral("a");
        QTest::newRow("other scripts") << QStringLiteral("Café Ωμέγα 7") << QStringLiteral("caf7");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(toPinyinInitials(name), key);
    }

    void splitKeepsBrokenTails()
    {
        // A lead byte whose sequence runs past the end stands alone and yields no code point.
        const std::string bytes = std::string("A") + "\xE4\xB8";
        // E4 announces three bytes, but only two are left. The pieces are therefore A, E4 and B8.
        const QVector<std::string> pieces = splitUtf8Characters(bytes);
        QCOMPARE(pieces.size(), 3);
        // Starts as true so that the check proves decodeUtf8CodePoints() itself reported the
        // failure.
        bool ok = true;
        decodeUtf8CodePoints(pieces.at(1), &ok);
        QVERIFY(!ok);
        QCOMPARE(toPinyinInitials(QString::fromLatin1("A")), QStringLiteral("a"));
    }

    void jsonFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // compact JSON of the result
        QTest::newRow("escaped quotes") << QStringLiteral("{\\\"code\\\":200,\\\"msg\\\":\\\"ok\\\"}")
                                        << QStringLiteral("{\"code\":200,\"msg\":\"ok\"}");
        QTest::newRow("plain object") << QStringLiteral("{\"a\":1}") << QStringLiteral("{\"a\":1}");
        // Valid JSON, but not an object, so the result is empty just as for text that does not
        // parse.
        QTest::newRow("array") << QStringLiteral("[1,2]") << QStringLiteral("{}");
        QTest::newRow("bare word") << QStringLiteral("hello") << QStringLiteral("{}");
        QTest::newRow("empty") << QString() << QStringLiteral("{}");
        // Valid as it stands, yet the result is empty: with the backslash taken out it reads
        // {"a":"x"y"}, which does not parse.
        QTest::newRow("escaped quote inside a value") << QStringLiteral("{\"a\":\"x\\\"y\"}") << QStringLiteral("{}");
    }

    void jsonFromString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QJsonObject object = jsonObjectFromString(text.toStdString());
        QCOMPARE(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), expected);
    }

    void localCodePage()
    {
        QCOMPARE(utf8ToLocal("/tmp/a b/c.jpg"), std::string("/tmp/a b/c.jpg"));
        // fromStdString() reads UTF-8, so this holds where the local encoding is UTF-8 too.
        QCOMPARE(QString::fromStdString(utf8ToLocal("/照片/商品.jpg")), QStringLiteral("/照片/商品.jpg"));
    }
};

static RegisterTestClass<TextUtilitiesTest> registerTextUtilitiesTest;
#include "TextUtilitiesTest.moc"
