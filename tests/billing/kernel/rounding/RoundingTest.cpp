#include "billing/kernel/CheckoutRounding.h"
#include "billing/kernel/Money.h"

#include <QtTest>

// The venue's rounding to a whole unit in its three forms: the bill's (four decimals first,
// setting 3 rounds halves away from zero), the table's price (no four-decimal step, setting 1
// up only when asked, setting 3 leaves it) and the order view's (the table's with the
// four-decimal step). One table so that the forms can be read side by side.
class RoundingTest : public QObject
{
    Q_OBJECT

private slots:
    void round_data();
    void round();
};

namespace {

enum Form { Bill, Table, Record };

} // namespace

Q_DECLARE_METATYPE(Form)

void RoundingTest::round_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("setting");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("rounded");

    // The bill: every setting, with noise below the fifth decimal dropped before the ceiling.
    QTest::newRow("bill ceiling 12.30") << Bill << 1 << 12.30 << 0 << "13.00";
    QTest::newRow("bill ceiling 12.00") << Bill << 1 << 12.00 << 0 << "12.00";
    QTest::newRow("bill ceiling noise 12.00004") << Bill << 1 << 12.00004 << 0 << "12.00";
    QTest::newRow("bill ceiling 12.0001") << Bill << 1 << 12.0001 << 0 << "13.00";
    QTest::newRow("bill floor 12.99") << Bill << 2 << 12.99 << 0 << "12.00";
    QTest::newRow("bill floor -0.30") << Bill << 2 << -0.30 << 0 << "-1.00";
    QTest::newRow("bill nearest 12.50") << Bill << 3 << 12.50 << 0 << "13.00";
    QTest::newRow("bill nearest 12.49") << Bill << 3 << 12.49 << 0 << "12.00";
    QTest::newRow("bill nearest -12.50") << Bill << 3 << -12.50 << 0 << "-13.00";
    QTest::newRow("bill none 0") << Bill << 0 << 12.345678 << 0 << "12.35";
    QTest::newRow("bill none 4") << Bill << 4 << 12.345678 << 0 << "12.35";
    QTest::newRow("bill none -1") << Bill << -1 << 12.345678 << 0 << "12.35";
    QTest::newRow("bill floor 0 stays 0") << Bill << 2 << 0.0 << 0 << "0.00";

    // The table's price.
    QTest::newRow("table ceiling type 1") << Table << 1 << 12.3 << 1 << "13.00";
    QTest::newRow("table setting 1 type 0 floors") << Table << 1 << 12.3 << 0 << "12.00";
    QTest::newRow("table setting 3 unchanged type 1") << Table << 3 << 12.3 << 1 << "12.30";
    QTest::newRow("table setting 3 unchanged type 0") << Table << 3 << 12.3 << 0 << "12.30";
    QTest::newRow("table floor type 1") << Table << 2 << 12.99 << 1 << "12.00";
    QTest::newRow("table no four-decimal step") << Table << 1 << 12.00004 << 1 << "13.00";
    QTest::newRow("table setting 0 two decimals") << Table << 0 << 12.345678 << 1 << "12.35";

    // The order view's price.
    QTest::newRow("record ceiling 12.001 type 1") << Record << 1 << 12.001 << 1 << "13.00";
    QTest::newRow("record setting 1 12.001 type 0") << Record << 1 << 12.001 << 0 << "12.00";
    QTest::newRow("record setting 3 12.001") << Record << 3 << 12.001 << 1 << "12.00";
    QTest::newRow("record floor -2.5 type 1") << Record << 2 << -2.5 << 1 << "-3.00";
    QTest::newRow("record floor -2.5 type 0") << Record << 2 << -2.5 << 0 << "-3.00";
    QTest::newRow("record four-decimal step") << Record << 1 << 12.00004 << 1 << "12.00";
}

void RoundingTest::round()
{
    QFETCH(Form, form);
    QFETCH(int, setting);
    QFETCH(double, amount);
    QFETCH(int, type);
    double value = 0;
    switch (form) {
    case Bill:
        value = CheckoutRounding::roundAmount(amount, setting);
        break;
    case Table:
        value = CheckoutRounding::tableIntPrice(amount, type, setting);
        break;
    case Record:
        value = CheckoutRounding::recordIntPrice(amount, type, setting);
        break;
    }
    QTEST(Money::fixed(value), "rounded");
    // The result never carries more than two decimals.
    QCOMPARE(value, Money::roundBinary(value, 2));
}

QTEST_GUILESS_MAIN(RoundingTest)
#include "RoundingTest.moc"
