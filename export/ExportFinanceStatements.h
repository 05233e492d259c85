#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The money workbooks of the statement screens: the finance workbook with the sheets ticked, the
// daily running tab of seven sheets, the payment journal alone, the order report, one member's
// payments and the order list. Every row of the period is written (no page).

class ExportStatementCaiwu : public ExportJob
{
public:
    // "type" 0 for the three sheets, else the bits 1, 2, 4 of those wanted; a type that selects
    // none of them is refused.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportStatementRunningTab : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportRunningTabStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportOrderStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportPayRecordStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportOrder : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
