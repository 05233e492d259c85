#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The table-business workbooks: fee and played time per table (two column orders over the same
// rows), service charges, and temporary lights with their ranking.

// Table types in numeric key order ("0", "1", …), each an object of its tables' rows keyed
// "1", "2", … with "name", "number", "site_use_fee", "duration" (days text) and "temps" (hours).
namespace TableBusinessRows {
ExportOperation::Rows gather(const QJsonObject &request);
// The same of a table-fee report already read.
QJsonObject fromReport(const QJsonObject &report);
}

class ExportBusinessCostStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportBusinessDurationStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportServiceChargeBusines : public ExportJob
{
public:
    // The service-charge report of the period, whole, every row.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportTemporaryLightBusines : public ExportJob
{
public:
    // The temporary-light report of the period, whole, every row.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
