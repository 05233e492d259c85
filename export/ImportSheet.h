#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

// The data rows of an import workbook. Rows 1 and 2 hold the template's headings; data rows
// start at row 3. A row whose first cell is blank (after white space is simplified) is skipped,
// and the eleventh blank row counted from row 3 ends the reading, wherever the blank rows lie.
// Both roads read the same rows: the workbook file itself (its active sheet), or the spreadsheet
// application (its first sheet, up to the used range's last row).
//
// Reading touches no database and no program-wide state, so it may run off the GUI thread.
namespace ImportSheet {

// Columns 1 … n of one data row; a cell as the reader hands it over (see XlsxReader::Cell).
using Row = QVector<QVariant>;

enum class Road { File, Automation };

struct Rows
{
    // False when the spreadsheet application could not open the workbook (error tells why).
    // A file the workbook reader cannot read simply has no rows.
    bool opened = true;
    QString error;
    QVector<Row> rows;
};

// `programId` names the application of the automation road; `progress` is told the rows read
// so far, now and then, on the calling thread.
Rows read(Road road, const QString &programId, const QString &path, int columns,
    const std::function<void(int)> &progress = {});

// Cell conversions as the imports use them: text as read, whole numbers (an empty cell or a text
// that is no number gives 0), and floating-point numbers: an empty cell gives 0, a number cell
// or a text of a plain number its value, anything else ("1,234.5", "¥100", a date, a boolean)
// NaN, so that a check refuses it rather than reading an amount as 0.
QString text(const QVariant &cell);
int integer(const QVariant &cell);
double number(const QVariant &cell);

// A whole number integer() reads as it is: an empty cell, or a number without a fraction that an
// int holds.
bool isWhole(const QVariant &cell);

// An amount the imports take: a finite number whose cents a double still holds exactly.
bool isAmount(double value);

} // namespace ImportSheet
