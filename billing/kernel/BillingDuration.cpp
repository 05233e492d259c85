#include "billing/kernel/BillingDuration.h"

#include "billing/kernel/MomentText.h"
#include "billing/kernel/PassLog.h"

#include <QDebug>

#include <algorithm>

namespace {

const QString kNoEnd = QStringLiteral("0000-00-00 00:00:00");

bool isInPlayOrPaused(int type)
{
    return type == 0 || type == 4;
}

bool hasEnd(const QString &end)
{
    return !end.isEmpty() && end != kNoEnd;
}

// Seconds since the epoch of a text, through the span's memo when it has one.
qint64 secondsOf(const BillableTime::Span &span, const QString &text)
{
    return span.moments ? span.moments->epochSeconds(text) : BillableTime::epochSeconds(text);
}

QString nextSecond(const BillableTime::Span &span)
{
    return span.moments ? span.moments->nextSecond(span.now) : MomentText::text(span.now.addSecs(1));
}

BillingDuration measureSpan(const BillableTime::Span &span, bool atTimer, int *cardSeconds, int deducted)
{
    qCDebug(passLog).noquote() << "[时长计算] 开始处理订单:" << span.recordId << "类型:" << span.type;

    // End of the span.
    QString endText;
    if (isInPlayOrPaused(span.type)) {
        if (atTimer && !span.timer.isEmpty()) {
            endText = span.timer;
        } else {
            endText = nextSecond(span);
            qCDebug(passLog).noquote() << "  使用当前时间:" << endText;
        }
    } else if (hasEnd(span.end)) {
        endText = span.end;
        qCDebug(passLog).noquote() << "  使用结束时间:" << endText;
    } else {
        qWarning().noquote() << "  订单应使用end时间但end时间为空，使用当前时间";
        endText = nextSecond(span);
    }
    const qint64 clockEnd = secondsOf(span, endText);
    qint64 endSeconds = clockEnd;

    qint64 cashStart = 0;
    if (!span.billingTime.isEmpty()) {
        cashStart = secondsOf(span, span.billingTime);
        qCDebug(passLog).noquote() << "  现金计费开始时间:" << span.billingTime << "时间戳:" << cashStart;
    }

    qint64 startSeconds = secondsOf(span, span.start);
    const qint64 p = span.pauseSeconds;
    qCDebug(passLog).noquote() << "  原始开始时间:" << span.start << "时间戳:" << startSeconds;
    qCDebug(passLog).noquote() << "  结束时间:" << endText << "时间戳:" << endSeconds;
    qCDebug(passLog).noquote() << "  暂停秒数:" << p << "秒";

    BillingDuration d;
    d.start = span.start;
    if (cashStart > 0) {
        // Cash billing starts later: the span moves, its length stays.
        endSeconds += cashStart - startSeconds;
        startSeconds = cashStart;
        d.start = span.billingTime;
        qCDebug(passLog).noquote() << "  调整后开始时间戳:" << cashStart;
        qCDebug(passLog).noquote() << "  调整后结束时间戳:" << endSeconds;
    }

    qint64 total = endSeconds - startSeconds - p;
    if (total < 0) {
        qWarning().noquote() << "  计算出的总时长为负数:" << total << "秒，调整为0";
        total = 0;
    }

    qint64 covered = 0;
    if (atTimer) {
        covered = deducted;
    } else {
        // A card never covers less than nothing: a negative stored count gives no seconds back.
        covered = std::max<qint64>(0, std::min<qint64>(*cardSeconds, total));
        *cardSeconds -= static_cast<int>(covered);
    }
    qint64 cash = total - covered;
    if (cash < 0) {
        qWarning().noquote() << "  现金计费秒数为负数:" << cash << "秒，调整为0";
        cash = 0;
    }
    d.end = endText;
    d.seconds = static_cast<int>(cash);
    qCDebug(passLog).noquote() << "  计算结果:";
    qCDebug(passLog).noquote() << "    - 总时长:" << total << "秒";
    qCDebug(passLog).noquote() << "    - 期限卡抵扣:" << covered << "秒";
    qCDebug(passLog).noquote() << "    - 需要现金计费:" << d.seconds << "秒";

    if (span.type == 4 && !span.timer.isEmpty()) {
        // The time since the pause was last booked is still paused. Measured on the clock: the
        // move of the span to the cash-billing start is no time that passed.
        const qint64 q = clockEnd - BillableTime::epochSeconds(span.timer);
        if (q > 0) {
            qint64 left = d.seconds - q;
            qCDebug(passLog).noquote() << "  暂停状态处理:";
            qCDebug(passLog).noquote() << "    - 暂停秒数:" << q << "秒";
            qCDebug(passLog).noquote() << "    - 扣除后时长:" << left << "秒";
            if (left < 0) {
                qWarning().noquote() << "  暂停后时长为负数:" << left << "秒，调整为0";
                left = 0;
            }
            d.seconds = static_cast<int>(left);
        }
    }
    return d;
}

} // namespace

void PeriodCardDeduction::print() const
{
    qCDebug(passLog).noquote() << "=== 期限卡信息 ===";
    qCDebug(passLog).noquote() << "原始开始时间:" << start;
    qCDebug(passLog).noquote() << "现金计费开始时间:" << billing_time;
    qCDebug(passLog).noquote() << "总消费时长:" << total_seconds << "秒";
    qCDebug(passLog).noquote() << "期限卡抵扣:" << deducted_seconds << "秒";
    qCDebug(passLog).noquote() << "期限卡余额(前):" << seconds_before << "秒";
    qCDebug(passLog).noquote() << "期限卡余额(后):" << seconds_after << "秒";
    qCDebug(passLog).noquote() << "使用期限卡:" << (uses_time_card ? "是" : "否");
    qCDebug(passLog).noquote() << "===================";
}

void BillableTime::logResult(const BillingDuration &d)
{
    qCDebug(passLog).noquote() << "  最终计费时长:" << d.seconds << "秒";
    qCDebug(passLog).noquote() << "  小时数:" << d.hours;
    qCDebug(passLog).noquote() << "  剩余分钟:" << d.rest_minutes;
    qCDebug(passLog).noquote() << "[时长计算] 完成";
}

namespace {

// The seconds of the day a window covers: one stretch, two for a window over midnight, none
// for an empty one.
QList<QPair<int, int>> dayStretches(const TimeWindow &w)
{
    const int from = w.first.msecsSinceStartOfDay() / 1000;
    const int to = w.second.msecsSinceStartOfDay() / 1000;
    if (from < to)
        return { { from, to } };
    if (from > to)
        return { { from, 24 * 3600 }, { 0, to } };
    return {};
}

QDateTime atSecondOfDay(const QDate &day, int second)
{
    return second >= 24 * 3600 ? QDateTime(day.addDays(1), QTime(0, 0))
                               : QDateTime(day, QTime::fromMSecsSinceStartOfDay(second * 1000));
}

void finishMinutes(BillingDuration &d)
{
    d.hours = d.minutes / 60;
    d.rest_minutes = d.minutes % 60;
}

} // namespace

qint64 BillableTime::epochSeconds(const QString &text)
{
    const QDateTime t = MomentText::parse(text);
    return t.isValid() ? t.toSecsSinceEpoch() : -1;
}

QDateTime BillableTime::referenceTime(int type, const QString &end, const QDateTime &now)
{
    if (!isInPlayOrPaused(type) && hasEnd(end)) {
        const QDateTime t = MomentText::parse(end);
        if (t.isValid()) {
            qCDebug(passLog).noquote() << "特定订单模式，使用结束时间:" << end;
            return t;
        }
    }
    return now;
}

BillingDuration BillableTime::measure(const Span &span, int &cardSeconds)
{
    const BillingDuration d = measureSpan(span, false, &cardSeconds, 0);
    logResult(d);
    return d;
}

BillingDuration BillableTime::measureAtTimer(const Span &span, int deductedSeconds)
{
    return measureSpan(span, true, nullptr, deductedSeconds);
}

void BillableTime::round(BillingDuration &d, int startingTime)
{
    d.minutes = d.seconds / 60;
    if (d.seconds >= startingTime * 60) {
        if (d.seconds % 60 > 30)
            d.minutes += 1;
        d.seconds = d.minutes * 60;
    } else if (d.seconds < 0) {
        d.seconds = 0;
        d.minutes = 0;
    }
    finishMinutes(d);
}

int BillableTime::secondsInTimeWindows(const QDateTime &start, const QDateTime &end,
    const QList<PauseRecord> &pauses, const QList<TimeWindow> &windows)
{
    if (!start.isValid() || !end.isValid() || start >= end)
        return 0;
    qint64 total = 0;
    for (QDate day = start.date(); day <= end.date(); day = day.addDays(1)) {
        for (const TimeWindow &w : windows) {
            if (!w.first.isValid() || !w.second.isValid())
                continue;
            for (const auto &stretch : dayStretches(w)) {
                const QDateTime from = std::max(start, atSecondOfDay(day, stretch.first));
                const QDateTime to = std::min(end, atSecondOfDay(day, stretch.second));
                if (from >= to)
                    continue;
                qint64 r = from.secsTo(to);
                for (const PauseRecord &pause : pauses) {
                    if (!pause.start.isValid() || !pause.end.isValid() || pause.start >= pause.end)
                        continue;
                    const QDateTime ps = std::max(from, pause.start);
                    const QDateTime pe = std::min(to, pause.end);
                    if (ps < pe)
                        r -= ps.secsTo(pe);
                }
                if (r > 0)
                    total += r;
            }
        }
    }
    return static_cast<int>(total);
}

BillingDuration BillableTime::windowDuration(
    const BillingDuration &duration, const QList<PauseRecord> &pauses, const QList<TimeWindow> &windows)
{
    BillingDuration d = duration;
    d.window_seconds = secondsInTimeWindows(MomentText::parse(duration.start),
        MomentText::parse(duration.end), pauses, windows);
    d.minutes = d.window_seconds / 60;
    if (d.window_seconds % 60 > 30)
        d.minutes += 1;
    d.seconds = d.minutes * 60;
    finishMinutes(d);
    return d;
}
