#pragma once

#include "platform/XlsxReader.h"

#include <QStringList>

// A written workbook read back for checks: a row as the texts a spreadsheet shows, and as the
// kinds of its cells ("T" text, "N" number, "D" a number shown as a date, "-" empty).
namespace Workbook {

inline QStringList texts(const QVector<XlsxReader::Cell> &row)
{
    QStringList out;
    for (const XlsxReader::Cell &c : row)
        out << c.text;
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

inline QString kinds(const QVector<XlsxReader::Cell> &row)
{
    QString out;
    for (const XlsxReader::Cell &c : row) {
        out += c.kind == XlsxReader::Cell::Text  ? QLatin1Char('T')
            : c.kind == XlsxReader::Cell::Number   ? QLatin1Char('N')
            : c.kind == XlsxReader::Cell::DateTime ? QLatin1Char('D')
                                                   : QLatin1Char('-');
    }
    return out;
}

} // namespace Workbook
