#pragma once

#include <QString>
#include <QStringList>

struct lxw_workbook;
struct lxw_worksheet;

// One workbook being written, over libxlsxwriter in constant-memory mode: sheets are added in
// order, each with its first row frozen, and rows are written top to bottom. The file appears
// only at close(); a failed close leaves whatever partial file the library made, so callers
// write to a name of their own and move it into place.
class XlsxBook
{
public:
    explicit XlsxBook(const QString &path);
    ~XlsxBook();
    XlsxBook(const XlsxBook &) = delete;
    XlsxBook &operator=(const XlsxBook &) = delete;

    bool isOpen() const { return m_book != nullptr; }

    // Adds a sheet under the title as sheetTitle() makes it, with its first row frozen.
    bool addSheet(const QString &title);
    // Cells of the current sheet; rows and columns count from 0.
    void text(int row, int column, const QString &value);
    void number(int row, int column, double value);

    // Writes the file. False with error() when it could not be written.
    bool close();
    QString error() const { return m_error; }

    // A sheet title as the workbook takes it: \ * / : ? [ ] become "_", and a title longer than
    // 31 bytes of UTF-8 is cut to the last whole character within them.
    static QString sheetTitle(const QString &title);

private:
    // The text cut to `bytes` bytes of UTF-8 on a character boundary.
    static QString cutTo(const QString &text, int bytes);
    QStringList m_titles;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QString m_error;
};
