#pragma once

#include "app/state/globals.h"
#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/ChargeKernel.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/RuleHours.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSqlQuery>
#include <QStringList>

// The lean way to price table time, for benchmark baselines: the charge settings and their
// rules read once for all sessions, each session's billable time measured and priced by the
// kernel (by the hour, a package, periods of the day, per session).
namespace KernelPricing {

// A setting's switches for the member cards and the service fee.
struct CardSwitches
{
    int memberCardDeduct = 0;
    int memberCardDiscount = 0;
    int serve = 0;
};

struct Charges
{
    QHash<qint64, ChargeSettingValues> settings;
    QHash<qint64, QList<ChargeRuleValues>> rules;
    QHash<qint64, CardSwitches> switches;
};

// The settings of `settingTable` whose `key` is one of `ids`, and the rules of `ruleTable` whose
// `ruleKey` is one of them (in id order, hours normalised as the pass reads them): e.g.
// chargeSetting_copy1 and chargeRule_copy1 by setting_id, or chargeSetting by id and chargeRule
// by set_id. Two statements.
inline Charges read(const QString &settingTable, const QString &key, const QString &ruleTable,
    const QString &ruleKey, const QList<qint64> &ids)
{
    QStringList in;
    for (qint64 id : ids)
        in << QString::number(id);
    Charges charges;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral(
        "select %1,mode_id,starting_time,starting_fare,the_highest,the_highest_price,exceed_type,"
        "exceed_min_1,exceed_min_2,exceed_min_3,exceed_price,section_type,section_charge_type,"
        "member_card_deduct,member_card_discount,serve from %2 where %1 in (%3)")
               .arg(key, settingTable, in.join(QLatin1Char(','))));
    while (q.next()) {
        QJsonObject row;
        int column = 1;
        for (const char *name : { "mode_id", "starting_time", "starting_fare", "the_highest", "the_highest_price",
                 "exceed_type", "exceed_min_1", "exceed_min_2", "exceed_min_3", "exceed_price", "section_type",
                 "section_charge_type" })
            row.insert(QLatin1String(name), q.value(column++).toDouble());
        charges.settings.insert(q.value(0).toLongLong(), ChargeSettingValues::fromRow(row));
        charges.switches.insert(
            q.value(0).toLongLong(), { q.value(13).toInt(), q.value(14).toInt(), q.value(15).toInt() });
    }
    QHash<qint64, QJsonObject> ruleRows;
    q.exec(QStringLiteral("select %1,id,start_time,end_time,price,section_time from %2 where %1 in (%3) "
                          "order by %1, id")
               .arg(ruleKey, ruleTable, in.join(QLatin1Char(','))));
    while (q.next()) {
        QJsonObject &rows = ruleRows[q.value(0).toLongLong()];
        rows.insert(QString::number(rows.size()),
            QJsonObject { { "id", q.value(1).toDouble() }, { "start_time", q.value(2).toDouble() },
                { "end_time", q.value(3).toDouble() }, { "price", q.value(4).toDouble() },
                { "section_time", q.value(5).toDouble() } });
    }
    for (auto it = ruleRows.begin(); it != ruleRows.end(); ++it) {
        RuleHours::normalizeRuleHours(it.value());
        charges.rules.insert(it.key(), ChargeRuleValues::fromRows(it.value()));
    }
    return charges;
}

// The table fee of a measured (and rounded) billable time under one setting, priced up to the
// second after now.
inline ChargeKernel::SiteResult price(const BillingDuration &d, const QDateTime &now,
    const ChargeSettingValues &setting, const QList<ChargeRuleValues> &rules)
{
    ChargeKernel::PlayedTime played;
    played.hours = d.hours;
    played.minutes = d.rest_minutes;
    played.billableSeconds = d.seconds;
    played.start = QDateTime::fromString(d.start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    played.end = now.addSecs(1);
    return ChargeKernel::site(setting, rules, played);
}

// A session's billable time: measured, then rounded to the setting's starting time.
inline BillingDuration billable(const BillableTime::Span &span, const ChargeSettingValues &setting)
{
    int cardSeconds = 0;
    BillingDuration d = BillableTime::measure(span, cardSeconds);
    BillableTime::round(d, setting.startingTime);
    return d;
}

// The table fee of a session's span under one setting.
inline ChargeKernel::SiteResult price(
    const BillableTime::Span &span, const ChargeSettingValues &setting, const QList<ChargeRuleValues> &rules)
{
    return price(billable(span, setting), span.now, setting, rules);
}

} // namespace KernelPricing
