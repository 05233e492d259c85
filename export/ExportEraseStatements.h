#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The erase statement's two workbooks: one row per discounted order, table orders and
// commodity orders sold at the counter.

// The orders of the erase statement flattened to plain rows keyed "1", "2", … in the
// statement's order; `tableOrders` adds the table and takes the first table bill's price and note.
namespace EraseRows {
ExportOperation::Rows gather(QJsonObject request, bool tableOrders);
QJsonObject row(const QJsonObject &order, bool tableOrders);
}

class ExportEraseBusinesStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportCommodityOrdersStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};
