/*
 * Gathers money, card and member figures into one JSON reply through separate sum and count
 * statements. StatementPeriod gives the window of today's business day, and the takings, new users
 * and new cards are read within it, while the other totals and the arithmetic on them span the
 * whole history. Sums stay doubles until the reply is built, where Money turns them into text.
 */
#include "billing/statements/Survey.h"

#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/billingCouponRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>

QJsonObject Survey::figures()
{
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp) << "接口开始"
                       << "Statement::survey";
    // Today runs from opening hour to opening hour: for a venue opening at 6, a call at 02:00 on
    // the 10th reads from 06:00:00 on the 9th to 05:59:59 on the 10th.
    const QJsonObject request { { QStringLiteral("type"), 1 } };
    const QJsonObject window = StatementPeriod::window(request);
    // Without a venue row the window has neither key, so both texts come out empty; the lifetime
    // figures do not depend on them.
    const QString start = window.value(QLatin1String("sqlStartTime")).toString();
    const QString end = window.value(QLatin1String("sqlEndTime")).toString();
    qDebug() << window << "data";
    // Ends in a semicolon, so it can only close a statement, right after the column it bounds.
    const QString today = QStringLiteral(" BETWEEN ") + SqlQuote::text(start) + QStringLiteral(" and ")
        + SqlQuote::text(end) + QLatin1Char(';');
    const auto price = [](const QString &sql) { return Database::selectPrice(sql); };
    const auto count = [](const QString &sql) { return Database::selectCount(sql); };

    const double paid = price(
        QStringLiteral("select sum(money) as price from payRecord where status = 1 and date") + today);
    // Added to the price, not subtracted, so money given back lowers it only through a negative
    // amount in the row: 300 and -50 make 250.
    const double paidBack = price(
        QStringLiteral("select sum(money) as price from payRecord where status = 0 and date") + today);
    // paidIn() calls back with the column it needs bounded, and its text is the source of this
    // select. The condition carries no semicolon because the ticket_id test still follows.
    const double coupons = price(QStringLiteral("select sum(pay_price) as price from ")
        + tables::billingCouponRecord::paidIn([&](const QString &column) {
              return column + QStringLiteral(" between ") + SqlQuote::text(start) + QStringLiteral(" and ")
                  + SqlQuote::text(end);
          })
        + QStringLiteral(" where ticket_id > 0"));
    // Refills of settled orders, and what they gave on top.
    const double refilled
        = price(QStringLiteral("select sum(top_up+give) as price from memberCardRefillRecord inner "
                               "join orders on memberCardRefillRecord.order_id=orders.id and "
                               "orders.status=1"));
    // Same join as the refills, so both cover the same orders: a refill of 100 with 20 on top
    // counts 120 there and 20 here.
    const double given
        = price(QStringLiteral("select sum(give) as price from memberCardRefillRecord inner join orders "
                               "on memberCardRefillRecord.order_id=orders.id and orders.status=1"));
    // Stored-value (1) and table-fee (5) cards.
    const double heldActive = price(
        QStringLiteral("select sum(balance) as price from userMember where status = 1 and type in (1,5);"));
    // Comes off the refills below; otherwise what is left on these cards would show as consumed.
    const double heldRetired = price(
        QStringLiteral("select sum(balance) as price from userMember where status = 0 and type in (1,5);"));
    // KEY is an SQL keyword, hence the double quotes around the column name.
    const double retiredKeys = price(
        QStringLiteral("select sum(\"key\") as price from userMember where status = 0 and type in (1,5);"));
    const double exchanged = price(QStringLiteral(
        "select sum(number) as price from integralExchangeRecord where status = 1 and type = 1;"));

    // With refills of 1000, retired balances 100, exchanges 50 and active balances 300,
    // memberDepositAmount is 950 and consume 650. depositCard and tableCrad split balance by card
    // type.
    const QJsonObject data {
        { QStringLiteral("price"), Money::fixed(paid + paidBack + coupons) },
        { QStringLiteral("newUser"),
            count(
                QStringLiteral("select count() as count from user where status = 1 and add_time") + today) },
        { QStringLiteral("newMember"),
            count(QStringLiteral("select count() as count from userMember where status = 1 and buy_time")
                + today) },
        { QStringLiteral("userNumber"),
            count(QStringLiteral("select count(*) as count from user where status = 1;")) },
        { QStringLiteral("memberNumber"),
            count(QStringLiteral("select count(*) as count from userMember where status = 1;")) },
        { QStringLiteral("aggregate"), Money::fixed(refilled - given - retiredKeys) },
        { QStringLiteral("memberDepositAmount"), Money::fixed(refilled - heldRetired + exchanged) },
        { QStringLiteral("balance"), Money::fixed(heldActive) },
        { QStringLiteral("consume"), Money::fixed(refilled - heldRetired + exchanged - heldActive) },
        { QStringLiteral("depositCard"),
            Money::fixed(price(QStringLiteral(
                "select sum(balance) as price from userMember where status = 1 and type=1;"))) },
        { QStringLiteral("tableCrad"),
            Money::fixed(price(QStringLiteral(
                "select sum(balance) as price from userMember where status = 1 and type=5;"))) },
    };
    const QJsonObject reply { { QStringLiteral("type"), 1 }, { QStringLiteral("data"), data },
        { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("列表查询成功") },
        { QStringLiteral("sqlStartTime"), start }, { QStringLiteral("sqlEndTime"), end } };
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp) << "接口结束"
                       << "Statement::survey";
    return reply;
}
