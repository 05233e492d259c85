#include "support/TestClasses.h"

#include "services/QrCodeMgr.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class QrCodeMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void moduleSizesAndBands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("moduleSize");
        QTest::addColumn<int>("band");
        // Version 1 holds 17 bytes at level L, version 3 holds 33 to 53.
        QTest::newRow("17 bytes") << QString(17, QLatin1Char('a')) << 21 << 14 << 6;
        QTest::newRow("40 bytes") << QString(40, QLatin1Char('b')) << 29 << 10 << 10;
        QTest::newRow("18 bytes (version 2)") << QString(18, QLatin1Char('c')) << 25 << 12 << 0;
    }

    // Drawn at 300 pixels: the finder pattern in the top left corner is seven modules wide, the
    // last dark column of the code ends at modules × size, and what is left is white.
    void moduleSizesAndBands()
    {
        QFETCH(QString, text);
        QFETCH(int, modules);
        QFETCH(int, moduleSize);
        QFETCH(int, band);
        const QImage image = QrCodeMgr::GetInstance().generateQrImage(text, 300);
        QCOMPARE(image.size(), QSize(300, 300));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        const QRgb black = qRgb(0, 0, 0);
        const QRgb white = qRgb(255, 255, 255);
        QCOMPARE(image.pixel(0, 0), black);
        QCOMPARE(image.pixel(7 * moduleSize - 1, 0), black);
        QCOMPARE(image.pixel(7 * moduleSize, 0), white);
        // The top right finder pattern's last column, then the band.
        QCOMPARE(image.pixel(modules * moduleSize - 1, 0), black);
        for (int x = modules * moduleSize; x < 300; ++x)
            for (int y = 0; y < 300; ++y)
                QCOMPARE(image.pixel(x, y), white);
        for (int y = modules * moduleSize; y < 300; ++y)
            QCOMPARE(image.pixel(0, y), white);
        QCOMPARE(300 - modules * moduleSize, band);
    }

    void savedPicture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pay_code.png"));
        QVERIFY(QrCodeMgr::GetInstance().saveQrImage(QStringLiteral("https://pay.example/q/1"), path));
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(300, 300));
        QVERIFY(!QrCodeMgr::GetInstance().saveQrImage(
            QStringLiteral("x"), dir.filePath(QStringLiteral("no/such/dir.png"))));
    }
};

static RegisterTestClass<QrCodeMgrTest> registered;
#include "QrCodeMgrTest.moc"
