#include "platform/SpreadsheetAutomation.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QSet>

#include <xlsxwriter.h>

namespace {

constexpr double kRowHeight = 20;
constexpr double kColumnWidth = 19.55;
constexpr lxw_color_t kBlue = 0x9BC2E6;

// Cells are kept until the save: a cell written twice keeps its last value and format, as in the
// application.
class XlsxWriterAutomation : public SpreadsheetAutomation
{
public:
    bool openWorkbook() override
    {
        m_cells.clear();
        m_open = true;
        return true;
    }

    void setCell(int row, int column, const QString &value, bool asText, bool highlight) override
    {
        if (m_open && row >= 1 && column >= 1)
            m_cells.insert({ row, column }, { value, asText, highlight });
    }

    bool saveAs(const QString &path) override
    {
        if (!m_open) {
            m_error = QStringLiteral("没有打开的工作簿");
            return false;
        }
        const QByteArray name = QFile::encodeName(path);
        lxw_workbook *book = workbook_new(name.constData());
        if (!book) {
            m_error = QStringLiteral("无法创建文件");
            return false;
        }
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        lxw_format *formats[2][2];
        for (int text = 0; text < 2; ++text)
            for (int fill = 0; fill < 2; ++fill) {
                lxw_format *f = workbook_add_format(book);
                format_set_border(f, LXW_BORDER_THIN);
                format_set_border_color(f, kBlue);
                if (text)
                    format_set_num_format(f, "@");
                if (fill) {
                    format_set_pattern(f, LXW_PATTERN_SOLID);
                    format_set_bg_color(f, kBlue);
                }
                formats[text][fill] = f;
            }
        QSet<int> rows;
        QSet<int> columns;
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
            rows.insert(it.key().first);
            columns.insert(it.key().second);
        }
        for (const int row : rows)
            worksheet_set_row(sheet, lxw_row_t(row - 1), kRowHeight, nullptr);
        for (const int column : columns)
            worksheet_set_column(sheet, lxw_col_t(column - 1), lxw_col_t(column - 1), kColumnWidth, nullptr);
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
            const Cell &cell = it.value();
            const QByteArray utf8 = cell.value.toUtf8();
            worksheet_write_string(sheet, lxw_row_t(it.key().first - 1), lxw_col_t(it.key().second - 1),
                utf8.constData(), formats[cell.asText ? 1 : 0][cell.highlight ? 1 : 0]);
        }
        const lxw_error result = workbook_close(book);
        if (result != LXW_NO_ERROR) {
            m_error = QString::fromUtf8(lxw_strerror(result));
            return false;
        }
        return true;
    }

    void quit() override
    {
        m_cells.clear();
        m_open = false;
    }

    QString error() const override { return m_error; }

private:
    struct Cell
    {
        QString value;
        bool asText = false;
        bool highlight = false;
    };
    QMap<QPair<int, int>, Cell> m_cells;
    bool m_open = false;
    QString m_error;
};

} // namespace

std::unique_ptr<SpreadsheetAutomation> SpreadsheetAutomation::create()
{
    return std::make_unique<XlsxWriterAutomation>();
}
