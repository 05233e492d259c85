#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The staff workbooks: shift handovers, attendance, the most active members, and the commission
// lists (every commission, the assistants', the member cards').

class ExportJobLogging : public ExportJob
{
public:
    // Every handover, whole reply.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportAttendanceStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportmemberActivityStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportDivideStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportAssistantWorkerStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);
    // "30.00/小时", "15.00/个", "包段30.00/小时起" from the row's "mode_id", "ass_price" and
    // "charge_type".
    static QString unitPrice(const QJsonObject &row);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberWorkerStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
