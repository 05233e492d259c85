#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The set-meal statement's workbooks: the journal of set-meal orders and the rankings by number
// sold and by amount. Rows are keyed "1", "2", … in the statement's order.
namespace SetMealRows {
// Journal rows: "id", "name", "commodity" (each name once with how many records, "A x 2  "),
// "assistant", "leaseRecordResultString", "pay_price" (with its cents), "buy_time", "pay_time".
ExportOperation::Rows journal(QJsonObject request);
QJsonObject journalRow(const QJsonObject &order);
// Ranking rows {"name", "price", "count"} of the list "countDesc" or "priceDesc".
ExportOperation::Rows ranking(const QJsonObject &request, const char *list);
}

class ExportSetMealJournalAccountStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportSetMealRankingByNumberStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportSetMealRankingByAmountStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};
