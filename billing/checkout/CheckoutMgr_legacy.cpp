/*
 * Converts between checkout contexts and JSON objects, and holds small steps that move amounts
 * between fees, cards and running totals. Amounts are calculated as doubles and mostly become
 * fixed text on entering JSON or a statement. Many steps change their reference arguments or the
 * context in place, so the order of calls matters: each one works on what the previous one left.
 * The card steps either load cards through loadShortCard or split a payment between a card's
 * principal and gift money.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/Money.h"
#include "billing/rights/RolePermissions.h"
#include "db/Write.h"
#include "services/IdList.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QSqlError>

#include <algorithm>

// Conversions between a checkout context and JSON, and the whole-bill steps of an older form of
// the checkout. The live calculation builds its own result and plans its own cards.

namespace {

QString text(double amount)
{
    return Money::fixed(amount);
}

} // namespace

// Joins the bindings with the costs in card_deductions by member_id. The bindings lead: a card
// without an entry costs 0, and an entry without a binding is dropped.
CheckoutContext CheckoutMgr::contextFromCardDeductions(
    const QList<CheckoutBinding> &bindings, const QJsonObject &json)
{
    CheckoutContext context;
    if (!bindings.isEmpty()) {
        QHash<int, double> costs;
        const QJsonValue deductions = json.value(QStringLiteral("card_deductions"));
        if (deductions.isArray())
            for (const QJsonValue &entry : deductions.toArray()) {
                const QJsonObject o = entry.toObject();
                costs.insert(o.value(QStringLiteral("member_id")).toInt(),
                    o.value(QStringLiteral("actual_cost")).toDouble());
            }
        for (const CheckoutBinding &binding : bindings) {
            CheckoutCardDetail detail;
            detail.member_id = binding.member_id;
            detail.user_id = binding.user_id;
            detail.orderId = binding.order_id;
            detail.billingId = binding.billing_id;
            detail.origin_stadium = binding.origin_stadium;
            detail.member_type = binding.member_type;
            detail.card_name = bindingCardName(binding);
            detail.balance = bindingCardBalance(binding);
            detail.actual_cost = costs.value(binding.member_id, 0);
            // Floored at 0: a balance of 30 with a cost of 45 shows 0 remaining, not -15, while
            // actual_cost keeps the 45.
            detail.remaining = std::max(detail.balance - detail.actual_cost, 0.0);
            detail.discount_rate = bindingPlayDiscount(binding);
            // The JSON gives one figure per card, so that figure feeds both totals.
            context.cardDeductible += detail.actual_cost;
            context.cardActualCost += detail.actual_cost;
            context.cards.append(detail);
        }
    }
    // Without the key the context keeps its default. A key that holds something other than a
    // number sets stillPay to 0.
    if (json.contains(QStringLiteral("stillPay")))
        context.stillPay = json.value(QStringLiteral("stillPay")).toDouble();
    return context;
}

// Flattens the context and the caller's totals into one reply. Apart from the two assistant sums
// and the erase cap nothing is calculated here, so the caller must pass figures that already agree
// with each other.
QJsonObject CheckoutMgr::buildLegacyCheckoutResult(const CheckoutContext &context, double orderTotal,
    double discountTotal, double alreadyPaid, double coupon, double tableFee, double commodities,
    double serve, double serveOriginal, double assistant, double assistantOriginal, double superAssistant,
    double superAssistantOriginal, double lease, double leaseOriginal, double originalPrice,
    const QString &billingIds, int isQuota, double quotaSum)
{
    const int cards = context.cards.size();
    QJsonObject r;
    r.insert(QStringLiteral("status"), 200);
    r.insert(QStringLiteral("is_member"), cards > 0 ? 1 : 0);
    r.insert(QStringLiteral("multi_card"), 1);
    r.insert(QStringLiteral("card_count"), cards);
    // Counts each card in the context, even one that paid nothing, whereas buildCheckoutReply
    // leaves such cards out.
    r.insert(QStringLiteral("card_used"), cards);
    r.insert(QStringLiteral("card_actual_cost"), text(context.cardActualCost));
    r.insert(QStringLiteral("is_quota"), isQuota);
    r.insert(QStringLiteral("quota_pirce"), text(quotaSum));
    r.insert(QStringLiteral("orderTotal"), text(orderTotal));
    r.insert(QStringLiteral("discountTotal"), text(discountTotal));
    r.insert(QStringLiteral("cardCounteractTotal"), text(context.cardActualCost));
    r.insert(QStringLiteral("alreadyPayPrice"), text(alreadyPaid));
    r.insert(QStringLiteral("stillPay"), text(context.stillPay));
    r.insert(QStringLiteral("site_use_fee"), text(tableFee));
    r.insert(QStringLiteral("comm"), text(commodities));
    r.insert(QStringLiteral("serve"), text(serve));
    r.insert(QStringLiteral("origin_serve_price"), text(serveOriginal));
    // Assistant and super assistant money are merged under one key here, while the pay and erase
    // keys below keep the two apart.
    r.insert(QStringLiteral("assistant_money"), text(assistant + superAssistant));
    r.insert(QStringLiteral("assistant_origin_money"), text(assistantOriginal + superAssistantOriginal));
    r.insert(QStringLiteral("lease_money"), text(lease));
    r.insert(QStringLiteral("lease_origin_money"), text(leaseOriginal));
    r.insert(QStringLiteral("originalPrice"), text(originalPrice));
    // The lesser of what is still owed and the acting limit: with a limit of 50, a bill of 80
    // offers 50 and a bill of 20 offers 20.
    r.insert(
        QStringLiteral("maxErase"), text(std::min(context.stillPay, RolePermissions::actingEraseLimit())));
    QJsonArray details;
    // Amounts inside card_details stay JSON numbers while the money at the top level is fixed
    // text, so a reader has to treat the two differently.
    for (const CheckoutCardDetail &d : context.cards)
        details.append(QJsonObject { { QStringLiteral("member_id"), d.member_id },
            { QStringLiteral("user_id"), d.user_id }, { QStringLiteral("balance"), d.balance },
            { QStringLiteral("discount_rate"), d.discount_rate },
            { QStringLiteral("deductible"), d.deductible }, { QStringLiteral("actual_cost"), d.actual_cost },
            { QStringLiteral("remaining"), d.remaining } });
    r.insert(QStringLiteral("card_details"), details);
    r.insert(QStringLiteral("ids"), billingIds);
    // Tells only whether a coupon applies; its amount is not part of this reply.
    r.insert(QStringLiteral("couponInt"), coupon > 0 ? 1 : 0);
    r.insert(QStringLiteral("paySite"), text(context.siteDue));
    r.insert(QStringLiteral("payComm"), text(context.commDue));
    r.insert(QStringLiteral("payServer"), text(context.serveDue));
    r.insert(QStringLiteral("payAssistant"), text(context.assistantDue));
    r.insert(QStringLiteral("paySuperAssistant"), text(context.superAssistantDue));
    r.insert(QStringLiteral("payLease"), text(context.leaseDue));
    // The index is the fee kind, in the same order as the pay keys above. These erase keys carry
    // what the cards took, whereas spreadEraseToJson writes a share of the erase under the same
    // names.
    r.insert(QStringLiteral("eraseSite"), text(context.cardDeducted[0]));
    r.insert(QStringLiteral("eraseComm"), text(context.cardDeducted[1]));
    r.insert(QStringLiteral("eraseServer"), text(context.cardDeducted[2]));
    r.insert(QStringLiteral("eraseAssistant"), text(context.cardDeducted[3]));
    r.insert(QStringLiteral("eraseSuperAssistant"), text(context.cardDeducted[4]));
    r.insert(QStringLiteral("eraseLease"), text(context.cardDeducted[5]));
    return r;
}

// Spreads the erase over the six fees in fixed order, using up each before touching the next. An
// erase of 25 over a table fee of 20 and goods of 10 gives eraseSite 20 and eraseComm 5, and
// leaves paySite 0 and payComm 5. The caller's amounts are lowered in place.
QJsonObject CheckoutMgr::spreadEraseToJson(double erase, double &table, double &comm, double &serve,
    double &assistant, double &superAssistant, double &lease, double stillPay, QJsonObject &erased,
    QJsonObject &left)
{
    static const char *const kErase[]
        = { "eraseSite", "eraseComm", "eraseServer", "eraseAssistant", "eraseSuperAssistant", "eraseLease" };
    static const char *const kPay[]
        = { "paySite", "payComm", "payServer", "payAssistant", "paySuperAssistant", "payLease" };
    // The three arrays run in parallel: an entry moved in one must move in the others, or a fee is
    // reported under another fee's key.
    double *amounts[] = { &table, &comm, &serve, &assistant, &superAssistant, &lease };
    double rest = erase;
    for (int i = 0; i < 6; ++i) {
        double taken = 0;
        // A fee of 0 or less takes no share, so a negative amount cannot enlarge the rest. Its two
        // keys are still written.
        if (*amounts[i] > 0 && rest > 0) {
            taken = std::min(*amounts[i], rest);
            *amounts[i] -= taken;
            rest -= taken;
        }
        erased.insert(QLatin1String(kErase[i]), text(taken));
        left.insert(QLatin1String(kPay[i]), text(*amounts[i]));
    }
    // Only what the fees absorbed comes off stillPay. An erase of 40 over fees of 30 lowers it by
    // 30, and the other 10 is dropped.
    left.insert(QStringLiteral("stillPay"), text(stillPay - (erase - rest)));
    return left;
}

// Reads the pay and erase shares back as the text they were sent in, without turning them into
// numbers.
CheckoutContext CheckoutMgr::compositionFromJson(const QJsonObject &json)
{
    CheckoutContext context;
    // Accepts strings only. A missing key or a plain number leaves the field at its default, so
    // senders must format amounts as text.
    const auto take = [&json](const char *key, QString &field) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isString())
            field = v.toString();
    };
    take("paySite", context.paySite);
    take("payComm", context.payComm);
    take("payServer", context.payServer);
    take("payAssistant", context.payAssistant);
    take("paySuperAssistant", context.paySuperAssistant);
    take("payLease", context.payLease);
    take("eraseSite", context.eraseSite);
    take("eraseComm", context.eraseComm);
    take("eraseServer", context.eraseServer);
    take("eraseAssistant", context.eraseAssistant);
    take("eraseSuperAssistant", context.eraseSuperAssistant);
    take("eraseLease", context.eraseLease);
    context.only_site = json.value(QStringLiteral("only_site")).toInt();
    return context;
}

// Scales the three fees of each listed record of type 1 and sets price to their sum, keeping the
// former price in original_price. It must run once per bill: a second run at 0.8 takes a fee of
// 100 to 64 instead of 80 and replaces original_price with the already reduced price.
void CheckoutMgr::applyEntireDiscountToRecords(const QString &billingIds, double discount)
{
    ProcessLogLine(ProcessLog::Info).stream()
        << "处理整体折扣: billing_record_id=" << billingIds << ", discount=" << discount;
    // Ids only: the list goes into the statement as it is.
    QList<qint64> ids;
    // A factor of 1 or more would reduce nothing, so the records stay as they are. The same holds
    // for a list that does not parse or has no ids. A factor of 0 passes and brings the fees to 0.
    if (discount >= 1 || !IdList::parse(billingIds, &ids) || ids.isEmpty())
        return;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
            "SELECT id, site_use_fee, serve_price, comm, price FROM billingRecord WHERE id IN (%1) "
            "AND type = 1")
                    .arg(IdList::join(ids))))
        return;
    while (q.next()) {
        const double site = q.value(1).toDouble() * discount;
        const double serve = q.value(2).toDouble() * discount;
        const double comm = q.value(3).toDouble() * discount;
        // The five amounts fill %1 to %5 in one pass, and the second arg call puts the record id
        // into the remaining %6.
        Write::run(QStringLiteral(
                       "UPDATE billingRecord SET site_use_fee = %1, serve_price = %2, comm = %3, price = %4, "
                       "original_price = %5 WHERE id = %6")
                       .arg(text(site), text(serve), text(comm), text(site + serve + comm),
                           text(q.value(4).toDouble()))
                       .arg(q.value(0).toLongLong()),
            Mirror::Update, "CheckoutMgr::applyEntireDiscountToRecords", __LINE__);
    }
}

// Reports the chain cards that have something to pay. With none it returns an empty object,
// dropping even the reply passed in, so the caller can test for emptiness and go on. Otherwise
// that reply is extended and given status 301.
QJsonObject CheckoutMgr::buildChainStoreDeductionReply(const QList<CheckoutBinding> &bindings,
    const CheckoutContext &context, double totalDeduction, QJsonObject reply)
{
    QJsonArray members;
    for (const CheckoutCardDetail &detail : context.cards) {
        // A home venue of 0 or less marks a card of this venue, which does not belong in the chain
        // list.
        if (detail.origin_stadium <= 0 || detail.actual_cost <= 0)
            continue;
        QJsonObject member { { QStringLiteral("member_id"), detail.member_id },
            { QStringLiteral("deduction_amount"), detail.actual_cost } };
        // A card without a matching binding is still listed, but without stadium_id and order_id.
        for (const CheckoutBinding &binding : bindings)
            if (binding.member_id == detail.member_id) {
                member.insert(QStringLiteral("stadium_id"), binding.origin_stadium);
                member.insert(QStringLiteral("order_id"), binding.order_id);
                break;
            }
        members.append(member);
    }
    if (members.isEmpty())
        return {};
    reply.insert(QStringLiteral("status"), 301);
    reply.insert(QStringLiteral("message"), QStringLiteral("正在扣除连锁店会员余额"));
    // The order id is taken from the first binding and is 0 when there are none.
    reply.insert(QStringLiteral("data"),
        QJsonObject { { QStringLiteral("chain_store_members"), members },
            { QStringLiteral("total_deduction"), totalDeduction },
            { QStringLiteral("order_id"), bindings.isEmpty() ? 0 : bindings.first().order_id } });
    // What the local connection holds so far is committed by the caller's transaction scope,
    // which owns it.
    return reply;
}

double CheckoutMgr::applyRounding(CheckoutContext &context, int isFree, double ignored, double &receivable)
{
    // The receivable has to be in the context before the call below, because the rounding is given
    // only the context, isFree and the global setting. The caller's receivable is read here but
    // not changed.
    Q_UNUSED(ignored)
    context.orderReceivable = receivable;
    return CheckoutPlan::applyRounding(context, isFree, g_nRoundNumbers);
}

// Settles the lesser of two open amounts against both of them and books it on the card, principal
// first and gift money for the rest. With 50 and 80 open and a principal of 30, the amounts become
// 0 and 30, card_pay grows by 30 and give_card_pay by 20. Gift money is not tested here, so the
// caller must keep the amount within what the card holds.
void CheckoutMgr::takeFromCardRecord(
    double &first, double &second, double &firstTotal, double &secondTotal, CardChargeRecord &card)
{
    const double a = std::min(first, second);
    first -= a;
    second -= a;
    card.due -= a;
    firstTotal += a;
    secondTotal += a;
    // A negative principal counts as 0. Without that, fromPrincipal would be negative and the gift
    // share larger than the amount settled.
    const double fromPrincipal = std::min(a, std::max(card.balance, 0.0));
    card.balance -= fromPrincipal;
    card.card_pay += fromPrincipal;
    card.give_balance -= a - fromPrincipal;
    card.give_card_pay += a - fromPrincipal;
}

bool CheckoutMgr::passCheck1()
{
    return true;
}

bool CheckoutMgr::passCheck2()
{
    return true;
}

// ---- Older steps of the loading, the erase and the card plans ----

QList<CheckoutCard> CheckoutMgr::loadBindingCards(
    const QList<CheckoutBinding> &bindings, QString time, bool skip)
{
    Q_UNUSED(time)
    QList<CheckoutCard> cards;
    // A skipped load and an empty list of bindings give the same empty result.
    if (bindings.isEmpty() || skip)
        return cards;
    for (const CheckoutBinding &binding : bindings) {
        CheckoutCard card;
        // A card that cannot be loaded is left out, so positions in the result need not match
        // positions in bindings. The units are not requested, so second and hour keep their
        // defaults.
        if (loadShortCard(binding.member_id, binding.origin_stadium, false, card))
            cards.append(card);
    }
    return cards;
}

// Limits the erase to what calculateMaxErase allows for the open amount, then applies it. The
// erase is passed by value, so the caller does not learn of a cut: asking for 60 under a cap of 50
// applies 50 without notice. A free bill is left alone.
void CheckoutMgr::applyCappedErase(CheckoutContext &context, int isFree, double erase)
{
    if (isFree)
        return;
    erase = std::min(erase, calculateMaxErase(context.stillPay));
    if (Money::isPositive(erase, Money::Precision::TenthOfCent))
        applyErase(context, erase);
}

// Differs from applyCappedErase in that the caller's erase is overwritten with the capped value.
// On a free bill erase, eraseTotal and the context all stay as they were.
void CheckoutMgr::applyCappedEraseByFeeKind(
    CheckoutContext &context, int isFree, double &erase, double &eraseTotal, double overpay)
{
    if (isFree)
        return;
    erase = std::min(erase, calculateMaxErase(context.stillPay));
    // There is no test for tiny amounts here, so this step also runs with an erase of 0.
    applyEraseByFeeKind(context, erase, overpay);
    // Adds the erase as it stands after the cap, not as it was requested.
    eraseTotal += erase;
}

// Adds the plan of one part to the whole. A part without cards adds nothing, and its due amounts
// are left out too.
void CheckoutMgr::mergeCardPlan(CheckoutContext &result, const CheckoutContext &partial)
{
    if (partial.cards.isEmpty())
        return;
    CheckoutPlan::mergeCard(result, partial);
    // The due amounts are summed here, after mergeCard. If mergeCard came to sum them as well,
    // they would count twice.
    result.siteDue += partial.siteDue;
    result.commDue += partial.commDue;
    result.buyFeeDue += partial.buyFeeDue;
    result.commPartDue += partial.commPartDue;
    result.serveDue += partial.serveDue;
    result.assistantDue += partial.assistantDue;
    result.superAssistantDue += partial.superAssistantDue;
    result.leaseDue += partial.leaseDue;
}

// A term card pays for the time played, but no more than it holds: 5400 seconds played with 3600
// held deducts 3600.
int CheckoutMgr::termCardDeductSeconds(CheckoutCardDetail &detail)
{
    const int played = playedSeconds(QString::number(detail.billingId));
    const int held = termCardSeconds(detail.member_id, detail.origin_stadium, detail.origin_stadium > 0);
    // When either figure is 0 or less, deduct_second keeps its earlier value, and that value is
    // returned rather than 0.
    if (played > 0 && held > 0)
        detail.deduct_second = std::min(played, held);
    return detail.deduct_second;
}

// Takes what one balance can give towards the amount and returns the new balance. A balance of 30
// against 80 at discount 0.8 adds 30 to paid and 37.5 to listValue, sets due to 50 and returns 0.
double CheckoutMgr::deductOneBalance(double balance, double amount, double discount, CardDeductTotals &totals)
{
    const double taken = std::max(std::min(balance, amount), 0.0);
    totals.paid += taken;
    // Dividing by the factor turns money paid into the price before discount. A factor of 0 or
    // less counts as no discount, which avoids a division by zero.
    totals.listValue += discount > 0 ? taken / discount : taken;
    totals.fromPrincipal += taken;
    totals.due = amount - taken;
    return balance - taken;
}

// Spends gift money before principal, the reverse of takeFromCardRecord. With gift 20, principal
// 100, amount 50 and discount 0.5, gift drops to 0 and principal to 70; paid grows by 50 and
// listValue by 100.
void CheckoutMgr::processCardDeduct(
    double &principal, double &gift, double amount, double discount, CardDeductTotals &totals)
{
    double due = amount;
    // Balances and dues within the tolerance count as nothing, so a rounding remainder triggers no
    // deduction.
    if (Money::isPositive(gift, Money::Precision::TenthOfCent)
        && Money::isPositive(due, Money::Precision::TenthOfCent)) {
        const double g = std::min(gift, due);
        gift -= g;
        due -= g;
        totals.fromGift += g;
        totals.paid += g;
        totals.listValue += discount > 0 ? g / discount : g;
    }
    if (Money::isPositive(principal, Money::Precision::TenthOfCent)
        && Money::isPositive(due, Money::Precision::TenthOfCent)) {
        const double p = std::min(principal, due);
        principal -= p;
        due -= p;
        totals.fromPrincipal += p;
        totals.paid += p;
        totals.listValue += discount > 0 ? p / discount : p;
    }
    // The due is overwritten while the other totals accumulate. To charge several cards in turn,
    // pass each call the due left by the one before.
    totals.due = due;
    qDebug() << "processCardDeduct 完成 - 总抵扣:" << totals.listValue << "卡内扣除:" << totals.paid
             << "剩余待付:" << due << "最终赠金:" << gift << "最终本金:" << principal;
}

// Builds the closing reply together with a readable sentence that grows clause by clause; a clause
// appears only when its amount matters. The caller has already settled the figures, and only the
// difference left to pay or to return is worked out here.
QJsonObject CheckoutMgr::buildCheckoutReply(const BillingSnapshot &info, const CheckoutContext &context,
    double tableFee, double commodities, double serve, double assistant, double total, double paid,
    double erase, double coupon, double discount, const QString &time)
{
    QJsonArray details;
    bool chainStore = false;
    for (const CheckoutCardDetail &d : context.cards) {
        // Cards that paid nothing are not listed and do not set the chain store flag.
        if (d.actual_cost <= 0)
            continue;
        chainStore = chainStore || d.origin_stadium > 0;
        details.append(QJsonObject { { QStringLiteral("member_id"), d.member_id },
            { QStringLiteral("card_name"), d.card_name }, { QStringLiteral("card_type"), d.member_type },
            { QStringLiteral("deduction"), text(d.actual_cost) },
            { QStringLiteral("balance_before"), text(d.balance) },
            { QStringLiteral("balance_after"), text(d.remaining) },
            { QStringLiteral("isCloud()"), d.origin_stadium > 0 } });
    }
    // All values go in with a single arg call, so a percent sign inside poolNumber cannot be taken
    // for a place marker.
    QString detail
        = QStringLiteral("%1号台结账成功，台费：%2元，商品：%3元，服务费：%4元，助教费：%5元，共计：%6元")
              .arg(info.poolNumber, text(tableFee), text(commodities), text(serve), text(assistant),
                  text(total));
    if (!details.isEmpty())
        detail += QStringLiteral("，使用%1张会员卡共扣除：%2元")
                      .arg(details.size())
                      .arg(text(context.cardActualCost));
    if (paid > 0)
        detail += QStringLiteral("，已支付：%1元").arg(text(paid));
    // Positive means money is still owed, negative means change. A total of 100 with 60 from
    // cards, 5 erased, a coupon of 10 and 30 paid gives -5, so need_change is 5.00; with only 20
    // paid, need_pay is 5.00.
    const double left = total - context.cardActualCost - erase - coupon - paid;
    QJsonObject reply { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("结账成功") },
        { QStringLiteral("order_id"), info.order_id }, { QStringLiteral("time"), time },
        { QStringLiteral("card_count"), details.size() }, { QStringLiteral("has_chain_store"), chainStore },
        { QStringLiteral("card_details"), details } };
    // A difference within the tolerance writes neither key, so a reader must treat both missing as
    // settled.
    if (Money::isPositive(left, Money::Precision::TenthOfCent)) {
        reply.insert(QStringLiteral("need_pay"), text(left));
        detail += QStringLiteral("，应继续收取：%1元").arg(text(left));
    } else if (Money::isNegative(left, Money::Precision::TenthOfCent)) {
        reply.insert(QStringLiteral("need_change"), text(-left));
        detail += QStringLiteral("，应找零：%1元").arg(text(-left));
    }
    if (erase > 0)
        detail += QStringLiteral("，抹零%1元").arg(text(erase));
    if (coupon > 0)
        detail += QStringLiteral("，使用优惠券%1元").arg(text(coupon));
    // The sentence gives the discount in tenths, so 0.85 reads as 8.5. A factor equal to 1 within
    // the tolerance is not mentioned.
    if (!Money::equal(discount, 1, Money::Precision::Intermediate))
        detail += QStringLiteral("，整体折扣%1折").arg(QString::number(discount * 10, 'f', 1));
    reply.insert(QStringLiteral("erase_amount"), text(erase));
    reply.insert(QStringLiteral("coupon_amount"), text(coupon));
    reply.insert(QStringLiteral("discount_rate"), discount);
    reply.insert(QStringLiteral("data"),
        QJsonObject { { QStringLiteral("detail"), detail }, { QStringLiteral("order_total"), text(total) },
            { QStringLiteral("paid_total"), text(paid) } });
    return reply;
}
