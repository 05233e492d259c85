/*
 * Checks, books and classifies the payment lines stored in table `payRecord`. Two paths handle a
 * request's pay object: one validates its lines and sums them in whole cents, the other turns each
 * line into a row. Between them, payments can be matched to the amount due, which rewrites the pay
 * object's cash lines so that what is booked afterwards equals the debt. That matching therefore
 * has to come before the insert. The remaining functions build SQL conditions that tell money
 * still held in advance from other lines.
 */
#include "db/tables/payRecord.h"

#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QStringList>
#include <QVariant>

#include <algorithm>

// Both columns come from the same `at`, so the text and the epoch seconds describe one moment.
void tables::payRecord::Line::stamp(const QDateTime &at)
{
    date = at.toString(TimeText::kDateTime);
    dateTime = at.toSecsSinceEpoch();
}

bool tables::payRecord::isNoLine(const Line &line)
{
    return Money::isZero(line.money, Money::Precision::Cents) || line.payType == 0;
}

// The sign alone is enough: a line of -20 is settled even when `refund` was never set.
int tables::payRecord::status(const Line &line)
{
    return line.refund || line.money < 0 || line.kind == kCardRefill ? 1 : 0;
}

bool tables::payRecord::insert(const Line &line, const char *function, int sourceLine)
{
    // Joined to the caller's transaction: a line that cannot be written undoes the whole payment.
    TransactionScope scope(function);
    // The values follow the column list of the statement below one for one; the lone "?" in sixth
    // place is `date`. An empty date is bound as a null string, so the column holds NULL, which
    // `givenBackByTerminal` tests for.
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

// False can come after earlier lines were already inserted, with `*written` holding their sum, so
// the caller must not commit its transaction then.
bool tables::payRecord::insertPayLines(
    const QJsonObject &pay, const Line &base, const char *function, int sourceLine, double *written, int lines)
{
    double sum = 0;
    if (written)
        *written = 0;
    for (int key = 0; key < lines; ++key) {
        // A missing key reads as an empty object, hence no money and type 0, and is skipped below.
        const QJsonObject entry = pay.value(QString::number(key)).toObject();
        const double amount = JsonRead::moneyOr(entry.value(QStringLiteral("money")), 0);
        Line line = base;
        // The stored sign changes but `sum` adds the amount as given: refunding 30 and 20 stores
        // -30 and -20 and reports 50.
        line.money = base.refund ? -amount : amount;
        line.payType = JsonRead::integerOr(entry.value(QStringLiteral("type")), 0);
        line.onlineId = JsonRead::integerOr(entry.value(QStringLiteral("online_id")), 0);
        line.isOnlinePay = JsonRead::integerOr(entry.value(QStringLiteral("is_online_pay")), 0);
        // Comes before the pay type check, so that an entry of type 0 is skipped instead of
        // refused.
        if (isNoLine(line))
            continue;
        // Whatever a caller read, a line books only money of a pay type the venue takes.
        if (!PayType::isKnown(line.payType)) {
            qWarning() << function << sourceLine << "pay line of unknown pay type refused:" << line.payType;
            return false;
        }
        if (!insert(line, function, sourceLine))
            return false;
        sum += amount;
        if (written)
            *written = sum;
    }
    return true;
}

bool tables::payRecord::namesTransaction(const QJsonObject &line)
{
    return JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) != 0
        || JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0) != 0;
}

// `*paidCents` stays 0 until every line has passed, so a false answer never leaves a partial sum
// there.
bool tables::payRecord::readPayLines(
    const QJsonValue &pay, const LineRules &rules, qint64 *paidCents, int lines, OnlineCents *online)
{
    *paidCents = 0;
    if (online)
        online->clear();
    if (pay.isUndefined() || pay.isNull())
        return true;
    if (!pay.isObject())
        return false;
    const QJsonObject object = pay.toObject();
    qint64 sum = 0;
    qint64 cashIn = 0;
    qint64 change = 0;
    JsonRead::Amount bounds;
    // This bound applies to lines of every type; the check on `cents` below narrows it to cash
    // once the type is known.
    bounds.negative = rules.cashChange;
    for (int key = 0; key < lines; ++key) {
        const QJsonValue entry = object.value(QString::number(key));
        if (entry.isUndefined() || entry.isNull())
            continue;
        if (!entry.isObject())
            return false;
        const QJsonObject line = entry.toObject();
        const QJsonValue value = line.value(QStringLiteral("money"));
        double money = 0;
        // Absent, null or empty money leaves `money` at 0 and skips the parser, so the entry is
        // passed over and not refused.
        const bool none
            = value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty());
        if (!none && !JsonRead::amount(value, bounds, &money))
            return false;
        // The page sends its unused entries with no money and any type.
        if (Money::isZero(money, Money::Precision::Cents))
            continue;
        const QJsonValue typeValue = line.value(QStringLiteral("type"));
        qint64 type = 0;
        if (!typeValue.isUndefined() && !typeValue.isNull() && !JsonRead::integer(typeValue, &type))
            return false;
        // Type 0 is judged by `typeZero` alone; any other type must be known to `PayType`.
        if (type == 0 ? !rules.typeZero : !PayType::isKnown(type))
            return false;
        if ((PayType::needsTransaction(type) && !rules.online)
            || (type == PayType::AggregateFixedCode && (!rules.fixedCode || namesTransaction(line))))
            return false;
        const qint64 cents = Money::wholeCents(money, Money::Rounding::Scaled);
        if (cents < 0 && type != PayType::Cash)
            return false;
        // Received cash and change are kept apart for the check after the loop, since the lines
        // may come in any order. Cash of 100 and -20 gives `cashIn` 10000, `change` -2000 and adds
        // 8000 to `sum`.
        if (type == PayType::Cash)
            (cents < 0 ? change : cashIn) += cents;
        if (type != 0)
            sum += cents;
        // Lines naming the same transaction add up under one key. The map fills as lines pass, so
        // after a false answer it may hold part of them.
        if (online && PayType::needsTransaction(type))
            (*online)[JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0)] += cents;
    }
    // Change comes out of the cash received, never out of other money.
    if (-change > cashIn)
        return false;
    *paidCents = sum;
    return true;
}

// With 80 due and lines of cash 50, another type 20 and cash 30, the excess is 20: the first cash
// line drops to 30, the others stay, and 20 is returned.
std::optional<double> tables::payRecord::bookCashChange(QJsonObject &pay, double due, const QStringList &keys)
{
    const auto cents = [](const QJsonObject &line) {
        return Money::wholeCents(
            JsonRead::moneyOr(line.value(QStringLiteral("money")), 0), Money::Rounding::Scaled);
    };
    const auto isCash = [](const QJsonObject &line) {
        return JsonRead::integerOr(line.value(QStringLiteral("type")), 0) == PayType::Cash;
    };
    qint64 total = 0;
    qint64 cash = 0;
    for (const QString &key : keys) {
        const QJsonObject line = pay.value(key).toObject();
        total += cents(line);
        if (isCash(line))
            cash += cents(line);
    }
    // A bill its prepayment already covers is due nothing more.
    const qint64 excess = total - std::max<qint64>(Money::wholeCents(due, Money::Rounding::Scaled), 0);
    // Too little money also ends here with 0; `bookDue` rules that out before calling.
    if (excess <= 0)
        return 0.0;
    // Decided before any line is changed, so a refusal leaves `pay` as it was. Past this point the
    // cash covers the excess, so the loop below brings `left` to 0.
    if (excess > cash)
        return std::nullopt;
    qint64 left = excess;
    for (const QString &key : keys) {
        QJsonObject line = pay.value(key).toObject();
        if (left == 0 || !isCash(line))
            continue;
        const qint64 money = cents(line);
        // A cash line below zero gives a negative `taken`, which raises `left`: with 70 due, lines
        // of -20 and 100 become 0 and 70.
        const qint64 taken = std::min(money, left);
        left -= taken;
        line.insert(QStringLiteral("money"), Money::fixed((money - taken) / 100.0));
        // `value()` returned a copy, so the changed line has to be put back into `pay`.
        pay.insert(key, line);
    }
    return excess / 100.0;
}

// With 8000 cents due, lines of 7000 are `Short` by 1000; lines of 10000 are `Booked` with 2000
// change if at least 2000 is cash, otherwise `Over`. `pay` changes only when change is given.
tables::payRecord::Due tables::payRecord::bookDue(QJsonObject &pay, qint64 dueCents, const QStringList &keys)
{
    Due due;
    qint64 total = 0;
    for (const QString &key : keys)
        total += Money::wholeCents(
            JsonRead::moneyOr(pay.value(key).toObject().value(QStringLiteral("money")), 0),
            Money::Rounding::Scaled);
    const qint64 owed = std::max<qint64>(dueCents, 0);
    if (total < owed) {
        due.outcome = Due::Short;
        due.shortCents = owed - total;
        return due;
    }
    const std::optional<double> change = bookCashChange(pay, double(owed) / 100.0, keys);
    if (!change) {
        due.outcome = Due::Over;
        return due;
    }
    due.changeCents = Money::wholeCents(*change, Money::Rounding::Scaled);
    return due;
}

QString tables::payRecord::prepayment(const QString &end)
{
    // A type 1 line dated 10:00 whose bill was reversed at 11:00 is left out, while one paid at
    // 12:00 still counts. A line without a date also counts, as its comparison with NULL never
    // matches. SQLite rejects a statement whose `indexed by` index does not exist.
    const QString now = QStringLiteral(
        "(payRecord.is_pay = 0 and not (payRecord.type = 1 and exists (select 1 from billingReversal "
        "indexed by idx_billingReversal_line_id where billingReversal.line_id = payRecord.billing_record_id "
        "and billingReversal.time >= payRecord.date)))");
    if (end.isEmpty())
        return now;
    // `end` is pasted in as SQL, so a literal time must arrive already quoted. A line settled
    // exactly at `end` does not count as waiting then. The outer parentheses keep the `or`
    // together when a caller adds further conditions.
    return QStringLiteral("(") + now
        + QStringLiteral(" or exists (select 1 from prepaymentSettled where prepaymentSettled.line_id = "
                         "payRecord.id and prepaymentSettled.time > ")
        + end + QStringLiteral("))");
}

QString tables::payRecord::givenBackByTerminal()
{
    return QStringLiteral("(payRecord.type = 2 and payRecord.date is null and payRecord.money < 0)");
}
