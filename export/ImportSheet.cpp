/*
 * Turns a workbook into rows of raw cell values and converts single cells for the imports. Both
 * roads hand walk() a cell getter and a last row, so blank rows, column count and progress are
 * treated alike whichever reader supplies the cells. Conversion is left to the caller, which can
 * then still quote a bad cell as typed.
 */
#include "export/ImportSheet.h"

#include "platform/SheetAutomationReader.h"
#include "platform/XlsxReader.h"

#include <cmath>
#include <limits>

namespace {

constexpr int kFirstRow = 3;
constexpr int kBlankRowsAllowed = 10;
constexpr int kProgressStep = 500;

// The walk both roads share: `cell(row, column)` from 1, rows up to `lastRow`.
QVector<ImportSheet::Row> walk(const std::function<QVariant(int, int)> &cell, int lastRow, int columns,
    const std::function<void(int)> &progress)
{
    QVector<ImportSheet::Row> rows;
    int blank = 0;
    for (int r = kFirstRow; r <= lastRow; ++r) {
        const QVariant first = cell(r, 1);
        if (ImportSheet::text(first).simplified().isEmpty()) {
            // The count is not reset by a filled row: the tenth blank row is skipped, the eleventh
            // makes 11 > 10 and stops.
            if (++blank > kBlankRowsAllowed)
                break;
            continue;
        }
        ImportSheet::Row row;
        row.reserve(columns);
        row << first;
        for (int c = 2; c <= columns; ++c)
            row << cell(r, c);
        rows << row;
        if (progress && rows.size() % kProgressStep == 0)
            progress(rows.size());
    }
    // Told once more at the end, even for no rows, because the import takes its total from the
    // last figure.
    if (progress)
        progress(rows.size());
    return rows;
}

} // namespace

ImportSheet::Rows ImportSheet::read(
    Road road, const QString &programId, const QString &path, int columns, const std::function<void(int)> &progress)
{
    Rows out;
    if (road == Road::File) {
        // A file that is no readable workbook reads as one whose cells are all empty.
        XlsxReader book;
        // Indexed from 0 while walk() counts from 1; value() gives an empty cell outside the
        // stored range, so short rows need no padding. With 20 stored rows the walk may go to row
        // 31, the eleventh blank one.
        QVector<QVector<XlsxReader::Cell>> cells;
        if (book.open(path))
            cells = book.rows(book.activeSheet());
        // Past the last stored row every cell is empty, so the blank rows end the walk there.
        out.rows = walk([&cells](int r, int c) { return cells.value(r - 1).value(c - 1).variant(); },
            cells.size() + kBlankRowsAllowed + 1, columns, progress);
        return out;
    }

    SheetAutomationReader sheet;
    const int sheets = sheet.open(programId, path);
    // Only a negative count means failure.
    if (sheets < 0) {
        out.opened = false;
        out.error = sheet.error();
        return out;
    }
    // The getter reads from the open sheet, so the walk must end before close().
    out.rows = walk([&sheet](int r, int c) { return sheet.value(r, c); }, sheet.rowCount(), columns, progress);
    sheet.close();
    return out;
}

QString ImportSheet::text(const QVariant &cell)
{
    return cell.isValid() ? cell.toString() : QString();
}

int ImportSheet::integer(const QVariant &cell)
{
    // QVariant rounds a fraction, 2.6 to 3; test isWhole() first where that matters.
    return cell.toInt();
}

double ImportSheet::number(const QVariant &cell)
{
    switch (cell.userType()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return cell.toDouble();
    case QMetaType::QString: {
        const QString typed = cell.toString().trimmed();
        if (typed.isEmpty())
            return 0;
        bool ok = false;
        const double value = typed.toDouble(&ok);
        return ok ? value : std::numeric_limits<double>::quiet_NaN();
    }
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

bool ImportSheet::isWhole(const QVariant &cell)
{
    const double value = number(cell);
    // 12 passes, 12.5 fails at floor, and 13800000000 fails at the int limit of 2147483647.
    return std::isfinite(value) && std::floor(value) == value && value >= std::numeric_limits<int>::min()
        && value <= std::numeric_limits<int>::max();
}

// The sign is not judged; a caller that wants no negative amount tests for it itself.
bool ImportSheet::isAmount(double value)
{
    // Past 2^53 cents a double no longer holds every cent, and rounding to cents can overflow.
    return std::isfinite(value) && std::fabs(value) < 9007199254740992.0 / 100;
}
