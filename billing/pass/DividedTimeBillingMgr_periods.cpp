/*
 * Supplies what the divided-time calculation leans on: its switches, its counters, two caches of
 * limited cost, and the arithmetic on periods and pauses. After construction the counters are read
 * and changed here under m_mutex. Where a pause row is set against a period, its start and end are
 * seconds counted from the period's start, and they become clock times before they are clipped.
 * Rounding by section type is done separately for time that is charged and for time that a card
 * covers, because the two round differently. Several period methods only pass on to
 * DividedPeriods.
 */
#include "billing/pass/DividedTimeBillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/DividedSegments.h"
#include "services/SystemClock.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>

// Each stored split costs 1, so the segment cache begins with room for 100 periods. The rule cache
// gets half of that, the same proportion setCacheMaxCost keeps.
DividedTimeBillingMgr::DividedTimeBillingMgr()
    : m_segmentCache(100)
    , m_ruleCache(50)
{
    m_statistics.statisticsSince = SystemClock::now();
    qInfo().noquote() << m_logPrefix << "分时段计费管理器初始化完成";
}

DividedTimeBillingMgr &DividedTimeBillingMgr::instance()
{
    return GetInstance();
}

// The flag is tested after the caller has built the message, so a costly text should be guarded by
// the caller, as parsePriceRules does.
void DividedTimeBillingMgr::logVerbose(const QString &message) const
{
    if (m_verboseLogging)
        qCDebug(passLog).noquote() << m_logPrefix << message;
}

// ---- Settings and statistics ----

void DividedTimeBillingMgr::setCacheEnabled(bool on)
{
    // The flag is tested when a split is stored. Entries already in the cache stay until they are
    // evicted or clearCache runs.
    m_cacheEnabled = on;
    qInfo().noquote() << m_logPrefix << QStringLiteral("缓存已%1").arg(on ? "启用" : "禁用");
}

void DividedTimeBillingMgr::setCacheMaxCost(int cost)
{
    // Lowering the limit below the cost in use evicts entries at once. The half for the rule cache
    // is an integer division, so a cost of 5 gives it 2.
    m_segmentCache.setMaxCost(cost);
    m_ruleCache.setMaxCost(cost / 2);
    qInfo().noquote() << m_logPrefix << QStringLiteral("缓存最大成本设置为%1").arg(cost);
}

void DividedTimeBillingMgr::setDecimalPlaces(int places)
{
    // Values outside 2 to 6 are pulled to the nearest end, so 1 becomes 2 and 9 becomes 6. The log
    // shows the value in force, not the one asked for.
    m_decimalPlaces = std::clamp(places, 2, 6);
    qInfo().noquote() << m_logPrefix << QStringLiteral("小数位数设置为%1").arg(m_decimalPlaces);
}

void DividedTimeBillingMgr::setVerboseLogging(bool on)
{
    m_verboseLogging = on;
    qInfo().noquote() << m_logPrefix << QStringLiteral("详细日志已%1").arg(on ? "启用" : "禁用");
}

// Returns a copy made while the lock is held, so the counters in it belong together.
Statistics DividedTimeBillingMgr::getStatistics()
{
    QMutexLocker lock(&m_mutex);
    return m_statistics;
}

void DividedTimeBillingMgr::resetStatistics()
{
    QMutexLocker lock(&m_mutex);
    m_statistics.totalCalculations = 0;
    m_statistics.cacheHits = 0;
    m_statistics.completedCalculations = 0;
    m_statistics.failedCalculations = 0;
    m_statistics.totalCalculationMs = 0;
    // A null time shows that nothing has been calculated since the reset.
    m_statistics.lastCalculationTime = QDateTime();
    m_statistics.statisticsSince = SystemClock::now();
    qInfo().noquote() << m_logPrefix << "统计信息已重置";
}

double DividedTimeBillingMgr::averageCalculationTime()
{
    QMutexLocker lock(&m_mutex);
    // Averages over completed runs alone, since rejected ones add no time: 300 ms over 4 runs
    // gives 75. With no completed run the answer is 0 instead of a division by zero.
    return m_statistics.completedCalculations == 0
        ? 0.0
        : static_cast<double>(m_statistics.totalCalculationMs) / m_statistics.completedCalculations;
}

double DividedTimeBillingMgr::cacheHitRate()
{
    QMutexLocker lock(&m_mutex);
    // A percentage: 3 hits in 12 calculations give 25.
    return m_statistics.totalCalculations == 0
        ? 0.0
        : static_cast<double>(m_statistics.cacheHits) / m_statistics.totalCalculations * 100;
}

// ---- Caches ----

QString DividedTimeBillingMgr::makeCacheKey(
    const QDateTime &start, const QDateTime &end, const QJsonObject &rules) const
{
    // Exact seconds: two periods a few minutes apart must never share a split.
    QStringList parts { start.toString(TimeText::kDigits), end.toString(TimeText::kDigits) };
    // Pads to two digits so that joined hours and minutes stay distinct. Unpadded, 1:12 and 11:2
    // would both read 112; padded they read 0112 and 1102.
    const auto two
        = [](const QJsonValue &v) { return QStringLiteral("%1").arg(v.toInt(), 2, 10, QLatin1Char('0')); };
    for (const QJsonValue &value : rules.value(QStringLiteral("time_rules")).toArray()) {
        const QJsonObject r = value.toObject();
        // The price is part of the key, so a changed price gives a new key. A rule from 9:00 to
        // 12:30 at 39.5 adds "0900-1230:3950".
        parts << QStringLiteral("%1%2-%3%4:%5")
                     .arg(two(r.value("start_hour")), two(r.value("start_minute")), two(r.value("end_hour")),
                         two(r.value("end_minute")))
                     .arg(static_cast<qint64>(r.value("price_per_hour").toDouble() * 100));
    }
    // The digest serves to shorten the joined text to a key of 32 hex characters.
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Md5).toHex());
}

bool DividedTimeBillingMgr::getCachedSegments(const QString &key, QList<DividedTimeSegment> &out)
{
    const QList<DividedTimeSegment> *found = m_segmentCache.object(key);
    // An empty list counts as a miss, and out is then left as it was.
    if (!found || found->isEmpty())
        return false;
    {
        QMutexLocker lock(&m_mutex);
        ++m_statistics.cacheHits;
        emit cacheHit(key);
    }
    // Copies the list, because the cache owns the stored one and may delete it at a later insert.
    out = *found;
    return true;
}

void DividedTimeBillingMgr::cacheSegments(const QString &key, const QList<DividedTimeSegment> &segments)
{
    // Empty splits are not stored, so a period that could not be cut is tried again next time.
    if (!m_cacheEnabled || key.isEmpty() || segments.isEmpty())
        return;
    // The cache takes ownership of the new list. With a cost of 1 for each entry, the maximum cost
    // is a number of periods.
    m_segmentCache.insert(key, new QList<DividedTimeSegment>(segments), 1);
}

void DividedTimeBillingMgr::clearCache()
{
    m_segmentCache.clear();
    m_ruleCache.clear();
    qInfo().noquote() << m_logPrefix << "缓存已清空";
}

// ---- Periods ----

bool DividedTimeBillingMgr::isDividedTimeMode(const QJsonObject &setting) const
{
    // A missing row "0" gives an empty object, which the contains test turns into false.
    const QJsonObject row = setting.value(QStringLiteral("0")).toObject();
    return row.contains(QStringLiteral("mode_id"))
        && RowValue::whole(row.value(QStringLiteral("mode_id"))) == 4;
}

qint64 DividedTimeBillingMgr::secondsBetween(const QDateTime &start, const QDateTime &end) const
{
    // Gives 0 for an invalid time but a negative number when end lies before start, so callers
    // that need a forward period must check the order themselves.
    return start.isValid() && end.isValid() ? start.secsTo(end) : 0;
}

// Adds up each pause row's share of the period. In a period of one hour, a row from -60 to 300
// counts 300 seconds and one from 3500 to 4000 counts 100. The shares are added row by row, so the
// rows must not overlap.
int DividedTimeBillingMgr::pausedSecondsInPeriod(
    const QDateTime &start, const QDateTime &end, const QList<TimePauseByDivided> &rows) const
{
    qint64 total = 0;
    for (const TimePauseByDivided &row : rows) {
        const QDateTime from = std::max(start, start.addSecs(row.start));
        const QDateTime to = std::min(end, start.addSecs(row.end));
        if (from < to)
            total += from.secsTo(to);
    }
    return static_cast<int>(total);
}

// Returns the stretches between pauses by moving a cursor forward over the sorted rows. From 10:00
// to 12:00 with pauses at 1800-3600 and 3000-4200 seconds, the result is 10:00-10:30 and
// 11:10-12:00. The rows are taken by value because they are sorted here.
QList<RunningPeriod> DividedTimeBillingMgr::getRunningPeriods(
    const QDateTime &start, const QDateTime &end, QList<TimePauseByDivided> rows) const
{
    QList<RunningPeriod> running;
    if (!start.isValid() || !end.isValid() || start >= end)
        return running;
    const auto emitPeriod = [&running](const QDateTime &a, const QDateTime &b) {
        // Pieces shorter than a whole second are dropped, so no running period has zero seconds.
        if (a.secsTo(b) > 0)
            running << RunningPeriod { a, b, static_cast<qint32>(a.secsTo(b)) };
    };
    // The cursor moves only forward, so a row that starts earlier must be seen first or its pause
    // would be counted as running time.
    std::sort(rows.begin(), rows.end(),
        [](const TimePauseByDivided &a, const TimePauseByDivided &b) { return a.start < b.start; });
    QDateTime cursor = start;
    for (const TimePauseByDivided &row : rows) {
        QDateTime from = start.addSecs(row.start);
        QDateTime to = start.addSecs(row.end);
        // A pause that merely touches the period, ending at its start or beginning at its end,
        // takes nothing from it.
        if (!(from < end && start < to))
            continue;
        from = std::max(from, start);
        to = std::min(to, end);
        if (cursor < from)
            emitPeriod(cursor, from);
        // A short pause inside a longer one ends earlier, and the maximum keeps it from pulling
        // the cursor back.
        cursor = std::max(cursor, to);
        if (cursor >= end)
            break;
    }
    if (cursor < end)
        emitPeriod(cursor, end);
    return running;
}

// Turns used time into charged time. For section type 3 with blocks of 15 minutes, 40 minutes are
// two full blocks and 10 minutes over: charge type 2 gives 2400 seconds, type 3 fills the block up
// to 2700, and other types drop the rest and give 1800.
int DividedTimeBillingMgr::chargeableSeconds(
    int sectionType, int sectionChargeType, int sectionTime, int seconds) const
{
    // Started minutes are dropped, so 119 seconds count as 1 minute.
    const int m = seconds / 60;
    if (sectionType == 1)
        return m * 60;
    // Also keeps a block length of zero away from the modulo below.
    if (sectionType != 3 || sectionTime <= 0)
        return 0;
    const int r = m % sectionTime;
    const int base = (m - r) * 60;
    if (r == 0)
        return base;
    if (sectionChargeType == 2)
        return base + r * 60;
    if (sectionChargeType == 3)
        return base + sectionTime * 60;
    return base;
}

// Rounds the time a card covers. Unlike chargeableSeconds, charge type 3 rounds down here: with
// 15-minute blocks and a higher limit, 2400 seconds become 1800 for charge types 1 and 3 and stay
// 2400 for type 2.
int DividedTimeBillingMgr::capCoveredSeconds(
    int sectionType, int sectionChargeType, int sectionTime, int limit, int seconds) const
{
    // Time that reaches the limit covers all of it, so no rounding takes anything away.
    if (seconds >= limit)
        return limit;
    if (sectionType == 1)
        return seconds / 60 * 60;
    if (sectionType == 3 && sectionTime > 0) {
        const int r = (seconds / 60) % sectionTime;
        if (r > 0) {
            if (sectionChargeType == 1 || sectionChargeType == 3)
                return seconds - r * 60;
            if (sectionChargeType == 2)
                return seconds / 60 * 60;
        }
    }
    return seconds;
}

QList<TimePauseByDivided> DividedTimeBillingMgr::getActivePauseRecordsInRange(
    int billingRecordId, int from, int to) const
{
    QList<TimePauseByDivided> active;
    for (const TimePauseByDivided &row : getPauseRecordsByTimeRange(billingRecordId, from, to))
        if (row.isActive())
            active << row;
    return active;
}

int DividedTimeBillingMgr::pausedSecondsInRange(int billingRecordId, int from, int to) const
{
    int paused = 0;
    for (const TimePauseByDivided &row : getActivePauseRecordsInRange(billingRecordId, from, to))
        paused += row.overlapSeconds(from, to);
    return paused;
}

// Inactive pause rows do not shorten the range: a range of 3600 seconds with 600 in active pauses
// and 200 in an inactive one leaves 3000.
int DividedTimeBillingMgr::billableSecondsInRange(int billingRecordId, int from, int to) const
{
    return (to - from) - pausedSecondsInRange(billingRecordId, from, to);
}

QList<PausePeriod> DividedTimeBillingMgr::getPausePeriods(int billingRecordId, const QDateTime &base) const
{
    QList<PausePeriod> periods;
    if (billingRecordId <= 0 || !g_dbLocal.isOpen())
        return periods;
    for (const TimePauseByDivided &row : getPauseRecordsByType(billingRecordId, 0)) {
        if (!row.isValid())
            continue;
        const PausePeriod p = pauseRowToPeriod(row, base);
        // Rows that turn out empty or reversed once they are clock times are left out, so callers
        // receive only forward periods.
        if (p.start.isValid() && p.end.isValid() && p.start < p.end)
            periods << p;
    }
    // The stable sort keeps pauses with the same start in the order in which they were read.
    std::stable_sort(periods.begin(), periods.end(),
        [](const PausePeriod &a, const PausePeriod &b) { return a.start < b.start; });
    return periods;
}

PausePeriod DividedTimeBillingMgr::pauseRowToPeriod(
    const TimePauseByDivided &row, const QDateTime &base) const
{
    return DividedPeriods::pauseRowToPeriod(row, base);
}

QList<TimePeriod> DividedTimeBillingMgr::subtractPauses(
    const QList<TimePeriod> &periods, const QList<TimePeriod> &pauses) const
{
    return DividedPeriods::subtractPauses(periods, pauses);
}

QList<TimePeriod> DividedTimeBillingMgr::clipPeriods(
    const QList<TimePeriod> &periods, const QDateTime &from, const QDateTime &to) const
{
    return DividedPeriods::clipPeriods(periods, from, to);
}

QList<PricedPeriod> DividedTimeBillingMgr::mergeAdjacentPeriods(const QList<PricedPeriod> &periods) const
{
    return DividedPeriods::mergeAdjacentPeriods(periods);
}

QList<TimePauseByDivided> DividedTimeBillingMgr::mergeOverlappingPauseRows(
    const QList<TimePauseByDivided> &rows) const
{
    return DividedPeriods::mergeOverlappingPauseRows(rows);
}

// Written whatever m_verboseLogging says, as are logInfo and logWarning; only logVerbose obeys the
// flag.
void DividedTimeBillingMgr::logError(const QString &message) const
{
    qCritical().noquote() << m_logPrefix << message;
}

void DividedTimeBillingMgr::logInfo(const QString &message) const
{
    qInfo().noquote() << m_logPrefix << message;
}

void DividedTimeBillingMgr::logWarning(const QString &message) const
{
    qWarning().noquote() << m_logPrefix << message;
}
