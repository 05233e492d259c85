#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The commodity sales workbook of a period: the sales journal and its two rankings, the same
// three for the goods sold onto table sessions, and the two rankings per commodity area.
class ExportCommodity : public ExportJob
{
public:
    // The four reports of the period, whole, under "commidityBusines", "poolCommidityBusines",
    // "areaBusinesCountDesc" and "areaBusinesPriceDesc"; every row, whatever page was asked.
    static ExportOperation::Rows gather(QJsonObject request);
    // Before the read, on the GUI thread: the commodity-type map the 分类 column reads, read
    // again so a commodity added or retyped since start-up (or its type renamed) is named.
    static void refreshTypes();

protected:
    QVector<ExportSheet> sheets() const override;
};
