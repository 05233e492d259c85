#pragma once

#include <QString>

#include <memory>

// A spreadsheet application driven cell by cell: open a new workbook, write and format cells of
// its first sheet, save it, quit. Rows and columns count from 1. Every written cell sets its
// row's height to 20 and its column's width to 19.55 and gets a #9bc2e6 border; a highlighted
// cell is filled with #9bc2e6 too, and a text-format cell ("@") keeps its value as text.
class SpreadsheetAutomation
{
public:
    virtual ~SpreadsheetAutomation() = default;

    virtual bool openWorkbook() = 0;
    virtual void setCell(int row, int column, const QString &value, bool asText, bool highlight) = 0;
    // Saves the workbook at an absolute path; false with `error()` when it could not be written.
    virtual bool saveAs(const QString &path) = 0;
    virtual void quit() = 0;
    virtual QString error() const = 0;

    // The back end of this platform: the grid written with libxlsxwriter.
    static std::unique_ptr<SpreadsheetAutomation> create();
};
