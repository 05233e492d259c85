/*
 * Writes workbooks into a temporary directory and reads them back through XlsxReader, comparing
 * sheet names, cell kinds, texts and numbers. One test lets libxlsxwriter produce the file,
 * another zips hand-written XML parts with minizip, and a third offers plain text and a path that
 * does not exist. Each test has its own directory and reader, so the tests share no state and can
 * run in any order.
 */
#include "platform/XlsxReader.h"
#include "support/Workbook.h"

#include <QTemporaryDir>
#include <QtTest>

#include <minizip/zip.h>
#include <xlsxwriter.h>

// Workbooks as a spreadsheet program saves them (shared strings, gaps between cells, several
// sheets) read back; a file that is no workbook refused.
class XlsxReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void sharedStringsAndGaps();
    void notAWorkbook();
    void formulaCells();
};

void XlsxReaderTest::sharedStringsAndGaps()
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("会员.xlsx").toUtf8();
    lxw_workbook *book = workbook_new(path.constData());
    lxw_worksheet *first = workbook_add_worksheet(book, "会员");
    worksheet_freeze_panes(first, 1, 0);
    worksheet_write_string(first, 0, 0, "姓名", nullptr);
    worksheet_write_string(first, 0, 1, "余额", nullptr);
    worksheet_write_string(first, 1, 0, "张三", nullptr);
    worksheet_write_number(first, 1, 1, 12345.67, nullptr);
    worksheet_write_string(first, 3, 2, "张三", nullptr); // a gap, and the same shared string again
    worksheet_write_boolean(first, 4, 0, 1, nullptr);
    lxw_worksheet *second = workbook_add_worksheet(book, "第二页");
    // This is 2^52 + 1 and needs all 16 digits: a reader that rounds to 15 or goes through a float
    // would return another number.
    worksheet_write_number(second, 0, 0, 4503599627370497.0, nullptr);
    // Closing writes the file and frees the workbook with its sheets, so book, first and second
    // must not be used after it.
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);

    XlsxReader reader;
    QVERIFY(reader.open(QString::fromUtf8(path)));
    QCOMPARE(reader.sheetNames(), QStringList({ "会员", "第二页" }));
    QCOMPARE(reader.frozenRows(0), 1);
    QCOMPARE(reader.frozenRows(1), 0);
    const auto rows = reader.rows(0);
    // Rows 0, 1, 3 and 4 were written; the untouched row 2 still counts, so that a list index is
    // the sheet's row.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(Workbook::texts(rows.at(0)), QStringList({ "姓名", "余额" }));
    QCOMPARE(Workbook::kinds(rows.at(1)), QString("TN"));
    QCOMPARE(rows.at(1).at(1).number, 12345.67);
    QVERIFY(rows.at(2).isEmpty());
    // Only column 2 was written here, and columns 0 and 1 are filled with empty cells to keep
    // index and column equal.
    QCOMPARE(Workbook::texts(rows.at(3)), QStringList({ "", "", "张三" }));
    QCOMPARE(reader.cell(0, 4, 0).kind, XlsxReader::Cell::Boolean);
    QCOMPARE(reader.cell(1, 0, 0).number, 4503599627370497.0);
    QCOMPARE(reader.cell(1, 7, 7).kind, XlsxReader::Cell::Empty);
}

void XlsxReaderTest::notAWorkbook()
{
    QTemporaryDir dir;
    QFile text(dir.filePath("x.xlsx"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("姓名,余额\n");
    text.close();
    XlsxReader reader;
    QVERIFY(!reader.open(text.fileName()));
    QVERIFY(reader.error().contains("x.xlsx"));
    QVERIFY(!reader.open(dir.filePath("missing.xlsx")));
    // Two failed opens on the same reader leave no sheet behind.
    QVERIFY(reader.sheetNames().isEmpty());
}

// A formula cell hands over its last result; an error result ("#DIV/0!", "#REF!", "#N/A") is
// that text, never the number 0.
void XlsxReaderTest::formulaCells()
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("公式.xlsx").toUtf8();
    // The sheet is found in steps: the workbook names rId1, the relationships map rId1 to a target
    // relative to xl/, and that part holds the cells.
    const QList<QPair<const char *, QByteArray>> parts {
        { "xl/workbook.xml",
            R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="会员" sheetId="1" r:id="rId1"/></sheets></workbook>)" },
        { "xl/_rels/workbook.xml.rels",
            R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)" },
        { "xl/worksheets/sheet1.xml",
            R"(<worksheet><sheetData><row r="1"><c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
            R"(<c r="B1"><f>2*3</f><v>6</v></c><c r="C1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"
            R"(<c r="D1" t="e"><f>VLOOKUP(1,X1:Y2,2,0)</f><v>#N/A</v></c></row></sheetData></worksheet>)" },
    };
    zipFile zip = zipOpen(path.constData(), APPEND_STATUS_CREATE);
    QVERIFY(zip);
    for (const auto &part : parts) {
        QCOMPARE(zipOpenNewFileInZip(zip, part.first, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        QCOMPARE(zipWriteInFileInZip(zip, part.second.constData(), unsigned(part.second.size())), ZIP_OK);
        QCOMPARE(zipCloseFileInZip(zip), ZIP_OK);
    }
    // The archive's directory is written only here; before this call the file cannot be read as a
    // zip.
    QCOMPARE(zipClose(zip, nullptr), ZIP_OK);

    XlsxReader reader;
    QVERIFY(reader.open(QString::fromUtf8(path)));
    const auto row = reader.rows(0).value(0);
    QCOMPARE(Workbook::kinds(row), QString("TNTT"));
    QCOMPARE(Workbook::texts(row), QStringList({ "#DIV/0!", "6", "ab", "#N/A" }));
    QCOMPARE(row.at(0).variant(), QVariant(QString("#DIV/0!")));
    QCOMPARE(row.at(1).variant(), QVariant(6.0));
}

QTEST_GUILESS_MAIN(XlsxReaderTest)
#include "XlsxReaderTest.moc"
