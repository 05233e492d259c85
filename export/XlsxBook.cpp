/*
 * Builds an .xlsx workbook through libxlsxwriter. The constructor opens the book, addSheet() makes
 * the sheet that text() and number() then fill, and close() ends it. The two pointers carry the
 * state: without a book no sheet is added, and without a sheet cell writes are dropped silently,
 * so callers learn of failures from isOpen(), addSheet() and close().
 */
#include "export/XlsxBook.h"

#include <xlsxwriter.h>

namespace {

constexpr int kTitleBytes = 31;

} // namespace

XlsxBook::XlsxBook(const QString &path)
{
    lxw_workbook_options options {};
    // In this mode the library flushes a row once a later one is begun, so a cell of an earlier
    // row can no longer be written.
    options.constant_memory = LXW_TRUE;
    // Paths are UTF-8 on this system; nothing is converted to a legacy code page.
    const QByteArray file = path.toUtf8();
    m_book = workbook_new_opt(file.constData(), &options);
    if (!m_book) {
        m_error = QStringLiteral("无法创建工作簿");
        return;
    }
    lxw_doc_properties properties {};
    static char author[] = "Incognito";
    properties.author = author;
    workbook_set_properties(m_book, &properties);
}

XlsxBook::~XlsxBook()
{
    // close() nulls m_book, so a book already closed is not closed twice.
    if (m_book)
        close();
}

QString XlsxBook::sheetTitle(const QString &title)
{
    QString cleaned = title;
    for (const QChar c : { '\\', '*', '/', ':', '?', '[', ']' })
        cleaned.replace(c, QLatin1Char('_'));
    return cutTo(cleaned, kTitleBytes);
}

QString XlsxBook::cutTo(const QString &cleaned, int limit)
{
    QString cut;
    int bytes = 0;
    for (int i = 0; i < cleaned.size();) {
        // A surrogate pair is one character of four bytes.
        const int units = cleaned.at(i).isHighSurrogate() && i + 1 < cleaned.size() ? 2 : 1;
        const QString piece = cleaned.mid(i, units);
        const int size = piece.toUtf8().size();
        // Ten Chinese characters of 3 bytes fill 30 of 31 bytes; the eleventh would make 33, so
        // the cut ends there.
        if (bytes + size > limit)
            break;
        cut += piece;
        bytes += size;
        i += units;
    }
    return cut;
}

bool XlsxBook::addSheet(const QString &title)
{
    if (!m_book)
        return false;
    // Two long titles may cut to one; a workbook's titles must differ (whatever the letter case),
    // so a repeated one ends in "2", "3", … within the same length.
    QString unique = sheetTitle(title);
    // With 31 letters "a" given twice, the second title becomes 30 of them and "2".
    for (int n = 2; m_titles.contains(unique.toLower()); ++n) {
        const QString suffix = QString::number(n);
        unique = cutTo(sheetTitle(title), kTitleBytes - suffix.size()) + suffix;
    }
    m_titles << unique.toLower();
    const QByteArray name = unique.toUtf8();
    // A null name lets the library choose its default sheet name.
    m_sheet = workbook_add_worksheet(m_book, name.isEmpty() ? nullptr : name.constData());
    if (!m_sheet) {
        m_error = QStringLiteral("无法添加工作表 ") + title;
        return false;
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    return true;
}

void XlsxBook::text(int row, int column, const QString &value)
{
    if (!m_sheet)
        return;
    if (value.isEmpty())
        return; // an empty cell
    const QByteArray utf8 = value.toUtf8();
    worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), nullptr);
}

void XlsxBook::number(int row, int column, double value)
{
    if (m_sheet)
        worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, nullptr);
}

bool XlsxBook::close()
{
    if (!m_book)
        return false;
    const lxw_error result = workbook_close(m_book);
    // workbook_close() frees the book and its sheets even when it fails, so both pointers go
    // before the result is looked at.
    m_book = nullptr;
    m_sheet = nullptr;
    if (result != LXW_NO_ERROR) {
        m_error = QString::fromUtf8(lxw_strerror(result));
        return false;
    }
    return true;
}
