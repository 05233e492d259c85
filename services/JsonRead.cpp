#include "services/JsonRead.h"
#include "services/RequestNumber.h"

#include <QRegularExpression>
#include <QVariant>

#include <cmath>

bool JsonRead::integer(const QString &text, qint64 *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t != text)
        return false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-')))
            return false;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok)
        *out = v;
    return ok;
}

bool JsonRead::sentAsInteger(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const QVariant v = value.toVariant();
    if (v.type() != QVariant::LongLong && v.type() != QVariant::Int)
        return false;
    *out = v.toLongLong();
    return true;
}

qint64 JsonRead::sentAsIntegerOr(const QJsonValue &value, qint64 fallback)
{
    qint64 out = 0;
    return sentAsInteger(value, &out) ? out : fallback;
}

bool JsonRead::integer(const QJsonValue &value, qint64 *out)
{
    if (value.isString())
        return integer(value.toString(), out);
    if (!value.isDouble())
        return false;
    if (sentAsInteger(value, out))
        return true;
    const double d = value.toDouble();
    // Beyond 2^53 a double no longer holds every integer: such a number is not an exact id.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0) {
        *out = static_cast<qint64>(d);
        return true;
    }
    return false;
}

qint64 JsonRead::integerOr(const QJsonValue &value, qint64 fallback)
{
    qint64 v = 0;
    return integer(value, &v) ? v : fallback;
}

QString JsonRead::textOr(const QJsonValue &value, const QString &fallback)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return value.toVariant().toString();
    return fallback;
}

bool JsonRead::money(const QString &text, double *out)
{
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

bool JsonRead::requestKey(const QJsonValue &value, QString *out)
{
    // Anchored at the very end: "$" would also match before a final newline.
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9_.:-]{1,64}\\z"));
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty())) {
        out->clear();
        return true;
    }
    const QString text = value.isString() ? value.toString() : textOr(value);
    if ((!value.isString() && !value.isDouble()) || !shape.match(text).hasMatch())
        return false;
    *out = text;
    return true;
}

bool JsonRead::orderNumber(const QJsonObject &data, QString *out)
{
    const QJsonValue number = data.value(QStringLiteral("order_id"));
    if (number.isDouble()) {
        // Sent as a number it is the same number as its digits would be: a whole number the
        // JSON reader held exactly (beyond 2^53 it keeps a double, neighbours alike), else no
        // key. 0 names no order.
        constexpr qint64 kExact = qint64(1) << 53;
        qint64 whole = 0;
        if (!integer(number, &whole) || whole > kExact || whole < -kExact)
            return false;
        if (whole == 0)
            out->clear();
        else
            *out = QString::number(whole);
        return true;
    }
    // Not sent, null or empty: the request has no number of its own, and the operation makes
    // one (the staff app sends "" when it has none). A shape no terminal sends (true, an array,
    // an object) names no order and is no "none" either: read as none it would let a repeat
    // move money again, so it is refused.
    if (number.isUndefined() || number.isNull()
        || (number.isString() && (number.toString().isEmpty() || number.toString() == QLatin1String("0")))) {
        out->clear();
        return true;
    }
    if (!number.isString())
        return false;
    return requestKey(number, out);
}

bool JsonRead::requestNumber(const QJsonObject &data, QString *out)
{
    if (!orderNumber(data, out))
        return false;
    return !out->isEmpty() || requestKey(data.value(QStringLiteral("request_key")), out);
}

bool JsonRead::money(const QJsonValue &value, double *out)
{
    if (value.isString())
        return money(value.toString(), out);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return false;
    *out = value.toDouble();
    return true;
}

// Every operation that reads money from a request reads it here, pay lines through
// tables::payRecord::readPayLines (which reads each line's money here), and nowhere else:
// - goods sold at the counter or to a table: CommoditySale::check (pay lines, erase, the items'
//   typed prices); goods added to a parked order: CommoditySale::keep (the items' typed prices);
// - a member card sold: MemberSale sellCard (price, erase, pay lines); quick sale (its entries) the same;
// - a card refilled: MemberSale::refill (pay lines, base and gift amounts);
// - two-step card sales and refills, card refunds: CardOrders (receivedCents, amountOf);
// - assistants added to a parked order: ParkedOrders::keepAssistants (unit price);
// - a card debit with its refund: CardReturn::returnMember (amounts, pay lines);
// - a chain venue's deduction: CrossStoreCards::deduct ("subBalance");
// - a prepayment, its refund and the refund row: Prepayments (preparePayment, readRefund, refundRow);
// - a table's close and a parked bill's payment: TableClose::close, BillingRecord::pendingOrderPay
//   and CheckoutMgr::computeCheckoutResult (erase), CheckoutMgr::payMoneyValid (pay lines);
// - a goods order paid: CheckoutMgr_orderPay cardAmount (erase, card parts);
// - assistant bills: CheckoutMgr_assistantPay, CheckoutMgr_assistantBill (erase, pay lines),
//   SingleAssistantBills (erase);
// - the quota (Quota::set), a cost correction (CostCorrection::correct), an opening's money
//   fields (Billing_begin).
bool JsonRead::amount(const QJsonValue &value, const Amount &bounds, double *out)
{
    double d = 0;
    if (!money(value, &d) || std::fabs(d) > bounds.max || (d < 0 && !bounds.negative)
        || (d == 0 && !bounds.zero))
        return false;
    // At most `decimals` places: the scaled amount is whole, to the precision a double keeps.
    const double scaled = d * std::pow(10.0, bounds.decimals);
    const double whole = std::round(scaled);
    if (std::fabs(scaled - whole) > 1e-6 + std::fabs(scaled) * 1e-15)
        return false;
    // Money that is not zero is at least one unit of the last place: 1e-9 is no amount, nor 0.
    if (d != 0 && whole == 0)
        return false;
    *out = d == 0 ? 0.0 : d; // no negative zero
    return true;
}

double JsonRead::moneyOr(const QJsonValue &value, double fallback)
{
    double d = 0;
    return money(value, &d) ? d : fallback;
}

double JsonRead::moneyOr(const QString &text, double fallback)
{
    double d = 0;
    return money(text, &d) ? d : fallback;
}
