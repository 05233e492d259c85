/*
 * Puts discounts and member prices on fees. The two discount functions pass their arguments on to
 * FeeDiscounts and add the venue's settings or the global entire discount, so the arithmetic there
 * works on values it is given. The member price functions look a price up by level, set, setting,
 * mode and rule: applyFixedMemberPrice writes it into the rules, while getMemberPriceInfo leaves
 * the rules alone and reports both prices of rule "0".
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/PassReads.h"
#include "billing/pass/VenueDiscounts.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/FeeDiscounts.h"
#include "billing/kernel/PassLog.h"
#include "db/tables/chargeSnapshot.h"

#include <QDebug>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

double BillingMgr::applyFeeDiscounts(double fee, const QString &start_time, double card_rate,
    TableDiscount &discount, int member_card_discount, int user_cloud_id, double entire_discount_factor,
    double coupon_sum)
{
    return FeeDiscounts::applyFeeDiscounts(fee, start_time, card_rate, discount, member_card_discount,
        user_cloud_id, entire_discount_factor, coupon_sum, VenueDiscounts::settings());
}

double BillingMgr::applyEntireDiscount(double fee, const QString &start_time, TableDiscount &discount)
{
    return FeeDiscounts::applyEntireDiscount(fee, start_time, discount, g_jsonEntireDiscount);
}

QString BillingMgr::buildMemberPriceQuery(int level_id, int set_id, int setting_id, int mode_id, int rule_id)
{
    return tables::chargeSnapshot::memberPriceQuery(level_id, set_id, setting_id, mode_id, rule_id);
}

void BillingMgr::applyFixedMemberPrice(
    int level_id, int setting_id, const QJsonObject &setting_rows, QJsonObject &rules)
{
    const tables::chargeSnapshot::SettingKey key = tables::chargeSnapshot::keyOf(setting_rows);
    qCDebug(passLog).noquote() << "开始应用固定会员价，会员等级:" << level_id << "套餐ID:" << key.setId
                       << "计费模式:" << key.modeId;
    const int count = rules.size();
    for (int i = 0; i < count; ++i) {
        const QString index = QString::number(i);
        // Rules are keyed by their number as text: three rules are read as "0", "1" and "2".
        if (!rules.contains(index))
            continue;
        QJsonObject rule = rules.value(index).toObject();
        const QString sql = buildMemberPriceQuery(level_id, key.setId, setting_id, key.modeId,
            static_cast<int>(RowValue::whole(rule.value(QStringLiteral("id")))));
        qCDebug(passLog).noquote() << "查询会员价SQL:" << sql;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql)) {
            qWarning().noquote() << "SQL执行失败:" << q.lastError().text();
            // A failed query costs this rule its member price; the loop goes on and the rule keeps
            // the price it had.
            continue;
        }
        if (!q.next())
            continue;
        const int status = q.value(QStringLiteral("status")).toInt();
        const double price = q.value(QStringLiteral("price")).toDouble();
        if (status != 1 || price <= 0)
            continue;
        // Read before the overwrite below, so original_price keeps the rule's former price. The
        // rules should come in with their list prices, as a second run would take the member price
        // for the original.
        const QJsonValue before = rule.value(QStringLiteral("price"));
        rule.insert(QStringLiteral("original_price"), before);
        rule.insert(QStringLiteral("price"), price);
        rule.insert(QStringLiteral("is_member_price"), true);
        // rule is a copy, so the change reaches the caller's rules once it is put back under the
        // same key.
        rules.insert(index, rule);
        qCDebug(passLog).noquote() << "应用固定会员价：规则" << i << "原价" << RowValue::number(before) << "会员价"
                           << price;
    }
}

double BillingMgr::getMemberLevelPrice(
    int level_id, int setting_id, const QJsonObject &setting_rows, int rule_id)
{
    const auto read = [&] {
        return tables::chargeSnapshot::memberLevelPrice(level_id, setting_id, setting_rows, rule_id);
    };
    if (!m_passReads)
        return read();
    const tables::chargeSnapshot::SettingKey key = tables::chargeSnapshot::keyOf(setting_rows);
    // The five numbers memberPriceQuery makes its statement of.
    return m_passReads->memberPrice({ level_id, key.setId, setting_id, key.modeId, rule_id }, read);
}

MemberPriceInfo BillingMgr::getMemberPriceInfo(
    int level_id, int setting_id, const QJsonObject &setting_rows, const QJsonObject &rules)
{
    // Without rules the caller gets the struct as constructed, and no price is looked up.
    MemberPriceInfo info;
    if (rules.isEmpty())
        return info;
    const QJsonObject rule = rules.value(QStringLiteral("0")).toObject();
    info.rule_price = RowValue::number(rule.value(QStringLiteral("price")));
    info.member_price = getMemberLevelPrice(level_id, setting_id, setting_rows,
        static_cast<int>(RowValue::whole(rule.value(QStringLiteral("id")))));
    // A price of 0 counts as none: 48 against a rule price of 60 sets the flag, 0 leaves it off.
    info.has_member_price = info.member_price > 0;
    return info;
}
