#include "db/tables/assistantRecord.h"

QString tables::assistantRecord::bookingsOf(const QString &ids)
{
    return QStringLiteral(
               "select * from assistantRecord where status in (0,1,2,3) and billing_record_id in (")
        + ids + QLatin1Char(')');
}
