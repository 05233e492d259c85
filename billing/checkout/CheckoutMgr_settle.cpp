/*
 * Settles or parks one table bill inside a single savepoint and answers the caller with a JSON
 * reply. newEnd loads the bill into a BillingSnapshot, has calculateMultiCardCheckout work out the
 * figures and card shares in a CheckoutContext, and hands both to the steps that check and book
 * the money. When a card belongs to another venue, checkout takes two passes: the first undoes its
 * own work and returns a deduction request with status 301, and the second, called with
 * cloudMemberAlreadySubBalance set, settles if the recorded deduction still matches. Outward
 * effects such as speech and stopping the flash wait until the commit.
 */
#include "billing/checkout/CheckoutMgr.h"
#include "billing/checkout/CheckoutFlash.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/payment/DivideMgr.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingEntireDiscountRecord.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "db/tables/payRecord.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/TimerMgr.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <exception>

// A table checkout: reads the record, has the bill calculated, checks the money, and settles or
// parks it. Every write of the checkout is one unit: it runs in a savepoint of the caller's
// transaction, and any write that fails undoes all of it, so a bill is either settled in full
// or left as it was.

namespace {

// Ends a checkout that cannot go on: undoes what the savepoint holds, then builds the failure
// reply. The caller must return the result at once, since anything written afterwards would no
// longer belong to the undone unit. Status is 400 unless given, for instance 404 when no bill is
// found.
QJsonObject refused(TransactionScope &tx, const QString &message, int status = 400)
{
    tx.rollback();
    QJsonObject reply = BridgeReply::fail(message);
    reply.insert(QStringLiteral("status"), status);
    return reply;
}

// Whether the order's newest chain-store deduction was confirmed by the cloud.
bool chainDeductionConfirmed(int orderId)
{
    // Only the newest row counts, so an older confirmed deduction does not vouch for a later one
    // still waiting. An order without a row counts as unconfirmed.
    const tables::multipleShopMemberDeduct::Newest row = tables::multipleShopMemberDeduct::newest(orderId);
    return row.found && row.status == 1;
}

} // namespace

// pay is changed in place, so totals must be taken after this call. No value means the overpayment
// is refused; otherwise the value is the change to hand back, 0 when there is none.
std::optional<double> CheckoutMgr::bookCashChange(QJsonObject &pay, double due)
{
    return tables::payRecord::bookCashChange(pay, due, payKeys());
}

// With lookup 1, id is a table number; otherwise it is the record's own id, and the row is
// returned whatever its type or paid state, so the caller has to check those itself. A failed
// query and a missing row look alike: both leave found unset.
BillingSnapshot CheckoutMgr::loadBillingSnapshot(int id, int lookup)
{
    BillingSnapshot info;
    QSqlQuery q(g_dbLocal);
    // By table: the session running there now, the newest record not paid; an older or paid one
    // left behind on the table is never the one settled.
    q.prepare(lookup == 1 ? QStringLiteral("SELECT * FROM billingRecord WHERE number = ? AND (type = 0 OR "
                                           "type = 4 OR type = 7) AND is_pay = 0 ORDER BY id DESC LIMIT 1")
                          : QStringLiteral("SELECT * FROM billingRecord WHERE id = ?"));
    // Both statements have exactly one placeholder, so the same binding serves either lookup.
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return info;
    // The columns are read by name because of the SELECT *, so their order in the table does not
    // matter. A NULL becomes 0 or an empty string.
    const auto i = [&](const char *c) { return q.value(QLatin1String(c)).toInt(); };
    const auto t = [&](const char *c) { return q.value(QLatin1String(c)).toString(); };
    info.found = true;
    info.id = i("id");
    info.order_id = i("order_id");
    info.member_time = i("member_time");
    info.timer = t("timer");
    info.end = t("end");
    info.start = t("start");
    info.stop_billing_second = i("stop_billing_second");
    info.user_id = i("user_id");
    info.member_id = i("member_id");
    info.origin_stadium = i("origin_stadium");
    info.user_cloud_id = i("user_cloud_id");
    info.user_member_cloud_id = i("user_member_cloud_id");
    info.auto_entire_id = i("auto_entire_id");
    info.type = i("type");
    info.is_pay = i("is_pay");
    info.poolNumber = t("poolNumber");
    info.number = t("number");
    return info;
}

// Builds one card's part of the request to its home venue. The SQL is only composed here, not run.
// It subtracts from whatever balance the row then holds, and its balance condition makes it match
// no row when the money does not suffice.
QJsonObject CheckoutMgr::chainDeductionEntry(int memberId, int originStadium, double amount)
{
    // This local balance only travels along as total; the statement below does not use it.
    const double total = Database::selectPrice(
        QStringLiteral("select balance as price from userMemberCloud where id = %1 and stadium_id = %2")
            .arg(memberId)
            .arg(originStadium));
    // The amount is turned into text once, and %1 occurs twice in the statement, so the sum
    // subtracted and the sum the balance is tested against cannot differ.
    const QString cents = Money::fixed(amount);
    // A figure computed here from the local copy could overwrite a change made there meanwhile.
    const QString sql = QStringLiteral("update mirt_sync_userMember set balance = balance - %1 where id = %2 "
                                       "and stadium_id = %3 and balance >= %1")
                            .arg(cents)
                            .arg(memberId)
                            .arg(originStadium);
    return QJsonObject { { QStringLiteral("sql"), sql }, { QStringLiteral("id"), 1 },
        { QStringLiteral("subBalance"), Money::cents(amount, Money::Rounding::Scaled) },
        { QStringLiteral("total"), total }, { QStringLiteral("stadium_id"), originStadium },
        { QStringLiteral("member_id"), memberId } };
}

// Numbers the entries without gaps, because chainShares stops at the first missing number. With
// cards of venues 0, 7 and 9, each costing something, venue 7 becomes "0" and venue 9 becomes "1";
// the local card uses up no number.
QJsonObject CheckoutMgr::chainDeductionList(const CheckoutContext &context)
{
    QJsonObject list;
    int n = 0;
    for (const CheckoutCardDetail &card : context.cards)
        if (card.origin_stadium > 0 && card.actual_cost > 0)
            list.insert(QString::number(n++), chainDeductionEntry(card.member_id, card.origin_stadium, card.actual_cost));
    return list;
}

namespace {

// Adds up what each member pays at each venue, in whole cents, so two lists can be compared
// whatever the order of their cards or the way a share is split. Amounts of 10.10 and 5.05 for
// member 3 at venue 7 give one entry, "7:3" with 1515. The key names are parameters because lists
// may name these fields differently.
QMap<QString, qint64> chainShares(const QJsonObject &cards, const char *amountKey, const char *venueKey)
{
    QMap<QString, qint64> shares;
    // Walks "0", "1", "2" and so on, which leaves out the order_id and tel that
    // requestChainStoreDeduction puts in the same object.
    for (int i = 0; cards.contains(QString::number(i)); ++i) {
        const QJsonObject card = cards.value(QString::number(i)).toObject();
        const qint64 venue = JsonRead::integerOr(card.value(QLatin1String(venueKey)), 0);
        // Venue 0 marks a local card, which no other venue is charged for.
        if (venue == 0)
            continue;
        const QString key = QString::number(venue) + QLatin1Char(':')
            + QString::number(JsonRead::integerOr(card.value(QStringLiteral("member_id")), 0));
        shares[key] += Money::wholeCents(JsonRead::moneyOr(card.value(QLatin1String(amountKey)), 0),
            Money::Rounding::Scaled);
    }
    return shares;
}

} // namespace

// Compares the shares in cents, so a card added, dropped or charged differently counts as a
// change. If recorded holds no chainDeduction object, or is not valid JSON, there is nothing to
// compare with and the answer is false.
bool CheckoutMgr::chainDeductionDiffers(
    const QString &recorded, const QJsonObject &cards, const char *amountKey, const char *venueKey)
{
    const QJsonObject asked
        = QJsonDocument::fromJson(recorded.toUtf8()).object().value(QStringLiteral("chainDeduction")).toObject();
    return !asked.isEmpty() && chainShares(cards, amountKey, venueKey) != chainShares(asked, "subBalance", "stadium_id");
}

// The static is built on first use and lives until the program ends, so callers may keep the
// reference.
const QString &CheckoutMgr::chainDeductionChangedText()
{
    static const QString text = QStringLiteral("订单金额已变动，与连锁店会员已扣金额不一致，请联系管理员处理");
    return text;
}

// Prepares the first pass's answer without writing anything. Status 301 tells the caller that the
// bill is not settled and that the deduction has to be made first. An empty object comes back when
// no card of another venue has anything to pay.
QJsonObject CheckoutMgr::requestChainStoreDeduction(
    const BillingSnapshot &info, const CheckoutContext &context)
{
    QJsonObject data = chainDeductionList(context);
    data.insert(QStringLiteral("order_id"), info.order_id);
    int userId = 0;
    int venue = 0;
    // The filter must stay the same as in chainDeductionList, so that the phone number belongs to
    // a card that is really in the list. With several such cards the last one supplies user and
    // venue.
    for (const CheckoutCardDetail &card : context.cards) {
        if (card.origin_stadium <= 0 || card.actual_cost <= 0)
            continue;
        userId = card.user_id;
        venue = card.origin_stadium;
    }
    if (userId == 0 || venue == 0)
        return QJsonObject();
    QSqlQuery q(g_dbLocal);
    // A failed query or an unknown user does not stop the request; it then simply has no tel.
    if (q.exec(QStringLiteral("select tel from userCloud where id = %1 and stadium_id = %2")
                   .arg(userId)
                   .arg(venue))
        && q.next())
        data.insert(QStringLiteral("tel"), q.value(0).toString());
    return QJsonObject { { QStringLiteral("order_id"), info.order_id }, { QStringLiteral("status"), 301 },
        { QStringLiteral("message"), QStringLiteral("正在扣除连锁店会员余额") },
        { QStringLiteral("data"), data } };
}

// Only formats figures already settled and changes nothing. The context's stillPay is what the
// cards leave to be paid, before the pay lines are counted: with 60 from cards and 40 left, the
// total reads 100.
QJsonObject CheckoutMgr::buildTableCheckoutReply(const BillingSnapshot &info, const CheckoutContext &context,
    QString time, double paid, double erasePrice, double couponAmount)
{
    QJsonArray details;
    for (const CheckoutCardDetail &card : context.cards)
        details.append(QJsonObject { { QStringLiteral("member_id"), card.member_id },
            { QStringLiteral("card_name"), card.card_name },
            { QStringLiteral("card_type"), card.member_type },
            { QStringLiteral("deduction"), Money::fixed(card.actual_cost) },
            { QStringLiteral("discount"), Money::fixed(card.discount_cost) },
            { QStringLiteral("balance_before"), Money::fixed(card.balance) },
            { QStringLiteral("balance_after"), Money::fixed(card.remaining) },
            { QStringLiteral("is_cloud"), card.origin_stadium > 0 } });
    const QJsonObject stats { { QStringLiteral("total_deduction"), Money::fixed(context.cardDeductible) },
        { QStringLiteral("total_actual_cost"), Money::fixed(context.cardActualCost) },
        { QStringLiteral("total_discount_cost"), Money::fixed(context.cardDiscount) },
        { QStringLiteral("remaining_payment"), Money::fixed(context.stillPay) },
        { QStringLiteral("cash_payment"), Money::fixed(paid) },
        { QStringLiteral("erase_amount"), Money::fixed(erasePrice) },
        { QStringLiteral("coupon_amount"), Money::fixed(couponAmount) } };
    QString summary = QStringLiteral("%1号台结账成功，").arg(info.poolNumber)
        + QStringLiteral("总费用: %1元，").arg(Money::fixed(context.cardActualCost + context.stillPay));
    // The card and payment parts appear only when they apply, while the total and the remaining
    // amount are in every summary.
    if (!context.cards.isEmpty())
        summary += QStringLiteral("会员卡支付: %1元，").arg(Money::fixed(context.cardActualCost));
    if (paid > 0)
        summary += QStringLiteral("现金支付: %1元，").arg(Money::fixed(paid));
    summary += QStringLiteral("剩余需支付: %1元").arg(Money::fixed(context.stillPay));
    return QJsonObject { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("结账成功") },
        { QStringLiteral("order_id"), info.order_id }, { QStringLiteral("time"), time },
        { QStringLiteral("card_count"), context.cards.size() }, { QStringLiteral("card_details"), details },
        { QStringLiteral("payment_stats"), stats }, { QStringLiteral("summary"), summary } };
}

// Settles the bill with credit 0 and parks it with credit 1; lookup decides whether id is a record
// or a table number. Checks come first, then the calculation, then the writes, and a failure at
// any step returns through a rollback. Any new step that writes must keep to this: test its result
// and leave through refused.
QJsonObject CheckoutMgr::newEnd(QString time, int id, QString operatorName, QJsonObject pay, int credit,
    double erase_price, QJsonObject coupon, int entire_id, double entire_discount, QString message,
    int lookup, int pending, QString order_id, int is_free, int cloudMemberAlreadySubBalance)
{
    Q_UNUSED(order_id)
    logCheckout(QStringLiteral("CheckoutMgr::newEnd starttime, pool_id: %1").arg(id), QJsonObject());
    TransactionScope tx("CheckoutMgr::newEnd", TransactionScope::Savepoint);
    if (!tx.isActive())
        return BridgeReply::fail(QStringLiteral("结账异常: %1").arg(QStringLiteral("数据保存失败")));
    // Kept ready because many steps below report a failed write with this same message.
    const QJsonObject writeFailed
        = BridgeReply::fail(QStringLiteral("结账异常: %1").arg(QStringLiteral("数据保存失败")));

    // An exception from a step below ends in the handler at the bottom, which undoes the savepoint
    // just as a refusal does.
    try {
        if (id <= 0)
            return refused(tx, QStringLiteral("参数错误：无效的球桌ID"));
        // The cast turns a negative value into a huge one, so this one comparison refuses -1 as
        // well as 2.
        if (unsigned(lookup) > 1)
            return refused(tx, QStringLiteral("参数错误：无效的支付类型"));
        // Only 0 (settle) and 1 (park) are known; anything else would settle a bill unpaid.
        if (credit != 0 && credit != 1)
            return refused(tx, QStringLiteral("参数错误，请刷新后重新结账"));
        // Likewise for a free flag: only 1 waives the bill, and anything else but 0 would skip
        // the money check.
        if (is_free != 0 && is_free != 1)
            return refused(tx, QStringLiteral("参数错误，请刷新后重新结账"));
        // The pay lines come from the request and are checked before any sum is made from them.
        if (!payMoneyValid(pay) || !onlineLinesNamed(pay))
            return refused(tx, QStringLiteral("参数错误，请刷新后重新结账"));

        // From here on info.id is the record to use, since id may be a table number.
        const BillingSnapshot info = loadBillingSnapshot(id, lookup);
        if (!info.found)
            return refused(tx, QStringLiteral("未找到计费记录"), 404);
        // A record named by id may already be settled; settling it again would book it twice.
        if (lookup == 0 && (info.type == 1 || info.is_pay == 1))
            return refused(tx, QStringLiteral("未找到计费记录"), 404);
        // While the customer pays the bill by code nothing else settles or parks it; once paid,
        // only a settlement booking that payment does.
        const bool booksPayLines = credit == 0 && is_free == 0;
        // A parked or free bill books no pay lines, so an empty object is passed. A payment by
        // code that is already paid is then not found among the lines, and the refusal follows
        // even if the request did carry it.
        if (const std::optional<QJsonObject> waiting
            = scanPaymentRefusal(info.order_id, booksPayLines ? pay : QJsonObject())) {
            tx.rollback();
            return *waiting;
        }
        // Nor while money of its order is asked of a payment peer. The commands that close a bill
        // are refused at their door (MoneyGate); this is for the program's own closes (a timed
        // end, a payment's completion), which no door sees.
        if (tables::paymentAsk::open(info.order_id, "CheckoutMgr::newEnd"))
            return refused(tx, tables::paymentAsk::busyTextOf(info.order_id));
        // A settled bill stops its checkout flash, also when the venue switched flashing off
        // since the session was ended.
        if (!CheckoutFlash::forget(info.id))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        // The id is copied into the callback because info is gone by the time it may run. Stopping
        // waits for the commit: if the checkout is undone the bill is still open, and its flash
        // has to go on.
        const qint64 flashed = info.id;
        TransactionScope::afterCommit([flashed] { CheckoutFlash::stop(flashed); });

        const QJsonObject request { { QStringLiteral("id"), info.id },
            { QStringLiteral("order_id"), info.order_id }, { QStringLiteral("aa"), 0 },
            { QStringLiteral("erase_price"), erase_price }, { QStringLiteral("coupon"), coupon },
            { QStringLiteral("entire_discount"), entire_discount }, { QStringLiteral("is_free"), is_free },
            { QStringLiteral("request_time"), SystemClock::now().toString(TimeText::kDateTime) } };
        logCheckout(QStringLiteral("调用多卡支付计算，order_id: %1").arg(info.order_id), QJsonObject());
        CheckoutContext context;
        // The result carries the status and the bill's figures, the context the per-card shares;
        // later steps need both. A failed calculation is returned unchanged, so its own status and
        // message reach the caller.
        const QJsonObject result = calculateMultiCardCheckout(request, context);
        logJsonObject(result);
        if (result.value(QStringLiteral("status")).toInt() != 200) {
            qWarning() << "多卡计算失败: " << result.value(QStringLiteral("message")).toString();
            tx.rollback();
            return result;
        }
        const int cardCount = context.cards.size();
        logCheckout(QStringLiteral("多卡计算结果: %1张卡，总扣费: %2元，剩余支付: %3元")
                        .arg(cardCount)
                        .arg(Money::shortText(context.cardActualCost), Money::shortText(context.stillPay)),
            QJsonObject());

        // One card of another venue is enough to send the whole bill through the two-pass route.
        bool chain = false;
        for (const CheckoutCardDetail &card : context.cards)
            if (card.origin_stadium > 0) {
                chain = true;
                qDebug() << QStringLiteral("检测到连锁店会员: member_id=%1").arg(card.member_id);
            }

        if (cloudMemberAlreadySubBalance != 0 && chain) {
            // Only a deduction this program asked for and is still waiting on counts as made at
            // the home venue; a request merely claiming one would settle the share unpaid.
            const std::optional<int> marked = Write::runCounted(
                QStringLiteral("UPDATE multipleShopMemberDeduct SET utime = '%1', status = 1 WHERE "
                               "status = 0 AND order_id = %2")
                    .arg(time)
                    .arg(info.order_id),
                Mirror::None, "CheckoutMgr::newEnd", __LINE__);
            // No value means the statement itself failed. Zero means it ran but no deduction was
            // waiting, which is acceptable only if the newest one is already confirmed.
            if (!marked)
                return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
            // An order payment's deduction is confirmed by the relay itself (status 1 already).
            if (*marked == 0 && !chainDeductionConfirmed(info.order_id))
                return refused(tx, QStringLiteral("连锁店会员扣款失败"));
            // The home venues took what the bill came to when they were asked: the cards pay here
            // exactly that, or the bill changed meanwhile and is not settled this way.
            const tables::multipleShopMemberDeduct::Newest row = tables::multipleShopMemberDeduct::newest(info.order_id);
            // If 30.00 was asked and the cards now come to 28.00, the shares are 3000 and 2800
            // cents and the bill is refused. The mark set above is then undone with the rest.
            if (chainDeductionDiffers(row.data, chainDeductionList(context), "subBalance", "stadium_id"))
                return refused(tx, chainDeductionChangedText());
        }

        // Money beyond what is due is cash change or refused: only what was due is booked.
        double change = 0;
        // Parking and waiving book no payment, so neither produces change.
        if (credit == 0 && is_free == 0) {
            // Runs before the total is taken, so that paid holds only the booked part. With 80 due
            // and 100 given in cash, 80 is booked and 20 is change.
            const std::optional<double> cashChange = bookCashChange(pay, context.stillPay);
            if (!cashChange)
                return refused(tx, QStringLiteral("支付金额超出应付金额"));
            change = *cashChange;
        }
        // Compared with stillPay in whole cents below, so a tiny floating-point difference does
        // not count as a shortfall. With 80.00 due and 79.50 paid, 50 cents are missing and the
        // refusal names 0.50.
        const double paid = calculatePayTotal(pay);
        qDebug() << "已支付金额: " << paid;

        // First pass only: once the flag is set, the deduction was verified above and the checkout
        // goes on. Parking takes no money from the cards and so asks nothing of the home venue.
        if (chain && cloudMemberAlreadySubBalance == 0 && context.cardActualCost > 0 && credit == 0) {
            // The home venue charges first; nothing of this pass may stay.
            const QJsonObject reply = requestChainStoreDeduction(info, context);
            tx.rollback();
            return reply;
        }
        // The refusal names what the payment lacks (the panel's 还差), not the whole amount due.
        const qint64 shortCents = Money::wholeCents(context.stillPay, Money::Rounding::Scaled)
            - Money::wholeCents(paid, Money::Rounding::Scaled);
        // Not a cent short: a waiver goes through the erase and its limit, never through here.
        if (credit == 0 && is_free == 0 && shortCents > 0)
            return refused(tx, QStringLiteral("支付金额不足，仍需支付%1元").arg(Money::fixed(shortCents / 100.0)));

        // A record of type 5 is parked already, so it has no running session whose pause needs
        // closing.
        if (info.type != 5) {
            // The failure is recognised by its message text alone, so that text must stay the same
            // here and in stopRecord. Other answers let the checkout continue.
            const QJsonObject closed = Database::stopRecord(1, 0, 0, info.id, QString(), QString());
            if (closed.value(QStringLiteral("message")).toString() == QStringLiteral("暂停记录保存失败"))
                return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        }

        // Stays empty for a free bill or one without cards. It is used only by the inventory step
        // at the end.
        QList<CheckoutCard> deductionCards;
        if (cardCount > 0 && is_free == 0)
            deductionCards = loadContextCards(context, time, false);

        // Collected once, before the merge, and used by both parking and settling, so the two work
        // from the same figures.
        const QJsonObject summary = collectBillSummary(QString::number(info.id));
        if (!mergeBillingRecords(info, summary))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());

        // Parking ends here, before any coupon, pay line or card balance is touched.
        if (credit == 1) {
            bool stored = false;
            const QJsonObject reply = parkBill(info, time, operatorName, info.timer, message, result, summary,
                QJsonObject(), &stored);
            // The reply explains the failure itself, so it is returned as it is after the rollback
            // instead of the general write error.
            if (!stored) {
                tx.rollback();
                return reply;
            }
            if (!tx.commit())
                return writeFailed;
            return reply;
        }

        // From here the bill is being settled. The steps rely on the savepoint: a later failure
        // also takes back this paid mark.
        if (!markBillPaid(summary, time))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        double couponAmount = 0;
        if (!processCoupons(coupon, is_free, info.id, time, result, &couponAmount))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        if (!insertCheckoutPayRecords(pay, info.id, info.user_id, is_free))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());

        // A rate of exactly 1.0 means no discount. The automatic and the requested discount get
        // separate rows: with auto_entire_id 4 and a rate of 0.9, one row names discount 4 and the
        // other names entire_id, both with the same rate.
        if (entire_discount != 1.0 || info.auto_entire_id != 0) {
            const QString billingId = QString::number(info.id);
            const QString rate = Money::shortText(entire_discount);
            if (info.auto_entire_id != 0
                && !tables::billingEntireDiscountRecord::add(info.auto_entire_id, billingId, rate, 0))
                return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
            if (entire_discount != 1.0 && !tables::billingEntireDiscountRecord::add(0, billingId, rate, entire_id))
                return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("结账"),
                QStringLiteral("打折"));
        }

        // A free bill takes nothing from the cards. The total filled in here serves only the
        // operation log below.
        double storedTotal = 0;
        if (cardCount > 0 && is_free == 0 && !processCardDeductions(info, context, time, &storedTotal))
            return refused(tx, QStringLiteral("扣除会员卡余额失败"));

        // Comes before the record, assistant and inventory steps because they need the order id it
        // returns. An id of 0 is a failure only if the bill had an order.
        const int orderId = updateOrderStatus(info, result, context, time, operatorName, message, paid,
            context.eraseApplied, entire_discount, is_free, pending, summary);
        if (orderId == 0 && info.order_id != 0)
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        if (!addEraseToStatement(context.eraseApplied, time))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        // A calculation without this figure counts as 0. The sign is turned for the record: 0.30
        // here is passed on as -0.30.
        const double roundAmount = JsonRead::moneyOr(result.value(QStringLiteral("round_amount")), 0);
        if (!updateBillingRecord(
                info, orderId, time, operatorName, message, context.eraseApplied, paid, -roundAmount))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        // The assistant lines belong to the order just settled, and a free bill pays its
        // assistants' venue share nothing.
        const QJsonObject assistantData { { QStringLiteral("is_free"), is_free },
            { QStringLiteral("id"), orderId } };
        if (!processAssistantRecords(summary.value(QStringLiteral("billing_record_id")).toString(), info.type,
                time, assistantData))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        if (!DivideMgr::GetInstance().UpdateOrderDivide(info.order_id, is_free != 0))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());
        if (!processCommodityInventory(orderId, info, deductionCards, result))
            return refused(tx, writeFailed.value(QStringLiteral("message")).toString());

        // Built before the commit but returned only after it succeeds, so the caller never gets a
        // success for a bill that was not saved.
        QJsonObject reply
            = buildTableCheckoutReply(info, context, time, paid, context.eraseApplied, couponAmount);
        // The change key is left out when there is nothing to give back, so readers must allow for
        // its absence.
        if (change > 0)
            reply.insert(QStringLiteral("change"), Money::fixed(change));
        logCheckoutOperation(info, context, storedTotal, time);
        // The text is composed now but spoken only after the commit, so no success is announced
        // for a checkout that is undone. Empty text means nothing is said.
        const QString spoken = speakCheckout(info, context);
        if (!spoken.isEmpty())
            TransactionScope::afterCommit([spoken] { TTsMessageClass::instance()->speak(spoken); });
        if (!tx.commit())
            return writeFailed;
        logCheckout(QStringLiteral("CheckoutMgr::newEnd 结账成功，order_id: %1，卡数: %2，连锁店: %3")
                        .arg(orderId)
                        .arg(cardCount)
                        .arg(chain ? QStringLiteral("是") : QStringLiteral("否")),
            QJsonObject());
        return reply;
    } catch (const std::exception &e) {
        // The rollback comes before the reply is built, so the bill is back as it was whatever the
        // message says.
        tx.rollback();
        qCritical() << "newEnd异常:" << e.what();
        const QJsonObject reply
            = errorResult(QStringLiteral("结账异常: %1").arg(QString::fromLocal8Bit(e.what())), 400);
        qDebug() << "错误结果:" << reply;
        return reply;
    }
}
