#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The points workbooks: the journal of a period, the cards by points held, the members by points
// exchanged, and one card's exchanges and points added.

class ExportIntegralJournalAccountStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportIntegralRankingStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);
    // "138****5678": the four characters from the fourth on hidden; under 3 characters as it is.
    static QString maskedTel(const QString &tel);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportIntegralExchangeRankingStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportIntegralExchangeRecordStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportUserMemberIntegralStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
