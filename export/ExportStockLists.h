#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The commodity catalogue with its stock figures and batches, and the stock movements: every
// row the filters select, however many.

class ExportCommodityList : public ExportJob
{
public:
    // The catalogue with the area names as they read now (the job gets its own copy).
    static ExportOperation::Rows gather(QJsonObject request);
    // "成本价:3.5，库存:10;成本价:4，库存:5;" of a row's "cost" batches, and their stock cost.
    static QString batchText(const QJsonObject &row);
    static double stockCost(const QJsonObject &row);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportCommodityInventoryRecord : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
