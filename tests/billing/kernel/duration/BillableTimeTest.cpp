/*
 * Checks billing time arithmetic with Qt's table-driven tests: a slot ending in _data fills rows,
 * and the slot with the same base name runs once per row against the expected value. Rows hold
 * times as plain text, which at() and hm() turn into local Qt values, so results depend on the
 * process-wide TZ setting. initTestCase() fixes that zone before the first test, and the memo test
 * swaps it for its own duration through LocalZone. The window and card tests compare with literal
 * numbers, while the memo test compares remembered answers with freshly computed ones.
 */
#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/MomentText.h"
#include "billing/kernel/TermCard.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Seconds inside daily windows (coupon hours), their rounding to whole minutes, and the seconds
// a time card covers of a session.
class BillableTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windows_data();
    void windows();
    void windowDuration();
    void termCard_data();
    void termCard();
    void memoAnswersAsTheConversions_data();
    void memoAnswersAsTheConversions();
};

namespace {

// The text carries no zone, so the result is local time under the TZ in force at the call; text
// that doesn't match the format gives an invalid QDateTime.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QTime hm(const QString &text)
{
    return QTime::fromString(text, QStringLiteral("HH:mm"));
}

// The local zone set to `zone` while it lives; the earlier setting after.
class LocalZone
{
public:
    explicit LocalZone(const char *zone)
        : m_before(qgetenv("TZ"))
    {
        // Changing the variable alone is not enough: tzset() makes the C library read it again, so
        // the two calls belong together in this order.
        qputenv("TZ", zone);
        tzset();
    }
    // Runs on an early return too, so a failing QCOMPARE in the memo test doesn't leave its zone
    // behind for later tests.
    ~LocalZone()
    {
        qputenv("TZ", m_before);
        tzset();
    }

private:
    QByteArray m_before;
};

} // namespace

// Qt Test calls this once before the first test slot. Shanghai keeps one offset all year, so clock
// differences in the window and card rows equal elapsed seconds.
void BillableTimeTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void BillableTimeTest::windows_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("windows"); // "HH:mm-HH:mm"
    QTest::addColumn<QStringList>("pauses"); // "yyyy-MM-dd hh:mm:ss/yyyy-MM-dd hh:mm:ss"
    QTest::addColumn<int>("seconds");

    // The window and session share 09:00-10:30, 5400 seconds; the pause of 900 lies inside it,
    // leaving 4500.
    QTest::newRow("09-12 over 08:00-10:30, paused 09:30-09:45")
        << "2024-05-01 08:00:00"
        << "2024-05-01 10:30:00" << QStringList { "09:00-12:00" }
        << QStringList { "2024-05-01 09:30:00/2024-05-01 09:45:00" } << 4500;
    QTest::newRow("22-02 over 21:00-03:00")
        << "2024-05-01 21:00:00"
        << "2024-05-02 03:00:00" << QStringList { "22:00-02:00" } << QStringList() << 14400;
    // Two openings of the same window count: the one begun the evening before gives 01:00-02:00,
    // and the day's own gives 22:00-23:00, 3600 seconds each.
    QTest::newRow("22-02 from 01:00 the same night")
        << "2024-05-02 01:00:00"
        << "2024-05-02 23:00:00" << QStringList { "22:00-02:00" } << QStringList() << 7200;
    // An end of 00:00 is earlier than the start as a clock time, so it has to be read as the next
    // midnight: two hours, 7200 seconds.
    QTest::newRow("22-00 runs to midnight")
        << "2024-05-01 21:00:00"
        << "2024-05-02 03:00:00" << QStringList { "22:00-00:00" } << QStringList() << 7200;
    // The window gives 7200 seconds and the pause takes 2700 of them, 1800 before midnight and 900
    // after it.
    QTest::newRow("over midnight with a pause across it")
        << "2024-05-01 21:00:00"
        << "2024-05-02 03:00:00" << QStringList { "23:00-01:00" }
        << QStringList { "2024-05-01 23:30:00/2024-05-02 00:15:00" } << 4500;
    // 10:00-11:00 and 20:00-21:00 on the first day plus 09:00-10:00 on the second make three
    // hours, 10800 seconds.
    QTest::newRow("two windows over two days")
        << "2024-05-01 10:00:00"
        << "2024-05-02 10:00:00" << QStringList { "09:00-11:00", "20:00-21:00" } << QStringList() << 10800;
    // Equal start and end mean no time at all, not a window of a full day.
    QTest::newRow("empty window") << "2024-05-01 08:00:00"
                                  << "2024-05-01 10:30:00" << QStringList { "09:00-09:00" } << QStringList()
                                  << 0;
    QTest::newRow("end before start")
        << "2024-05-01 10:30:00"
        << "2024-05-01 08:00:00" << QStringList { "09:00-12:00" } << QStringList() << 0;
}

void BillableTimeTest::windows()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, pauses);

    QList<TimeWindow> w;
    for (const QString &text : windows)
        w << TimeWindow { hm(text.section('-', 0, 0)), hm(text.section('-', 1, 1)) };
    QList<PauseRecord> p;
    for (const QString &text : pauses) {
        PauseRecord pause;
        pause.start = at(text.section('/', 0, 0));
        pause.end = at(text.section('/', 1, 1));
        p << pause;
    }
    // QTEST fetches the expected value from the named column itself, which is why "seconds" has no
    // QFETCH above.
    QTEST(BillableTime::secondsInTimeWindows(at(start), at(end), p, w), "seconds");
}

void BillableTimeTest::windowDuration()
{
    BillingDuration d;
    d.start = QStringLiteral("2024-05-01 08:59:29");
    d.end = QStringLiteral("2024-05-01 12:00:00");
    // A count that differs from the window's result, so the checks below show that seconds is
    // computed anew and not carried over from the input.
    d.seconds = 99;
    // 10:00:31 in the window 09:00-10:00:31 rounds up to 61 minutes; 10:00:30 would round down.
    const BillingDuration up = BillableTime::windowDuration(d, {}, { { hm("09:00"), QTime(10, 0, 31) } });
    QCOMPARE(up.window_seconds, 3631);
    QCOMPARE(up.minutes, 61);
    QCOMPARE(up.seconds, 3660);
    QCOMPARE(up.hours, 1);
    QCOMPARE(up.rest_minutes, 1);
    // The session's own start stays, even though the window opens 31 seconds later.
    QCOMPARE(up.start, d.start);
    const BillingDuration down = BillableTime::windowDuration(d, {}, { { hm("09:00"), QTime(10, 0, 30) } });
    QCOMPARE(down.seconds, 3600);
}

void BillableTimeTest::termCard_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("cardType");
    QTest::addColumn<int>("cardSeconds");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("result"); // total/deducted/before/after/uses

    const QString running = R"({"id":1,"type":0,"start":"2024-05-01 10:00:00","billing_time":"","end":""})";
    QTest::newRow("no time card") << running << 1 << 5000 << "2024-05-01 11:00:00"
                                  << "3600/0/0/0/no";
    // The session lasts 3600 seconds but the card holds 1800, so the deduction stops at the
    // balance and the rest is 0, never negative.
    QTest::newRow("term card runs out") << running << 4 << 1800 << "2024-05-01 11:00:00"
                                        << "3600/1800/1800/0/yes";
    QTest::newRow("term card keeps the rest") << running << 4 << 7200 << "2024-05-01 11:00:00"
                                              << "3600/3600/7200/3600/yes";
    QTest::newRow("hours card") << running << 3 << 7200 << "2024-05-01 11:00:00"
                                << "3600/3600/7200/3600/yes";
    // The record's own end limits the count: 1800 seconds to 10:30, not 3600 to the reference
    // time.
    QTest::newRow("ended session counted to its end")
        << R"({"id":2,"type":7,"start":"2024-05-01 10:00:00","end":"2024-05-01 10:30:00"})" << 4 << 7200
        << "2024-05-01 11:00:00"
        << "1800/1800/7200/5400/yes";
    // A negative span counts as 0 seconds. The card still reports as used, with its balance
    // untouched.
    QTest::newRow("start after the reference") << running << 4 << 7200 << "2024-05-01 09:00:00"
                                               << "0/0/7200/7200/yes";
    QTest::newRow("moved record: the card pays as far as it goes")
        << R"({"id":3,"type":2,"start":"2024-05-01 10:00:00","end":"2024-05-01 11:00:00"})" << 4 << 1000
        << "2024-05-01 12:00:00"
        << "3600/1000/1000/0/yes";
    QTest::newRow("merged record within the card")
        << R"({"id":4,"type":3,"start":"2024-05-01 10:00:00","end":"2024-05-01 11:00:00"})" << 2 << 5000
        << "2024-05-01 12:00:00"
        << "3600/3600/5000/1400/yes";
}

void BillableTimeTest::termCard()
{
    QFETCH(QString, record);
    QFETCH(int, cardType);
    QFETCH(int, cardSeconds);
    QFETCH(QString, reference);

    BillingMemberCard card;
    card.member_type = cardType;
    card.second = cardSeconds;
    // The reference goes in twice, as epoch seconds and as text, and both must name the same
    // moment; at() reads it in the zone set by initTestCase().
    const TermCardInfo info = TermCard::calculateTermCardSeconds(
        QJsonDocument::fromJson(record.toUtf8()).object(), card, at(reference).toSecsSinceEpoch(), reference);
    QTEST(QStringLiteral("%1/%2/%3/%4/%5")
              .arg(info.totalSeconds)
              .arg(info.deductedSeconds)
              .arg(info.balanceBefore)
              .arg(info.balanceAfter)
              .arg(info.usesCard ? "yes" : "no"),
        "result");
    // The calculation only reports balances: the card passed in must keep its seconds.
    QCOMPARE(card.second, cardSeconds);
    QCOMPARE(info.startText, QJsonDocument::fromJson(record.toUtf8()).object().value("start").toString());
}

void BillableTimeTest::memoAnswersAsTheConversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("nowUtc"); // the moment whose next second is asked, in UTC

    QTest::newRow("summer") << "2026-07-01 12:00:00"
                            << "2026-07-01 10:00:00";
    // Berlin's clocks jump from 02:00 to 03:00 at 01:00 UTC that day, so 02:30 doesn't exist, and
    // the second after 01:59:59 local time is 03:00:00.
    QTest::newRow("in the spring gap, the second before it") << "2026-03-29 02:30:00"
                                                             << "2026-03-29 00:59:59";
    // 02:30 occurs twice that night; 01:30 UTC is the later one, after the clocks went back at
    // 01:00 UTC.
    QTest::newRow("the autumn's repeated hour, its second time") << "2026-10-25 02:30:00"
                                                                 << "2026-10-25 01:30:00";
    // Month 13 can't be parsed, so the memo has to remember an invalid answer as well. The second
    // asked for is the one where local time falls from 02:59:59 back to 02:00:00.
    QTest::newRow("no moment") << "2026-13-01 00:00:00"
                               << "2026-10-25 00:59:59";
}

void BillableTimeTest::memoAnswersAsTheConversions()
{
    QFETCH(QString, text);
    QFETCH(QString, nowUtc);

    // A zone with daylight saving; each question asked twice, the second answered by the memo.
    const LocalZone berlin("Europe/Berlin");
    QDateTime now = at(nowUtc);
    // Keeps the date and clock digits and relabels them as UTC; toLocalTime() then converts that
    // moment to Berlin time. Naming it in UTC tells the two passes of the repeated hour apart.
    now.setTimeSpec(Qt::UTC);
    now = now.toLocalTime();
    // Declared outside the loop so that the second round meets the answers of the first, and
    // before the span that will point to it, so it outlives that span.
    MomentMemo memo;
    for (int asked = 0; asked < 2; ++asked) {
        QCOMPARE(memo.epochSeconds(text), BillableTime::epochSeconds(text));
        QCOMPARE(memo.isMoment(text), MomentText::parse(text).isValid());
        QCOMPARE(memo.nextSecond(now), MomentText::text(now.addSecs(1)));
        QCOMPARE(memo.epochSeconds(now), now.toSecsSinceEpoch());
    }

    // A span measured through the memo measures as without it.
    BillableTime::Span span;
    span.start = QStringLiteral("2026-03-29 01:00:00");
    span.timer = text;
    span.type = 4;
    span.now = now;
    int cardSeconds = 0;
    const BillingDuration plain = BillableTime::measure(span, cardSeconds);
    // Set only after the plain measurement, so that the first result comes about without the memo
    // and can serve as the expected one.
    span.moments = &memo;
    const BillingDuration remembered = BillableTime::measure(span, cardSeconds);
    QCOMPARE(remembered.seconds, plain.seconds);
    QCOMPARE(remembered.end, plain.end);
}

// Runs the tests with a QCoreApplication and no GUI. The moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(BillableTimeTest)
#include "BillableTimeTest.moc"
