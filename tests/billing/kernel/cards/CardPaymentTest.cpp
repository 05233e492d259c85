/*
 * Checks how member cards pay the fees of a bill one after another. Each row gives the bound cards
 * and the fees as JSON; the test turns them into structures and lets each card in turn work on
 * each fee, while one plan collects what was paid. The results are joined into short texts, so a
 * row fixes the order, the number and the amounts of the payments at once. A second table checks
 * the discount rate a card gives for a kind of fee, apart from any payment.
 */
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/Money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Member cards paying fees kind by kind: what each card pays and deducts, what the fee comes to
// and what is left, walked as the cost pass walks the bound cards.
class CardPaymentTest : public QObject
{
    Q_OBJECT

private slots:
    void payFees_data();
    void payFees();
    void rates_data();
    void rates();
};

namespace {

// JSON that does not parse gives an empty array and no error, so a slip in a row shows up as
// missing payments.
QJsonArray array(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

// A card from an object with the field names of BillingMemberCard; statuses and rates not given
// keep their defaults.
BillingMemberCard cardOf(const QJsonObject &o)
{
    BillingMemberCard c;
    c.id = o.value("id").toInt();
    // A row that names no type gets type 1, the stored-value card that pays the kinds of fee shown
    // here from its balance.
    c.member_type = o.value("member_type").toInt(1);
    c.balance = o.value("balance").toDouble();
    c.is_virtual_card = o.value("is_virtual_card").toInt();
    // Passing the field's present value as the fallback is what keeps the struct's own default
    // when the key is absent.
    const auto status = [&o](const char *key, qint32 &field) { field = o.value(key).toInt(field); };
    const auto rate = [&o](const char *key, double &field) { field = o.value(key).toDouble(field); };
    status("play_status", c.play_status);
    status("serve_status", c.serve_status);
    status("comm_status", c.comm_status);
    status("zero_play_status", c.zero_play_status);
    status("zero_serve_status", c.zero_serve_status);
    rate("play_discount", c.play_discount);
    rate("serve_discount", c.serve_discount);
    rate("comm_discount", c.comm_discount);
    rate("zero_play_discount", c.zero_play_discount);
    rate("zero_serve_discount", c.zero_serve_discount);
    rate("play_with_discount", c.play_with_discount);
    status("play_with_status", c.play_with_status);
    return c;
}

// Amounts are compared as two-decimal text, so noise far below a cent does not fail a row.
QString m(double amount)
{
    return Money::fixed(amount);
}

} // namespace

void CardPaymentTest::payFees_data()
{
    // cards: the bound list in binding order; fees: paid in order, each by every card in turn,
    // the last card of the list being the last card, a card only discounting by the cost pass's
    // rule for its kind. "rule"/"member": a fixed member price of the level.
    QTest::addColumn<QJsonArray>("cards");
    // A fee's "kind" is 1 for the table fee, 2 for service and 3 for commodities; "apply" says
    // whether the card's discount may be used.
    QTest::addColumn<QJsonArray>("fees");
    QTest::addColumn<QString>("details"); // fee_type #card cost/deducted/balance left @rate
    QTest::addColumn<QString>("lines"); // per fee: payable/remaining/card paid
    QTest::addColumn<QString>("deductible"); // the plan's card_deductible

    // The card pays 80 x 0.8 = 64, which settles 80 of the fee and leaves 36 on the card. A fee
    // paid in full adds its cost, 64, to card_deductible.
    QTest::newRow("stored value pays R x d from B / d")
        << array(R"([{"id":1,"balance":100,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":80,"apply":1}])") << "table_fee #1 64.00/80.00/36.00 @0.80"
        << "64.00/0.00/64.00"
        << "64.00";
    // 40 on the card at 0.8 is worth 50 of the fee, so 30 stays open and the fee comes to 40 + 30
    // = 70. A partial payment adds the 50 it settled to card_deductible, not the 40 it cost.
    QTest::newRow("balance short: its worth B / d, the rest to pay")
        << array(R"([{"id":1,"balance":40,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":80,"apply":1}])") << "table_fee_partial #1 40.00/50.00/0.00 @0.80"
        << "70.00/30.00/40.00"
        << "50.00";
    // The fee is charged without the discount, though the detail still names the card's rate of
    // 0.80.
    QTest::newRow("no discount allowed: the card pays the fee in full")
        << array(R"([{"id":1,"balance":100,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":80,"apply":0}])") << "table_fee #1 80.00/80.00/20.00 @0.80"
        << "80.00/0.00/80.00"
        << "80.00";
    // Each card settles 50 of the 200, which leaves 100. Only then does the last card's 0.5 halve
    // the rest to 50, and that discount is added to its own deduction: 50 + 50 = 100. The first
    // card is empty too, but its zero-balance rate is not used.
    QTest::newRow("zero-balance rate on the last card only") << array(
        R"([{"id":1,"balance":40,"play_status":1,"play_discount":0.8,"zero_play_status":1,"zero_play_discount":0.5},
                     {"id":2,"balance":40,"play_status":1,"play_discount":0.8,"zero_play_status":1,"zero_play_discount":0.5}])")
                                                             << array(R"([{"kind":1,"fee":200,"apply":1}])")
                                                             << "table_fee_partial #1 40.00/50.00/0.00 "
                                                                "@0.80; table_fee_partial #2 "
                                                                "40.00/100.00/0.00 @0.80"
                                                             << "130.00/50.00/80.00"
                                                             << "150.00";
    // Nothing is paid from the card, yet 40 counts as deducted: that is the discount on the 80.
    QTest::newRow("no balance, last card: only its zero-balance rate")
        << array(R"([{"id":3,"balance":0,"zero_play_status":1,"zero_play_discount":0.5}])")
        << array(R"([{"kind":1,"fee":80,"apply":1}])") << "table_fee_partial #3 0.00/40.00/0.00 @0.50"
        << "40.00/40.00/0.00"
        << "40.00";
    // The second card leaves no detail either, so the plan lists only cards that had something to
    // do.
    QTest::newRow("a card after the fee is paid adds nothing")
        << array(R"([{"id":1,"balance":100},{"id":2,"balance":100}])")
        << array(R"([{"kind":1,"fee":50,"apply":1}])") << "table_fee #1 50.00/50.00/50.00 @1.00"
        << "50.00/0.00/50.00"
        << "50.00";
    // The balance runs 100, 60, 15, 0. With no commodity rate given, the last 15 count at 1.00 and
    // 35 stays open. The total is 40 + 45 from the two full payments plus 15 from the partial one.
    QTest::newRow("one balance carried from table fee to service fee to commodities")
        << array(
               R"([{"id":1,"balance":100,"play_status":1,"play_discount":0.8,"serve_status":1,"serve_discount":0.9}])")
        << array(
               R"([{"kind":1,"fee":50,"apply":1},{"kind":2,"fee":50,"apply":1},{"kind":3,"fee":50,"apply":1}])")
        << "table_fee #1 40.00/50.00/60.00 @0.80; serve_fee #1 45.00/50.00/15.00 @0.90; "
           "comm_fee_partial #1 15.00/15.00/0.00 @1.00"
        << "40.00/0.00/40.00; 45.00/0.00/45.00; 50.00/35.00/15.00"
        << "100.00";
    // For service the card costs nothing and keeps its 60; its 0.9 only lowers the open amount to
    // 45. Its balance is never used for kinds 2 and 3.
    QTest::newRow("table-fee card pays the table fee, only discounts service and commodities")
        << array(
               R"([{"id":5,"member_type":5,"balance":100,"play_status":1,"play_discount":0.8,"serve_status":1,"serve_discount":0.9}])")
        << array(
               R"([{"kind":1,"fee":50,"apply":1},{"kind":2,"fee":50,"apply":1},{"kind":3,"fee":50,"apply":1}])")
        << "table_fee #5 40.00/50.00/60.00 @0.80; serve_fee_partial #5 0.00/0.00/60.00 @0.90; "
           "comm_fee_partial #5 0.00/0.00/60.00 @1.00"
        << "40.00/0.00/40.00; 45.00/45.00/0.00; 50.00/50.00/0.00"
        << "40.00";
    // The fee drops from 50 to 40 and all of it stays open; the 100 on the card is not touched.
    QTest::newRow("term card only discounts the table fee")
        << array(R"([{"id":6,"member_type":4,"balance":100,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":50,"apply":1}])") << "table_fee_partial #6 0.00/0.00/100.00 @0.80"
        << "40.00/40.00/0.00"
        << "0.00";
    // The 0.5 of the first card is lost, as a card that only discounts acts in last place. Card 7
    // is last and gets a detail even though it pays and lowers nothing.
    QTest::newRow("a discount-only card that is not last adds nothing")
        << array(
               R"([{"id":6,"member_type":6,"balance":0,"play_status":1,"play_discount":0.5},{"id":7,"balance":0}])")
        << array(R"([{"kind":1,"fee":50,"apply":1}])") << "table_fee_partial #7 0.00/0.00/0.00 @1.00"
        << "50.00/50.00/0.00"
        << "0.00";
    // The member price scales the fee by 30 / 40, so 80 becomes 60, and the card's 0.8 makes that
    // 48. Cost and deduction are then the same 48, unlike in the first row.
    QTest::newRow("stored value at the member price")
        << array(R"([{"id":1,"balance":100,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":80,"apply":1,"rule":40,"member":30}])")
        << "table_fee #1 48.00/48.00/52.00 @0.80"
        << "48.00/0.00/48.00"
        << "48.00";
    // The same 48 as above, of which the card can pay 24; the other 24 stays open.
    QTest::newRow("member price, balance short: the last card's rate on the rest")
        << array(R"([{"id":1,"balance":24,"play_status":1,"play_discount":0.8}])")
        << array(R"([{"kind":1,"fee":80,"apply":1,"rule":40,"member":30}])")
        << "table_fee_partial #1 24.00/24.00/0.00 @0.80"
        << "48.00/24.00/24.00"
        << "24.00";
    // 80 x 30 / 40 = 60, and the zero-balance rate of 0.5 leaves 30 to pay. No deduction is
    // recorded, unlike the 40 for the stored-value card without a member price.
    QTest::newRow("discount-only card at the member price")
        << array(
               R"([{"id":6,"member_type":6,"balance":0,"play_status":1,"play_discount":0.5,"zero_play_status":1,"zero_play_discount":0.5}])")
        << array(R"([{"kind":1,"fee":80,"apply":1,"rule":40,"member":30}])")
        << "table_fee_partial #6 0.00/0.00/0.00 @0.50"
        << "30.00/30.00/0.00"
        << "0.00";
}

void CardPaymentTest::payFees()
{
    QFETCH(QJsonArray, cards);
    QFETCH(QJsonArray, fees);

    // The cards and the plan are made once per row, outside the loop over the fees. That is what
    // carries a balance from one fee to the next; the fee itself is made anew each time.
    QList<BillingMemberCard> bound;
    for (const QJsonValue &c : cards)
        bound << cardOf(c.toObject());
    CardPaymentPlan plan;
    QStringList lines;
    for (const QJsonValue &v : fees) {
        const QJsonObject f = v.toObject();
        const int kind = f.value("kind").toInt();
        FeeDeduction fee = FeeDeduction::of(f.value("fee").toDouble());
        MemberPriceInfo price;
        price.rule_price = f.value("rule").toDouble();
        price.member_price = f.value("member").toDouble();
        // A fee without these keys reads both prices as 0 and must not be treated as having a
        // member price.
        price.has_member_price = price.member_price > 0;
        for (int i = 0; i < bound.size(); ++i)
            CardPayment::calculateFeeCardPayment(bound[i], fee, price, plan, f.value("apply").toInt(),
                i == bound.size() - 1, kind, CardPayment::discountOnly(kind, bound[i].member_type));
        // Taken after the last card, so it shows what the fee came to once all cards had their
        // turn.
        lines << m(fee.payable_amount) + '/' + m(fee.remaining_amount) + '/' + m(fee.card_paid_amount);
        // The cards may change what is payable and open, but not the fee it started from.
        QCOMPARE(m(fee.original_amount), m(f.value("fee").toDouble()));
    }
    QStringList details;
    for (const CardPaymentDetail &d : plan.payment_details)
        details << QStringLiteral("%1 #%2 %3/%4/%5 @%6")
                       .arg(d.fee_type)
                       .arg(d.card_id)
                       .arg(m(d.actual_cost), m(d.deductible_amount), m(d.remaining_balance),
                           m(d.discount_rate));
    // One text for all payments: a detail too many, a missing one or a changed order fails as
    // surely as a wrong amount.
    QTEST(details.join("; "), "details");
    QTEST(lines.join("; "), "lines");
    QTEST(m(plan.card_deductible), "deductible");
}

void CardPaymentTest::rates_data()
{
    QTest::addColumn<QJsonObject>("card");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rate");

    const QJsonObject level = QJsonDocument::fromJson(
        R"({"balance":10,"play_status":1,"play_discount":0.8,"zero_play_status":1,"zero_play_discount":0.5,
            "play_with_status":1,"play_with_discount":0.7})")
                                  .object();
    // A changed copy; "level" itself stays as it is for the rows that use it directly.
    QJsonObject empty = level;
    // Not quite zero, to show that a leftover this small already switches the card to its
    // zero-balance rate.
    empty.insert("balance", 0.0001);
    QJsonObject virtualCard = level;
    virtualCard.insert("is_virtual_card", 1);
    QTest::newRow("balance: the level's rate") << level << 1 << "0.80";
    QTest::newRow("0.0001 counts as no balance") << empty << 1 << "0.50";
    // "level" gives neither a status nor a rate for service, so the defaults apply and the fee is
    // not discounted.
    QTest::newRow("switch off: 1.0") << level << 2 << "1.00";
    // Kind 4 takes its rate from play_with_discount, not from the table-fee rate of 0.8.
    QTest::newRow("assistants") << level << 4 << "0.70";
    QTest::newRow("super assistants always 1.0") << level << 6 << "1.00";
    // The same rates and balance as in the first row; the virtual flag alone turns 0.80 into 1.00.
    QTest::newRow("virtual card 1.0") << virtualCard << 1 << "1.00";
}

void CardPaymentTest::rates()
{
    QFETCH(QJsonObject, card);
    QFETCH(int, kind);
    QTEST(m(CardPayment::cardFeeDiscount(kind, cardOf(card))), "rate");
}

QTEST_GUILESS_MAIN(CardPaymentTest)
#include "CardPaymentTest.moc"
