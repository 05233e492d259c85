#include "billing/kernel/FeeDiscounts.h"
#include "billing/kernel/Money.h"

#include <QJsonDocument>
#include <QtTest>

// The order of a fee's discounts and what the step records for the bill.
class FeeDiscountsTest : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
};

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

void FeeDiscountsTest::order_data()
{
    QTest::addColumn<double>("fee");
    QTest::addColumn<double>("coupons");
    QTest::addColumn<double>("entireFactor"); // the caller's whole-bill factor
    QTest::addColumn<double>("tableFactor"); // 0: the table's own discount is off
    QTest::addColumn<double>("typeFactor"); // 0: the type's discount is off
    QTest::addColumn<QJsonObject>("entries"); // the venue's whole-bill entries
    QTest::addColumn<double>("cardRate");
    QTest::addColumn<int>("memberCardDiscount");
    QTest::addColumn<int>("userCloudId");
    QTest::addColumn<double>("vip"); // chain store VIP factor; 0: not a chain store
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("appliedKind");
    QTest::addColumn<QString>("appliedFactor");

    // 2024-05-01, the start day of every row, is a Wednesday (weekday "3").
    const QJsonObject none;
    const QJsonObject halfToday = json(R"({"2024-05-01":{"id":1,"discount":0.5,"next_day":1}})");
    QTest::newRow("coupons above the fee")
        << 100.0 << 150.0 << 1.0 << 0.0 << 0.0 << halfToday << 0.8 << 1 << 0 << 0.0 << "0.00" << 1 << "0.50";
    QTest::newRow("coupons, then the caller's whole-bill factor")
        << 100.0 << 20.0 << 0.5 << 0.0 << 0.0 << none << 1.0 << 1 << 0 << 0.0 << "40.00" << 0 << "1.00";
    QTest::newRow("table 0.8 beats whole-bill 0.5")
        << 100.0 << 0.0 << 1.0 << 0.8 << 0.7 << halfToday << 1.0 << 1 << 0 << 0.0 << "80.00" << 4 << "0.80";
    QTest::newRow("table type when the table's is off")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.7 << halfToday << 1.0 << 1 << 0 << 0.0 << "70.00" << 3 << "0.70";
    QTest::newRow("date entry beats weekday")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0
        << json(
               R"({"2024-05-01":{"id":1,"discount":0.9,"next_day":1},"3":{"id":2,"discount":0.5,"next_day":1}})")
        << 1.0 << 1 << 0 << 0.0 << "90.00" << 1 << "0.90";
    QTest::newRow("weekday entry")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0
        << json(
               R"({"2024-05-02":{"id":1,"discount":0.9,"next_day":1},"3":{"id":2,"discount":0.5,"next_day":1}})")
        << 1.0 << 1 << 0 << 0.0 << "50.00" << 1 << "0.50";
    QTest::newRow("next_day 1: x 0.9")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << json(R"({"2024-05-01":{"id":1,"discount":0.9,"next_day":1}})")
        << 1.0 << 1 << 0 << 0.0 << "90.00" << 1 << "0.90";
    QTest::newRow("next_day 0: not applied, not recorded")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << json(R"({"2024-05-01":{"id":1,"discount":0.9,"next_day":0}})")
        << 1.0 << 1 << 0 << 0.0 << "100.00" << 0 << "1.00";
    QTest::newRow("card rate and VIP factor")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << 0.8 << 1 << 5 << 0.9 << "72.00" << 0 << "1.00";
    QTest::newRow("member_card_discount 0 blocks card rate and VIP")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << 0.8 << 0 << 5 << 0.9 << "100.00" << 0 << "1.00";
    QTest::newRow("VIP 1.0: no VIP step")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << 0.8 << 1 << 5 << 1.0 << "80.00" << 0 << "1.00";
    QTest::newRow("no cloud user: no VIP step")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << 0.8 << 1 << 0 << 0.9 << "80.00" << 0 << "1.00";
    QTest::newRow("not a chain store: no VIP step")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << 1.0 << 1 << 5 << 0.0 << "100.00" << 0 << "1.00";
    QTest::newRow("a card rate below 0 is not applied")
        << 100.0 << 0.0 << 1.0 << 0.0 << 0.0 << none << -1.0 << 1 << 0 << 0.0 << "100.00" << 0 << "1.00";
    QTest::newRow("only the final amount rounded")
        << 33.33 << 0.0 << 1.0 << 0.0 << 0.0 << none << 0.9 << 1 << 0 << 0.0 << "30.00" << 0 << "1.00";
    QTest::newRow("factors multiply before rounding")
        << 1.01 << 0.0 << 1.0 << 0.5 << 0.0 << none << 0.5 << 1 << 0 << 0.0 << "0.25" << 4 << "0.50";
}

void FeeDiscountsTest::order()
{
    QFETCH(double, fee);
    QFETCH(double, coupons);
    QFETCH(double, entireFactor);
    QFETCH(double, tableFactor);
    QFETCH(double, typeFactor);
    QFETCH(QJsonObject, entries);
    QFETCH(double, cardRate);
    QFETCH(int, memberCardDiscount);
    QFETCH(int, userCloudId);
    QFETCH(double, vip);

    TableDiscount discount;
    discount.table_is_discount = tableFactor > 0 ? 1 : 0;
    discount.table_discount = tableFactor;
    discount.type_is_discount = typeFactor > 0 ? 1 : 0;
    discount.type_discount = typeFactor;
    FeeDiscounts::Settings settings;
    settings.entireDiscounts = entries;
    settings.isChain = vip > 0;
    settings.vipDiscount = vip > 0 ? vip : 0.5;

    const double amount = FeeDiscounts::applyFeeDiscounts(fee, QStringLiteral("2024-05-01 10:00:00"),
        cardRate, discount, memberCardDiscount, userCloudId, entireFactor, coupons, settings);
    QTEST(Money::fixed(amount), "amount");
    QTEST(discount.applied_kind, "appliedKind");
    QTEST(Money::fixed(discount.applied_factor), "appliedFactor");
}

QTEST_GUILESS_MAIN(FeeDiscountsTest)
#include "FeeDiscountsTest.moc"
