/*
 * Works out how many seconds of a session are billed. Each measurement takes the record's own
 * pause seconds, lets exchangedSessionStart replace the start and add pauses of the exchanged
 * records, and hands the resulting span to BillableTime. While m_passReads is set, exchanged
 * starts, starting times and table pauses are asked of it first, and the database is the fallback.
 * calculateBillingDuration returns unrounded time that its caller rounds with
 * roundBillingDuration; calculateBillingDurationAtTimer rounds its own.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/PassReads.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/tables/stopRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlError>
#include <QVariant>

namespace {

// A missing key, a text value or a number with a fraction gives 0.
int intOf(const QJsonObject &record, const char *key)
{
    return record.value(QLatin1String(key)).toInt();
}

QString textOf(const QJsonObject &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// Start and pauses are parameters rather than read from the record, because an exchange may have
// changed both. The span holds a pointer to the memo, which must outlive it.
BillableTime::Span spanOf(const QJsonObject &record, const QString &start, int pauseSeconds,
    const QString &billingTime, MomentMemo &moments)
{
    BillableTime::Span span;
    span.recordId = intOf(record, "id");
    span.type = intOf(record, "type");
    span.timer = textOf(record, "timer");
    span.end = textOf(record, "end");
    span.start = start;
    span.pauseSeconds = pauseSeconds;
    span.billingTime = billingTime;
    span.now = SystemClock::now();
    span.moments = &moments;
    return span;
}

} // namespace

BillingDuration BillingMgr::calculateBillingDuration(
    const QJsonObject &record, const PeriodCardDeduction &starts, BillingMemberCard &card)
{
    // Starts at the record's own pauses; the next call may add to it, so the span has to be built
    // after that call.
    int pauses = intOf(record, "stop_billing_second");
    const QString start = exchangedSessionStart(record, starts.start, pauses);
    return BillableTime::measure(spanOf(record, start, pauses, starts.billing_time, moments()), card.second);
}

BillingDuration BillingMgr::calculateBillingDurationAtTimer(
    const QJsonObject &record, const PeriodCardDeduction &deduction)
{
    int pauses = intOf(record, "stop_billing_second");
    const QString start = exchangedSessionStart(record, deduction.start, pauses);
    // Here the deducted seconds come from the deduction itself, where calculateBillingDuration
    // hands over the card's seconds.
    BillingDuration d = BillableTime::measureAtTimer(
        spanOf(record, start, pauses, deduction.billing_time, moments()), deduction.deducted_seconds);
    roundBillingDuration(record, d);
    BillableTime::logResult(d);
    return d;
}

void BillingMgr::roundBillingDuration(const QJsonObject &record, BillingDuration &duration)
{
    const int chargeId = intOf(record, "charge_id");
    const int settingId = intOf(record, "setting_id");
    const auto read = [&] { return getStartingTime(chargeId, settingId); };
    BillableTime::round(
        duration, m_passReads ? m_passReads->startingTime(chargeId, settingId, read) : read());
}

// Seconds and text are taken from one moment, so the two outputs agree even if the clock moves on
// meanwhile.
void BillingMgr::referenceTime(const QJsonObject &record, int &seconds, QString &text)
{
    const QDateTime t
        = BillableTime::referenceTime(intOf(record, "type"), textOf(record, "end"), SystemClock::now());
    seconds = static_cast<int>(moments().epochSeconds(t));
    text = TimeText::text(t);
}

// Gives the start of the earliest ended record in the exchange chain, or the given start if there
// is none. pause_seconds goes in with the record's own pauses and comes out with those of the
// chain added.
QString BillingMgr::exchangedSessionStart(const QJsonObject &record, const QString &start, int &pause_seconds)
{
    QString known;
    if (m_passReads
        && m_passReads->exchangedStart(
            intOf(record, "id"), intOf(record, "charge_id"), start, &known, &pause_seconds))
        return known;
    // In these queries is_charging is 0 while a record is running and 1 once it is not.
    const QString id = QString::number(intOf(record, "id"));
    const QString charge = QString::number(intOf(record, "charge_id"));
    // A session that still has a record moved into it that is charging keeps its own start.
    if (Database::selectExists(QStringLiteral("select * from billingRecord where type = 2 and exchange_id = ")
            + id + QStringLiteral(" and is_charging = 0 and charge_id = ") + charge
            + QStringLiteral(" and id != ") + id))
        return start;
    const QString chain = Database::exchangeChainIds(id, charge);
    if (chain.isEmpty())
        return start;
    QString first;
    bool found = false;
    // Ascending ids make the first row the earliest record: its start is kept, while the pauses of
    // each row are added. Own pauses of 60 and chain rows with 120 and 30 give 210. Leaving out
    // the record's own id keeps its pauses from counting twice.
    Database::forEachRow(QStringLiteral("select * from billingRecord where type = 2 and id in (") + chain
            + QStringLiteral(") and is_charging = 1 and charge_id = ") + charge
            + QStringLiteral(" and id != ") + id
            + QStringLiteral(" and set_meal_in_out = 0 order by id asc;"),
        [&](const QSqlQuery &q) {
            pause_seconds += q.value(QStringLiteral("stop_billing_second")).toInt();
            if (!found) {
                first = q.value(QStringLiteral("start")).toString();
                found = true;
            }
        });
    return found ? first : start;
}

// The same local time is another epoch second in another zone, so remembered moments are dropped
// when TZ changes. Callers share this one memo.
MomentMemo &BillingMgr::moments()
{
    const QByteArray zone = qgetenv("TZ");
    if (zone != m_momentsZone) {
        m_moments.clear();
        m_momentsZone = zone;
    }
    return m_moments;
}

QList<PauseRecord> BillingMgr::loadPauseRecords(int parent_id, int type)
{
    QList<PauseRecord> pauses;
    // PassReads is asked for pauses of type 0 alone; other types, and parents it cannot answer
    // for, are read from the table.
    if (type == 0 && m_passReads && m_passReads->tablePauses(parent_id, &pauses))
        return pauses;
    return tables::stopRecord::pauses(parent_id, type);
}

int BillingMgr::calculateSecondsInTimeWindows(
    QDateTime start, QDateTime end, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows)
{
    return BillableTime::secondsInTimeWindows(start, end, pauses, windows);
}

BillingDuration BillingMgr::windowDuration(
    BillingDuration duration, QList<PauseRecord> pauses, QList<QPair<QTime, QTime>> windows)
{
    return BillableTime::windowDuration(duration, pauses, windows);
}

// Negative when to lies before from; 10:00:00 to 10:05:00 gives 300.
int BillingMgr::secondsBetween(QString from, QString to)
{
    return static_cast<int>(BillableTime::epochSeconds(to) - BillableTime::epochSeconds(from));
}

double BillingMgr::sumRounded(double a, double b, double c, double d)
{
    // The parts are added first and go through Money::cents once, so fractions of a cent can add
    // up before rounding.
    return Money::cents(a + b + c + d, Money::Rounding::Binary);
}

int BillingMgr::stopBillingSeconds(QString billing_id)
{
    // The text must parse as an integer before it enters the SQL. Bad text, a failed query, a
    // missing row and a null column all give 0, so the caller cannot tell them from a session
    // without pauses.
    qint64 id = 0;
    if (!JsonRead::integer(billing_id, &id))
        return 0;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("SELECT stop_billing_second FROM billingRecord WHERE id = %1").arg(id))
        || !q.next())
        return 0;
    return q.value(0).toInt();
}
