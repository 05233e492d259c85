/*
 * Holds TimeText's own parser and writer against Qt's general ones for the same format, so the
 * expected values come from Qt and not from a list. The rows concentrate on inputs where a
 * shortcut could differ. The last test instead checks that SystemClock::now() follows a change of
 * the process's time zone.
 */
#include "support/TestClasses.h"

#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QTimeZone>
#include <QtTest>

#include <ctime>

// Moments read from their stored text: the same as the general parser gives, valid or not.
class TimeTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Some rows have the usual 19 characters but the wrong shape, such as "2024-5-01 10:00:001",
    // so checking the length is not enough. The full-width digits are digits in Unicode but not in
    // ASCII.
    void parseAsTheGeneralParser_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : { "2024-05-01 10:00:00", "2024-02-29 23:59:59", "2023-02-29 10:00:00",
                 "2024-13-01 10:00:00", "2024-04-31 10:00:00", "2024-05-01 24:00:00", "2024-05-01 10:60:00",
                 "2024-05-01 10:00:60", "0000-01-01 00:00:00", "2024-05-01T10:00:00", "2024-05-01 10:00",
                 "2024-5-01 10:00:001", "2024-05-01 1a:00:00", "２０２４-05-01 10:00:00", "", "-024-05-01 10:00:00" })
            QTest::newRow(text) << QString::fromUtf8(text);
    }

    void parseAsTheGeneralParser()
    {
        QFETCH(QString, text);
        const QDateTime general = QDateTime::fromString(text, TimeText::kDateTime);
        const QDateTime parsed = TimeText::parse(text);
        QCOMPARE(parsed.isValid(), general.isValid());
        QCOMPARE(parsed, general);
        // Comparing two QDateTime values compares the moments only, so the time spec needs its own
        // check.
        QCOMPARE(parsed.timeSpec(), general.timeSpec());
    }

    void textAsTheGeneralWriter_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("morning") << QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7));
        QTest::newRow("last second of a leap year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999));
        // Years with fewer or more than four digits test the padding and the width of the year.
        QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0));
        QTest::newRow("year 999") << QDateTime(QDate(999, 3, 4), QTime(5, 6, 7));
        QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0));
        // QDate has no year 0; -1 is the year just before 1.
        QTest::newRow("year 0 of the calendar") << QDateTime(QDate(-1, 12, 31), QTime(12, 0));
        QTest::newRow("UTC") << QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        QTest::newRow("invalid") << QDateTime();
        QTest::newRow("no time") << QDateTime(QDate(2024, 5, 1), QTime());
        // Its date and time are each valid; the moment is not (the clocks jump from 2:00 to 3:00).
        QTest::newRow("skipped by the zone")
            << QDateTime(QDate(2026, 3, 29), QTime(2, 30), QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    }

    void textAsTheGeneralWriter()
    {
        QFETCH(QDateTime, moment);
        QCOMPARE(TimeText::text(moment), moment.toString(TimeText::kDateTime));
    }

    // "Now" asked again at the same clock reading is the local moment of the zone set then.
    void nowFollowsTheZone()
    {
        const QByteArray zone = qgetenv("TZ");
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(1714557600, Qt::UTC); // 2024-05-01 10:00 UTC
        SystemClock::pin(moment);
        QStringList seen;
        // Shanghai comes twice to ask again with nothing changed. 10:00 UTC is 18:00 there and
        // 06:00 in New York, which is on summer time in May.
        for (const char *tz : { "UTC", "Asia/Shanghai", "Asia/Shanghai", "America/New_York" }) {
            qputenv("TZ", tz);
            tzset();
            seen << SystemClock::now().toString(TimeText::kDateTime);
            QCOMPARE(SystemClock::now().toMSecsSinceEpoch(), moment.toMSecsSinceEpoch());
        }
        SystemClock::release();
        // A null value means TZ was not set at all, so it is removed again and not set to empty.
        // tzset() then makes the C library read it anew.
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
        QCOMPARE(seen,
            QStringList({ "2024-05-01 10:00:00", "2024-05-01 18:00:00", "2024-05-01 18:00:00",
                "2024-05-01 06:00:00" }));
    }
};

static RegisterTestClass<TimeTextTest> registered;
#include "TimeTextTest.moc"
