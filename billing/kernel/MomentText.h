#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace MomentText {

// A moment written "yyyy-MM-dd hh:mm:ss", in local time; invalid when the text is not one. The
// stored form is read by hand (the general parser was a good part of a cost pass); what it does
// not plainly give, the general parser decides, so both always agree.
QDateTime parse(const QString &text);
// The moment written "yyyy-MM-dd hh:mm:ss", as QDateTime::toString writes that form (written by
// hand for the years 1 to 9999; the general writer gives the rest, an invalid moment included).
QString text(const QDateTime &moment);

} // namespace MomentText

// What moment texts come to, each worked out once while the memo is kept: for the moments a
// caller converts again and again (a session's start, the second after the pricing moment). It
// answers what the conversions themselves give under the local zone it was filled in; whoever
// keeps it empties it when that zone may have changed.
class MomentMemo
{
public:
    // Seconds since the epoch of a text; -1 when it is no moment (MomentText::parse is invalid).
    qint64 epochSeconds(const QString &text);
    // Whether MomentText::parse reads a valid moment from the text.
    bool isMoment(const QString &text);
    // moment.toSecsSinceEpoch(), worked out again only for another moment.
    qint64 epochSeconds(const QDateTime &moment);
    // MomentText::text(now.addSecs(1)), worked out again only for another moment.
    QString nextSecond(const QDateTime &now);
    void clear();

private:
    struct Known
    {
        bool valid = false;
        qint64 seconds = -1;
    };
    const Known &known(const QString &text);

    QHash<QString, Known> m_known;
    // What was worked out of the last moment asked about.
    bool sameMoment(const QDateTime &moment);
    QDateTime m_moment;
    bool m_hasSeconds = false;
    qint64 m_seconds = 0;
    bool m_hasNextSecond = false;
    QString m_nextSecond;
};
