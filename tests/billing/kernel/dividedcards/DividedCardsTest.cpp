#include "billing/kernel/DividedCards.h"
#include "billing/kernel/CardSeconds.h"
#include "billing/kernel/DividedPeriods.h"
#include "billing/kernel/Money.h"

#include <QtTest>

#include <ctime>

// Cards paying time-of-day segments one after another, the checks of such a solution, the
// period operations, and one card paying the remaining seconds of a session.
class DividedCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allocate_data();
    void allocate();
    void hourCard();
    void validate_data();
    void validate();
    void periods();
    void cardSeconds_data();
    void cardSeconds();
};

namespace {

QString m(double amount)
{
    return Money::fixed(amount);
}

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm"));
}

// 17:00-19:00 under 8-18 at 30 and 18-24 at 40 per hour: two segments of 3600 s, 30 and 40.
QList<DividedTimeSegment> twoSegments(DividedTimePaymentSolution &scratch)
{
    QJsonObject rules {
        { "0",
            QJsonObject { { "id", 1 }, { "start_time", 8 }, { "end_time", 18 }, { "price", 30 },
                { "section_time", 30 } } },
        { "1",
            QJsonObject { { "id", 2 }, { "start_time", 18 }, { "end_time", 24 }, { "price", 40 },
                { "section_time", 30 } } },
    };
    QList<DividedTimeSegment> segments = DividedSegments::split(at("2024-05-01 17:00"),
        at("2024-05-01 19:00"), DividedSegments::parseRules(rules, {}), 1, 1, {}, 0, scratch);
    QList<double> bill;
    for (const DividedTimeSegment &s : segments)
        bill << DividedSegments::blockPrice(
            s.sectionType, s.sectionChargeType, s.sectionTime, s.price, s.seconds);
    DividedCards::prepareSegments(segments, bill);
    return segments;
}

// "id:balance" stored-value cards at a play rate of 0.5 and a zero-balance rate of 0.8.
QList<BillingMemberCard> cardsOf(const QString &text)
{
    QList<BillingMemberCard> cards;
    for (const QString &c : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        BillingMemberCard card;
        card.id = c.section(':', 0, 0).toInt();
        card.balance = c.section(':', 1, 1).toDouble();
        card.member_type = 1;
        card.play_status = 1;
        card.play_discount = 0.5;
        card.zero_play_status = 1;
        card.zero_play_discount = 0.8;
        cards << card;
    }
    return cards;
}

} // namespace

void DividedCardsTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void DividedCardsTest::allocate_data()
{
    QTest::addColumn<QString>("cards");
    QTest::addColumn<double>("credit");
    QTest::addColumn<QString>("totals"); // cash, actual, card paid, full
    QTest::addColumn<QString>("payments"); // id charged seconds type, per card that paid
    QTest::addColumn<QString>("segments"); // status/paid seconds per segment
    QTest::addColumn<QString>("balances");
    QTest::addColumn<QString>("check"); // validate's failure, empty when it passes

    QTest::newRow("no cards: full price less the coupon credit in cash")
        << "" << 10.0 << "60.00 60.00 0.00 70.00"
        << ""
        << "0/0 0/0"
        << ""
        << "时长验证失败! 订单:7200秒, 支付:0秒, 差异:7200秒";
    QTest::newRow("one card pays both segments at its rate") << "7:100" << 0.0 << "0.00 35.00 35.00 70.00"
                                                             << "7 35.00 7200 table_fee"
                                                             << "2/3600 2/3600"
                                                             << "65.00"
                                                             << "";
    QTest::newRow("the balance runs out inside the second segment")
        << "7:25" << 0.0 << "10.00 35.00 25.00 70.00"
        << "7 25.00 5400 table_fee"
        << "2/3600 1/1800"
        << "0.00"
        << "时长验证失败! 订单:7200秒, 支付:5400秒, 差异:1800秒";
    QTest::newRow("an earlier card without balance pays nothing")
        << "6:0 7:100" << 0.0 << "0.00 35.00 35.00 70.00"
        << "7 35.00 7200 table_fee"
        << "2/3600 2/3600"
        << "0.00 65.00"
        << "";
    QTest::newRow("the last card on a balance counted as zero marks at its zero rate")
        << "7:0.00005" << 0.0 << "56.00 56.00 0.00 70.00"
        << ""
        << "1/0 1/0"
        << "0.00"
        << "时长验证失败! 订单:7200秒, 支付:0秒, 差异:7200秒";
}

void DividedCardsTest::allocate()
{
    QFETCH(QString, cards);
    QFETCH(double, credit);
    QFETCH(QString, totals);
    QFETCH(QString, payments);
    QFETCH(QString, segments);
    QFETCH(QString, balances);
    QFETCH(QString, check);

    DividedTimePaymentSolution scratch;
    const QList<DividedTimeSegment> bill = twoSegments(scratch);
    QList<BillingMemberCard> list = cardsOf(cards);
    QList<QList<DividedTimeSegment>> own;
    for (int i = 0; i < list.size(); ++i)
        own << bill;
    DividedCards::Options o;
    o.memberCardDiscount = 1;
    const DividedTimePaymentSolution s = DividedCards::allocate(bill, list, own, o, credit);

    QCOMPARE(QStringList({ m(s.cashPayment), m(s.totalActualCost), m(s.totalCardPaid), m(s.totalFullCost) })
                 .join(' '),
        totals);
    QStringList got;
    for (const DividedCardPayment &p : s.cardPayments)
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(p.cardId)
                   .arg(m(p.amountCharged))
                   .arg(p.secondsCovered)
                   .arg(p.feeType);
    QCOMPARE(got.join("; "), payments);
    got.clear();
    for (const DividedTimeSegment &seg : s.segments)
        got << QStringLiteral("%1/%2").arg(seg.paymentStatus).arg(seg.paidSeconds);
    QCOMPARE(got.join(' '), segments);
    got.clear();
    for (const BillingMemberCard &c : list)
        got << m(c.balance);
    QCOMPARE(got.join(' '), balances);
    QCOMPARE(DividedCards::validate(s, 7200, 0.0001, 2), check);
}

void DividedCardsTest::hourCard()
{
    DividedTimePaymentSolution scratch;
    const DividedTimeSegment segment = twoSegments(scratch).first(); // 30 per hour
    DividedCardPayment payment;
    const auto paid = DividedCards::payHourCardSegment(segment, 0.5, 9000, payment, 2);
    // Two hours cover 7200 s; the other 1800 s are paid at the card's rate.
    QCOMPARE(m(paid.first) + " " + m(paid.second), QStringLiteral("7.50 75.00"));
    QCOMPARE(payment.hoursBefore, 2);
    QCOMPARE(payment.hoursLeft, -2);
    QCOMPARE(
        m(DividedCards::payHourCardSegment(segment, 0.5, 9000, payment, 0).second), QStringLiteral("0.00"));
}

void DividedCardsTest::validate_data()
{
    QTest::addColumn<qint64>("orderSeconds");
    QTest::addColumn<double>("charged"); // one card's charge, paying segment 1 whole
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("actual");
    QTest::addColumn<double>("cardPaid");
    QTest::addColumn<QString>("expected");

    QTest::newRow("adds up") << qint64(3600) << 10.0 << 5.0 << 15.0 << 10.0 << "";
    QTest::newRow("one second off passes") << qint64(3601) << 10.0 << 5.0 << 15.0 << 10.0 << "";
    QTest::newRow("two seconds off fail")
        << qint64(3602) << 10.0 << 5.0 << 15.0 << 10.0 << "时长验证失败! 订单:3602秒, 支付:3600秒, 差异:2秒";
    QTest::newRow("money recorded differs") << qint64(3600) << 10.0 << 5.0 << 14.0 << 10.0
                                            << "金额验证失败! 计算:15.00元, 记录:14.00元, 差异:1.00元";
    // The cross-check weighs the cards' money against what the segments record as paid by cards,
    // never seconds against money.
    QTest::newRow("cards charged more than the segments got")
        << qint64(3600) << 10.0 << 5.0 << 15.0 << 8.0 << "卡支付总秒数与时间段支付秒数不一致";
}

void DividedCardsTest::validate()
{
    QFETCH(qint64, orderSeconds);
    QFETCH(double, charged);
    QFETCH(double, cash);
    QFETCH(double, actual);
    QFETCH(double, cardPaid);
    QFETCH(QString, expected);

    DividedTimePaymentSolution s;
    QCOMPARE(DividedCards::validate(s, orderSeconds, 0.0001, 2), QStringLiteral("验证失败：解决方案为空"));
    DividedTimeSegment seg;
    seg.index = 1;
    seg.seconds = 3600;
    seg.paymentStatus = 2;
    seg.paidSeconds = 3600;
    s.segments << seg;
    DividedCardPayment card;
    card.cardId = 7;
    card.amountCharged = charged;
    card.secondsCovered = 3600;
    card.paidSegments << qMakePair(1, 3600);
    s.cardPayments << card;
    s.cashPayment = cash;
    s.totalActualCost = actual;
    s.totalCardPaid = cardPaid;
    QCOMPARE(DividedCards::validate(s, orderSeconds, 0.0001, 2), expected);
}

void DividedCardsTest::periods()
{
    const auto text = [](const QList<TimePeriod> &list) {
        QStringList out;
        for (const TimePeriod &p : list)
            out << p.start.toString("HH:mm") + "-" + p.end.toString("HH:mm") + " " + p.label;
        return out.join(", ");
    };
    const QList<TimePeriod> day { { at("2024-05-01 10:00"), at("2024-05-01 12:00"), 1, "a" },
        { at("2024-05-01 13:00"), at("2024-05-01 14:00"), 1, "b" } };
    const QList<TimePeriod> pauses { { at("2024-05-01 10:30"), at("2024-05-01 11:00"), 0, {} },
        { at("2024-05-01 11:30"), at("2024-05-01 13:30"), 0, {} } };
    QCOMPARE(text(DividedPeriods::subtractPauses(day, pauses)),
        QStringLiteral("10:00-10:30 a, 11:00-11:30 a, 13:30-14:00 b"));
    QCOMPARE(text(DividedPeriods::subtractPauses(day, {})), text(day));
    QCOMPARE(text(DividedPeriods::clipPeriods(day, at("2024-05-01 11:00"), at("2024-05-01 13:30"))),
        QStringLiteral("11:00-12:00 a, 13:00-13:30 b"));

    const QList<PricedPeriod> priced { { at("2024-05-01 08:00"), at("2024-05-01 10:00"), 30, "day" },
        { at("2024-05-01 10:00"), at("2024-05-01 12:00"), 30, "day" },
        { at("2024-05-01 12:00"), at("2024-05-01 14:00"), 40, "day" } };
    const QList<PricedPeriod> merged = DividedPeriods::mergeAdjacentPeriods(priced);
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged.first().end, at("2024-05-01 12:00"));

    QList<TimePauseByDivided> rows;
    for (const auto &w : { qMakePair(600, 900), qMakePair(0, 300), qMakePair(200, 500) }) {
        TimePauseByDivided row;
        row.id = rows.size() + 1;
        row.billingRecordId = 5;
        row.start = w.first;
        row.end = w.second;
        rows << row;
    }
    QStringList got;
    for (const TimePauseByDivided &r : DividedPeriods::mergeOverlappingPauseRows(rows))
        got << QStringLiteral("%1-%2").arg(r.start).arg(r.end);
    QCOMPARE(got.join(' '), QStringLiteral("0-500 600-900"));

    const PausePeriod p = DividedPeriods::pauseRowToPeriod(rows.first(), at("2024-05-01 10:00"));
    QCOMPARE(p.start, at("2024-05-01 10:10"));
    QVERIFY(!DividedPeriods::pauseRowToPeriod(TimePauseByDivided {}, at("2024-05-01 10:00")).start.isValid());
}

void DividedCardsTest::cardSeconds_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<int>("cardId");
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("allowZero");
    QTest::addColumn<QString>("expected"); // paid, covered seconds, fee type, fully covered, balance left

    // 1800 of 3600 seconds left of a fee of 60 (service fee 30); the zero-balance switches are on.
    QTest::newRow("original, partial")
        << "original" << 7 << 10.0 << 0.5 << false << "10.00 1200 table_fee_partial 0 0.00";
    QTest::newRow("original, full") << "original" << 7 << 20.0 << 0.5 << false
                                    << "15.00 1800 table_fee_full 1 5.00";
    QTest::newRow("original, virtual")
        << "original" << 0 << 0.0 << 0.5 << false << "30.00 1800 table_fee_virtual 1 0.00";
    QTest::newRow("original, zero not allowed")
        << "original" << 7 << 0.0 << 0.5 << false << "0.00 0 - 0 0.00";
    QTest::newRow("original, zero allowed")
        << "original" << 7 << 0.0 << 0.5 << true << "0.00 1800 table_fee_zero 1 0.00";
    QTest::newRow("original, under a second")
        << "original" << 7 << 0.002 << 0.5 << false << "0.00 1 table_fee_partial 0 0.00";
    QTest::newRow("actual, full") << "actual" << 7 << 20.0 << 0.5 << false
                                  << "15.00 1800 table_fee_full 1 5.00";
    QTest::newRow("actual, partial") << "actual" << 7 << 10.0 << 0.5 << false
                                     << "10.00 1200 table_fee_partial 0 0.00";
    QTest::newRow("actual, zero at rate 0")
        << "actual" << 7 << 0.0 << 0.0 << true << "0.00 1800 table_fee_zero 0 0.00";
    QTest::newRow("serve, zero not allowed") << "serve" << 7 << 0.0 << 0.5 << false << "0.00 0 - 0 0.00";
    QTest::newRow("serve, partial") << "serve" << 7 << 5.0 << 0.5 << false
                                    << "5.00 600 serve_fee_partial 0 0.00";
    QTest::newRow("serve, virtual") << "serve" << 0 << 0.0 << 0.5 << false << "30.00 1800 serve_fee 1 0.00";
}

void DividedCardsTest::cardSeconds()
{
    QFETCH(QString, calculator);
    QFETCH(int, cardId);
    QFETCH(double, balance);
    QFETCH(double, rate);
    QFETCH(bool, allowZero);
    QFETCH(QString, expected);

    BillingMemberCard card;
    card.id = cardId;
    card.balance = balance;
    card.play_status = card.zero_play_status = card.zero_serve_status = 1;
    card.play_discount = card.zero_play_discount = rate;
    CardFeePayment r;
    if (calculator == "original")
        r = CardSeconds::tableFeeOriginal(3600, 1800, card, balance, 60, allowZero);
    else if (calculator == "actual")
        r = CardSeconds::tableFeeActual(3600, 1800, card, balance, 60, 60.0 / 3600, allowZero, 1);
    else
        r = CardSeconds::serveFee(1800, card, balance, 30, 30 * rate, allowZero);
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(m(r.paid_amount))
                 .arg(r.covered_seconds)
                 .arg(r.fee_type.isEmpty() ? QStringLiteral("-") : r.fee_type)
                 .arg(r.fully_covered ? 1 : 0)
                 .arg(m(r.remaining_balance)),
        expected);
}

QTEST_APPLESS_MAIN(DividedCardsTest)
#include "DividedCardsTest.moc"
