/*
 * Checks which business day a moment belongs to around the opening hour. The hours are
 * program-wide variables, so init saves them and cleanup puts them back around each data row, and
 * the values set in of do not reach other tests.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/BusinessDay.h"

#include <QtTest>

// The start-up and statement tests pin the usual hours; these are the edges of the opening hour.
class BusinessDayTest : public QObject
{
    Q_OBJECT

    QString m_openTime, m_closeTime;
    bool m_closeNextDay = false;

private slots:
    void init()
    {
        m_openTime = g_strOpenTime;
        m_closeTime = g_strCloseTime;
        m_closeNextDay = g_bCloseNextDay;
    }

    void cleanup()
    {
        g_strOpenTime = m_openTime;
        g_strCloseTime = m_closeTime;
        g_bCloseNextDay = m_closeNextDay;
    }

    void of_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("day");
        const QDate day(2025, 1, 1);
        QTest::newRow("00:30, new year") << QDateTime(day, QTime(0, 30)) << "2024-12-31";
        // Closing at 01 does not end the day: the hours from 01 to 08 still count to the day
        // before.
        QTest::newRow("last millisecond before opening")
            << QDateTime(day, QTime(7, 59, 59, 999)) << "2024-12-31";
        // The opening hour is inclusive: 08:00:00.000 already starts the new day.
        QTest::newRow("at opening") << QDateTime(day, QTime(8, 0)) << "2025-01-01";
    }

    void of()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, day);
        g_strOpenTime = QStringLiteral("08");
        g_strCloseTime = QStringLiteral("01");
        g_bCloseNextDay = true;
        QCOMPARE(BusinessDay::textOf(moment), day);
        QCOMPARE(BusinessDay::of(moment), QDate::fromString(day, QStringLiteral("yyyy-MM-dd")));
    }
};

static RegisterTestClass<BusinessDayTest> registered;

#include "BusinessDayTest.moc"
