/*
 * Reads charge settings and rules for pricing, and loads system values and discounts into globals.
 * A charge id and a setting id go to chargeSnapshot, which answers with the table and condition to
 * read from, so the queries here must use that source rather than name a table themselves. Rule
 * hours are normalised before they are compared or turned into windows, which keeps them in step
 * with the pricing.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/PassLog.h"
#include "billing/kernel/RuleHours.h"
#include "db/Database.h"
#include "db/tables/chargeSnapshot.h"

#include <QDebug>
#include <QSqlError>
#include <QVariant>

namespace {

// The first column of the first row, 0 when the statement fails or finds nothing.
int firstInt(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : 0;
}

// The column goes into the statement as it is, so pass only fixed column names. Settings are
// matched by id, rules below by set_id.
QString settingStatement(const QString &column, int chargeId, int settingId)
{
    const tables::chargeSnapshot::Source source = tables::chargeSnapshot::of(
        QStringLiteral("chargeSetting"), QStringLiteral("id"), chargeId, settingId);
    return QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + source.table
        + QStringLiteral(" WHERE ") + source.condition;
}

tables::chargeSnapshot::Source ruleSource(int chargeId, int settingId)
{
    return tables::chargeSnapshot::of(
        QStringLiteral("chargeRule"), QStringLiteral("set_id"), chargeId, settingId);
}

} // namespace

// The rules come first and the setting second, the reverse of the method's name. Both are
// QJsonObject, so a swap would compile without complaint.
QPair<QJsonObject, QJsonObject> BillingMgr::getChargeSettingAndRules(int charge_id, int setting_id)
{
    const tables::chargeSnapshot::Charge charge = tables::chargeSnapshot::charge(charge_id, setting_id);
    return { charge.rules, charge.setting };
}

int BillingMgr::getChargeModeId(int charge_id, int setting_id)
{
    return tables::chargeSnapshot::modeId(charge_id, setting_id);
}

// In minutes, as the booking duration multiplies it by 60. A missing setting gives 0, and rounding
// to minutes then applies from the start.
int BillingMgr::getStartingTime(int charge_id, int setting_id)
{
    return firstInt(settingStatement(QStringLiteral("starting_time"), charge_id, setting_id));
}

// Returns 0 when no rule matches or the query fails. The setting id comes before the charge id
// here and in getRuleHourWindows, unlike the other methods; the compiler cannot catch a swap.
int BillingMgr::findRuleIdByHours(int start_hour, int end_hour, int setting_id, int charge_id)
{
    // Both hours must match, as the rules are read for pricing (hours normalised, an end of 0
    // or 24 the midnight that ends the day); the first such rule in id order.
    const auto midnightAs24 = [](int hour) { return hour == 0 ? 24 : hour; };
    const tables::chargeSnapshot::Source source = ruleSource(charge_id, setting_id);
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select id, start_time, end_time from ") + source.table
            + QStringLiteral(" where ") + source.condition + QStringLiteral(" order by id"))) {
        while (q.next()) {
            // The normalising works on rows keyed by number, so each single row is wrapped as row
            // "0".
            QJsonObject rules { { QStringLiteral("0"),
                QJsonObject { { QStringLiteral("start_time"), q.value(1).toLongLong() },
                    { QStringLiteral("end_time"), q.value(2).toLongLong() } } } };
            RuleHours::normalizeRuleHours(rules);
            const QJsonObject rule = rules.value(QStringLiteral("0")).toObject();
            // Only the ends treat 0 and 24 as equal: a rule from 18 to 24 is found for 18 and 0,
            // but a start of 24 does not match a rule that starts at 0.
            if (rule.value(QStringLiteral("start_time")).toInt() == start_hour
                && midnightAs24(rule.value(QStringLiteral("end_time")).toInt()) == midnightAs24(end_hour))
                return q.value(0).toInt();
        }
    }
    qCDebug(passLog).noquote() << QStringLiteral("未找到匹配的计费规则: startHour=%1, endHour=%2, charge_id=%3")
                              .arg(start_hour)
                              .arg(end_hour)
                              .arg(charge_id);
    return 0;
}

QList<QPair<int, int>> BillingMgr::getRuleHourWindows(int setting_id, int charge_id)
{
    const tables::chargeSnapshot::Source source = ruleSource(charge_id, setting_id);
    // The hours as the pricing reads the rules (normalised), so a window names the rule it prices.
    QJsonObject rules = Database::selectList(QStringLiteral("SELECT start_time, end_time FROM ")
        + source.table + QStringLiteral(" WHERE ") + source.condition);
    // No rules, no windows: the caller gets an empty list.
    if (!rules.contains(QStringLiteral("0")))
        return {};
    RuleHours::normalizeRuleHours(rules);
    QList<QPair<int, int>> windows;
    // Relies on the rows being keyed "0", "1" and so on without gaps.
    for (int i = 0; i < rules.size(); ++i) {
        const QJsonObject rule = rules.value(QString::number(i)).toObject();
        windows << RuleHours::hourWindow(
            rule.value(QStringLiteral("start_time")).toInt(), rule.value(QStringLiteral("end_time")).toInt());
    }
    return windows;
}

double BillingMgr::getCouponTotal(int billing_id)
{
    double total = 0;
    Database::forEachRow(QStringLiteral("select total_price from billingCouponRecord where billing_id = ")
            + QString::number(billing_id),
        [&](const QSqlQuery &q) { total += q.value(0).toDouble(); });
    return total;
}

// Turns numbered rule rows into one time_rules array. Rules already in that form are returned
// unchanged, so converting twice does no harm; without a row "0" the result is empty.
QJsonObject BillingMgr::convertToTimeRules(QJsonObject rules)
{
    if (rules.contains(QStringLiteral("time_rules")))
        return rules;
    if (!rules.contains(QStringLiteral("0")))
        return {};
    QJsonArray timeRules;
    // Counts all keys, also those that are no rows: with "0", "1" and one named key the count is
    // 3, and the absent "2" is skipped below.
    const int count = rules.size();
    for (int i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        if (!rules.contains(key))
            continue;
        const QJsonObject rule = rules.value(key).toObject();
        QJsonObject converted { { QStringLiteral("start_hour"), rule.value(QStringLiteral("start_time")) },
            { QStringLiteral("end_hour"), rule.value(QStringLiteral("end_time")) },
            { QStringLiteral("price_per_hour"), rule.value(QStringLiteral("price")) } };
        // Minutes are copied only where the rule has them, so a reader can still tell a missing
        // minute from 0.
        for (const QString &extra : { QStringLiteral("start_minute"), QStringLiteral("end_minute") })
            if (rule.contains(extra))
                converted.insert(extra, rule.value(extra));
        timeRules.append(converted);
    }
    if (timeRules.isEmpty())
        return {};
    return QJsonObject { { QStringLiteral("time_rules"), timeRules }, { QStringLiteral("mode_id"), 4 } };
}

// Only active rows are read and unknown keys ignored. A global whose key is absent keeps its
// value. The discount is taken over unchecked, so validateConfiguration must run afterwards to
// catch one out of range.
void BillingMgr::loadSystemConfig()
{
    Database::forEachRow(
        QStringLiteral("SELECT * FROM system_config WHERE status = 1"), [](const QSqlQuery &q) {
            const QString key = q.value(QStringLiteral("config_key")).toString();
            const QString value = q.value(QStringLiteral("config_value")).toString();
            if (key == QLatin1String("countdown_voice"))
                g_nCountdownVoice = value.toInt() == 1 ? 1 : 0;
            else if (key == QLatin1String("vip_discount"))
                g_dVipDiscount = value.toDouble();
        });
    loadEntireDiscounts();
}

// Dates and weekdays share one object, each row under the text of its own column. The weekdays are
// added last and would replace an entry with the same key.
void BillingMgr::loadEntireDiscounts()
{
    QJsonObject discounts;
    // Builds the row handler for one key column. The handler refers to the local discounts object,
    // so it must not outlive this call.
    const auto add = [&discounts](const char *keyColumn) {
        return [&discounts, keyColumn](const QSqlQuery &q) {
            discounts.insert(q.value(QLatin1String(keyColumn)).toString(),
                QJsonObject { { QStringLiteral("id"), q.value(QStringLiteral("id")).toInt() },
                    { QStringLiteral("discount"), q.value(QStringLiteral("discount")).toDouble() },
                    { QStringLiteral("next_day"), q.value(QStringLiteral("next_day")).toInt() } });
        };
    };
    Database::forEachRow(
        QStringLiteral("SELECT * FROM entire_discount WHERE type = 1 AND status = 1"), add("date"));
    Database::forEachRow(
        QStringLiteral("SELECT * FROM entire_discount WHERE type = 2 AND status = 1"), add("week"));
    // Replaced as a whole, so discounts no longer active disappear and readers never meet a
    // half-filled set.
    g_jsonEntireDiscount = discounts;
}
