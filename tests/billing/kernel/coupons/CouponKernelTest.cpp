#include "billing/kernel/CouponKernel.h"

#include <QtTest>

// What one bound coupon takes of the charges offered to it in turn, what two coupons share,
// and how a coupon's windows read; no database.
class CouponKernelTest : public QObject
{
    Q_OBJECT

private slots:
    void takes_data();
    void takes();
    void sharedInListOrder();
    void windows_data();
    void windows();
};

void CouponKernelTest::takes_data()
{
    QTest::addColumn<QString>("conditions");
    // Offers in turn, "kind:type:item:amount" apart by blanks.
    QTest::addColumn<QString>("offers");
    QTest::addColumn<QString>("taken");

    QTest::newRow("table minutes 60: 45 then 30")
        << R"({"table":{"state":1,"deduct":2,"whole":1,"deduct_minute":60}})"
        << "1:1:3:45 1:1:3:30 1:1:3:10"
        << "45 15 0";
    QTest::newRow("table money 20: 12.5 then 12.5")
        << R"({"table":{"state":1,"deduct":1,"whole":1,"deduct_price":20}})"
        << "1:1:3:12.5 1:1:3:12.5"
        << "12.5 7.5";
    QTest::newRow("listed commodity 5 x 2, units of 8")
        << R"({"commodity":{"state":1,"deduct":1,"items":[{"id":7,"deduct_price":5,"number":2}]}})"
        << "5:2:7:8 5:2:7:8 5:2:7:8"
        << "5 5 0";
    QTest::newRow("a commodity not listed") << R"({"commodity":{"state":1,"deduct":1,"items":[{"id":7,)"
                                               R"("deduct_price":5,"number":2}]}})"
                                            << "5:2:8:8"
                                            << "0";
    // An item whose value is used up (here a negative number of units) gives nothing back.
    QTest::newRow("commodity share never below 0")
        << R"({"commodity":{"state":1,"deduct":1,"items":[{"id":7,"deduct_price":5,"number":-1}]}})"
        << "5:2:7:8"
        << "0";
    QTest::newRow("commodity money over types")
        << R"({"commodity":{"state":1,"deduct":2,"whole":0,"types":[2],"deduct_price":12}})"
        << "5:2:7:8 5:3:9:8 5:2:7:8"
        << "8 0 4";
    QTest::newRow("leave count 3: 2.9 counts 2")
        << R"({"leave":{"state":1,"deduct":2,"whole":1,"deduct_count":3}})"
        << "3:1:4:2.9 3:1:4:2.9"
        << "2 1";
    QTest::newRow("assistant and lease minutes apart")
        << R"({"assistant":{"state":1,"deduct":2,"whole":1,"deduct_minute":30},)"
           R"("rant":{"state":1,"deduct":2,"whole":1,"deduct_minute":10}})"
        << "2:1:4:45 4:1:4:45"
        << "30 10";
    QTest::newRow("whole 0 with no types covers nothing")
        << R"({"table":{"state":1,"deduct":1,"whole":0,"types":[],"deduct_price":20}})"
        << "1:1:3:10"
        << "0";
    QTest::newRow("whole 1 covers every type")
        << R"({"table":{"state":1,"deduct":1,"whole":1,"types":[9],"deduct_price":20}})"
        << "1:1:3:10"
        << "10";
    QTest::newRow("listed table type")
        << R"({"table":{"state":1,"deduct":1,"whole":0,"types":[1,3],"deduct_price":20}})"
        << "1:3:5:10 1:2:5:10"
        << "10 0";
    QTest::newRow("kind switched off") << R"({"table":{"state":0,"deduct":1,"whole":1,"deduct_price":20}})"
                                       << "1:1:3:10"
                                       << "0";
    QTest::newRow("other mode") << R"({"table":{"state":1,"deduct":3,"whole":1,"deduct_price":20}})"
                                << "1:1:3:10"
                                << "0";
    QTest::newRow("a kind the coupon lacks")
        << R"({"table":{"state":1,"deduct":1,"whole":1,"deduct_price":20}})"
        << "2:1:3:10"
        << "0";
    QTest::newRow("card sales are not priced")
        << R"({"card":{"state":1,"deduct":1,"whole":1,"deduct_price":20}})"
        << "6:1:3:10"
        << "0";
    QTest::newRow("a cap that is not a whole number reads 0")
        << R"({"table":{"state":1,"deduct":2,"whole":1,"deduct_minute":60.5}})"
        << "1:1:3:45"
        << "0";
    QTest::newRow("a state given as text is off")
        << R"({"table":{"state":"1","deduct":1,"whole":1,"deduct_price":20}})"
        << "1:1:3:10"
        << "0";
    QTest::newRow("minutes beyond the integer range count as none")
        << R"({"table":{"state":1,"deduct":2,"whole":1,"deduct_minute":60}})"
        << "1:1:3:1e12"
        << "0";
    QTest::newRow("conditions that do not parse") << "{not json"
                                                  << "1:1:3:10"
                                                  << "0";
}

void CouponKernelTest::takes()
{
    QFETCH(QString, conditions);
    QFETCH(QString, offers);
    QFETCH(QString, taken);
    CouponDeduct coupon = CouponKernel::fromTexts(1, 1, QStringLiteral("券"), 1, conditions, QString());
    QStringList got;
    for (const QString &offer : offers.split(QLatin1Char(' '))) {
        const QStringList p = offer.split(QLatin1Char(':'));
        got << QString::number(CouponKernel::calcCouponDeduct(
            p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toDouble(), coupon));
    }
    QCOMPARE(got.join(QLatin1Char(' ')), taken);
}

void CouponKernelTest::sharedInListOrder()
{
    // Two coupons on goods: a unit of 10 goes to the earlier first, the later sees what is left;
    // each share lands in its coupon's commodity amount.
    const QString upTo6 = R"({"commodity":{"state":1,"deduct":2,"whole":1,"deduct_price":6}})";
    QList<CouponDeduct> coupons { CouponKernel::fromTexts(1, 11, "甲", 1, upTo6, QString()),
        CouponKernel::fromTexts(2, 12, "乙", 1, upTo6, QString()) };
    QCOMPARE(CouponKernel::applyCouponsDeduct(5, 1, 7, 10, coupons), 10.0);
    QCOMPARE(CouponKernel::applyCouponsDeduct(5, 1, 7, 10, coupons), 2.0);
    QCOMPARE(coupons[0].commodity_deduct, 6.0);
    QCOMPARE(coupons[1].commodity_deduct, 6.0);
    QCOMPARE(coupons[0].table_deduct + coupons[1].table_deduct, 0.0);
}

void CouponKernelTest::windows_data()
{
    QTest::addColumn<QString>("deductTimes");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("inside"); // times of day in the first window
    QTest::addColumn<QString>("outside");

    QTest::newRow("over midnight") << R"([{"start_time":"22:00","end_time":"02:00"}])"
                                   << "22:00:00-02:00:00"
                                   << "23:30 01:00 22:00 02:00"
                                   << "12:00 02:01";
    QTest::newRow("the whole day") << R"([{"start_time":"00:00","end_time":"24:00"}])"
                                   << "00:00:00-23:59:59"
                                   << "00:00 12:00 23:59"
                                   << "";
    QTest::newRow("with seconds, in order")
        << R"([{"start_time":"08:30:15","end_time":"09:00"},{"start_time":"x","end_time":"y"}])"
        << "08:30:15-09:00:00 00:00:00-23:59:59"
        << "08:31 09:00"
        << "08:30 09:01";
    // No window given: any hour of the day.
    QTest::newRow("none") << "[]" << "00:00:00-23:59:59" << "00:00 23:59" << "";
    QTest::newRow("not a list") << R"({"start_time":"22:00"})" << "00:00:00-23:59:59" << "12:00" << "";
}

void CouponKernelTest::windows()
{
    QFETCH(QString, deductTimes);
    QFETCH(QString, loaded);
    QFETCH(QString, inside);
    QFETCH(QString, outside);
    const CouponDeduct coupon = CouponKernel::fromTexts(1, 1, QString(), 1, QString(), deductTimes);
    QStringList got;
    for (const CouponTimeWindow &w : coupon.deductTimes)
        got << w.first.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('-')
                + w.second.toString(QStringLiteral("HH:mm:ss"));
    QCOMPARE(got.join(QLatin1Char(' ')), loaded);
    for (const QString &t : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY2(CouponKernel::isTimeInRange(CouponKernel::parseTime(t), coupon.deductTimes.first().first,
                     coupon.deductTimes.first().second),
            qPrintable(t));
    for (const QString &t : outside.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY2(!CouponKernel::isTimeInRange(CouponKernel::parseTime(t), coupon.deductTimes.first().first,
                     coupon.deductTimes.first().second),
            qPrintable(t));
}

QTEST_APPLESS_MAIN(CouponKernelTest)
#include "CouponKernelTest.moc"
