/*
 * Checks that PagePieces cuts a text into numbered pieces which give the same text again once
 * their heads are removed. Each row names the piece length and the expected number of pieces,
 * counted in UTF-16 units without the head.
 */
#include "support/TestClasses.h"

#include "services/PagePieces.h"

#include <QtTest>

// A long text goes to the page as "<k>/<n>:" pieces that join to it again; none ends inside a
// surrogate pair (each piece is written out on its own).
class PagePiecesTest : public QObject
{
    Q_OBJECT

private slots:
    void piecesJoinToTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieceChars");
        QTest::addColumn<int>("pieces");
        QTest::newRow("fits one piece") << QStringLiteral("{\"a\":1}") << 8 << 1;
        QTest::newRow("even cut") << QStringLiteral("abcdefghij") << 5 << 2;
        QTest::newRow("uneven cut") << QStringLiteral("abcdefghijk") << 5 << 3;
        // Seven units, with the pair at the third and fourth. A cut after three would split it, so
        // the pieces hold 2, 3 and 2 units.
        QTest::newRow("a pair at the cut") << QStringLiteral("台球\U0001F3B1号台") << 3 << 3;
        // Six units would fill two pieces of three, but only one whole pair fits in each, so there
        // are three.
        QTest::newRow("pairs throughout") << QStringLiteral("\U0001F3B1\U0001F3B1\U0001F3B1") << 3 << 3;
    }

    void piecesJoinToTheText()
    {
        QFETCH(QString, text);
        QFETCH(int, pieceChars);
        QFETCH(int, pieces);
        const QStringList got = PagePieces::piecesOf(text, pieceChars);
        QCOMPARE(got.size(), pieces);
        // A text that fits is sent as it is, without a "1/1:" head.
        if (pieces == 1) {
            QCOMPARE(got.first(), text);
            return;
        }
        QString joined;
        for (int k = 0; k < got.size(); ++k) {
            const QString head = QStringLiteral("%1/%2:").arg(k + 1).arg(pieces);
            QVERIFY(got.at(k).startsWith(head));
            const QString part = got.at(k).mid(head.size());
            QVERIFY(!part.isEmpty());
            QVERIFY2(!part.back().isHighSurrogate(), qPrintable(QStringLiteral("piece %1").arg(k + 1)));
            joined += part;
        }
        QCOMPARE(joined, text);
    }
};

static RegisterTestClass<PagePiecesTest> registerPagePiecesTest;
#include "PagePiecesTest.moc"
