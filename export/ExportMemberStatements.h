#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The member workbooks: the member report (rankings, cards issued, renewals, refunds), the member
// and card lists, card cancellations and deductions, card uses with their refills in a second
// file, and one card's purchases and orders. No payment password reaches any of them.

class ExportMember : public ExportJob
{
public:
    // The four replies: "memberBusines", "refill", "renew", "returnMemberList".
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberStatement : public ExportJob
{
public:
    // Every member, keyed "1", "2", …; whether a payment password is set, never the password.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberCardStatement : public ExportJob
{
public:
    // Every active card, keyed "1", "2", …, with its owner and level as texts.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberCardCancelStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportmembercardDeductionPayStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberCardUseRecordStatement : public ExportJob
{
public:
    // Both replies of the period: "use" and "refill".
    static ExportOperation::Rows gather(QJsonObject request);
    // Starts both jobs: the uses into the chosen file, the refills into the file beside it.
    static void launch(QString fileName, QJsonObject data, QString filePath);
    // The refill file beside the chosen one: its name without a final ".xlsx" (any case), then
    // "充值记录.xlsx"; only the name changes, never a folder, and it is never the chosen file.
    static QString refillPath(const QString &filePath);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportMemberCardRefillRecordStatement : public ExportJob
{
protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportUserBuyRecordStatement : public ExportJob
{
public:
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportUserMemberShowOrder : public ExportJob
{
public:
    // The card's orders of the period ("orders") and the super-assistant label as it is now
    // ("label"). Reading writes nothing: orders kept without a price show the price they would
    // get back.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

// Card kinds as the workbooks name them: 1 "储值卡" … 6 "折扣卡"; `other` for any other.
QString cardKindText(qint64 kind, const QString &other);
