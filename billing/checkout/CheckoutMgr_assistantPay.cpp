/*
 * Settles a parked assistant bill from figures worked out anew from the database rather than from
 * totals sent with the request. assistantPendingPay checks the order and the request, has
 * calculateAssistantOrder plan how the bound cards cover the bill, and compares that plan with the
 * money offered. Only then does it open a transaction and store the payments, the assistant
 * records, the order, its division and the card charges, in that order. The plan travels between
 * the two methods as the "member" object, whose entries are built by buildCardPayEntry and later
 * charged one by one.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/payment/DivideMgr.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SubmitGuard.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>

// Paying a parked bill of assistants booked alone (order type 6): the figures of the order and
// its bound cards, and the payment, stored as one unit.

namespace {

const char *const kFunction = "CheckoutMgr::assistantPendingPay";

// Amounts as spoken; SQL text takes Money::fixed.
QString spoken(double value)
{
    return Money::centsText(value);
}

// Reads back the amounts that calculateAssistantOrder wrote as text; a missing key counts as 0.
double moneyOf(const QJsonObject &object, const char *key)
{
    return JsonRead::moneyOr(object.value(QLatin1String(key)), 0);
}

} // namespace

// The user is left at 0 because the card itself does not say through whom it was bound to this
// order; calculateAssistantOrder fills it in from the matching binding.
QJsonObject CheckoutMgr::buildCardPayEntry(BillingMemberCard card, double cardPay, double giveCardPay)
{
    return { { QStringLiteral("user_id"), 0 }, { QStringLiteral("member_id"), card.member_id },
        { QStringLiteral("member_type"), card.member_type },
        { QStringLiteral("origin_stadium"), card.origin_stadium }, { QStringLiteral("card_name"), QString() },
        { QStringLiteral("card_pay"), cardPay }, { QStringLiteral("give_card_pay"), giveCardPay } };
}

// Plans the payment without writing anything itself: cards are used up in the order they are
// loaded, each until it is empty or the bill is covered. With 100 due and balances of 30 and 80,
// the first pays 30, the second 70, and nothing is left to pay. The erase is taken as given here;
// its limit is checked by assistantPendingPay.
QJsonObject CheckoutMgr::calculateAssistantOrder(QJsonObject request)
{
    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    const double erase = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
                    "select sum(assistant_origin_money) as assistant_origin_money,sum(assistant_money) as "
                    "assistant_money, order_id,count() as count from assistantRecord where order_id =")
            + SqlQuote::integer(id))
        || !q.next())
        return BridgeReply::fail(QStringLiteral("查询失败"));
    // The sums have no grouping, so one row comes back even when no record matches. The sums are
    // then null and read as 0, and the reply still has status 200 with a count of 0.
    const double money = q.value(QStringLiteral("assistant_money")).toDouble();
    const double origin = q.value(QStringLiteral("assistant_origin_money")).toDouble();
    const int count = q.value(QStringLiteral("count")).toInt();
    q.finish();

    // The erase comes off before the cards are planned, so a card is never asked for the part that
    // is waived: 100 with an erase of 5 leaves 95 for cards and money.
    double remaining = money - erase;
    QJsonObject result;
    QJsonObject members;
    int balanceStatus = 0;
    int hasMember = 0;
    double cardTotal = 0;
    const QList<CheckoutBinding> bindings = loadOrderMemberBindings(int(id));
    // Without bindings, or with the deduction setting switched off, no card is planned and the
    // whole remainder is due in money.
    const bool plan = !bindings.isEmpty() && g_nSuperAssistantDeduction != 0;
    if (plan) {
        const QList<BillingMemberCard> cards = loadOrderBillingCards(int(id), bindings);
        // Set by the presence of cards, not by their balance: an order whose cards are all empty
        // has has_member 1 and an empty member object.
        hasMember = cards.isEmpty() ? 0 : 1;
        for (const BillingMemberCard &card : cards) {
            // An empty card is skipped, not a reason to stop, since a later one may still have a
            // balance.
            if (!Money::isPositive(card.balance, Money::Precision::TenthOfCent))
                continue;
            if (!Money::isPositive(remaining, Money::Precision::TenthOfCent))
                break;
            double cardPay = card.balance;
            // A balance equal to the remainder also takes this branch, so balanceStatus becomes 1
            // whenever a card closes the bill exactly or with something to spare.
            if (card.balance >= remaining) {
                cardPay = remaining;
                remaining = 0;
                balanceStatus = 1;
            } else {
                remaining -= card.balance;
            }
            QJsonObject entry = buildCardPayEntry(card, cardPay, 0);
            for (const CheckoutBinding &b : bindings)
                if (b.id == card.id)
                    entry.insert(QStringLiteral("user_id"), b.user_id);
            // Overwritten on each pass, so the reply carries the user of the last card that pays;
            // the key is absent when no card does.
            result.insert(QStringLiteral("user_id"), entry.value(QStringLiteral("user_id")));
            // The keys are the running numbers "0", "1" and so on. QJsonObject sorts its keys as
            // text, which would put "10" before "2", so a reader who needs the paying order must
            // look them up by number.
            members.insert(QString::number(members.size()), entry);
            cardTotal += cardPay;
        }
    }
    result.insert(QStringLiteral("status"), 200);
    result.insert(QStringLiteral("message"), QStringLiteral("查询成功"));
    result.insert(QStringLiteral("orderTotal"), Money::fixed(money));
    result.insert(QStringLiteral("assistant_money_float"), Money::fixed(money));
    // No larger erase is taken than the administrator's limit.
    result.insert(QStringLiteral("maxErase"), Money::fixed(calculateMaxErase(money)));
    result.insert(QStringLiteral("originalPrice"), Money::fixed(origin));
    result.insert(QStringLiteral("count"), count);
    result.insert(QStringLiteral("order_id"), QString::number(id));
    result.insert(QStringLiteral("has_member"), hasMember);
    result.insert(QStringLiteral("member"), members);
    result.insert(
        QStringLiteral("cardCounteractTotal"), plan ? Money::fixed(cardTotal) : QStringLiteral("0"));
    result.insert(QStringLiteral("stillPay"), Money::fixed(remaining));
    result.insert(QStringLiteral("balanceStatus"), balanceStatus);
    return result;
}

QJsonObject CheckoutMgr::assistantPendingPay(QJsonObject request)
{
    logJsonObject(request);
    const QJsonValue idValue = request.value(QStringLiteral("id"));
    // Only a JSON number is accepted as the id; an id sent as text becomes 0 and is refused.
    const qint64 id = idValue.isDouble() ? JsonRead::integerOr(idValue, 0) : 0;
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("结账失败"));
    {
        // The inner block ends this query before the transaction and its writes begin.
        QSqlQuery order(g_dbLocal);
        if (!order.exec(QStringLiteral("select status, type from orders where id = ") + SqlQuote::integer(id))
            || !order.next() || order.value(1).toInt() != 6)
            return BridgeReply::fail(QStringLiteral("结账失败"));
        // A paid order is paid once: paying it again would book its money and cards twice. Only
        // a parked order is paid here; a reversed or otherwise closed one is not reopened.
        const int status = order.value(0).toInt();
        if (status == 1)
            return BridgeReply::fail(QStringLiteral("订单已支付成功"));
        if (status != 0)
            return BridgeReply::fail(QStringLiteral("结账失败"));
    }
    // After the order's state: a bill the program has just paid by its payment code answers as
    // paid, not as a second click.
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    const int isFree = int(JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0));
    // Any other value would close the order without taking the money or the cards.
    if (isFree != 0 && isFree != 1)
        return BridgeReply::fail(QStringLiteral("结账失败"));
    // Both fields are removed from the request itself because calculateAssistantOrder reads
    // erase_price from it again. A free bill thus has no erase and no payment lines; the
    // comparison below and the card charges are skipped for it too.
    if (isFree == 1) {
        request.remove(QStringLiteral("pay"));
        request.remove(QStringLiteral("erase_price"));
    }
    const QJsonObject pay = request.value(QStringLiteral("pay")).toObject();
    double erase = 0;
    const QJsonValue eraseValue = request.value(QStringLiteral("erase_price"));
    // A missing or null erase means 0, but one that is present and cannot be read as an amount
    // refuses the payment instead of passing as 0.
    if ((!eraseValue.isUndefined() && !eraseValue.isNull() && !JsonRead::amount(eraseValue, &erase))
        || erase < 0 || !payMoneyValid(pay))
        return BridgeReply::fail(QStringLiteral("结账失败"));
    // The reply is handed on unchanged, before any figures are worked out or stored.
    if (const std::optional<QJsonObject> waiting = scanPaymentRefusal(id, pay))
        return *waiting;

    const double payTotal = calculatePayTotal(pay);
    const QJsonObject calc = calculateAssistantOrder(request);
    if (calc.value(QStringLiteral("status")).toInt() != 200)
        return BridgeReply::fail(QStringLiteral("结账失败"));
    const double orderTotal = moneyOf(calc, "orderTotal");
    const double cardTotal = moneyOf(calc, "cardCounteractTotal");
    const double stillPay = moneyOf(calc, "stillPay");
    const int count = calc.value(QStringLiteral("count")).toInt();
    const int payUser = int(JsonRead::integerOr(calc.value(QStringLiteral("user_id")), 0));
    const QJsonObject members = calc.value(QStringLiteral("member")).toObject();

    if (isFree != 1) {
        // The erase stays within the administrator's limit.
        if (Money::exceeds(erase, calculateMaxErase(orderTotal), Money::Precision::Cents))
            return BridgeReply::fail(QStringLiteral("抹零金额超出最大抹零额度"));
        // With cards, total, money, erase and cards must cancel out: 100 - 35 - 5 - 60 = 0.
        // Without cards, the money must equal stillPay, from which the erase has already been
        // taken. A card balance that changed since the figures were shown fails here, so the bill
        // is not closed with a gap.
        if (calc.value(QStringLiteral("has_member")).toInt() != 0) {
            if (!Money::isZero(orderTotal - payTotal - erase - cardTotal, Money::Precision::Cents))
                return BridgeReply::fail(QStringLiteral("（事假挂单会员结账）数据异常，请刷新重试"));
        } else if (!Money::isZero(stillPay - payTotal, Money::Precision::Cents)) {
            return BridgeReply::fail(QStringLiteral("（事假挂单结账）数据异常，请刷新重试"));
        }
        // A chain-store card pays only what its home venue has confirmed taking for this order
        // (the order payment asks it first); otherwise only the local copy would be lowered.
        bool chainCardPays = false;
        // Entries with nothing to pay do not count, so a chain card that is merely bound does not
        // call for a confirmed deduction.
        for (auto it = members.begin(); it != members.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            if (Money::isPositive(moneyOf(entry, "card_pay"), Money::Precision::TenthOfCent)
                && JsonRead::integerOr(entry.value(QStringLiteral("origin_stadium")), 0) > 0)
                chainCardPays = true;
        }
        if (chainCardPays) {
            const tables::multipleShopMemberDeduct::Newest deduction
                = tables::multipleShopMemberDeduct::newest(id);
            if (!deduction.read)
                return BridgeReply::fail(QStringLiteral("支付失败"));
            if (!deduction.found || deduction.status != 1)
                return BridgeReply::fail(QStringLiteral("连锁店会员卡需先在订单中结账，由会员所属门店扣款"));
            if (chainDeductionDiffers(deduction.data, members, "card_pay", "origin_stadium"))
                return BridgeReply::fail(chainDeductionChangedText());
        }
    }

    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    if (!tx.isActive())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    // From here on a failure has to leave through this helper; a plain return of the reply would
    // skip the explicit rollback of the steps already stored.
    const auto failed = [&tx](const QString &message) {
        tx.rollback();
        return BridgeReply::fail(message);
    };
    const QString now = SystemClock::now().toString(TimeText::kDateTime);

    // Every payment is recorded, or the order is not paid.
    double paid = payTotal;
    if (!pay.isEmpty()) {
        Bill::Billing billing;
        paid = billing.pay(pay, QString::number(id), QStringLiteral("6"), 0, payUser);
        if (!Money::equal(paid, payTotal, Money::Precision::Cents))
            return failed(QStringLiteral("支付失败"));
    }

    // The erase is spread evenly over the records as a negative amount: 10 over 4 records adds
    // -2.5 to each. A count of 0 is caught before the division.
    const double share = erase == 0 || isFree != 0 || count == 0 ? 0 : -erase / count;
    // On a free bill the venue's part is replaced, not adjusted: a record with an assistant price
    // of 80 ends at -80, whatever it held before. Otherwise the share is added, written with
    // intermediate precision because 10 over 3 records does not divide into whole cents.
    const QString venue = isFree == 1
        ? QStringLiteral("stadium_price = -assistant_pirce")
        : QStringLiteral("stadium_price = stadium_price+") + SqlQuote::money(share, Money::kIntermediate);
    if (!Write::run(QStringLiteral("update assistantRecord set status = 1,pay_time = ") + SqlQuote::text(now)
                + QLatin1Char(',') + venue + QStringLiteral(" where status in (0,1,2,3) and order_id = ")
                + SqlQuote::integer(id),
            Mirror::Update, kFunction, __LINE__))
        return failed(QStringLiteral("支付失败"));

    // The fragment ends in its own comma so that it can drop out of the statement; a request
    // without a remark leaves the stored one alone.
    const QString remark = request.contains(QStringLiteral("remark")) ? QStringLiteral("remark=")
            + SqlQuote::text(JsonRead::textOr(request.value(QStringLiteral("remark")))) + QLatin1Char(',')
                                                                      : QString();
    // order_price keeps the total before the erase, while pay_price holds only what was paid in
    // money. Card amounts are not part of pay_price.
    if (!Write::run(QStringLiteral("update orders set pending=")
                + SqlQuote::integer(JsonRead::integerOr(request.value(QStringLiteral("pending")), 0))
                + QLatin1Char(',') + remark + QStringLiteral("is_temporary=0,is_free = ")
                + QString::number(isFree) + QStringLiteral(",status = 1,pay_price =") + SqlQuote::money(paid)
                + QStringLiteral(",order_price =") + SqlQuote::money(orderTotal)
                + QStringLiteral(",pay_time = ") + SqlQuote::text(now) + QStringLiteral(",erase_price = ")
                + SqlQuote::money(erase) + QStringLiteral(" where id = ") + SqlQuote::integer(id),
            Mirror::Update, kFunction, __LINE__))
        return failed(QStringLiteral("修改订单失败"));

    // Runs after the records and the order have their final prices and state, and inside the same
    // transaction, so a failed division undoes the payment as well.
    if (!DivideMgr::GetInstance().UpdateOrderDivide(int(id), isFree != 0))
        return failed(QStringLiteral("支付失败"));

    QString spokenCards;
    if (isFree == 0) {
        const int playWith = g_jsonIntegralSetting.value(QStringLiteral("play_with")).toVariant().toInt();
        // Points are earned once per order, by the first local card that pays.
        int points = orderTotal <= 0 || playWith == 0 ? 0 : int(orderTotal / playWith);
        QStringList names;
        // Looked up by number to charge the cards in the order they were planned, which also
        // settles who gets the points. With a total of 250 and play_with at 100, int(2.5) gives 2
        // points.
        for (int i = 0; i < members.size(); ++i) {
            const QJsonObject entry = members.value(QString::number(i)).toObject();
            logJsonObject(entry);
            names << entry.value(QStringLiteral("card_name")).toString();
            if (Money::isPositive(moneyOf(entry, "card_pay"), Money::Precision::TenthOfCent)
                || JsonRead::integerOr(entry.value(QStringLiteral("is_use")), 0) != 0) {
                const bool chain = JsonRead::integerOr(entry.value(QStringLiteral("origin_stadium")), 0) > 0;
                if (!chargeOrderCard(
                        int(id), entry, chain ? 0 : points, spokenCards, CardBooking { 1, 4, 5 })) {
                    Database::recordError(
                        QStringLiteral("update orders pay_price order ") + QString::number(id),
                        QLatin1String(kFunction), __LINE__);
                    return failed(QStringLiteral("扣除会员卡余额失败"));
                }
                // A chain card is charged with 0 points and leaves them for the next local card;
                // once a local card has paid, the rest get none.
                if (!chain)
                    points = 0;
            }
        }
        if (!members.isEmpty()) {
            const QJsonObject first = members.value(QStringLiteral("0")).toObject();
            const int kind = int(JsonRead::integerOr(first.value(QStringLiteral("member_type")), 0));
            const int chain = int(JsonRead::integerOr(first.value(QStringLiteral("origin_stadium")), 0));
            const QString cardNames = names.join(QLatin1Char('-'));
            // The message waits for the commit, so a payment rolled back is not announced to the
            // customer. Everything but the manager is captured by value because the locals are
            // gone by then; the manager itself must still exist.
            TransactionScope::afterCommit([this, id, kind, cardTotal, cardNames, now, chain] {
                sendConsumeMessage(int(id), QString(), kind, 0, cardTotal, cardNames, now, chain);
            });
        }
    }

    QString payments = spokenPayments(id, 6);
    // A free bill had its erase removed above, so this phrase and the one for a waived bill do not
    // occur together.
    if (erase != 0)
        payments += QStringLiteral("抹零") + spoken(erase) + QStringLiteral("元，");
    if (isFree != 0)
        payments += QStringLiteral("全部免单");
    speakPayment(QStringLiteral("事假"), spoken(orderTotal), payments, spokenCards);

    // Success is reported only once the commit has gone through; until then every step above is
    // provisional.
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    return BridgeReply::ok(QStringLiteral("支付成功"));
}
