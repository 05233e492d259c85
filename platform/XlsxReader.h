#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// Reads an .xlsx workbook (a zip of XML parts): the sheets in order with their titles, and each
// sheet's cells as text or number, as a spreadsheet program would show them. Only values are
// read: no styles, formulas are taken by their cached value.
class XlsxReader
{
public:
    struct Cell
    {
        enum Kind { Empty, Text, Number, Boolean } kind = Empty;
        QString text; // the text as stored; for a number its digits as written in the file
        double number = 0;
    };

    // False, with error(), when the file is no readable workbook.
    bool open(const QString &path);
    QString error() const { return m_error; }

    QStringList sheetNames() const { return m_names; }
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
};
