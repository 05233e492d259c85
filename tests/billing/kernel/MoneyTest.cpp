/*
 * Pins how amounts held as doubles are rounded, written and compared, mostly by tables of amounts
 * with their results worked out beforehand. Each data function fills a table and its partner
 * checks the Money functions against it row by row. Two tests carry no expected results: they walk
 * long runs of amounts and take Qt's own two-decimal text as the reference. The tests share no
 * state, so one can be run or changed alone. The rows crowd around half cents, where the stored
 * double, the double times 100 and the written digits can round apart.
 */
#include "billing/kernel/Money.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Doubles are compared by their full text, so a result one ulp away from the expected amount
// fails with both values shown.
#define COMPARE_EXACT(actual, expected)                                                                      \
    QCOMPARE(QString::number(actual, 'g', 17), QString::number(expected, 'g', 17))

class MoneyTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the data slot runs first,
    // then the test once per row. Renaming only one of the two breaks the pair.
    void roundingToDecimals_data();
    void roundingToDecimals();
    void cents_data();
    void cents();
    void roundingToWholeUnits_data();
    void roundingToWholeUnits();
    void fixedText_data();
    void fixedText();
    void fixedCentsAsTheGeneralWriter_data();
    void fixedCentsAsTheGeneralWriter();
    void centsText_data();
    void centsText();
    void comparison_data();
    void comparison();
    void signAtEachPrecision_data();
    void signAtEachPrecision();
    void badAmountsAreRefused_data();
    void badAmountsAreRefused();
    // Has no data slot, so it runs once and builds its amounts itself.
    void binaryCentsAsTheirText();
};

void MoneyTest::roundingToDecimals_data()
{
    // The last three columns are the results of three ways to round one amount: by the stored
    // double, by the double times 10^decimals, and by the digits the amount is written with.
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("binary");
    QTest::addColumn<double>("scaled");
    QTest::addColumn<double>("decimal");
    // 1.005 is stored as 1.00499999…, and 1.005 × 100 as 100.49999…
    QTest::newRow("1.005") << 1.005 << 2 << 1.00 << 1.00 << 1.01;
    // 2.675 is stored as 2.67499999…, but 2.675 × 100 is exactly 267.5.
    QTest::newRow("2.675") << 2.675 << 2 << 2.67 << 2.68 << 2.68;
    // An exact half in binary goes away from zero every way.
    QTest::newRow("0.125") << 0.125 << 2 << 0.13 << 0.13 << 0.13;
    // The stored value lies a little further from zero than the half, so even the binary way
    // reaches -0.01.
    QTest::newRow("-0.005") << -0.005 << 2 << -0.01 << -0.01 << -0.01;
    // Like 2.675: stored below the half, but the product with 100 is rounded onto 1234567.5 and
    // goes up.
    QTest::newRow("12345.675") << 12345.675 << 2 << 12345.67 << 12345.68 << 12345.68;
    QTest::newRow("12345.67 unchanged") << 12345.67 << 2 << 12345.67 << 12345.67 << 12345.67;
    // Here the product stays just under 125.5 as well, so only the written digits show a half.
    QTest::newRow("1.255: only decimal goes up") << 1.255 << 2 << 1.25 << 1.25 << 1.26;
    // The numeric roundings keep the minus on a zero, while the fixed text of the same amount is
    // "0.00".
    QTest::newRow("-0.001 to a signed zero") << -0.001 << 2 << -0.0 << -0.0 << -0.0;
    QTest::newRow("zero") << 0.0 << 2 << 0.0 << 0.0 << 0.0;
    // At four decimals a step is 0.0001. Past 12.3456 there is 0.78 of a step left, which goes up;
    // the next row has 0.4 of a step, which is dropped.
    QTest::newRow("intermediate 12.345678") << 12.345678 << 4 << 12.3457 << 12.3457 << 12.3457;
    QTest::newRow("intermediate 12.00004") << 12.00004 << 4 << 12.0 << 12.0 << 12.0;
    // Stored under the half, and times 100 still under 999.5, so two ways stay at 9.99. The
    // decimal way goes up and has to carry through both nines to 10.0.
    QTest::newRow("carry 9.995") << 9.995 << 2 << 9.99 << 9.99 << 10.0;
    QTest::newRow("whole units 0.5") << 0.5 << 0 << 1.0 << 1.0 << 1.0;
}

void MoneyTest::roundingToDecimals()
{
    QFETCH(double, amount);
    QFETCH(int, decimals);
    QFETCH(double, binary);
    QFETCH(double, scaled);
    QFETCH(double, decimal);
    // QCOMPARE on two doubles allows a small relative difference, which would hide a result one
    // ulp off; hence the comparison by text for all three ways.
    COMPARE_EXACT(Money::roundBinary(amount, decimals), binary);
    COMPARE_EXACT(Money::roundScaled(amount, decimals), scaled);
    COMPARE_EXACT(Money::roundDecimal(amount, decimals), decimal);
    // The text agrees with the binary rounding, but for the sign of zero.
    QCOMPARE(Money::fixed(amount, decimals).toDouble(), binary);
}

void MoneyTest::cents_data()
{
    // "up" is the next cent towards plus infinity. The last two columns are the rounded amount as
    // an integer count of cents.
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("binary");
    QTest::addColumn<double>("scaled");
    QTest::addColumn<double>("decimal");
    QTest::addColumn<double>("up");
    QTest::addColumn<qint64>("wholeBinary");
    QTest::addColumn<qint64>("wholeScaled");
    QTest::newRow("0.004") << 0.004 << 0.0 << 0.0 << 0.0 << 0.01 << qint64(0) << qint64(0);
    // 0.005 is stored a little above the half, and 0.005 × 100 is exactly 0.5.
    QTest::newRow("0.005") << 0.005 << 0.01 << 0.01 << 0.01 << 0.01 << qint64(1) << qint64(1);
    QTest::newRow("0.006") << 0.006 << 0.01 << 0.01 << 0.01 << 0.01 << qint64(1) << qint64(1);
    // A double can hold a negative zero, an integer cannot: the four amounts are -0.0, the two
    // counts plain 0.
    QTest::newRow("-0.004") << -0.004 << -0.0 << -0.0 << -0.0 << -0.0 << qint64(0) << qint64(0);
    QTest::newRow("-0.005") << -0.005 << -0.01 << -0.01 << -0.01 << -0.0 << qint64(-1) << qint64(-1);
    // Up does not mean away from zero: -0.6 of a cent rises to -0.0, while the other three ways
    // give -0.01.
    QTest::newRow("-0.006") << -0.006 << -0.01 << -0.01 << -0.01 << -0.0 << qint64(-1) << qint64(-1);
    // Decimal and up both give 1.01, for different reasons: decimal sees a half in the written
    // digits, up sees 100.49999… as more than 100 whole cents.
    QTest::newRow("1.005") << 1.005 << 1.0 << 1.0 << 1.01 << 1.01 << qint64(100) << qint64(100);
    // The way of rounding changes the count itself, 267 against 268, so counts made in different
    // ways need not add up to the same total.
    QTest::newRow("2.675") << 2.675 << 2.67 << 2.68 << 2.68 << 2.68 << qint64(267) << qint64(268);
    // 1.10 × 100 is 110.00000000000001: up goes a cent further.
    QTest::newRow("1.10") << 1.10 << 1.1 << 1.1 << 1.1 << 1.11 << qint64(110) << qint64(110);
    // The product with 100 comes out as exactly 1234567, so up has nothing to lift, unlike 1.10.
    QTest::newRow("12345.67") << 12345.67 << 12345.67 << 12345.67 << 12345.67 << 12345.67 << qint64(1234567)
                              << qint64(1234567);
}

void MoneyTest::cents()
{
    QFETCH(double, amount);
    QFETCH(double, binary);
    QFETCH(double, scaled);
    QFETCH(double, decimal);
    QFETCH(double, up);
    QFETCH(qint64, wholeBinary);
    QFETCH(qint64, wholeScaled);
    COMPARE_EXACT(Money::cents(amount, Money::Rounding::Binary), binary);
    COMPARE_EXACT(Money::cents(amount, Money::Rounding::Scaled), scaled);
    COMPARE_EXACT(Money::cents(amount, Money::Rounding::Decimal), decimal);
    COMPARE_EXACT(Money::cents(amount, Money::Rounding::Up), up);
    // Whole cents are integers, so a plain QCOMPARE is already exact.
    QCOMPARE(Money::wholeCents(amount, Money::Rounding::Binary), wholeBinary);
    QCOMPARE(Money::wholeCents(amount, Money::Rounding::Scaled), wholeScaled);
}

void MoneyTest::roundingToWholeUnits_data()
{
    // The raw number of the setting: 1 rounds up, 2 down, 3 to the nearest unit. The rows with 0,
    // 4 and -1 expect the amount untouched.
    QTest::addColumn<int>("roundNumbers");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("expected");
    QTest::newRow("ceiling 12.30") << 1 << 12.30 << 13.0;
    QTest::newRow("ceiling 12.00 exact") << 1 << 12.00 << 12.0;
    QTest::newRow("ceiling 12.50") << 1 << 12.50 << 13.0;
    // The check compares numbers, not text, so a zero of either sign passes here.
    QTest::newRow("ceiling -0.30") << 1 << -0.30 << 0.0;
    // Ceiling goes towards plus infinity, which for a negative amount means closer to zero.
    QTest::newRow("ceiling -12.50") << 1 << -12.50 << -12.0;
    QTest::newRow("floor 12.99") << 2 << 12.99 << 12.0;
    QTest::newRow("floor 12.00 exact") << 2 << 12.00 << 12.0;
    QTest::newRow("floor 12.50") << 2 << 12.50 << 12.0;
    // Floor goes towards minus infinity, so a small negative amount becomes a whole unit below
    // zero.
    QTest::newRow("floor -0.30") << 2 << -0.30 << -1.0;
    QTest::newRow("floor -12.50") << 2 << -12.50 << -13.0;
    QTest::newRow("nearest 12.50") << 3 << 12.50 << 13.0;
    QTest::newRow("nearest 12.49") << 3 << 12.49 << 12.0;
    // Rounding halves to even would give 2. Halves go away from zero instead: 2.5 to 3, and -12.50
    // to -13.
    QTest::newRow("nearest 2.5 not to even") << 3 << 2.5 << 3.0;
    QTest::newRow("nearest -12.50") << 3 << -12.50 << -13.0;
    QTest::newRow("nearest 12.00 exact") << 3 << 12.00 << 12.0;
    QTest::newRow("nearest -0.30") << 3 << -0.30 << 0.0;
    // Left alone means not even cut to cents: all six decimals must come back.
    QTest::newRow("0 leaves it") << 0 << 12.345678 << 12.345678;
    QTest::newRow("4 leaves it") << 4 << -12.50 << -12.50;
    QTest::newRow("-1 leaves it") << -1 << 12.50 << 12.50;
}

void MoneyTest::roundingToWholeUnits()
{
    QFETCH(int, roundNumbers);
    QFETCH(double, amount);
    QFETCH(double, expected);
    const Money::RoundingMode mode = Money::roundingModeFromSetting(roundNumbers);
    // The three modes must keep the numbers of the setting as their enum values, and a number
    // outside 1 to 3 must map to the mode with value 0. Renumbering the enum fails here.
    QCOMPARE(static_cast<int>(mode), roundNumbers >= 1 && roundNumbers <= 3 ? roundNumbers : 0);
    QCOMPARE(Money::roundWhole(amount, mode), expected);
}

void MoneyTest::fixedText_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // Qt's default of six significant digits would write 12345.7 here, and 1e+07 for the next row.
    QTest::newRow("12345.67 keeps its cents") << 12345.67 << 2 << "12345.67";
    QTest::newRow("ten million, no exponent") << 1e7 << 2 << "10000000.00";
    // The text is padded to the decimals asked for: .905 becomes .9050.
    QTest::newRow("intermediate") << 12345678.905 << 4 << "12345678.9050";
    // The sum is 0.30000000000000004 as a double; the tail must not show.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 2 << "0.30";
    // The text follows the stored value, as roundBinary does, so the written half in 1.005 does
    // not go up.
    QTest::newRow("1.005 binary") << 1.005 << 2 << "1.00";
    QTest::newRow("2.675 binary") << 2.675 << 2 << "2.67";
    QTest::newRow("negative") << -12.5 << 2 << "-12.50";
    // Only a result of zero loses its minus. This one rounds to a whole cent below zero and keeps
    // it.
    QTest::newRow("-0.005 keeps its sign") << -0.005 << 2 << "-0.01";
    QTest::newRow("-0.001 is zero without a sign") << -0.001 << 2 << "0.00";
    QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
    QTest::newRow("-0.00001 at four") << -0.00001 << 4 << "0.0000";
    // With no decimals there is no point either, and -0.4 is a zero without a sign.
    QTest::newRow("no decimals") << -0.4 << 0 << "0";
}

void MoneyTest::fixedText()
{
    QFETCH(double, amount);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    // Starts out false, so the check below proves that fixed set it.
    bool ok = false;
    QCOMPARE(Money::fixed(amount, decimals, &ok), text);
    QVERIFY(ok);
}

void MoneyTest::fixedCentsAsTheGeneralWriter_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("step");
    // Reaches -0.001 at the last step, passing through the small negative amounts that Qt writes
    // as "-0.00".
    QTest::newRow("around zero, by tenths of a cent") << -20.0 << 0.001;
    QTest::newRow("half cents and their neighbours") << -3.0 << 0.0049;
    QTest::newRow("a day's takings") << 1234.5 << 0.00625;
    // The step is 1/256, which doubles of this size hold exactly, so no step adds an error. Every
    // 32nd step adds 0.125, which gives ties that are stored exactly.
    QTest::newRow("below a billion") << 999999990.0 << 0.00390625;
    // Starts half a unit below a billion and is past it after 103 steps, so one run covers both
    // sides.
    QTest::newRow("past a billion") << 1000000000.0 - 0.5 << 0.0048828125;
}

// Two decimals as Qt's fixed writer gives them, with no sign on a zero, for every amount of a
// run: whole cents, amounts a hair off a half cent, exact half cents, large amounts.
void MoneyTest::fixedCentsAsTheGeneralWriter()
{
    QFETCH(double, from);
    QFETCH(double, step);
    // Each amount is computed from i afresh; adding the step 20000 times would pile up rounding
    // errors.
    for (int i = 0; i < 20000; ++i) {
        const double amount = from + i * step;
        // Near a billion, adding 1e-9 changes nothing, as neighbouring doubles lie about 1.2e-7
        // apart. There nextafter supplies the amount a hair above.
        for (const double a : { amount, amount + 1e-9, amount - 1e-9, std::nextafter(amount, 1e12) }) {
            QString expected = QString::number(a, 'f', 2);
            // The one place where fixed departs from Qt's writer, so the reference is adjusted
            // before comparing.
            if (expected == QLatin1String("-0.00"))
                expected = QStringLiteral("0.00");
            // QFAIL leaves the function, so a row stops at its first mismatch and reports that
            // amount with all 17 digits.
            if (Money::fixed(a) != expected)
                QFAIL(qPrintable(QString::number(a, 'g', 17) + QStringLiteral(": ") + Money::fixed(a)
                    + QStringLiteral(" against ") + expected));
        }
    }
}

void MoneyTest::centsText_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    // Zeros after the point are dropped, and the point with them: 30.00 becomes 30 and 28.50
    // becomes 28.5.
    QTest::newRow("whole") << 30.0 << "30";
    QTest::newRow("one decimal") << 28.5 << "28.5";
    QTest::newRow("12345.67 keeps its cents") << 12345.67 << "12345.67";
    QTest::newRow("a million, no exponent") << 1234567.0 << "1234567";
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
    // Stripping must stop at the point, or 100.00 would shrink to 1.
    QTest::newRow("tens keep their zero") << 100.0 << "100";
    QTest::newRow("zero") << -0.001 << "0";
    QTest::newRow("negative") << -8.5 << "-8.5";
    // NaN gives an empty text rather than a number someone might read as an amount.
    QTest::newRow("bad amount") << std::nan("") << "";
}

void MoneyTest::centsText()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    QCOMPARE(Money::centsText(amount), text);
}

void MoneyTest::comparison_data()
{
    // Two amounts are alike when they differ by less than the tolerance: 0.005 at Cents, 0.001 at
    // TenthOfCent, 0.0001 at Intermediate.
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("atCents");
    QTest::addColumn<bool>("atTenthOfCent");
    QTest::addColumn<bool>("atIntermediate");
    QTest::newRow("0.1 + 0.2 and 0.3") << 0.1 + 0.2 << 0.3 << true << true << true;
    QTest::newRow("0.00005 apart") << 0.0 << 0.00005 << true << true << true;
    // This row and the next sit on either side of the Intermediate tolerance.
    QTest::newRow("0.00009 apart") << 1.0 << 1.00009 << true << true << true;
    QTest::newRow("0.00011 apart") << 1.0 << 1.00011 << true << true << false;
    QTest::newRow("0.0009 apart") << 5.0 << 5.0009 << true << true << false;
    // The limit itself is outside: a difference of exactly 0.001 is no longer alike at a tenth of
    // a cent, just as 0.005 is not at cents.
    QTest::newRow("0.001 apart") << 0.0 << 0.001 << true << false << false;
    QTest::newRow("0.003 apart") << 12.0 << 12.003 << true << false << false;
    QTest::newRow("0.0049 below zero") << -0.0049 << 0.0 << true << false << false;
    QTest::newRow("0.004 apart") << 0.0 << 0.004 << true << false << false;
    QTest::newRow("0.004 below zero") << -0.004 << 0.0 << true << false << false;
    QTest::newRow("half a cent apart") << 0.0 << 0.005 << false << false << false;
    QTest::newRow("half a cent below zero") << -0.005 << 0.0 << false << false << false;
    // 1.005 − 1 is 0.00499999999999989: alike at cents.
    QTest::newRow("1.005 and 1") << 1.005 << 1.0 << true << false << false;
    QTest::newRow("0.006 apart") << 0.0 << 0.006 << false << false << false;
    QTest::newRow("0.006 below zero") << -0.006 << 0.0 << false << false << false;
    QTest::newRow("a cent apart") << 100.0 << 99.99 << false << false << false;
}

void MoneyTest::comparison()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, atCents);
    QFETCH(bool, atTenthOfCent);
    QFETCH(bool, atIntermediate);
    QCOMPARE(Money::equal(a, b, Money::Precision::Cents), atCents);
    QCOMPARE(Money::equal(a, b, Money::Precision::TenthOfCent), atTenthOfCent);
    // The same pair the other way round: likeness must not depend on the order.
    QCOMPARE(Money::equal(b, a, Money::Precision::Cents), atCents);
    QCOMPARE(Money::equal(a, b, Money::Precision::Intermediate), atIntermediate);
    // Comparing two amounts and testing their difference against zero must give the same answer,
    // so callers may use either.
    QCOMPARE(Money::isZero(a - b, Money::Precision::Cents), atCents);
    QCOMPARE(Money::isZero(a - b, Money::Precision::Intermediate), atIntermediate);
    // Above is more and not alike, whichever way round.
    QCOMPARE(Money::exceeds(a, b, Money::Precision::Cents), !atCents && a > b);
    // For 0 and 0.005 this direction is true and the one above false; for amounts that are alike
    // both are false.
    QCOMPARE(Money::exceeds(b, a, Money::Precision::Cents), !atCents && b > a);
    QCOMPARE(Money::exceeds(a, b, Money::Precision::TenthOfCent), !atTenthOfCent && a > b);
    QCOMPARE(Money::exceeds(a, b, Money::Precision::Intermediate), !atIntermediate && a > b);
}

// Per precision: "0" alike to zero, "+" positive, "-" negative, "=" exactly at the tolerance,
// which is neither alike to zero nor positive or negative, though it exceeds zero when above it.
void MoneyTest::signAtEachPrecision_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("cents");
    QTest::addColumn<QString>("tenthOfCent");
    QTest::addColumn<QString>("intermediate");
    QTest::newRow("0.004") << 0.004 << "0"
                           << "+"
                           << "+";
    // Exactly at the cents tolerance: isZero wants less than 0.005 and isPositive more, so neither
    // holds.
    QTest::newRow("0.005") << 0.005 << "="
                           << "+"
                           << "+";
    QTest::newRow("0.006") << 0.006 << "+"
                           << "+"
                           << "+";
    QTest::newRow("-0.004") << -0.004 << "0"
                            << "-"
                            << "-";
    QTest::newRow("-0.005") << -0.005 << "="
                            << "-"
                            << "-";
    QTest::newRow("-0.006") << -0.006 << "-"
                            << "-"
                            << "-";
    // Just over a tenth of a cent: positive at the two finer precisions, still zero at cents.
    QTest::newRow("0.0011") << 0.0011 << "0"
                            << "+"
                            << "+";
    QTest::newRow("0.001") << 0.001 << "0"
                           << "="
                           << "+";
    QTest::newRow("-0.001") << -0.001 << "0"
                            << "="
                            << "-";
    QTest::newRow("0.0009") << 0.0009 << "0"
                            << "0"
                            << "+";
    QTest::newRow("0.00011") << 0.00011 << "0"
                             << "0"
                             << "+";
    // The same limit case for Intermediate, whose tolerance is 0.0001.
    QTest::newRow("0.0001") << 0.0001 << "0"
                            << "0"
                            << "=";
    QTest::newRow("0.00009") << 0.00009 << "0"
                             << "0"
                             << "0";
    QTest::newRow("zero") << 0.0 << "0"
                          << "0"
                          << "0";
    QTest::newRow("a cent") << 0.01 << "+"
                            << "+"
                            << "+";
}

void MoneyTest::signAtEachPrecision()
{
    QFETCH(double, amount);
    QFETCH(QString, cents);
    QFETCH(QString, tenthOfCent);
    QFETCH(QString, intermediate);
    const auto sign = [amount](Money::Precision precision) {
        const bool zero = Money::isZero(amount, precision);
        const bool positive = Money::isPositive(amount, precision);
        const bool negative = Money::isNegative(amount, precision);
        // The three answers must exclude each other. The text returned here matches no row, so an
        // overlap always fails the comparison.
        if (int(zero) + int(positive) + int(negative) > 1)
            return QStringLiteral("more than one");
        return zero    ? QStringLiteral("0")
            : positive ? QStringLiteral("+")
            : negative ? QStringLiteral("-")
                       : QStringLiteral("=");
    };
    QCOMPARE(sign(Money::Precision::Cents), cents);
    QCOMPARE(sign(Money::Precision::TenthOfCent), tenthOfCent);
    QCOMPARE(sign(Money::Precision::Intermediate), intermediate);
    // Alike to zero at cents is what the two-decimal text says: "0.00" (never "-0.00").
    QCOMPARE(Money::isZero(amount, Money::Precision::Cents), Money::fixed(amount) == QLatin1String("0.00"));
    // Above zero and not alike to it is exceeding it, the amount at the tolerance included.
    QCOMPARE(Money::exceeds(amount, 0, Money::Precision::Cents), amount > 0 && cents != QLatin1String("0"));
    // At 0.001 the sign is "=", yet exceeds is expected to be true. So isPositive and exceeds
    // against 0 differ exactly at the tolerance and cannot be swapped for each other.
    QCOMPARE(Money::exceeds(amount, 0, Money::Precision::TenthOfCent),
        amount > 0 && tenthOfCent != QLatin1String("0"));
    QCOMPARE(Money::exceeds(amount, 0, Money::Precision::Intermediate),
        amount > 0 && intermediate != QLatin1String("0"));
}

void MoneyTest::badAmountsAreRefused_data()
{
    QTest::addColumn<double>("amount");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
}

void MoneyTest::badAmountsAreRefused()
{
    QFETCH(double, amount);
    QVERIFY(!Money::isValid(amount));

    // Starts out true, so the check below proves that fixed cleared it.
    bool ok = true;
    QCOMPARE(Money::fixed(amount, 2, &ok), QString());
    QVERIFY(!ok);

    // Handed back as they are, never turned into 0.
    const auto same = [amount](double r) { return std::isnan(amount) ? std::isnan(r) : r == amount; };
    // NaN is not equal even to itself, so the helper asks isnan for it and compares the infinities
    // by value.
    QVERIFY(same(Money::roundBinary(amount, 2)));
    QVERIFY(same(Money::roundScaled(amount, 2)));
    QVERIFY(same(Money::roundDecimal(amount, 2)));
    QVERIFY(same(Money::roundWhole(amount, Money::RoundingMode::Floor)));

    QVERIFY(!Money::isZero(amount, Money::Precision::Cents));
    // An integer has no NaN to hand back, so a bad amount counts as 0 cents. The result alone does
    // not tell it from a real zero; isValid does.
    QCOMPARE(Money::wholeCents(amount, Money::Rounding::Scaled), qint64(0));
    QVERIFY(same(Money::cents(amount, Money::Rounding::Up)));
    // Not even an infinity is alike to itself, so two bad amounts never pass as a match.
    QVERIFY(!Money::equal(amount, amount, Money::Precision::Intermediate));
    QVERIFY(!Money::equal(amount, 0.0, Money::Precision::Cents));
}

// Binary rounding to cents is the amount written with two decimals and read back, whatever way
// it is reached: sums and products of prices, a step either side of a cent, half cents, signs.
void MoneyTest::binaryCentsAsTheirText()
{
    const auto asText = [](double a) { return QString::number(a, 'f', 2).toDouble(); };
    // == takes 0.0 and -0.0 as equal, so the sign bit is compared too.
    const auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
    // From -20000.03 to just under 20000 in steps of 0.37. As 37 and 100 share no factor, the run
    // meets every possible cents part.
    for (qint64 c = -2000003; c <= 2000003; c += 37) {
        // Dividing the integer gives the double nearest to the written amount; adding up 0.37
        // would drift away from it.
        const double cents = double(c) / 100;
        // Ten amounts per step, over a million in all. The two nextafter values are the closest
        // doubles on either side of the cent, and the factor 1000003 takes the amounts into the
        // billions.
        const double amounts[]
            = { cents, cents + 0.1 + 0.2, cents * 3 / 7 * 7, cents * 1.1, std::nextafter(cents, 1e300),
                  std::nextafter(cents, -1e300), cents + 0.005, cents - 0.005, cents * 1000003, -cents / 3 };
        for (const double a : amounts)
            if (!same(Money::roundBinary(a, 2), asText(a)))
                QFAIL(qPrintable(QString::number(a, 'g', 17)));
    }
    // The run steps over zero, from -5 to 32 cents, so negative zero needs a check of its own.
    QVERIFY(same(Money::roundBinary(-0.0, 2), asText(-0.0)));
}

// Builds a main without a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(MoneyTest)
#include "MoneyTest.moc"
