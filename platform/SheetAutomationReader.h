#pragma once

#include "platform/XlsxReader.h"

#include <QString>
#include <QVariant>

// A worksheet read through the spreadsheet application named by its program id: open the
// workbook, the first sheet's used range, its cells one by one, close without saving. This
// platform has no automation server; the applications the imports name ("Excel.Application",
// "ket.Application") are answered by the workbook reader, with the values the application
// gives: numbers as doubles, texts as texts, dates as "yyyy-MM-ddThh:mm:ss.zzz" texts, an empty
// cell as an invalid variant.
class SheetAutomationReader
{
public:
    // The number of sheets; -1, with error(), when the application is not there or the workbook
    // could not be opened. Nothing is then read.
    int open(const QString &programId, const QString &path);
    // The rows of the first sheet's used range (from row 1); 0 without a sheet.
    int rowCount() const;
    // Cell (row, column) of the first sheet, both from 1.
    QVariant value(int row, int column) const;
    // Closes the workbook without saving and lets the application go.
    void close();
    QString error() const { return m_error; }

private:
    XlsxReader m_book;
    QVector<QVector<XlsxReader::Cell>> m_rows;
    int m_sheets = 0;
    QString m_error;
};
