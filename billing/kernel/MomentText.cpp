/*
 * Converts between local moments and their 19-character text and remembers results. The memo has
 * two separate stores: a hash of texts, filled through known, and a slot for the last QDateTime
 * asked about, whose two flags tell which derived values are filled in. Both hold local-zone
 * results, so clear() empties both.
 */
#include "billing/kernel/MomentText.h"

namespace {

// The number written by the digits text[from, from + count); -1 when one is not a digit.
int digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

QDateTime MomentText::parse(const QString &text)
{
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':')
        && text.at(16) == QLatin1Char(':')) {
        const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
        const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2));
        // A non-digit in the year comes back as -1, which QDate accepts as a year, so the year is
        // checked apart; a -1 in another field already makes its date or time invalid.
        if (date.isValid() && time.isValid() && digits(text, 0, 4) > 0) {
            const QDateTime moment(date, time);
            // A local time the zone skips can come out shifted, so the moment must read back
            // unchanged; otherwise the general parser decides.
            if (moment.isValid() && moment.date() == date && moment.time() == time)
                return moment;
        }
    }
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString MomentText::text(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // A moment the zone skips has a valid date and time of its own, yet is invalid as a whole.
    if (!moment.isValid() || !date.isValid() || !time.isValid() || date.year() < 1 || date.year() > 9999)
        return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The text starts uninitialized: the 14 digits and 5 marks written below must fill exactly
    // these 19 places.
    QString text(19, Qt::Uninitialized);
    QChar *out = text.data();
    const auto put = [&out](int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[i] = QLatin1Char(char('0' + value % 10));
        out += width;
    };
    const auto mark = [&out](char c) { *out++ = QLatin1Char(c); };
    put(date.year(), 4);
    mark('-');
    put(date.month(), 2);
    mark('-');
    put(date.day(), 2);
    mark(' ');
    put(time.hour(), 2);
    mark(':');
    put(time.minute(), 2);
    mark(':');
    put(time.second(), 2);
    return text;
}

// The returned reference points into the hash and holds only until the next insert or clear, so
// callers read one field at once.
const MomentMemo::Known &MomentMemo::known(const QString &text)
{
    auto it = m_known.constFind(text);
    if (it != m_known.constEnd())
        return *it;
    // Texts of moments that pass (the timers) are met once: the memo is kept small.
    if (m_known.size() >= 4096)
        m_known.clear();
    const QDateTime moment = MomentText::parse(text);
    Known made;
    made.valid = moment.isValid();
    // -1 is also the true count for the second before the epoch, so isMoment answers from the flag
    // instead.
    made.seconds = made.valid ? moment.toSecsSinceEpoch() : -1;
    return *m_known.insert(text, made);
}

qint64 MomentMemo::epochSeconds(const QString &text)
{
    return known(text).seconds;
}

bool MomentMemo::isMoment(const QString &text)
{
    return known(text).valid;
}

// A false answer for a local moment also moves the slot to it and drops both derived values, which
// the caller then fills in.
bool MomentMemo::sameMoment(const QDateTime &moment)
{
    // Only local moments are kept: moments of other kinds (UTC, an offset) may be equal to one
    // and still read otherwise.
    if (moment.timeSpec() != Qt::LocalTime)
        return false;
    if (m_moment.isValid() && moment == m_moment)
        return true;
    m_moment = moment;
    m_hasSeconds = false;
    m_hasNextSecond = false;
    return false;
}

qint64 MomentMemo::epochSeconds(const QDateTime &moment)
{
    // sameMoment has to run first: with the flag tested before it, an unset flag would skip the
    // move, and these seconds would be stored beside an older moment.
    if (sameMoment(moment) && m_hasSeconds)
        return m_seconds;
    const qint64 seconds = moment.toSecsSinceEpoch();
    if (moment.timeSpec() == Qt::LocalTime) {
        m_seconds = seconds;
        m_hasSeconds = true;
    }
    return seconds;
}

QString MomentMemo::nextSecond(const QDateTime &now)
{
    if (sameMoment(now) && m_hasNextSecond)
        return m_nextSecond;
    const QString text = MomentText::text(now.addSecs(1));
    if (now.timeSpec() == Qt::LocalTime) {
        m_nextSecond = text;
        m_hasNextSecond = true;
    }
    return text;
}

void MomentMemo::clear()
{
    m_known.clear();
    m_moment = QDateTime();
    m_hasSeconds = false;
    m_hasNextSecond = false;
    m_nextSecond.clear();
}
