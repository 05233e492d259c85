#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"
#include "platform/SpreadsheetAutomation.h"

#include <QDateTime>

#include <functional>
#include <memory>

// The formatted business report of a period: a fixed grid of labels and figures, the venue's
// third-party ticket figures, the report headers and the period, written cell by cell through a
// spreadsheet application and saved by it.
class ExportStatement : public ExportJob
{
public:
    using Automation = std::function<std::unique_ptr<SpreadsheetAutomation>()>;

    explicit ExportStatement(Automation make = &SpreadsheetAutomation::create);

    // The business overview's figures and the report headers in their order.
    static ExportOperation::Rows gather(QJsonObject request);
    // "Hall 2026年12月14报表 09时07分导出" for the venue and the moment given.
    static QString proposedName(const QString &venue, const QDateTime &at);

protected:
    QVector<ExportSheet> sheets() const override;
    QString writeFile(const QVector<ExportSheet> &sheets, const QString &path, int total) override;

private:
    Automation m_make;
};
