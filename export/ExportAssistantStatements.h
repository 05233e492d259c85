#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The assistant workbooks: the business of a period (service records and four rankings), the
// settlement with the super-assistant sales, and who is serving now.

class ExportStatementAssistant : public ExportJob
{
public:
    // The service records of the period with the four rankings beside them, every row.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportSuperAssistant : public ExportJob
{
public:
    // The six lists of the settlement, every row, and the venue's super-assistant label as it is
    // now ("label"): the job never reads the program-wide value from its pool thread.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportAssistantViewAllStatement : public ExportJob
{
public:
    // The assistants serving now, keyed "1", "2", …: name, total time and the tables served.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
