/*
 * Gives the pass one entry to the card calculations in CardPayment, FeeKind and TermCard. The
 * payment methods take the card, the fee and the plan by reference, so calls for several cards
 * build on each other and their order matters. Only the zero play discount is read from the
 * database here.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"

#include <QVariant>

double BillingMgr::getCardFeeDiscount(int kind, const BillingMemberCard &card)
{
    return CardPayment::cardFeeDiscount(kind, card);
}

QString BillingMgr::GetFeeType(int kind, bool fully_covered)
{
    return FeeKind::key(kind, fully_covered);
}

void BillingMgr::calculateFeeCardPayment(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind,
    bool discount_only)
{
    CardPayment::calculateFeeCardPayment(
        card, fee, price, plan, apply_discount, is_last_card, kind, discount_only);
}

void BillingMgr::payFeeFromCardBalance(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int apply_discount, bool is_last_card, int kind)
{
    CardPayment::payFeeFromCardBalance(card, fee, plan, apply_discount, is_last_card, kind);
}

void BillingMgr::payFeeFromCardBalanceAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind)
{
    CardPayment::payFeeFromCardBalanceAtMemberPrice(
        card, fee, price, plan, apply_discount, is_last_card, kind);
}

void BillingMgr::applyCardDiscountToFee(BillingMemberCard &card, FeeDeduction &fee, CardPaymentPlan &plan,
    int apply_discount, bool is_last_card, int kind)
{
    CardPayment::applyCardDiscountToFee(card, fee, plan, apply_discount, is_last_card, kind);
}

void BillingMgr::applyCardDiscountToFeeAtMemberPrice(BillingMemberCard &card, FeeDeduction &fee,
    const MemberPriceInfo &price, CardPaymentPlan &plan, int apply_discount, bool is_last_card, int kind)
{
    CardPayment::applyCardDiscountToFeeAtMemberPrice(
        card, fee, price, plan, apply_discount, is_last_card, kind);
}

// Returns a factor, with 1.0 for no discount. The rate counts only when its status is on and it
// lies above 0 and up to 1: 0.8 is used as it is, while 0 or 8 gives 1.0, as does a missing level
// or a failed query.
double BillingMgr::getZeroPlayDiscount(int level_id, bool cloud)
{
    QSqlQuery q(g_dbLocal);
    // A table name cannot be a bound parameter, so it is put into the text from two fixed names.
    if (!q.exec(QStringLiteral("SELECT zero_play_discount, zero_play_status FROM %1 WHERE id = %2")
                    .arg(cloud ? QStringLiteral("userMemberLevelCloud") : QStringLiteral("userMemberLevel"))
                    .arg(level_id))
        || !q.next())
        return 1.0;
    const double rate = q.value(0).toDouble();
    return q.value(1).toInt() != 0 && rate > 0 && rate <= 1 ? rate : 1.0;
}

TermCardInfo BillingMgr::calculateTermCardSeconds(
    QJsonObject record, const BillingMemberCard &card, qint64 reference_seconds, QString reference_text)
{
    return TermCard::calculateTermCardSeconds(record, card, reference_seconds, reference_text);
}
