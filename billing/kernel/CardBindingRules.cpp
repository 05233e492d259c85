/*
 * Decides whether a term card or a times card may be bound to a session and how many seconds of
 * play it then covers. Each check runs its refusals in a fixed order and returns at the first that
 * applies, so the cashier sees one message even when several reasons hold. Past the refusals it
 * turns the card's usage hours into a window and limits the covered seconds by it. Nothing is kept
 * between calls: the current time comes in as an argument, and the result leaves only in the
 * Verdict.
 */
#include "billing/kernel/CardBindingRules.h"

#include <QStringList>

#include <algorithm>

namespace CardBindingRules {

namespace {

    // Text of any other shape, an empty one included, parses to an invalid QDateTime, which
    // expired() relies on.
    const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    // Starts from a fresh Verdict, so a refusal carries zero covered seconds even where the check
    // had already worked some out.
    Verdict refuse(const QString &message)
    {
        Verdict v;
        v.message = message;
        return v;
    }

    bool oneOf(int type, std::initializer_list<int> types)
    {
        return std::find(types.begin(), types.end(), type) != types.end();
    }

    // hh:59:59 of the hour before `hour` on `day`.
    QDateTime lastSecondBefore(const QDate &day, int hour)
    {
        // The hour must be 1 to 24: 24 gives 23:59:59, while 0 would make an invalid QTime. The
        // callers get here only with an end hour above zero.
        return QDateTime(day, QTime(hour - 1, 59, 59));
    }

    const QString kOutsideWindow = QStringLiteral("添加会员卡失败,不在可使用有效期范围内");
    const QString kNextDay = QStringLiteral("添加会员卡失败,不在可使用有效期范围内,已跨天禁止使用");

} // namespace

Verdict checkTermCardBindingRule(const TermCard &card, const Session &session, const QDateTime &now)
{
    if (expired(card.endTime, now))
        return refuse(QStringLiteral("添加会员卡失败,期限卡已过期"));
    if (card.linkedRecords >= 2)
        return refuse(QStringLiteral("此台存在并单或换台，不允许使用期限卡"));
    if (card.openElsewhere)
        return refuse(QStringLiteral("还有未结账的台费订单，期限卡不能重复绑卡"));
    // The first ten characters of the stored text are its date, so play must have begun on today's
    // calendar day.
    if (session.startText.left(10) != now.date().toString(QStringLiteral("yyyy-MM-dd")))
        return refuse(QStringLiteral("期限卡禁止跨天使用"));
    if (!card.tableTypeAllowed)
        return refuse(QStringLiteral("此期限卡不允许在此球桌类型中使用"));

    const qint64 second = std::max<qint64>(card.second, 0);
    int start = card.start;
    int end = card.end;
    // A term card has no window across midnight.
    if (end < start)
        return refuse(QStringLiteral("卡设置错误，限制使用时段有误"));
    // Midnight may be stored as 0 or 24. 0 to 24 and 24 to 24 both become 0 to 0, which the next
    // branch treats as no window.
    if (start == 0 || start == 24) {
        start = 0;
        if (end == 24)
            end = 0;
    }

    const int startHour = session.start.time().hour();
    Verdict v;
    // Equal hours mean the card is usable all day, so only its seconds limit it. A card of 7200
    // seconds bound after 30 minutes of play covers 7200 - 1800 = 5400 more.
    if (start == end) {
        if (now.time().hour() < startHour)
            return refuse(kNextDay);
        if (!oneOf(session.type, { 0, 4, 5, 7 }))
            return refuse(QStringLiteral("添加会员卡失败,当前状态不允许添加期限卡"));
        // A parked session stopped using time when it was parked, so its end stands in for the
        // current time.
        const QDateTime reference = session.type == 5 ? session.end : now;
        v.coveredSeconds = qint32(second - session.start.secsTo(reference));
        v.accepted = true;
        return v;
    }

    if (!oneOf(session.type, { 0, 4, 5 }))
        return refuse(QStringLiteral("添加会员卡失败,当前状态不允许添加期限卡"));
    const QDateTime reference = session.type == 5 ? session.end : now;
    if (reference.time().hour() < startHour)
        return refuse(kNextDay);
    if (end <= startHour)
        return refuse(kOutsideWindow);
    const QDateTime windowEnd = lastSecondBefore(session.start.date(), end);
    const qint64 span = session.start.secsTo(windowEnd);
    // The window limits the card only when it closes before the card's seconds run out. With play
    // from 14:00, now 15:00 and an end of 18, the span is 14399: a card of 18000 seconds covers
    // 15:00 to 17:59:59, or 10799, while one of 7200 covers 7200 - 3600 = 3600.
    v.coveredSeconds = span < second ? reference.secsTo(windowEnd) : second - session.start.secsTo(reference);
    v.asksCashier = true;
    v.accepted = true;
    return v;
}

Verdict checkTimesCardBindingRule(
    const TimesCard &card, int uses, const Session &session, const QDateTime &now)
{
    if (card.times < uses)
        return refuse(QStringLiteral("添加会员卡失败,卡剩余不足"));
    // Whole seconds throughout: hours as a real number lose a second (7 uses of 70 min).
    const qint64 covered = qint64(card.minutesPerUse * uses * 60);
    Verdict v;
    v.coveredSeconds = covered;

    int start = card.start;
    int end = card.end;
    // An end of 0 after a later start means midnight: 18 to 0 becomes 18 to 24 and stays a window
    // within the day.
    if (start != 0 && end == 0)
        end = 24;
    const int windowStart = start == 24 ? 0 : start;
    const int windowEnd = end == 24 ? 0 : end;
    // 0 to 24 is the whole day and counts as no window, as equal hours do. The card then covers
    // all the seconds of its uses without a question to the cashier.
    const bool window = end != start && windowStart != windowEnd;
    const int startHour = session.start.time().hour();

    if (window && windowStart < end) {
        // A window within the day.
        if (!oneOf(session.type, { 0, 4, 5, 7 }))
            return refuse(QStringLiteral("添加会员卡失败,当前状态不允许添加次卡"));
        if (session.type == 5 && startHour > now.time().hour())
            return refuse(kNextDay);
        if (startHour >= end)
            return refuse(kOutsideWindow);
        const qint64 capped = std::min<qint64>(covered, qint64(end - windowStart) * 3600);
        // The covered time from the start of play, up to the window's last second on that day.
        const QDateTime until
            = std::min(session.start.addSecs(capped), lastSecondBefore(session.start.date(), end));
        // Counted from the start of play, where the term card counts from the reference time. Play
        // from 16:30 with 7200 seconds and an end of 18 stops at 17:59:59, which gives 5399.
        v.coveredSeconds = session.start.secsTo(until);
        v.asksCashier = true;
    } else if (window) {
        // A window across midnight, e.g. 22 to 6.
        if (!oneOf(session.type, { 0, 4, 5 }))
            return refuse(QStringLiteral("添加会员卡失败,当前状态不允许添加次卡"));
        QDateTime reference = now;
        if (session.type == 5) {
            reference = session.end;
            if (session.end.date().day() != now.date().day())
                return refuse(kNextDay);
        }
        const int referenceHour = reference.time().hour();
        const auto outside = [&](int hour) { return hour >= windowEnd && hour <= windowStart - 1; };
        // Either moment inside the window is enough. For 22 to 6 the outside hours are 6 to 21, so
        // play begun at 21 and bound at 23 is accepted.
        if (outside(startHour) && outside(referenceHour))
            return refuse(kOutsideWindow);
        const qint64 capped = std::min<qint64>(covered, qint64(windowEnd - windowStart + 24) * 3600);
        // The window's last second next reached after play began: that morning for a start after
        // midnight, else the next morning.
        const QDate closingDay
            = startHour < windowEnd ? session.start.date() : session.start.date().addDays(1);
        const QDateTime until
            = std::min(session.start.addSecs(capped), lastSecondBefore(closingDay, windowEnd));
        // With a window of 22 to 6 and play from 23:00, 36000 seconds are first capped to 28800,
        // then cut at 05:59:59, which leaves 25199.
        v.coveredSeconds = session.start.secsTo(until);
        v.asksCashier = true;
    }

    if (!card.tableTypeAllowed)
        return refuse(QStringLiteral("此次卡不允许在此球桌类型中使用"));
    v.accepted = true;
    return v;
}

bool expired(const QString &endTime, const QDateTime &now)
{
    const QDateTime end = QDateTime::fromString(endTime, kTimeFormat);
    // The comparison is strict, so a card still works during its very last second.
    return end.isValid() && end.toSecsSinceEpoch() < now.toSecsSinceEpoch();
}

bool admitsTableType(const QString &deadline, const QString &tableTypeId)
{
    // Whole entries are compared, so "12,3" does not admit "2". Entries are not trimmed.
    return !deadline.isEmpty() && deadline.split(QLatin1Char(',')).contains(tableTypeId);
}

QString termCardQuestion()
{
    return QStringLiteral(
        "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
        "300px;align-content: center;color: "
        "red'><b>期限卡有使用时间限制，期限卡时间已超出可用时间段，超出时间另外收费</b></text></body>");
}

QString timesCardQuestion()
{
    return QStringLiteral(
        "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
        "300px;align-content: center;color: "
        "red'><b>次卡有使用时间限制，次卡时间已超出可用时间段，超出时间另外收费</b></text></body>");
}

} // namespace CardBindingRules
