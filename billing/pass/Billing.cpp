/*
 * Gathers what the pure charge kernel needs to price table and assistant time, and passes on what
 * it answers. Both site and sitePrice run through price, which turns the rows into values, adds
 * moments, pauses and festival prices where the charge mode uses them, and calls the kernel. The
 * covered seconds then go to the caller's variable, the pass's copy or the record's row, depending
 * on the pointers set beforehand with holdSeconds and writeThrough. The service fee, festival
 * price and period splitting are thin steps around their own kernel functions and store nothing.
 */
#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "billing/pass/DividedTimeBillingMgr.h"
#include "billing/pass/PassReads.h"
#include "billing/kernel/ChargeKernel.h"
#include "billing/kernel/ServeFee.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

QDateTime timeOf(const QString &text)
{
    return TimeText::parse(text);
}

// The first column of the first row of a statement on one integer value; 0 when there is none.
qint64 firstInteger(const QString &sql, qint64 value)
{
    PreparedStatements::Prepared read(sql);
    // A failed read and a null column also come out as 0, which memberLevel takes for a guest.
    return read.exec({ value }) && read.query().next() ? read.query().value(0).toLongLong() : 0;
}

// The member level of the session a record belongs to: 0 for guests.
qint64 memberLevel(qint64 recordId, int type)
{
    // An assistant record takes its member from the table session it was booked on, hence the
    // join.
    const qint64 memberId = firstInteger(type == 0
            ? QStringLiteral("select member_id from billingRecord where id = ?")
            : QStringLiteral("select billingRecord.member_id from assistantRecord join billingRecord on "
                             "billingRecord.id = assistantRecord.billing_record_id where assistantRecord.id = ?"),
        recordId);
    return memberId == 0 ? 0 : firstInteger(QStringLiteral("select level_id from userMember where id = ?"), memberId);
}

// Reads the price rows of one rule for one member level, level 0 being the guests' rows. Both
// values are integers, so they can be joined into the statement as digits.
QList<FestivalRow> festivalRows(qint64 level, qint64 ruleId)
{
    QList<FestivalRow> rows;
    Database::forEachRow(QStringLiteral("select * from festivalList where  cardtype = ")
            + QString::number(level) + QStringLiteral(" and ruleId = ") + QString::number(ruleId),
        [&rows](const QSqlQuery &q) {
            QJsonObject row;
            for (const char *column : { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                     "Sunday", "festival1", "festival2", "festival3", "festivalType" })
                row.insert(QLatin1String(column), q.value(QLatin1String(column)).toDouble());
            row.insert(QStringLiteral("date"), q.value(QStringLiteral("date")).toString());
            rows << FestivalRow::fromRow(row);
        });
    return rows;
}

// The kernel hands its remarks back as text; they are logged here under the name of the public
// method.
void logNotes(const QStringList &notes, const char *function)
{
    for (const QString &note : notes)
        qWarning().noquote() << function << note;
}

} // namespace

double Bill::Billing::site(QJsonObject settingRows, QJsonObject rules, int hours, int minutes,
    QString startTime, QString endTime, QString recordId, int billableSeconds, int type,
    QJsonObject &sections, int extraSeconds)
{
    return price(settingRows, rules, hours, minutes, startTime, endTime, recordId, billableSeconds, type,
        sections, extraSeconds, true);
}

double Bill::Billing::sitePrice(QJsonObject settingRows, QJsonObject rules, int hours, int minutes,
    QString startTime, QString endTime, QString recordId, int billableSeconds, int type,
    QJsonObject &sections, int extraSeconds)
{
    return price(settingRows, rules, hours, minutes, startTime, endTime, recordId, billableSeconds, type,
        sections, extraSeconds, false);
}

// Only storeSeconds tells site (true) from sitePrice (false): the reads and the fee are the same,
// so a part of the time is priced by the same rules as the whole.
double Bill::Billing::price(const QJsonObject &settingRows, const QJsonObject &rules, int hours, int minutes,
    const QString &startTime, const QString &endTime, const QString &recordId, int billableSeconds, int type,
    QJsonObject &sections, int extraSeconds, bool storeSeconds)
{
    // The id reaches the statements only as a number; without one nothing is read or written.
    qint64 id = 0;
    // An unreadable id does not stop the pricing: the fee is still worked out, with guest prices,
    // no pauses and no stored seconds.
    const bool hasId = JsonRead::integer(recordId, &id);
    if (!hasId)
        qWarning().noquote() << "Bill::Billing::site"
                             << "not a record id:" << recordId;

    ChargeSettingValues setting;
    QList<ChargeRuleValues> ruleValues;
    if (m_passReads) {
        m_passReads->chargeValues(settingRows, rules, &setting, &ruleValues);
    } else {
        setting = ChargeSettingValues::fromRows(settingRows);
        ruleValues = ChargeRuleValues::fromRows(rules);
    }
    ChargeKernel::PlayedTime played;
    played.hours = hours;
    played.minutes = minutes;
    played.billableSeconds = billableSeconds;
    played.extraSeconds = extraSeconds;
    // Only periods of the day and sections read the moments themselves.
    if (setting.modeId == 3 || setting.modeId == 4) {
        played.start = timeOf(startTime);
        played.end = timeOf(endTime);
    }

    ChargeKernel::SectionContext context;
    context.recordType = type;
    // Mode 4 with a single rule gets neither pauses nor festival prices, so these are read only
    // from two rules up.
    if (setting.modeId == 4 && ruleValues.size() > 1) {
        // The member's level picks the festival prices of the periods.
        const qint64 level = hasId ? memberLevel(id, type) : 0;
        if (hasId)
            context.pauses
                = DividedTimeBillingMgr::GetInstance().getPauseRecordsByType(static_cast<int>(id), type);
        // Rule values can share an id, while festival rows belong to the id: values with ids 7, 7
        // and 9 cause two reads, one for 7 and one for 9.
        QSet<qint64> seen;
        for (const ChargeRuleValues &rule : ruleValues)
            if (!seen.contains(rule.id)) {
                seen.insert(rule.id);
                context.festivalRows.insert(rule.id, festivalRows(level, rule.id));
            }
    }

    const ChargeKernel::SiteResult result = ChargeKernel::site(setting, ruleValues, played, context);
    logNotes(result.notes, "Bill::Billing::site");
    // Without sections in the result, the caller's object keeps what it held.
    if (result.hasSections)
        sections = result.sections;
    if (storeSeconds && result.writesSeconds && hasId) {
        // The covered seconds are this computer's own: not queued for the cloud.
        const auto write = [&] {
            return Write::run({ QStringLiteral("update ")
                                    + (type == 0 ? QStringLiteral("billingRecord") : QStringLiteral("assistantRecord"))
                                    + QStringLiteral(" set billing_second = ? where id = ?"),
                                  { result.coveredSeconds, id } },
                Mirror::None, "Bill::Billing::site", __LINE__);
        };
        // The order matters: held seconds win over the pass's copy, so a caller that writes the
        // row itself causes no extra statement. An assistant record (type 1) goes straight to its
        // own update, whichever pointer is set.
        if (type == 0 && m_heldSeconds)
            *m_heldSeconds = result.coveredSeconds;
        else if (type == 0 && m_passReads)
            m_passReads->write(static_cast<int>(id), { QStringLiteral("billing_second") },
                { result.coveredSeconds }, write);
        else
            write();
    }
    return result.fee;
}

// Nothing is stored here, so newly counted seconds last only if the caller keeps the returned
// serve_second.
QJsonObject Bill::Billing::serve(
    QJsonObject serveRows, QString now, QString timeMark, int serveSecond, int type)
{
    const ServeFee::Result result = ServeFee::serve(
        ServeCostValues::fromRows(serveRows), timeOf(now), timeOf(timeMark), serveSecond, type);
    if (result.added > 0)
        qCDebug(passLog) << "serve_second" << result.added << "Bill::Billing::serve";
    logNotes(result.notes, "Bill::Billing::serve");
    return QJsonObject {
        { QStringLiteral("serve_price"), result.price },
        { QStringLiteral("serve_second"), result.seconds },
    };
}

// cardType is the member level, matched against the cardtype column; the lookup then chooses among
// that rule's rows by the date.
FestivalPrice Bill::Billing::festivalPrice(int cardType, int ruleId, QString date)
{
    return FestivalPrices::lookup(festivalRows(cardType, ruleId), date);
}

QJsonObject Bill::Billing::splitOvernightPeriods(QJsonObject periods)
{
    return DayPeriods::splitOvernightPeriods(periods);
}

QMap<QString, QList<TimeSegment>> Bill::Billing::splitByDayAndPeriod(
    QString start, QString end, QList<HourWindow> windows)
{
    const QDateTime from = timeOf(start);
    const QDateTime to = timeOf(end);
    // One unreadable end is enough for an empty map; nothing is split then.
    if (!from.isValid() || !to.isValid()) {
        qWarning() << "Invalid time format!";
        return {};
    }
    return DayPeriods::splitByDayAndPeriod(from, to, windows);
}
