#include "platform/SheetAutomationReader.h"

int SheetAutomationReader::open(const QString &programId, const QString &path)
{
    close();
    if (programId != QLatin1String("Excel.Application") && programId != QLatin1String("ket.Application")) {
        m_error = QStringLiteral("没有找到表格程序:") + programId;
        return -1;
    }
    if (!m_book.open(path)) {
        m_error = m_book.error();
        return -1;
    }
    m_sheets = m_book.sheetNames().size();
    if (m_sheets > 0)
        m_rows = m_book.rows(0);
    return m_sheets;
}

int SheetAutomationReader::rowCount() const
{
    return m_sheets > 0 ? m_rows.size() : 0;
}

QVariant SheetAutomationReader::value(int row, int column) const
{
    return m_rows.value(row - 1).value(column - 1).variant();
}

void SheetAutomationReader::close()
{
    m_book = XlsxReader();
    m_rows.clear();
    m_sheets = 0;
}
