#include "billing/Billing.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QStringList>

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
    const QDateTime now = SystemClock::now();
    const QString date = now.toString(TimeText::kDateTime);

    double written = 0;
    for (const char *key : { "0", "1", "2", "3" }) {
        const QJsonObject line = lines.value(QLatin1String(key)).toObject();
        const double amount = JsonRead::moneyOr(line.value(QStringLiteral("money")), 0);
        const qint64 payType = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        if (Money::isZero(amount, Money::Precision::Cents) || payType == 0)
            continue;
        // Money given back is written negated; refunds, negative lines and card refills count as
        // settled (status 1).
        const double stored = refund == 1 ? -amount : amount;
        const int status = refund == 1 || amount < 0 || kind == 5 ? 1 : 0;
        const QString sql
            = QStringLiteral("insert into payRecord (online_id,billing_record_id,pay_type,money,date,"
                             "dateTime,status,type,is_online_pay,user_id,is_pay) values(")
            + QStringList { SqlQuote::integer(
                                JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0)),
                  SqlQuote::integer(bill), SqlQuote::integer(payType), SqlQuote::money(stored),
                  SqlQuote::text(date), SqlQuote::integer(now.toSecsSinceEpoch()), SqlQuote::integer(status),
                  SqlQuote::integer(kind),
                  SqlQuote::integer(JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0)),
                  SqlQuote::integer(userId), QStringLiteral("1") }
                  .join(QLatin1Char(','))
            + QStringLiteral(");");
        // Only what was written counts: the callers add it to what the bill has been paid.
        if (Write::insert(sql, QStringLiteral("payRecord"), kFunction, __LINE__))
            written += amount;
    }
    return written;
}

bool Bill::Billing::isPrepaid(QString billingId)
{
    Q_UNUSED(billingId);
    return false;
}
