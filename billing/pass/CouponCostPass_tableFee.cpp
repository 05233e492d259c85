// The table fee of one record in the coupon-aware pass and the discounts stacked on it.

#include "app/state/globals.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/Billing.h"
#include "billing/pass/CouponCostPass_values.h"
#include "billing/pass/DividedTimeStops.h"
#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>

namespace {

using namespace CouponCostPass;

// The setting is an object of rows keyed by position, and only row "0" is used. Without that row
// the result is an empty object, not an error.
QJsonObject settingRow(const ChargeRules &charge)
{
    return charge.setting.value(QStringLiteral("0")).toObject();
}

qint64 wholeOf(const QJsonObject &row, const char *column)
{
    return RowValue::whole(row.value(QLatin1String(column)));
}

// The member level's price row for a rule (time-of-day settings) or for the whole setting.
QJsonObject levelPrice(
    Run &run, qint64 level, const QJsonObject &setting, const QJsonObject &rule, int settingId)
{
    // Mode 4 prices rule by rule, so the rule id joins both the cache key and the query. In other
    // modes one price row serves the whole setting.
    const bool byRule = wholeOf(setting, "mode_id") == 4;
    const QString set = QString::number(wholeOf(setting, "id"));
    const QString ruleId = byRule ? QString::number(wholeOf(rule, "id")) : QString();
    // Level 3, set 12, setting 0 and rule 7 give "3/12/0/7"; outside mode 4 the last part is
    // empty, "3/12/0/".
    const QString key = QString::number(level) + QLatin1Char('/') + set + QLatin1Char('/')
        + QString::number(settingId) + QLatin1Char('/') + ruleId;
    auto found = run.reads->levelPrices.find(key);
    if (found != run.reads->levelPrices.end())
        return found.value();
    QString sql
        = (settingId != 0 ? QStringLiteral("select * from chargeMemberLevel_copy1 where member_level_id = ")
                          : QStringLiteral("select * from chargeMemberLevel where member_level_id = "))
        + QString::number(level) + QStringLiteral(" and set_id = ") + set;
    if (byRule)
        sql += QStringLiteral(" and rule_id = ") + ruleId;
    if (settingId != 0)
        sql += QStringLiteral(" and setting_id = ") + QString::number(settingId);
    // An empty answer is stored as well, so a level without a price row is not queried again for
    // the same key.
    return run.reads->levelPrices.insert(key, Database::selectListOne(sql)).value();
}

// The rules at the member level's prices, where its rows are on.
QJsonObject memberRules(
    Run &run, const RecordRow &row, Work &work, const QJsonObject &setting, QJsonObject rules)
{
    const qint64 cardDiscount = wholeOf(setting, "member_card_discount");
    work.cardDiscountFlag = 0;
    // Both ids are needed: without a member or a level the rules keep their own prices and the
    // flag stays 0.
    if (row.memberId != 0 && work.levelId != 0) {
        work.cardDiscountFlag = int(cardDiscount);
        for (int i = 0; i < rules.size(); ++i) {
            const QString index = QString::number(i);
            QJsonObject rule = rules.value(index).toObject();
            const QJsonObject price = levelPrice(run, work.levelId, setting, rule, row.settingId);
            // A missing row or one with status 0 leaves the rule's own price. Only the price is
            // replaced, and in this function's own copy, so the charge rules the run has read stay
            // unchanged for other records.
            if (!price.isEmpty() && wholeOf(price, "status") != 0) {
                rule.insert(QStringLiteral("price"), price.value(QStringLiteral("price")));
                rules.insert(index, rule);
            }
        }
    }
    // A chain member takes over the setting's discount flag even without a member of the venue,
    // but gets no level prices here.
    if (row.userMemberCloudId != 0 && work.levelId != 0 && g_strIsChain == QLatin1String("2"))
        work.cardDiscountFlag = int(cardDiscount);
    return rules;
}

// A set meal costs a flat price, whatever the minutes. It also sets the discount flag and the
// pricing start that applyDiscounts and applyMemberFactors read afterwards.
double setMealFee(const RecordRow &row, Work &work)
{
    if (row.type == int(BillingRecordType::Transferred) && row.originalPrice <= 0)
        return 0;
    const QString meal = QString::number(row.setMealInOut);
    const QJsonObject found = Database::selectListOne(
        QStringLiteral("select price,member_card_discount from setMeal where id = ") + meal);
    if (found.isEmpty())
        return 0;
    double fee = RowValue::number(found.value(QStringLiteral("price")));
    work.setMealCardDiscount = int(wholeOf(found, "member_card_discount"));
    // applyDiscounts takes the discount day from pricingStart, so a valid billing time decides
    // which day's discount the meal gets.
    if (TimeText::parse(row.billingTime).isValid())
        work.pricingStart = row.billingTime;
    // Cleared here because applyMemberFactors would keep the play factor whenever the charge
    // setting's own cardDiscountFlag is on.
    if (work.setMealCardDiscount == 0)
        work.playFactor = 1.0;
    if (row.memberId != 0) {
        const QJsonObject member = Database::selectListOne(
            QStringLiteral("SELECT setMealMemberLevel.* from userMember join setMealMemberLevel on "
                           "setMealMemberLevel.member_level_id = userMember.level_id where "
                           "setMealMemberLevel.status = 1 "
                           "and userMember.id = ")
            + QString::number(row.memberId) + QStringLiteral(" and setMealMemberLevel.set_meal_id = ")
            + meal);
        // An active price for the member's level replaces the meal's price; otherwise the common
        // price stands.
        if (!member.isEmpty())
            fee = RowValue::number(member.value(QStringLiteral("price")));
    }
    return fee;
}

} // namespace

// Chooses between three prices: the flat set meal, the seconds beyond setMealSecond when
// memberTime is set, or the whole rounded duration.
double CouponCostPass::tableFee(Run &run, const RecordRow &row, Work &work)
{
    const ChargeRules charge = run.charge(row.chargeId, row.settingId);
    const QJsonObject setting = settingRow(charge);
    qCDebug(passLog) << work.billed << "second";

    // Whole minutes once the starting period is reached.
    const int starting = int(wholeOf(setting, "starting_time"));
    BillingDuration d;
    d.seconds = static_cast<int>(work.billed);
    BillableTime::round(d, starting);
    // Must run before the set meal returns too, since it sets the cardDiscountFlag that
    // applyMemberFactors tests.
    const QJsonObject rules = memberRules(run, row, work, setting, charge.rules);

    Bill::Billing billing;
    // In re-pricing mode the covered seconds are held in work, to be written together with the
    // record's other figures.
    if (run.repricing)
        billing.holdSeconds(&work.coveredSeconds);
    const QString id = QString::number(row.id);
    if (row.setMealInOut != 0)
        return setMealFee(row, work);
    if (row.memberTime != 0) {
        const qint64 s = work.billed - row.setMealSecond;
        if (s <= 0)
            return 0;
        // The priced seconds are taken from the end of the session, so the start moves to s
        // seconds before now.
        work.pricingStart = QDateTime::fromSecsSinceEpoch(work.nowSeconds - s).toString(TimeText::kDateTime);
        qint64 m = s / 60;
        const bool running
            = row.type == int(BillingRecordType::InPlay) || row.type == int(BillingRecordType::Paused);
        // More than 30 odd seconds round up, but a running record below the starting time does
        // not. With a starting time of 15 minutes, 631 seconds count as 10 minutes in play and 11
        // once it has ended; 630 seconds count as 10 either way.
        if (s % 60 > 30 && (!running || s >= starting * 60))
            m += 1;
        work.billedMinutes = m;
        return billing.site(charge.setting, rules, int(m / 60), int(m % 60), work.pricingStart, work.nowText,
            id, int(s), 0, work.sections, 0);
    }
    // The call stands last in the condition, so it is made only for a paused mode 4 record outside
    // re-pricing. It comes before pricing; a failure marks the run but the fee is still worked
    // out.
    if (wholeOf(setting, "mode_id") == 4 && row.type == int(BillingRecordType::Paused) && !run.repricing
        && !DividedTimeStops::stopBilling(row.id, work.nowText))
        run.failed = true;
    if (row.memberType == 4 && work.billed == 0)
        return 0;
    work.billedMinutes = d.minutes;
    return billing.site(charge.setting, rules, d.minutes / 60, d.minutes % 60, work.pricingStart,
        work.nowText, id, d.seconds, 0, work.sections, 0);
}

// Restarts appliedFactor at 1 and gathers each discount in it, so it has to run before
// applyMemberFactors multiplies further and storeSections reads the result. A table discount wins
// over a type discount, and either one rules out the whole-bill discount.
double CouponCostPass::applyDiscounts(Run &run, const RecordRow &row, Work &work, double fee)
{
    work.appliedFactor = 1.0;
    if (work.tableFlag != 0) {
        fee *= work.tableFactor;
        work.appliedFactor = work.tableFactor;
    } else if (work.typeFlag != 0) {
        fee *= work.typeFactor;
        work.appliedFactor *= work.typeFactor;
    }

    if (work.setMealCardDiscount == 0 && !g_jsonEntireDiscount.isEmpty() && work.tableFlag == 0
        && work.typeFlag == 0) {
        const QString day = work.pricingStart.left(10);
        const QDate date = QDate::fromString(day, TimeText::kDate);
        const QString weekday = QString::number(date.isValid() ? date.dayOfWeek() : 0);
        // An entry for the exact date wins over the weekday's, keyed 1 for Monday to 7 for Sunday.
        // An unreadable date looks up "0".
        const QJsonValue entry = g_jsonEntireDiscount.contains(day) ? g_jsonEntireDiscount.value(day)
                                                                    : g_jsonEntireDiscount.value(weekday);
        if (entry.isObject()) {
            const QJsonObject e = entry.toObject();
            const double discount = RowValue::number(e.value(QStringLiteral("discount")));
            work.discountSource = 1;
            work.discountFactor = discount;
            // With next_day set, or when the session began today, the whole fee gets the discount.
            if (wholeOf(e, "next_day") != 0 || day == work.nowText.left(10)) {
                fee *= discount;
                work.appliedFactor *= discount;
            } else if (work.billedMinutes > 0 && date.isValid()) {
                // A session that began on an earlier day under a discount of that day alone: the
                // minutes up to the midnight that ends its first day at the discount, the rest
                // at the plain rate.
                const QDateTime from = TimeText::parse(work.pricingStart);
                const QDateTime midnight(date.addDays(1), QTime(0, 0));
                // The bounds keep the first day's share between nothing and all of the priced
                // minutes.
                const qint64 firstDay = qBound<qint64>(0, from.secsTo(midnight) / 60, work.billedMinutes);
                const double rate = fee / double(work.billedMinutes);
                const double before = fee;
                // A fee of 60 for 120 minutes from 23:30 at 0.8 has a rate of 0.5: 30 minutes cost
                // 12 and 90 cost 45, together 57, so appliedFactor is multiplied by 0.95.
                fee = rate * double(firstDay) * discount + rate * double(work.billedMinutes - firstDay);
                // A zero fee has no ratio to take, so the factor is left alone.
                if (before != 0)
                    work.appliedFactor *= fee / before;
            }
        }
    }

    if (!run.repricing && work.discountSource != 0)
        run.write(QStringLiteral("update billingRecord set auto_entire_id = ")
                + QString::number(work.discountSource) + QStringLiteral(",discount = ")
                + QString::number(work.discountFactor, 'g', 6) + QStringLiteral(" where id = ")
                + QString::number(row.id),
            Mirror::None, __LINE__);
    return fee;
}

double CouponCostPass::applyMemberFactors(const RecordRow &row, Work &work, double fee)
{
    // The play factor counts only if the charge setting or the set meal admits card discounts.
    if (work.cardDiscountFlag == 0 && work.setMealCardDiscount == 0)
        work.playFactor = 1.0;
    fee *= work.playFactor;
    work.appliedFactor *= work.playFactor;
    // The VIP factor stacks on the play factor, so 0.9 and 0.8 make 0.72. It needs the charge
    // setting's flag; a set meal's flag alone is not enough.
    if (g_strIsChain == QLatin1String("1") && row.userCloudId != 0 && work.cardDiscountFlag != 0) {
        fee *= g_dVipDiscount;
        work.appliedFactor *= g_dVipDiscount;
    }
    return fee;
}

// Needs the final appliedFactor, so it belongs after both discount steps. It does not test
// run.repricing itself.
void CouponCostPass::storeSections(Run &run, const RecordRow &row, Work &work)
{
    if (work.sections.isEmpty())
        return;
    for (int i = 0; i < work.sections.size(); ++i) {
        QJsonObject section = work.sections.value(QString::number(i)).toObject();
        // The price is derived from the untouched sectionPrice, so repeating the step does not
        // compound the discount.
        section.insert(QStringLiteral("price"),
            Money::fixed(
                RowValue::number(section.value(QStringLiteral("sectionPrice"))) * work.appliedFactor));
        work.sections.insert(QString::number(i), section);
    }
    const QString json = QString::fromUtf8(QJsonDocument(work.sections).toJson(QJsonDocument::Compact));
    const QString id = QString::number(row.id);
    // An existing type 0 row is updated rather than joined by a second one. The JSON is bound as a
    // value because its quotes would break the statement text.
    if (Database::selectCount(
            QStringLiteral("select id as count from billingSectionRecord where type = 0 and billing_id = ")
            + id)
        != 0)
        run.write(
            { QStringLiteral("update billingSectionRecord set text = ? where type = 0 and billing_id = ")
                    + id,
                { json } },
            Mirror::None, __LINE__);
    else
        run.write({ QStringLiteral("insert into billingSectionRecord (billing_id,text,type) values (") + id
                          + QStringLiteral(",?,0)"),
                      { json } },
            Mirror::None, __LINE__);
}
