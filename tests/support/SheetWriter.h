#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>

#include <xlsxwriter.h>

// Writes a workbook as the venue fills a template in: two heading rows, then `rows` from row 3
// (a row given as an empty list stays blank). A QString cell is text, a number a number cell,
// a QDate or QDateTime a number cell formatted as a date, an invalid QVariant an empty cell.
// `secondSheet`, when given, is a second sheet, and the one the workbook opens on.
namespace SheetWriter {

inline bool write(const QString &path, const QList<QVariantList> &rows, int headingRows = 2,
    const QList<QVariantList> &secondSheet = {})
{
    QFile::remove(path);
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    lxw_format *dayFormat = workbook_add_format(book);
    format_set_num_format(dayFormat, "yyyy-mm-dd");
    lxw_format *timeFormat = workbook_add_format(book);
    format_set_num_format(timeFormat, "yyyy-mm-dd hh:mm");
    auto fill = [&](lxw_worksheet *sheet, const QList<QVariantList> &data, int firstRow) {
        for (int r = 0; r < data.size(); ++r) {
            for (int c = 0; c < data.at(r).size(); ++c) {
                const QVariant v = data.at(r).at(c);
                const lxw_row_t row = lxw_row_t(firstRow + r);
                const lxw_col_t col = lxw_col_t(c);
                if (!v.isValid())
                    continue;
                if (v.type() == QVariant::String) {
                    worksheet_write_string(sheet, row, col, v.toString().toUtf8().constData(), nullptr);
                } else if (v.type() == QVariant::Date || v.type() == QVariant::DateTime) {
                    const QDateTime at = v.type() == QVariant::Date ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
                    lxw_datetime when { at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
                        at.time().minute(), double(at.time().second()) };
                    worksheet_write_datetime(
                        sheet, row, col, &when, v.type() == QVariant::Date ? dayFormat : timeFormat);
                } else {
                    worksheet_write_number(sheet, row, col, v.toDouble(), nullptr);
                }
            }
        }
    };
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int r = 0; r < headingRows; ++r)
        worksheet_write_string(sheet, lxw_row_t(r), 0, r == 0 ? "导入模板" : "卡名称", nullptr);
    fill(sheet, rows, headingRows);
    if (!secondSheet.isEmpty()) {
        lxw_worksheet *second = workbook_add_worksheet(book, nullptr);
        fill(second, secondSheet, 2);
        worksheet_activate(second);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}

} // namespace SheetWriter
