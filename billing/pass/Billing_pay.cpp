#include "billing/pass/Billing.h"

#include "db/Database.h"
#include "db/tables/payRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

namespace {

const char *const kFunction = "Bill::Billing::pay";

} // namespace

double Bill::Billing::pay(QJsonObject lines, QString billingId, QString type, int refund, int userId)
{
    if (lines.isEmpty())
        return 0;
    // The bill id and its kind reach the statement only as numbers.
    qint64 bill = 0;
    qint64 kind = 0;
    if (!JsonRead::integer(billingId, &bill) || !JsonRead::integer(type, &kind)) {
        Database::recordError(billingId + QLatin1Char(' ') + type, QLatin1String(kFunction), __LINE__);
        return 0;
    }
    tables::payRecord::Line base;
    base.ownerId = bill;
    base.kind = int(kind);
    base.refund = refund == 1;
    base.isPay = true;
    base.userId = userId;
    base.stamp(SystemClock::now());
    // Only what was written counts: the callers add it to what the bill has been paid. A line
    // that fails stops the payment and dooms the caller's transaction.
    double written = 0;
    tables::payRecord::insertPayLines(lines, base, kFunction, __LINE__, &written);
    return written;
}

bool Bill::Billing::isPrepaid(QString billingId)
{
    Q_UNUSED(billingId);
    return false;
}
