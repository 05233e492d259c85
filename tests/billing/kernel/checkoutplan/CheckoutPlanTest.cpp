#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/Money.h"

#include <QtTest>

// The arithmetic of a checkout plan without the database: cards paying fee kinds gift balance
// first, the erase over the money due and back over the cards, the summary of a plan over
// several cards and the venue's rounding when the cards cover the bill.
class CheckoutPlanTest : public QObject
{
    Q_OBJECT

private slots:
    void balanceCard_data();
    void balanceCard();
    void erase_data();
    void erase();
    void cardsInTurn_data();
    void cardsInTurn();
    void roundingOnCards_data();
    void roundingOnCards();
    void timeCardEraseLeavesItsCharge();
};

namespace {

QString m(double amount)
{
    return Money::fixed(amount);
}

CheckoutCard storedCard(int id, double principal, double gift, double tableRate = 1.0, int type = 1)
{
    CheckoutCard c;
    c.id = id;
    c.type = type;
    c.status = 1;
    c.balance = principal;
    c.give_balance = gift;
    c.play_discount = tableRate;
    c.play_status = tableRate < 1.0 ? 1 : 0;
    return c;
}

CardPayRules tableRules()
{
    CardPayRules r;
    r.tableDeduct = 1;
    r.tableDiscount = 1;
    return r;
}

// Card plans in binding order, as the plan over the bound cards walks them.
CheckoutContext walk(const QList<CheckoutCard> &cards, const FeeAmounts &fees, double erase, double limit,
    double alreadyPaid = 0)
{
    CheckoutContext result;
    FeeAmounts open = fees;
    bool counted = false;
    for (int i = 0; i < cards.size(); ++i) {
        const CheckoutContext partial
            = CheckoutPlan::planBalanceCard(cards[i], open, tableRules(), i == cards.size() - 1, counted);
        CheckoutPlan::mergeCard(result, partial);
        open = partial.openAmounts();
    }
    CheckoutPlan::finishCardPlan(result, open, fees.total(), alreadyPaid, erase, 0, limit);
    return result;
}

} // namespace

void CheckoutPlanTest::balanceCard_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("principal");
    QTest::addColumn<double>("gift");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("table");
    QTest::addColumn<double>("serve");
    // give_card_pay, card_pay, actual_cost, deductible, remaining, giveRemaining, serve left
    QTest::addColumn<QStringList>("figures");

    QTest::newRow("gift first at 0.8") << 1 << 50.0 << 10.0 << 0.8 << 30.0 << 0.0
                                       << QStringList {"10.00", "20.00", "30.00", "37.50", "30.00", "0.00", "0.00"};
    QTest::newRow("stored value pays the service fee too")
        << 1 << 100.0 << 0.0 << 1.0 << 20.0 << 10.0
        << QStringList {"0.00", "30.00", "30.00", "30.00", "70.00", "0.00", "0.00"};
    QTest::newRow("table-fee card leaves the service fee")
        << 5 << 100.0 << 0.0 << 1.0 << 20.0 << 10.0
        << QStringList {"0.00", "20.00", "20.00", "20.00", "80.00", "0.00", "10.00"};
}

void CheckoutPlanTest::balanceCard()
{
    QFETCH(int, type);
    QFETCH(double, principal);
    QFETCH(double, gift);
    QFETCH(double, rate);
    QFETCH(double, table);
    QFETCH(double, serve);
    FeeAmounts fees;
    fees.table = table;
    fees.serve = serve;
    bool counted = false;
    const CheckoutContext p
        = CheckoutPlan::planBalanceCard(storedCard(7, principal, gift, rate, type), fees, tableRules(), true, counted);
    QCOMPARE(p.cards.size(), 1);
    const CheckoutCardDetail &d = p.cards.first();
    const QStringList figures {m(d.give_card_pay), m(d.card_pay), m(d.actual_cost), m(d.deductible), m(d.remaining),
        m(d.giveRemaining), m(p.serveDue)};
    QTEST(figures, "figures");
}

void CheckoutPlanTest::erase_data()
{
    QTest::addColumn<double>("siteDue");
    QTest::addColumn<double>("commDue");
    QTest::addColumn<double>("cardPrincipal"); // paid from the principal of one card's table fee
    QTest::addColumn<double>("cardGift");
    QTest::addColumn<double>("erase");
    // eraseSite, eraseComm, siteDue, commDue, card actual_cost, card_pay, give_card_pay,
    // remaining, giveRemaining, eraseOnCards, cardActualCost
    QTest::addColumn<QStringList>("figures");

    QTest::newRow("dues only") << 3.5 << 2.0 << 0.0 << 0.0 << 5.0
                               << QStringList {"3.50", "1.50", "0.00", "0.50", "0.00", "0.00", "0.00", "0.00",
                                      "0.00", "0.00", "0.00"};
    QTest::newRow("back to the principal") << 0.0 << 0.0 << 10.0 << 0.0 << 2.0
                                           << QStringList {"2.00", "0.00", "0.00", "0.00", "8.00", "8.00",
                                                  "0.00", "2.00", "0.00", "2.00", "8.00"};
    QTest::newRow("principal first, then the gift") << 0.0 << 0.0 << 3.0 << 5.0 << 4.0
                                                    << QStringList {"4.00", "0.00", "0.00", "0.00", "4.00",
                                                           "0.00", "4.00", "3.00", "1.00", "4.00", "4.00"};
    QTest::newRow("more than the cards took") << 1.0 << 0.0 << 2.0 << 0.0 << 5.0
                                              << QStringList {"3.00", "0.00", "0.00", "0.00", "0.00", "0.00",
                                                     "0.00", "2.00", "0.00", "2.00", "0.00"};
}

void CheckoutPlanTest::erase()
{
    QFETCH(double, siteDue);
    QFETCH(double, commDue);
    QFETCH(double, cardPrincipal);
    QFETCH(double, cardGift);
    QFETCH(double, erase);
    CheckoutContext c;
    c.siteDue = siteDue;
    c.commDue = commDue;
    CheckoutCardDetail d;
    d.card_pay = cardPrincipal;
    d.give_card_pay = cardGift;
    d.site_deducted = cardPrincipal + cardGift;
    d.actual_cost = cardPrincipal + cardGift;
    c.cards << d;
    c.cardActualCost = d.actual_cost;
    CheckoutPlan::applyErase(c, erase);
    const CheckoutCardDetail &a = c.cards.first();
    const QStringList figures {c.eraseSite, c.eraseComm, m(c.siteDue), m(c.commDue), m(a.actual_cost),
        m(a.card_pay), m(a.give_card_pay), m(a.remaining), m(a.giveRemaining), m(c.eraseOnCards),
        m(c.cardActualCost)};
    QTEST(figures, "figures");
    // What the erase placed is what the bill gets, never more than asked.
    QVERIFY(c.eraseApplied <= erase + 1e-9);
}

void CheckoutPlanTest::cardsInTurn_data()
{
    QTest::addColumn<QList<double>>("principals");
    QTest::addColumn<double>("table");
    QTest::addColumn<double>("erase");
    QTest::addColumn<double>("limit");
    // first card pays, last card pays, siteDue, stillPay, orderReceivable, balanceStatus
    QTest::addColumn<QStringList>("figures");

    QTest::newRow("second card pays the rest") << QList<double> {30, 200} << 100.0 << 0.0 << 0.0
                                               << QStringList {"30.00", "70.00", "0.00", "0.00", "100.00", "1"};
    QTest::newRow("one card short") << QList<double> {30} << 100.0 << 0.0 << 0.0
                                    << QStringList {"30.00", "30.00", "70.00", "70.00", "100.00", "0"};
    // Only the capped erase comes off what is receivable and still to pay.
    QTest::newRow("erase above the cap") << QList<double> {30} << 100.0 << 20.0 << 5.0
                                         << QStringList {"30.00", "30.00", "65.00", "65.00", "95.00", "0"};
    QTest::newRow("erase within the cap") << QList<double> {30} << 100.0 << 3.0 << 5.0
                                          << QStringList {"30.00", "30.00", "67.00", "67.00", "97.00", "0"};
}

void CheckoutPlanTest::cardsInTurn()
{
    QFETCH(QList<double>, principals);
    QFETCH(double, table);
    QFETCH(double, erase);
    QFETCH(double, limit);
    QList<CheckoutCard> cards;
    for (int i = 0; i < principals.size(); ++i)
        cards << storedCard(i + 1, principals[i], 0);
    FeeAmounts fees;
    fees.table = table;
    const CheckoutContext c = walk(cards, fees, erase, limit);
    const QStringList figures {m(c.cards.first().actual_cost), m(c.cards.last().actual_cost), m(c.siteDue),
        m(c.stillPay), m(c.orderReceivable), QString::number(c.balanceStatus)};
    QTEST(figures, "figures");
}

void CheckoutPlanTest::roundingOnCards_data()
{
    QTest::addColumn<double>("gift");
    QTest::addColumn<double>("principal");
    // round_amount, cardActualCost, give_card_pay, card_pay, giveRemaining, remaining
    QTest::addColumn<QStringList>("figures");
    QTest::addColumn<int>("mode"); // the venue's rounding: 1 up, 2 down, 3 to the nearest
    QTest::addColumn<double>("fee");

    QTest::newRow("cards hold 100, gift first")
        << 50.0 << 50.0 << QStringList {"0.40", "46.00", "46.00", "0.00", "4.00", "50.00"} << 1 << 45.60;
    QTest::newRow("cards hold 45.99")
        << 0.0 << 45.99 << QStringList {"0.00", "45.60", "0.00", "45.60", "0.00", "0.39"} << 1 << 45.60;
    // Rounded to the nearest below the bill, the cards pay what the bill says: the principal
    // gives back first, then the gift balance.
    QTest::newRow("to the nearest, principal only")
        << 0.0 << 100.0 << QStringList {"-0.40", "45.00", "0.00", "45.00", "0.00", "55.00"} << 3 << 45.40;
    QTest::newRow("to the nearest, gift and principal")
        << 40.0 << 60.0 << QStringList {"-0.40", "45.00", "40.00", "5.00", "0.00", "55.00"} << 3 << 45.40;
    QTest::newRow("to the nearest, past the principal")
        << 45.30 << 10.0 << QStringList {"-0.40", "45.00", "45.00", "0.00", "0.30", "10.00"} << 3 << 45.40;
    // Rounding down leaves a bill the cards cover alone.
    QTest::newRow("down, cards cover the bill")
        << 0.0 << 100.0 << QStringList {"0.00", "45.40", "0.00", "45.40", "0.00", "54.60"} << 2 << 45.40;
}

void CheckoutPlanTest::roundingOnCards()
{
    QFETCH(double, gift);
    QFETCH(double, principal);
    QFETCH(int, mode);
    QFETCH(double, fee);
    FeeAmounts fees;
    fees.table = fee;
    CheckoutContext c = walk({storedCard(1, principal, gift)}, fees, 0, 0);
    QCOMPARE(m(c.stillPay), QStringLiteral("0.00"));
    const double roundAmount = CheckoutPlan::applyRounding(c, 0, mode);
    const CheckoutCardDetail &d = c.cards.first();
    const QStringList figures {m(roundAmount), m(c.cardActualCost), m(d.give_card_pay), m(d.card_pay),
        m(d.giveRemaining), m(d.remaining)};
    QTEST(figures, "figures");
}

void CheckoutPlanTest::timeCardEraseLeavesItsCharge()
{
    // A times card covering the table fee pays no fee kind as money: an erase cannot go back to
    // it, so its charge stays and the bill gets no erase.
    CheckoutCard card = storedCard(3, 0, 0, 1.0, 2);
    FeeAmounts fees;
    fees.table = 20;
    TimeCardUse use;
    use.deductSecond = 3600;
    use.covered = 20;
    use.cardPay = 1;
    CheckoutContext result;
    const CheckoutContext partial = CheckoutPlan::planTimeCard(card, fees, tableRules(), use);
    CheckoutPlan::mergeCard(result, partial);
    CheckoutPlan::finishCardPlan(result, partial.openAmounts(), fees.total(), 0, 2, 0, 10);
    QCOMPARE(m(result.cardActualCost), QStringLiteral("20.00"));
    QCOMPARE(m(result.eraseApplied), QStringLiteral("0.00"));
    QCOMPARE(m(result.stillPay), QStringLiteral("0.00"));
    QCOMPARE(m(result.orderReceivable), QStringLiteral("20.00"));
    QCOMPARE(result.deductionSeconds, 3600);
}

QTEST_GUILESS_MAIN(CheckoutPlanTest)
#include "CheckoutPlanTest.moc"
