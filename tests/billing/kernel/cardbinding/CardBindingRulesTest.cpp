/*
 * Checks the rules that decide whether a term card or a times card may be bound to a table
 * session. Each row describes a card, a session and the present moment, and gives the message, the
 * covered seconds and whether the cashier is asked. The test slots build the card and session from
 * the row and pass the moment in as an argument, so expected seconds can be worked out by hand. An
 * empty message stands for acceptance. A last small table checks which table types a card's list
 * admits.
 */
#include "billing/kernel/CardBindingRules.h"

#include <QtTest>

#include <ctime>

using namespace CardBindingRules;

namespace {

const QDate kToday(2024, 5, 1);

// A text that does not fit the pattern gives an invalid QDateTime and no error, so a row must
// write its times to the minute, without seconds.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Without an end the session gets an invalid end time, as the empty default does not parse.
Session sessionFrom(const QString &start, int type = 0, const QString &end = QString())
{
    Session s;
    s.start = at(start);
    // Made from the parsed start, so the text and the time cannot disagree.
    s.startText = s.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    s.end = at(end);
    s.type = type;
    return s;
}

} // namespace

// The term- and times-card rules: refusals in their order, the covered seconds of each kind of
// usage window, and whether the cashier must confirm the window.
class CardBindingRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void termCard_data();
    void termCard();
    void timesCard_data();
    void timesCard();
    void tableTypes_data();
    void tableTypes();
};

void CardBindingRulesTest::initTestCase()
{
    // Qt Test calls initTestCase before the data slots and tests, so the local times they build
    // all use this zone, whatever the machine is set to. tzset makes the C library read the
    // changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void CardBindingRulesTest::termCard_data()
{
    // "start" and "end" are the hours of the usage window, "second" is the time on the card, and
    // "covered" is what is left of it from "now" on.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<QString>("endTime");
    QTest::addColumn<int>("linked");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<QString>("sessionStart");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("covered");
    QTest::addColumn<bool>("asks");

    const QString ok;
    // 50 minutes played use 3000 of the 7200 seconds, which leaves 4200. The window is the whole
    // day, so the cashier is not asked.
    QTest::newRow("whole day, 50 min played")
        << 0 << 24 << qint64(7200) << "" << 1 << false << "2024-05-01 14:00" << 0 << "2024-05-01 14:50" << ok
        << qint64(4200) << false;
    // Type 5 is the parked session. Its end is 15:00, so one hour counts and 3600 seconds are
    // left; counting up to 16:00 would leave none.
    QTest::newRow("parked an hour ago: counted up to the parking")
        << 0 << 24 << qint64(7200) << "" << 1 << false << "2024-05-01 14:00" << 5 << "2024-05-01 16:00" << ok
        << qint64(3600) << false;
    // The card alone would last until 19:20. The window's last second is 17:59:59, which is 1799
    // seconds from 17:30.
    QTest::newRow("window 10-18, ends at the window")
        << 10 << 18 << qint64(7200) << "" << 1 << false << "2024-05-01 17:20" << 0 << "2024-05-01 17:30" << ok
        << qint64(1799) << true;
    // The card ends at 15:00, long before the window does, so 1800 seconds are left. The cashier
    // is asked all the same, because the window is not the whole day.
    QTest::newRow("window 10-18, card runs out first")
        << 10 << 18 << qint64(3600) << "" << 1 << false << "2024-05-01 14:00" << 0 << "2024-05-01 14:30" << ok
        << qint64(1800) << true;
    // A start hour after the end hour is refused for a term card, while the times-card table
    // accepts 22 to 6.
    QTest::newRow("window across midnight")
        << 22 << 6 << qint64(3600) << "" << 1 << false << "2024-05-01 14:00" << 0 << "2024-05-01 14:30"
        << "卡设置错误，限制使用时段有误" << qint64(0) << false;
    // Only 90 minutes have passed, but the start lies on an earlier date, and that decides.
    QTest::newRow("began yesterday") << 0 << 24 << qint64(3600) << "" << 1 << false << "2024-04-30 23:00" << 0
                                     << "2024-05-01 00:30"
                                     << "期限卡禁止跨天使用" << qint64(0) << false;
    QTest::newRow("merged session") << 0 << 24 << qint64(3600) << "" << 2 << false << "2024-05-01 14:00" << 0
                                    << "2024-05-01 14:30"
                                    << "此台存在并单或换台，不允许使用期限卡" << qint64(0) << false;
    QTest::newRow("bound to another session")
        << 0 << 24 << qint64(3600) << "" << 1 << true << "2024-05-01 14:00" << 0 << "2024-05-01 14:30"
        << "还有未结账的台费订单，期限卡不能重复绑卡" << qint64(0) << false;
    QTest::newRow("expired") << 0 << 24 << qint64(3600) << "2024-05-01 12:00:00" << 1 << false
                             << "2024-05-01 14:00" << 0 << "2024-05-01 14:30"
                             << "添加会员卡失败,期限卡已过期" << qint64(0) << false;
    QTest::newRow("empty end time never expires")
        << 0 << 24 << qint64(3600) << "" << 1 << false << "2024-05-01 14:00" << 0 << "2024-05-01 14:30" << ok
        << qint64(1800) << false;
    // Play began an hour after the window closed, so no second of it could be covered.
    QTest::newRow("window over before play began")
        << 10 << 14 << qint64(3600) << "" << 1 << false << "2024-05-01 15:00" << 0 << "2024-05-01 15:30"
        << "添加会员卡失败,不在可使用有效期范围内" << qint64(0) << false;
    // The hours and the time on the card would fit; type 7 alone brings the refusal.
    QTest::newRow("ended record refused with a window")
        << 10 << 18 << qint64(3600) << "" << 1 << false << "2024-05-01 14:00" << 7 << "2024-05-01 14:30"
        << "添加会员卡失败,当前状态不允许添加期限卡" << qint64(0) << false;
}

void CardBindingRulesTest::termCard()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(qint64, second);
    QFETCH(QString, endTime);
    QFETCH(int, linked);
    QFETCH(bool, elsewhere);
    QFETCH(QString, sessionStart);
    QFETCH(int, sessionType);
    QFETCH(QString, now);
    QFETCH(QString, message);

    TermCard card;
    card.start = start;
    card.end = end;
    card.second = second;
    card.endTime = endTime;
    card.linkedRecords = linked;
    card.openElsewhere = elsewhere;
    // A parked session was parked an hour before now.
    Session session = sessionFrom(sessionStart, sessionType);
    // Set in every row, but it counts only for a parked session: the first row has type 0 and is
    // expected to count up to 14:50, not 13:50.
    session.end = at(now).addSecs(-3600);
    const Verdict v = CardBindingRules::checkTermCardBindingRule(card, session, at(now));
    QCOMPARE(v.message, message);
    // Acceptance and an empty message must go together, so a caller can rely on either.
    QCOMPARE(v.accepted, message.isEmpty());
    // QTEST reads the expected value from the named column, which is why "covered" and "asks" are
    // not fetched above. Refusals are checked too: they must cover 0 seconds and ask nothing.
    QTEST(v.coveredSeconds, "covered");
    QTEST(v.asksCashier, "asks");
}

void CardBindingRulesTest::timesCard_data()
{
    // Here "covered" is counted from the start of play and not from "now", unlike for the term
    // card.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("uses");
    QTest::addColumn<QString>("sessionStart");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("covered");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<int>("minutes"); // per use

    const QString ok;
    QTest::newRow("no window, 2 x 60 min") << 0 << 24 << 2 << "2024-05-01 14:20"
                                           << "2024-05-01 14:30" << ok << qint64(7200) << false << 60;
    QTest::newRow("10-18 from 14:20") << 10 << 18 << 2 << "2024-05-01 14:20"
                                      << "2024-05-01 14:30" << ok << qint64(7200) << true << 60;
    // Play starts before the window opens and is still accepted. Hours compared as text would put
    // "9" after "10"; the row guards the comparison by number.
    QTest::newRow("10-18 from 09:10, hours below ten")
        << 10 << 18 << 1 << "2024-05-01 09:10"
        << "2024-05-01 09:30" << ok << qint64(3600) << true << 60;
    // Three uses would last until 19:30. From 16:30 to 17:59:59 there are 5399 seconds.
    QTest::newRow("10-18, stops at the window's end")
        << 10 << 18 << 3 << "2024-05-01 16:30"
        << "2024-05-01 16:40" << ok << qint64(5399) << true << 60;
    // Eight hours of uses are more than the six hours of the window, and from 20:05 only 14099
    // seconds are left up to 23:59:59.
    QTest::newRow("18-24 from 20:05, capped at 6 h and the last second of the day")
        << 18 << 24 << 8 << "2024-05-01 20:05"
        << "2024-05-01 20:10" << ok << qint64(14099) << true << 60;
    QTest::newRow("10-18 from 18:30") << 10 << 18 << 1 << "2024-05-01 18:30"
                                      << "2024-05-01 18:40"
                                      << "添加会员卡失败,不在可使用有效期范围内" << qint64(0) << false << 60;
    QTest::newRow("22-6 from 23:00") << 22 << 6 << 3 << "2024-05-01 23:00"
                                     << "2024-05-01 23:10" << ok << qint64(10800) << true << 60;
    // After midnight the window closes on the same morning: from 01:00 to 05:59:59 is 17999
    // seconds, less than the 28800 of eight uses.
    QTest::newRow("22-6 from 01:00 with 8 uses") << 22 << 6 << 8 << "2024-05-01 01:00"
                                                 << "2024-05-01 02:00" << ok << qint64(17999) << true << 60;
    // 7 x 70 minutes are 29400 seconds, over eight hours. They end at 18:10, inside the window, so
    // nothing is cut; the next row does the same across midnight.
    QTest::newRow("7 x 70 min in 10-24") << 10 << 24 << 7 << "2024-05-01 10:00"
                                         << "2024-05-01 10:30" << ok << qint64(29400) << true << 70;
    QTest::newRow("7 x 70 min in 20-6") << 20 << 6 << 7 << "2024-05-01 20:00"
                                        << "2024-05-01 20:30" << ok << qint64(29400) << true << 70;
    // Before midnight the window closes on the next morning: from 23:00 to 05:59:59 is 25199
    // seconds.
    QTest::newRow("22-6 from 23:00 with 8 uses: up to the morning's end")
        << 22 << 6 << 8 << "2024-05-01 23:00"
        << "2024-05-01 23:10" << ok << qint64(25199) << true << 60;
    // The closing morning follows from the start of play, here 30 April, and not from "now", so
    // the result is the same as for 01:00 today.
    QTest::newRow("22-6 from yesterday 01:00 with 8 uses")
        << 22 << 6 << 8 << "2024-04-30 01:00"
        << "2024-05-01 02:00" << ok << qint64(17999) << true << 60;
    QTest::newRow("22-6 from 15:00") << 22 << 6 << 1 << "2024-05-01 15:00"
                                     << "2024-05-01 16:00"
                                     << "添加会员卡失败,不在可使用有效期范围内" << qint64(0) << false << 60;
    QTest::newRow("more uses than left") << 0 << 24 << 9 << "2024-05-01 14:20"
                                         << "2024-05-01 14:30"
                                         << "添加会员卡失败,卡剩余不足" << qint64(0) << false << 60;
}

void CardBindingRulesTest::timesCard()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, uses);
    QFETCH(QString, sessionStart);
    QFETCH(QString, now);
    QFETCH(QString, message);
    QFETCH(int, minutes);

    TimesCard card;
    // The uses left on the card: 8 is still granted by the rows above, 9 is refused.
    card.times = 8;
    card.minutesPerUse = minutes;
    card.start = start;
    card.end = end;
    const Verdict v
        = CardBindingRules::checkTimesCardBindingRule(card, uses, sessionFrom(sessionStart), at(now));
    QCOMPARE(v.message, message);
    QCOMPARE(v.accepted, message.isEmpty());
    // For a refusal only the message and the flag are checked; the "covered" and "asks" columns of
    // those rows are not read.
    if (v.accepted) {
        QTEST(v.coveredSeconds, "covered");
        QTEST(v.asksCashier, "asks");
    }
}

void CardBindingRulesTest::tableTypes_data()
{
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("admitted");

    QTest::newRow("listed") << "2,3"
                            << "3" << true;
    QTest::newRow("not listed") << "2,3"
                                << "1" << false;
    // Entries are matched whole: a plain search for "1" in the text would find it inside "12".
    QTest::newRow("no partial match") << "12"
                                      << "1" << false;
    QTest::newRow("empty list") << ""
                                << "1" << false;
}

void CardBindingRulesTest::tableTypes()
{
    QFETCH(QString, deadline);
    QFETCH(QString, type);
    QTEST(admitsTableType(deadline, type), "admitted");
}

QTEST_GUILESS_MAIN(CardBindingRulesTest)
#include "CardBindingRulesTest.moc"
