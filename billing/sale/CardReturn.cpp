#include "billing/sale/CardReturn.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/members/CardOrders.h"
#include "billing/members/MemberCards.h"
#include "billing/members/MemberSale.h"
#include "billing/pass/Billing.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/payRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QStringList>

#include <cmath>

namespace {

const char *const kFunction = "MemberCard::returnMember";
// WeChat notice kinds: money paid back, a charge on a card.
constexpr int kRefundNotice = 5;
constexpr int kChargeNotice = 11;

QJsonObject failed()
{
    return BridgeReply::fail(QStringLiteral("会员卡扣费失败！"));
}

// A whole number as the page and the terminals send it; anything else reads as 0.
qint64 whole(const QJsonObject &value, const char *key)
{
    return JsonRead::sentAsIntegerOr(value.value(QLatin1String(key)), 0);
}

// A number, or nothing when the key holds something else (a text, NaN).
bool number(const QJsonObject &value, const char *key, double *out)
{
    const QJsonValue v = value.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    // Signed: "price" carries the refund below zero, and the checks below read the sign.
    JsonRead::Amount bounds;
    bounds.negative = true;
    return v.isDouble() && JsonRead::amount(v, bounds, out);
}

QString unitOf(int kind)
{
    switch (kind) {
    case 1:
    case 5:
        return QStringLiteral("元");
    case 2:
        return QStringLiteral("次");
    case 3:
        return QStringLiteral("小时");
    default:
        return QStringLiteral("天");
    }
}

// The spoken name of a refund's pay type; empty for the kinds not spoken.
QString spokenRefundName(qint64 payType)
{
    static const char *const names[] = { "微信退款", "支付宝退款", "现金退款", "银联退款", "聚合退款" };
    return payType >= 1 && payType <= 5 ? QString::fromUtf8(names[payType - 1]) : QString();
}

// The debit an earlier request under the same number made (`column`: the order's trade number or
// the use row's request number), against the request as sent again: the first one's answer when
// it took the same off the same card and gave the same back, `refused` for other money under that
// number; nothing when the number is new or none was sent. Read only, before any money moves.
std::optional<QJsonObject> repeatedDebit(const char *column, const QString &key, qint64 cardId, double amount,
    double refund, const QString &refused)
{
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<QSqlRecord> first = firstRow(
        QStringLiteral("select u.member_id,u.value,o.pay_price from memberCardUseRecord u join orders o "
                       "on o.id = u.billing_id and o.type = 5 where u.status = 3 and ")
            + QLatin1String(column) + QStringLiteral(" = ? limit 1"),
        { key }, kFunction);
    if (!first)
        return std::nullopt;
    const bool same = first->value(0).toLongLong() == cardId
        && Money::equal(first->value(1).toDouble(), amount, Money::Precision::Cents)
        && Money::equal(first->value(2).toDouble(), refund, Money::Precision::Cents);
    if (!same) {
        qInfo() << kFunction << "number already used for other money" << key;
        return BridgeReply::fail(refused);
    }
    qInfo() << kFunction << "debit asked again under" << key << "- answered as the first";
    return BridgeReply::ok(QStringLiteral("会员卡扣费成功！"));
}

} // namespace

QJsonObject CardReturn::returnMember(const QJsonObject &value)
{
    qDebug() << "MemberCard::returnMember" << value;
    const QDateTime at = SystemClock::now();
    const QString now = at.toString(TimeText::kDateTime);

    // ---- Everything is checked before anything is written ----
    const qint64 cardId = whole(value, "id");
    double amount = 0;
    double price = 0;
    // The page's own number for this request ("request_key"); a terminal's is its order number.
    QString requestKey;
    const std::optional<QString> tradeNumber = MemberSale::tradeNumberOf(value);
    if (!tradeNumber || !JsonRead::requestKey(value.value(QStringLiteral("request_key")), &requestKey))
        return BridgeReply::fail(JsonRead::numberRefusal());
    if (cardId == 0 || !number(value, "balance", &amount) || !number(value, "price", &price))
        return failed();
    // A debit under its own number happens once: sent again after a lost reply it answers as the
    // first did, before the card (lower by then) is checked again. Without either number nothing
    // tells a repeat from a second debit of the same.
    const MemberSale::KeyedRequest keyed { 5, "member_id", cardId, "pay_price", -price, 0, false,
        std::nullopt };
    const QString tradeNo = *tradeNumber;
    if (const std::optional<QJsonObject> repeat = MemberSale::keyedRepeat(
            tradeNo, keyed, QStringLiteral("会员卡扣费成功！"), QStringLiteral("会员卡扣费失败"), kFunction))
        // The same money back under the order's number: and the same taken off the card.
        return repeat->value(QStringLiteral("status")).toInt() != 200
            ? *repeat
            : repeatedDebit("o.trade_no", tradeNo, cardId, amount, -price,
                QStringLiteral("会员卡扣费失败，订单号已被使用"))
                  .value_or(*repeat);
    if (const std::optional<QJsonObject> repeat = repeatedDebit("u.request_key", requestKey, cardId, amount,
            -price, QStringLiteral("会员卡扣费失败，请求编号已被使用")))
        return *repeat;
    const QJsonObject card = Database::selectListOne(
        QStringLiteral("select * from userMember where status = 1 and id = ") + SqlQuote::integer(cardId));
    if (card.isEmpty())
        return failed();
    // The unit is the card's own kind; a request that names another kind was made for another card.
    const int kind = card.value(QStringLiteral("type")).toInt();
    const qint64 askedKind = whole(value, "type");
    if (kind < 1 || kind > 6 || (askedKind != 0 && askedKind != kind))
        return failed();
    const qint64 userId = card.value(QStringLiteral("user_id")).toVariant().toLongLong();
    const qint64 askedUser = whole(value, "user_id");
    if (askedUser != 0 && askedUser != userId)
        return failed();

    // Uses and days are taken whole; money and hours to the cent.
    const bool days = kind == 4 || kind == 6;
    const bool wholeUnits = kind == 2 || days;
    if (amount < 0 || (wholeUnits ? std::floor(amount) != amount : !Money::hasAtMostTwoDecimals(amount)))
        return failed();

    // What the card holds in its unit, and what is left after the return. A term runs to the end
    // of its last day, so it holds the days the card lists show, today's included; what is left
    // counts the midnights still to pass.
    double held = 0;
    double left = 0;
    QDateTime end;
    if (days) {
        const QString endText = card.value(QStringLiteral("end_time")).toString();
        end = TimeText::parse(endText);
        held = MemberCards::daysLeft(endText);
        left = end.isValid() ? std::max<qint64>(0, at.date().daysTo(end.date()) - qint64(amount)) : 0;
    } else {
        held = card.value(kind == 2 || kind == 3 ? QStringLiteral("times") : QStringLiteral("balance")).toDouble();
        left = Money::cents(held - amount, Money::Rounding::Decimal);
    }
    if (Money::exceeds(amount, held, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("会员卡扣费失败！扣除数量超过卡内剩余"));

    // The refund: exactly what the refund lines "0" to "3" pay back, never more than came in.
    const double refund = -price;
    // A debit of nothing (0, -0) with nothing given back would write an order, a use and a return
    // of nothing.
    if (!Money::isPositive(amount, Money::Precision::Cents)
        && !Money::isPositive(refund, Money::Precision::Cents))
        return failed();
    const QJsonValue payValue = value.value(QStringLiteral("pay"));
    if (!payValue.isUndefined() && !payValue.isNull() && !payValue.isObject())
        return failed();
    const QJsonObject pay = payValue.toObject();
    static const QStringList kLines { "0", "1", "2", "3" };
    for (auto it = pay.begin(); it != pay.end(); ++it)
        if (!kLines.contains(it.key()) || !it.value().isObject())
            return failed();
    // Money paid back online goes through the payment service, which refunds it there first;
    // a line here would book a refund nobody sent. The fixed code's is paid back by hand, as 微信
    // by hand (a line of it naming a transaction is refused).
    qint64 linesCents = 0;
    tables::payRecord::LineRules rules;
    rules.typeZero = false; // untyped money is refused, as every payment's reader does
    if (!tables::payRecord::readPayLines(payValue, rules, &linesCents))
        return failed();
    if (Money::isNegative(refund, Money::Precision::Cents) || !Money::hasAtMostTwoDecimals(refund)
        || Money::wholeCents(refund, Money::Rounding::Decimal) != linesCents)
        return BridgeReply::fail(QStringLiteral("会员卡扣费失败！退款金额与退款方式不符"));
    if (linesCents > 0 && Money::exceeds(refund, CardOrders::refundableOf(cardId), Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("会员卡扣费失败！退款金额超过会员卡实收金额"));
    // Money paid back comes out of what is taken off the card: off a money card no more than
    // that, what was spent or given stays spent; off the other kinds not without anything.
    const bool moneyCard = kind == 1 || kind == 5;
    if (linesCents > 0
        && (moneyCard ? Money::exceeds(refund, amount, Money::Precision::Cents)
                      : !Money::isPositive(amount, Money::Precision::Cents)))
        return BridgeReply::fail(QStringLiteral("会员卡扣费失败！退款金额超过扣除金额"));

    // ---- The return order, the card-use row and the return row ----
    const QString remark = value.value(QStringLiteral("remark")).toString();
    const QString cardText = SqlQuote::integer(cardId);
    const QString user = SqlQuote::integer(userId);
    const QString orderNumber = tradeNo.isEmpty() ? Database::createOrderNumber(5) : tradeNo;
    const std::optional<qint64> orderId = Write::insert(
        QStringLiteral("insert into orders (update_time,order_price,type,status,pay_time,payTime,order_time,"
                       "pay_price,trade_no,user_id,member_id,admin_name,remark) values(")
            + QStringList { SqlQuote::text(now), SqlQuote::money(refund), QStringLiteral("5"),
                QStringLiteral("1"), SqlQuote::text(now), SqlQuote::integer(at.toSecsSinceEpoch()),
                SqlQuote::text(now), SqlQuote::money(refund), SqlQuote::text(orderNumber), user, cardText,
                SqlQuote::text(g_strOperatorName), SqlQuote::text(remark) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        QStringLiteral("orders"), kFunction, __LINE__);
    if (!orderId)
        return failed();
    const QString order = SqlQuote::integer(*orderId);

    // The use row keeps the page's number, on this computer only, for a repeat to find.
    if (!Write::insert(
            QStringLiteral("insert into memberCardUseRecord (billing_id,value,date,member_id,type,status,"
                           "balance,request_key) values(")
                + QStringList { order, SqlQuote::money(amount), SqlQuote::text(now), cardText,
                    SqlQuote::integer(kind), QStringLiteral("3"), SqlQuote::money(left),
                    SqlQuote::text(requestKey) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            QStringLiteral("memberCardUseRecord"), kFunction, __LINE__))
        return failed();

    // Its copy goes to the cloud after those of its refund lines.
    const std::optional<qint64> returnId = Write::insert(
        QStringLiteral("insert into memberReturn (member_id,user_id,balance,price,is_return,time,remark,type,"
                       "order_id) values(")
            + QStringList { cardText, user, SqlQuote::money(amount), SqlQuote::money(refund),
                  linesCents > 0 ? QStringLiteral("1") : QStringLiteral("0"), SqlQuote::text(now),
                  SqlQuote::text(remark), SqlQuote::integer(kind), order }
                  .join(QLatin1Char(','))
            + QStringLiteral(");"),
        Mirror::None, kFunction, __LINE__);
    if (!returnId)
        return failed();

    // ---- The refund lines, owned by the return row ----
    QString spokenPay;
    if (linesCents > 0) {
        Bill::Billing billing;
        const double written = billing.pay(pay, QString::number(*returnId), QStringLiteral("5"), 1,
            static_cast<int>(userId));
        if (Money::wholeCents(written, Money::Rounding::Decimal) != linesCents)
            return failed();
        Database::forEachRow(QStringLiteral("SELECT sum(money) as money, pay_type from payRecord where "
                                            "billing_record_id = ")
                + SqlQuote::integer(*returnId) + QStringLiteral(" and type = 5 GROUP BY pay_type;"),
            [&spokenPay](QSqlQuery &row) {
                const QString name = spokenRefundName(row.value(1).toLongLong());
                if (!name.isEmpty())
                    spokenPay += name + Money::centsText(row.value(0).toDouble()) + QStringLiteral("元，");
            });
    }
    if (!Write::queueRowCopy(*returnId, QStringLiteral("memberReturn"), QStringLiteral("id")))
        return failed();

    // ---- The card loses what was taken ----
    QString update;
    if (kind == 1 || kind == 5) {
        const QJsonObject after
            = Database::calculateMemberBalance(cardText, SqlQuote::money(amount), 0, 1, QString());
        if (after.isEmpty())
            return failed();
        update = QStringLiteral("update userMember set balance = ") + after.value(QStringLiteral("balance")).toString();
    } else if (kind == 2 || kind == 3) {
        update = QStringLiteral("update userMember set times = times - ") + SqlQuote::money(amount);
    } else {
        update = QStringLiteral("update userMember set end_time = ")
            + SqlQuote::text(end.addDays(-static_cast<qint64>(amount)).toString(TimeText::kDateTime));
    }
    const std::optional<int> changed = Write::runCounted(
        update + QStringLiteral(" where status = 1 and id = ") + cardText, Mirror::Update, kFunction, __LINE__);
    if (!changed || *changed != 1)
        return failed();

    // ---- Told once it is stored ----
    const QJsonObject member
        = Database::selectListOne(QStringLiteral("select tel,name from user where id = ") + user);
    const QString tel = member.value(QStringLiteral("tel")).toString();
    const QString name = member.value(QStringLiteral("name")).toString();
    const QString cardName = card.value(QStringLiteral("name")).toString();
    const QString spoken = QStringLiteral("会员卡扣除") + Money::centsText(amount) + unitOf(kind) + spokenPay;
    const int cardNumber = static_cast<int>(cardId);
    TransactionScope::afterCommit([=] {
        if (g_nPayVoice != 0)
            TTsMessageClass::instance()->speak(spoken);
        if (!tel.isEmpty() && Money::isPositive(amount, Money::Precision::Cents))
            Construct::runMessageNotification(kChargeNotice,
                QJsonObject { { "tel", tel }, { "keyword1", g_strStadiumName }, { "keyword2", name },
                    { "keyword3", Money::centsText(left) }, { "keyword4", Money::centsText(amount) },
                    { "keyword5", now }, { "keyword6", Database::cardTypeName(kind) + QLatin1Char('-') + cardName },
                    { "cardType", kind } });
        if (!tel.isEmpty() && Money::isPositive(refund, Money::Precision::Cents))
            Construct::runMessageNotification(kRefundNotice,
                QJsonObject { { "tel", tel }, { "keyword1", g_strStadiumName }, { "keyword2", name },
                    { "keyword3", tel }, { "keyword4", Money::centsText(refund) }, { "keyword5", now } });
        Database::memberBalanceChanged(cardNumber, 0, SqlQuote::money(left), 0);
    });
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("会员卡退款"),
        QStringLiteral("会员:") + name + QStringLiteral(" 电话:") + tel + QStringLiteral(" 扣除")
            + Money::centsText(amount) + unitOf(kind) + QStringLiteral(" 退款") + Money::centsText(refund));
    return BridgeReply::ok(QStringLiteral("会员卡扣费成功！"));
}
