/*
 * Creates a set of good and bad pictures once, runs them through the compressor and judges the
 * results by decoding them with Qt. The later cases depend on the files made in initTestCase. PNG
 * handling is checked at both ends, in the pixel buffer the reader returns and in the file written
 * from it. The zip cases check the return value against a size bound, then open the archive with
 * minizip and with the unzip command.
 */
#include "support/TestClasses.h"

#include "services/media/CompressedMgr.h"
#include "services/media/SystemPhotoMgr.h"

#include "MediaPeers.h"

#include <minizip/unzip.h>
#include <png.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// Pictures are re-encoded by the extension in their path; bad ones are refused so that the photo
// store keeps the source.
class CompressedMgrTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Noise does not compress, so the size grows with the area and the quality.
    static QImage noise(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        // The fixed seed gives the same pixels on each run, so the size checks do not depend on
        // chance.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y) {
            // Format_RGB32 stores four bytes per pixel, so a scan line can be filled as 32-bit
            // words. The top byte is set to 0xFF and the random bits fill the 24 below it.
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
        }
        return image;
    }

    // Gray with alpha, which Qt does not write: two bytes per pixel.
    static bool writeGrayAlpha(
        const QString &p, int width, int height, unsigned char gray, unsigned char alpha)
    {
        FILE *f = std::fopen(p.toLocal8Bit().constData(), "wb");
        if (!f)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng needs this order: the output first, then the header, the rows, and the end chunk
        // last.
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY_ALPHA,
            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Gray comes first and alpha second in each pair. A width of 30 takes 60 bytes, with pixel
        // 1 at bytes 2 and 3. The same row is then written for each line of the picture.
        std::vector<unsigned char> row(size_t(width) * 2);
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 2] = gray;
            row[size_t(x) * 2 + 1] = alpha;
        }
        for (int y = 0; y < height; ++y)
            png_write_row(png, row.data());
        png_write_end(png, nullptr);
        // This frees libpng's structures but not the FILE, which still has to be closed below.
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(MediaPeers::get().started);
        QVERIFY(noise(1600, 1200).save(path("large.jpg"), "JPG", 100));
        // The source has to start above 2 MiB, otherwise the limit checked on the output in
        // compress() would prove nothing.
        QVERIFY(QFileInfo(path("large.jpg")).size() > 2097152);

        // Palette picture with a transparent entry (tRNS), as drawing programs save them.
        QImage indexed(40, 20, QImage::Format_Indexed8);
        // Index 0 is fully transparent and index 1 is an opaque red. The fill and the loops leave
        // x 0 to 19 transparent and x 20 to 39 red, which the sample points (3, 3) and (30, 3)
        // rely on.
        indexed.setColorTable({ qRgba(0, 0, 0, 0), qRgba(200, 30, 40, 255) });
        indexed.fill(0);
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x)
                indexed.setPixel(x, y, 1);
        QVERIFY(indexed.save(path("palette.png"), "PNG"));

        QImage gray(30, 10, QImage::Format_Grayscale8);
        gray.fill(90);
        QVERIFY(gray.save(path("gray.png"), "PNG"));

        QVERIFY(writeGrayAlpha(path("grayalpha.png"), 30, 10, 120, 128));

        QFile corrupt(path("corrupt.jpg"));
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        // The first bytes look like the start of a JPEG but no picture follows, so looking at the
        // signature alone would accept it. The 26 bytes repeated 40 times make 1040.
        corrupt.write(QByteArray("\xFF\xD8\xFF\xE0 this is not a picture", 26).repeated(40));
        corrupt.close();
        // Sound PNG data behind a .jpg name: the extension picks the JPEG decoder, which has to
        // refuse it.
        QVERIFY(QFile::copy(path("palette.png"), path("png-inside.jpg")));
        // A JPEG whose path also contains ".png", so picking the PNG branch on that text would
        // fail.
        QVERIFY(QFile::copy(path("large.jpg"), path("x.png.d.jpg")));
    }

    void compress_data()
    {
        QTest::addColumn<QString>("input");
        // The value is a quality for JPEG and a zlib level for PNG. Refused rows leave the format
        // empty because they have no output to decode.
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("format");

        // Takes the same steps as the photo store, from size to ratio to quality. From 2 MiB
        // upwards the ratio is 100, which gives quality 0.
        const int largeRatio
            = SystemPhotoMgr::GetInstance().getRatioByFileSize(path("large.jpg").toStdString());
        QTest::newRow("large jpeg at its ratio's quality")
            << "large.jpg" << SystemPhotoMgr::jpegQuality(largeRatio) << true << "JPG";
        QTest::newRow("png and jpg in one path is jpeg") << "x.png.d.jpg" << 50 << true << "JPG";
        QTest::newRow("palette png with transparency") << "palette.png" << 5 << true << "PNG";
        QTest::newRow("gray png") << "gray.png" << 9 << true << "PNG";
        QTest::newRow("png level 0") << "gray.png" << 0 << true << "PNG";
        // zlib's levels end at 9, so 10 has to be turned down rather than passed on.
        QTest::newRow("png level 10 is beyond zlib") << "palette.png" << 10 << false << "";
        QTest::newRow("corrupt jpeg") << "corrupt.jpg" << 80 << false << "";
        QTest::newRow("png bytes in a jpg") << "png-inside.jpg" << 80 << false << "";
        QTest::newRow("missing file") << "missing.jpg" << 80 << false << "";
        QTest::newRow("unsupported type") << "gray.gif" << 80 << false << "";
    }

    void compress()
    {
        QFETCH(QString, input);
        QFETCH(int, value);
        QFETCH(bool, ok);
        QFETCH(QString, format);
        // The row's tag goes into the name so that no row can pass on a file left by another.
        const QString output
            = path(QStringLiteral("out-%1.%2").arg(QTest::currentDataTag()).arg(format.toLower()));
        QCOMPARE(CompressedMgr::GetInstance().CompressPngAndJpeg(
                     path(input).toStdString(), output.toStdString(), value),
            ok);
        if (!ok)
            return;
        const QImage before(path(input));
        // Naming the format makes Qt decode with that handler, so output in the wrong format fails
        // to load.
        const QImage after(output, format.toLatin1());
        QVERIFY(!after.isNull());
        QCOMPARE(after.size(), before.size());
        // PNG rows have no size check: level 0 stores the pixels uncompressed, and widening gray
        // to RGBA can make the file larger than its source.
        if (format == "JPG") {
            QVERIFY(QFileInfo(output).size() < 2097152);
            QVERIFY(QFileInfo(output).size() < QFileInfo(path(input)).size());
        }
    }

    // Gray is repeated into the three colour channels, so 90 becomes (90, 90, 90). Alpha is 255
    // unless the source brings its own, as grayalpha.png does with 128.
    void pngComesOutAsRgba_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("transparent entry") << "palette.png" << QPoint(3, 3) << QColor(0, 0, 0, 0);
        QTest::newRow("opaque entry") << "palette.png" << QPoint(30, 3) << QColor(200, 30, 40, 255);
        QTest::newRow("gray") << "gray.png" << QPoint(5, 5) << QColor(90, 90, 90, 255);
        QTest::newRow("gray with alpha") << "grayalpha.png" << QPoint(1, 1) << QColor(120, 120, 120, 128);
    }

    void pngComesOutAsRgba()
    {
        QFETCH(QString, input);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        std::vector<unsigned char> rgba;
        int width = 0, height = 0, channels = 0;
        QVERIFY(CompressedMgr::GetInstance().readPngFile(
            path(input).toStdString(), rgba, width, height, channels));
        // Four bytes per pixel for each source layout, so the 40 by 20 palette picture gives 3200
        // bytes.
        QCOMPARE(rgba.size(), size_t(width) * size_t(height) * 4);
        // Rows follow each other without padding. Point (30, 3) at width 40 is pixel 3 * 40 + 30 =
        // 150, which starts at byte 600.
        const unsigned char *p = rgba.data() + (size_t(at.y()) * size_t(width) + size_t(at.x())) * 4;
        QCOMPARE(QColor(p[0], p[1], p[2], p[3]), expected);

        const QString output = path("rgba-" + input);
        QVERIFY(CompressedMgr::GetInstance().CompressPng(path(input).toStdString(), output.toStdString(), 6));
        const QImage written(output);
        // Holds for the opaque gray source too, so the writer keeps the alpha channel even where
        // it carries nothing.
        QVERIFY(written.hasAlphaChannel());
        // fromRgba keeps the alpha value, which the plain QColor constructor from a QRgb would
        // drop.
        QCOMPARE(QColor::fromRgba(written.pixel(at)), expected);
    }

    void zipOfOneFile()
    {
        const QString source = path("note.txt");
        // Each line takes 28 bytes in UTF-8, so the source is 56000 bytes of very repetitive text
        // that shrinks well.
        QByteArray text = QByteArray("台球 billiards 0123456789\n").repeated(2000);
        {
            // The inner block closes the file at its end, which writes the buffered text out
            // before the compressor reads it.
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        const QString archive = path("note.zip");
        QVERIFY(
            CompressedMgr::GetInstance().CompressFileToZip(source.toStdString(), archive.toStdString(), 0.5));
        // The same archive is too big against a tiny bound.
        QVERIFY(!CompressedMgr::GetInstance().CompressFileToZip(
            source.toStdString(), archive.toStdString(), 0.0001));

        // Opened after the second, refused call: exceeding the bound makes the result false but
        // leaves a complete archive behind.
        unzFile zip = unzOpen64(archive.toUtf8().constData());
        QVERIFY(zip);
        // The entry is stored under the full source path, not the bare file name. The last
        // argument asks for a case-sensitive match.
        QCOMPARE(unzLocateFile(zip, source.toUtf8().constData(), 1), UNZ_OK);
        QCOMPARE(unzOpenCurrentFile(zip), UNZ_OK);
        // Ten spare bytes let an entry that is too long show up as a larger count instead of being
        // cut to the expected size.
        QByteArray back(text.size() + 10, '\0');
        const int read = unzReadCurrentFile(zip, back.data(), unsigned(back.size()));
        unzCloseCurrentFile(zip);
        unz_global_info64 global;
        unzGetGlobalInfo64(zip, &global);
        unzClose(zip);
        QCOMPARE(read, text.size());
        QCOMPARE(back.left(read), text);
        // Two calls wrote to this path, so a single entry shows that the second replaced the
        // archive instead of adding to it.
        QCOMPARE(int(global.number_entry), 1);

        // A second reader, independent of minizip. It has to be installed on the machine that runs
        // the tests.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-l"), archive });
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
        const QString listing = QString::fromUtf8(unzip.readAll());
        // Leaving out the leading slash makes the match hold whether or not the listing prints it.
        QVERIFY2(listing.contains(source.mid(1)), qPrintable(listing));
        QVERIFY(listing.contains(QString::number(text.size())));
    }

    void zipRefusals()
    {
        const QString archive = path("missing.zip");
        QVERIFY(!CompressedMgr::GetInstance().CompressFileToZip(
            path("nothing.txt").toStdString(), archive.toStdString(), 10));
        // The archive is created although the source cannot be read, so callers must go by the
        // return value and not by the file's existence.
        QVERIFY(QFile::exists(archive));
        QFile empty(path("empty.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The bound is far above what an empty file needs, so it is the empty source that is
        // refused and not the size.
        QVERIFY(!CompressedMgr::GetInstance().CompressFileToZip(
            empty.fileName().toStdString(), path("empty.zip").toStdString(), 1e9));
    }
};

static RegisterTestClass<CompressedMgrTest> registered;
#include "CompressedMgrTest.moc"
