#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// Reads an .xlsx workbook (a zip of XML parts): the sheets in order with their titles, and each
// sheet's cells as text or number, as a spreadsheet program would show them. Only values are
// read, and of the styles only whether a number shows as a date; formulas are taken by their
// cached value.
class XlsxReader
{
public:
    struct Cell
    {
        enum Kind { Empty, Text, Number, Boolean, DateTime } kind = Empty;
        // The text as stored (a formula's error result such as "#N/A" is text); for a number its
        // digits as written in the file; for a number the workbook formats as a date or time,
        // "yyyy-MM-ddThh:mm:ss.zzz".
        QString text;
        double number = 0; // for a date, its day count as stored

        // The value as a spreadsheet application hands it over: a number as a double, a
        // boolean as a bool, a text or a date as its text, an empty cell as an invalid variant.
        QVariant variant() const;
    };

    // False, with error(), when the file is no readable workbook.
    bool open(const QString &path);
    QString error() const { return m_error; }

    QStringList sheetNames() const { return m_names; }
    // The sheet the workbook shows when it is opened (0 unless it says otherwise).
    int activeSheet() const { return m_active; }
    // Rows of a sheet from the first (0), each a list of cells from column A; a row or cell not
    // in the file is empty.
    QVector<QVector<Cell>> rows(int sheet) const;
    Cell cell(int sheet, int row, int column) const;
    // Rows frozen at the top of a sheet (1 for a fixed header row).
    int frozenRows(int sheet) const;
    // The workbook's author as its properties store it.
    QString creator() const { return m_creator; }

private:
    QHash<QString, QByteArray> m_parts;
    QStringList m_names;
    QStringList m_sheetParts;
    QStringList m_shared;
    QString m_creator;
    QString m_error;
    QVector<bool> m_dateStyles; // by cell style index: whether its number format shows a date
    int m_active = 0;
};
