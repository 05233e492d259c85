#pragma once

#include "export/ExportJob.h"
#include "export/ExportOperation.h"

// The coupon statement's workbooks: the journal (one row per coupon used on a bill, with its
// platform verifications) and the ranking by coupon name.
class ExportStatementCoupon : public ExportJob
{
public:
    // The coupon journal of the period, whole, every row.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};

class ExportCouponRankingStatement : public ExportJob
{
public:
    // The coupon ranking of the period, whole, every coupon name.
    static ExportOperation::Rows gather(QJsonObject request);

protected:
    QVector<ExportSheet> sheets() const override;
};
