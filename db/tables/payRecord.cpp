#include "db/tables/payRecord.h"

#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QStringList>
#include <QVariant>

void tables::payRecord::Line::stamp(const QDateTime &at)
{
    date = at.toString(TimeText::kDateTime);
    dateTime = at.toSecsSinceEpoch();
}

bool tables::payRecord::isNoLine(const Line &line)
{
    return Money::isZero(line.money, Money::Precision::Cents) || line.payType == 0;
}

int tables::payRecord::status(const Line &line)
{
    return line.refund || line.money < 0 || line.kind == kCardRefill ? 1 : 0;
}

bool tables::payRecord::insert(const Line &line, const char *function, int sourceLine)
{
    // Joined to the caller's transaction: a line that cannot be written undoes the whole payment.
    TransactionScope scope(function);
    const QString values = QStringList { SqlQuote::integer(line.onlineId),
        SqlQuote::integer(line.returnPayId), SqlQuote::integer(line.ownerId), SqlQuote::integer(line.payType),
        SqlQuote::money(line.money), QStringLiteral("?"), SqlQuote::integer(line.dateTime),
        SqlQuote::integer(status(line)), SqlQuote::integer(line.kind), SqlQuote::integer(line.isOnlinePay),
        SqlQuote::integer(line.userId), SqlQuote::integer(line.isPay ? 1 : 0),
        SqlQuote::integer(line.source) }
                               .join(QLatin1Char(','));
    // The time text comes from the caller (an opening's start time): bound, never pasted.
    const QVariant date = line.date.isEmpty() ? QVariant(QVariant::String) : QVariant(line.date);
    if (!Write::insert(Write::Statement(QStringLiteral("insert into payRecord (online_id,return_pay_id,"
                                                       "billing_record_id,pay_type,money,date,dateTime,"
                                                       "status,type,is_online_pay,user_id,is_pay,source) "
                                                       "values(")
                               + values + QStringLiteral(");"),
                           { date }),
            QStringLiteral("payRecord"), function, sourceLine))
        return false;
    return scope.commit();
}

bool tables::payRecord::insertPayLines(
    const QJsonObject &pay, const Line &base, const char *function, int sourceLine, double *written, int lines)
{
    double sum = 0;
    if (written)
        *written = 0;
    for (int key = 0; key < lines; ++key) {
        const QJsonObject entry = pay.value(QString::number(key)).toObject();
        const double amount = JsonRead::moneyOr(entry.value(QStringLiteral("money")), 0);
        Line line = base;
        line.money = base.refund ? -amount : amount;
        line.payType = JsonRead::integerOr(entry.value(QStringLiteral("type")), 0);
        line.onlineId = JsonRead::integerOr(entry.value(QStringLiteral("online_id")), 0);
        line.isOnlinePay = JsonRead::integerOr(entry.value(QStringLiteral("is_online_pay")), 0);
        if (isNoLine(line))
            continue;
        if (!insert(line, function, sourceLine))
            return false;
        sum += amount;
        if (written)
            *written = sum;
    }
    return true;
}
