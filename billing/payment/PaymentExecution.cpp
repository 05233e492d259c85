/*
 * Settles a priced billing record by card, cash or both, and reverses such a payment.
 * executePayment and cancelPayment each open the transaction, run the steps and turn a thrown
 * Failure into a rollback, so the steps rely on being called inside one of them. State passes
 * between steps through the database: is_charging closes a record to further settlement,
 * is_executed closes its plan, and the payment_transaction rows tell a cancellation what to give
 * back.
 */
#include "billing/payment/PaymentExecution.h"

#include "app/state/globals.h"
#include "billing/payment/PaymentJournal.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>

const QString PaymentExecution::kMemberCard = QStringLiteral("member_card");
const QString PaymentExecution::kCash = QStringLiteral("cash");
const QString PaymentExecution::kMixed = QStringLiteral("mixed");

namespace {

const QString kCardCharge = QStringLiteral("会员卡扣款");
const QString kCardRefund = QStringLiteral("会员卡退款");

// A read with bound values; false when the statement fails.
bool select(QSqlQuery &query, const QString &text, const QVariantList &values)
{
    query.prepare(text);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// Unwinds to the catch block of executePayment or cancelPayment, which rolls back. A step called
// from elsewhere lets the Failure escape to its caller.
[[noreturn]] void fail(const QString &message)
{
    throw PaymentExecution::Failure { message };
}

// Whether a balance covers an amount at the cent: 9.99 does not cover 10.00.
bool covers(double balance, double amount)
{
    // The second test absorbs binary noise: 0.1 + 0.2 adds up to slightly more than 0.3, yet a
    // balance of 0.3 must still cover it.
    return balance > amount || Money::equal(balance, amount, Money::Precision::Cents);
}

QString memberTable(bool cloud)
{
    // A table name cannot be bound as a value, so it is put into the statement text and is one of
    // these two literals.
    return cloud ? QStringLiteral("userMemberCloud") : QStringLiteral("userMember");
}

} // namespace

PaymentExecution::Outcome PaymentExecution::executePayment(int order_id, const QString &payment_method)
{
    qDebug().noquote() << "=== 执行支付 ===";
    qDebug().noquote() << "订单ID:" << order_id;
    qDebug().noquote() << "支付方式:" << payment_method;
    Outcome outcome;
    outcome.order_id = order_id;
    outcome.payment_method = payment_method;

    // Inside a caller's transaction a failed settlement undoes only its own part.
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    if (!tx.isActive()) {
        qCritical().noquote() << "开始支付事务失败";
        return outcome;
    }
    try {
        // Checked inside the transaction and before any write. A settlement sets is_charging to 1,
        // so a second call for the same record stops here instead of charging again.
        if (!isRecordCalculated(order_id))
            fail(QStringLiteral("订单状态不合法"));
        bool paid = false;
        if (payment_method == kMemberCard)
            paid = executeMemberCardPayment(order_id);
        else if (payment_method == kCash)
            paid = executeCashPayment(order_id);
        else if (payment_method == kMixed)
            paid = executeMixedPayment(order_id);
        else
            fail(QStringLiteral("不支持的支付方式: ") + payment_method);
        // A step that returns false is turned into a Failure, so both ways of failing reach the
        // same rollback and journal entry.
        if (!paid)
            fail(QStringLiteral("支付执行失败"));
        // Commit stays inside the try block: if it fails, the payment is rolled back and reported
        // as failed, and completed stays false.
        if (!tx.commit())
            fail(QStringLiteral("提交事务失败"));
    } catch (const Failure &failure) {
        tx.rollback();
        qCritical().noquote() << "支付失败:" << failure.message;
        // After the rollback, so that the journal keeps the failure.
        PaymentJournal::recordPaymentError(order_id, payment_method, failure.message);
        outcome.error_message = failure.message;
        return outcome;
    }
    qDebug().noquote() << "支付成功";
    outcome.completed = true;
    return outcome;
}

bool PaymentExecution::executeCashPayment(int order_id)
{
    qDebug().noquote() << "执行现金支付，订单ID:" << order_id;
    QSqlQuery query(g_dbLocal);
    if (!select(query, QStringLiteral("SELECT price FROM billingRecord WHERE id = ?"), { order_id })
        || !query.next())
        fail(QStringLiteral("获取订单金额失败"));
    // Cash settles the full price, whatever the record held as already paid. This is also why
    // executeMixedPayment can fall back on it when no card was charged.
    const double amount = query.value(0).toDouble();
    const QString now = Database::currentDateTimeText();
    if (!PaymentJournal::executeSql(
            { QStringLiteral(
                  "INSERT INTO cash_payment_record (order_id, amount, payment_time, cashier_id) VALUES "
                  "(%1, %2, ?, 1)")
                    .arg(SqlQuote::integer(order_id), SqlQuote::money(amount)),
                { now } },
            Q_FUNC_INFO, __LINE__))
        fail(QStringLiteral("记录现金支付失败"));
    // Setting is_charging to 1 is what makes isRecordCalculated refuse the record from here on.
    if (!PaymentJournal::executeSql(
            { QStringLiteral(
                  "update billingRecord SET already_pay_price = %1, remaining_payment = 0, payment_status "
                  "= 'paid', payment_time = ?, is_charging = 1 WHERE id = %2")
                    .arg(SqlQuote::money(amount), SqlQuote::integer(order_id)),
                { now } },
            Q_FUNC_INFO, __LINE__))
        fail(QStringLiteral("更新订单状态失败"));
    qDebug().noquote() << "现金支付完成，金额:" << Money::fixed(amount) << "元";
    return true;
}

bool PaymentExecution::executeMemberCardPayment(int order_id)
{
    qDebug().noquote() << "执行会员卡支付，订单ID:" << order_id;
    const QList<CardPaymentDetail> plan = loadPaymentPlan(order_id);
    if (plan.isEmpty()) {
        qWarning().noquote() << "未找到支付方案";
        return false;
    }
    // Every card is checked before the first is charged: a short card charges nothing.
    const int shortRow = firstUncoveredRow(plan);
    if (shortRow >= 0) {
        qCritical().noquote() << "卡" << plan.at(shortRow).card_id << "余额不足";
        return false;
    }
    // Adds up what the cards take off the bill, not what they lose. With actual_cost 80 and
    // deductible_amount 100, the card drops by 80 and the bill by 100; at a price of 120, 20
    // remains.
    double deducted = 0;
    for (const CardPaymentDetail &row : plan) {
        if (!deductMemberBalance(row.card_id, row.actual_cost, row.give_amount, isCloudBinding(row.card_id)))
            fail(QStringLiteral("扣款失败，卡ID: %1").arg(row.card_id));
        // Journals the amount that left the balance, since restoreCardBalances later returns the
        // sum of these entries. Recording deductible_amount instead would give back more or less
        // than was taken.
        if (!PaymentJournal::recordPaymentTransaction(order_id, row.card_id, row.actual_cost, kCardCharge))
            fail(QStringLiteral("记录交易失败"));
        qDebug().noquote() << QStringLiteral("卡%1扣款: 实扣%2元，抵扣%3元")
                                  .arg(row.card_id)
                                  .arg(Money::fixed(row.actual_cost), Money::fixed(row.deductible_amount));
        deducted += row.deductible_amount;
    }
    const QString now = Database::currentDateTimeText();
    // The single arg for %1 fills both places, so the paid and the remaining amount come from the
    // same figure.
    if (!PaymentJournal::executeSql(
            { QStringLiteral(
                  "update billingRecord set already_pay_price = %1, remaining_payment = price - %1, "
                  "payment_status = 'paid', payment_time = ?, is_charging = 1 WHERE id = %2")
                    .arg(SqlQuote::money(deducted), SqlQuote::integer(order_id)),
                { now } },
            Q_FUNC_INFO, __LINE__))
        fail(QStringLiteral("更新订单状态失败"));
    // Closes the plan so that loadPaymentPlan no longer returns its rows. cancelPayment opens it
    // again.
    if (!PaymentJournal::executeSql(
            { QStringLiteral("update payment_plan set is_executed = 1, executed_time = ? WHERE order_id = %1")
                    .arg(SqlQuote::integer(order_id)),
                { now } },
            Q_FUNC_INFO, __LINE__))
        fail(QStringLiteral("标记支付方案失败"));
    qDebug().noquote() << "会员卡支付完成，总抵扣:" << Money::fixed(deducted) << "元";
    return true;
}

bool PaymentExecution::executeMixedPayment(int order_id)
{
    qDebug().noquote() << "执行混合支付，订单ID:" << order_id;
    // False means that no card was charged, so the whole price can be taken in cash. A Failure
    // raised midway is not caught here: falling back then would add cash on top of cards already
    // debited.
    if (!executeMemberCardPayment(order_id)) {
        qWarning().noquote() << "会员卡支付失败，转为全额现金支付";
        return executeCashPayment(order_id);
    }
    // Reads the record back because the card step had the database compute remaining_payment.
    // Within the same transaction the read sees that update.
    QSqlQuery query(g_dbLocal);
    if (!select(query,
            QStringLiteral(
                "SELECT price, already_pay_price, remaining_payment FROM billingRecord WHERE id = ?"),
            { order_id })
        || !query.next())
        fail(QStringLiteral("查询订单信息失败"));
    // Every cent the cards left is paid in cash: a bill marked paid owes nothing.
    const double remaining = Money::cents(query.value(2).toDouble(), Money::Rounding::Binary);
    // Nothing is collected when the cards covered the price or the plan took off more than it. For
    // a price of 100 with 70 from cards, 30 is written as cash and already_pay_price goes from 70
    // to 100.
    if (remaining > 0 && !Money::isZero(remaining, Money::Precision::Cents)) {
        qDebug().noquote() << "需要现金补差:" << Money::fixed(remaining) << "元";
        if (!PaymentJournal::executeSql(
                { QStringLiteral(
                      "INSERT INTO cash_payment_record (order_id, amount, payment_time, cashier_id, "
                      "payment_type) VALUES (%1, %2, ?, 1, '余额补差')")
                        .arg(SqlQuote::integer(order_id), SqlQuote::money(remaining)),
                    { Database::currentDateTimeText() } },
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("记录现金补差失败"));
        // Only the amounts change here, as the card step has already set the status, the payment
        // time and is_charging.
        if (!PaymentJournal::executeSql(
                QStringLiteral("update billingRecord SET already_pay_price = already_pay_price + %1, "
                               "remaining_payment = 0 WHERE id = %2")
                    .arg(SqlQuote::money(remaining), SqlQuote::integer(order_id)),
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("更新已支付金额失败"));
        qDebug().noquote() << "现金补差完成:" << Money::fixed(remaining) << "元";
    }
    return true;
}

bool PaymentExecution::cancelPayment(int order_id, const QString &reason)
{
    qDebug().noquote() << "取消支付，订单ID:" << order_id << "原因:" << reason;
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    if (!tx.isActive()) {
        qCritical().noquote() << "开始事务失败";
        return false;
    }
    try {
        QSqlQuery query(g_dbLocal);
        if (!select(query,
                QStringLiteral("SELECT payment_status, already_pay_price FROM billingRecord WHERE id = ?"),
                { order_id })
            || !query.next())
            fail(QStringLiteral("查询订单状态失败"));
        // Both the status and the amount must show a payment. After a cancellation the status is
        // 'cancelled' and the amount 0, so cancelling twice fails here before any card is
        // credited.
        const double paid = query.value(1).toDouble();
        if (query.value(0).toString() != QLatin1String("paid") || paid <= 0
            || Money::isZero(paid, Money::Precision::Cents))
            fail(QStringLiteral("订单未支付或支付金额为0"));
        // Ends the read before the writes that follow on the same connection.
        query.finish();

        // Raises a Failure if any card cannot be credited, which also undoes the cards credited
        // before it.
        restoreCardBalances(order_id);
        const QString now = Database::currentDateTimeText();
        // Back to an unpaid, priced record: the cost pass and a later settlement take it again.
        if (!PaymentJournal::executeSql(
                { QStringLiteral(
                      "update billingRecord SET payment_status = 'cancelled', cancelled_reason = ?, "
                      "cancelled_time = ?, already_pay_price = 0, remaining_payment = price, "
                      "is_charging = 0 WHERE id = %1")
                        .arg(SqlQuote::integer(order_id)),
                    { reason, now } },
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("更新订单状态失败"));
        // Without this, a later card payment would find no open rows and return false.
        if (!PaymentJournal::executeSql(
                QStringLiteral(
                    "update payment_plan set is_executed = 0, executed_time = NULL WHERE order_id = %1")
                    .arg(SqlQuote::integer(order_id)),
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("标记支付方案失败"));
        // The log row belongs to the transaction, so a cancellation that is rolled back leaves
        // none. Unlike executePayment, the catch block below writes no journal entry, just the
        // application log.
        if (!PaymentJournal::executeSql(
                { QStringLiteral("INSERT INTO payment_cancel_log (order_id, cancel_reason, cancel_time, "
                                 "cancelled_by) VALUES (%1, ?, ?, 1)")
                        .arg(SqlQuote::integer(order_id)),
                    { reason, now } },
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("记录取消日志失败"));
        if (!tx.commit())
            fail(QStringLiteral("提交事务失败"));
    } catch (const Failure &failure) {
        tx.rollback();
        qCritical().noquote() << "取消支付失败:" << failure.message;
        return false;
    }
    qDebug().noquote() << "支付取消成功";
    return true;
}

void PaymentExecution::restoreCardBalances(int order_id)
{
    // What each card paid for this bill, net of earlier refunds: an append-only journal, so a
    // second payment and cancellation of the same bill gives back only its own charges.
    QList<QPair<int, double>> charged;
    {
        // The inner scope destroys the query before the balances are updated. Refunds are stored
        // as negative amounts, so charges of 80 and 50 with a refund of 80 between them sum to 50,
        // the part still owed to the card.
        QSqlQuery query(g_dbLocal);
        if (!select(query,
                QStringLiteral(
                    "SELECT card_id, SUM(amount) FROM payment_transaction WHERE order_id = ? GROUP BY "
                    "card_id ORDER BY MIN(rowid)"),
                { order_id }))
            fail(QStringLiteral("查询订单状态失败"));
        while (query.next())
            charged.append(
                { query.value(0).toInt(), Money::cents(query.value(1).toDouble(), Money::Rounding::Binary) });
    }
    for (const auto &[card_id, amount] : charged) {
        // A card whose charges were fully refunded sums to zero and needs neither an update nor
        // another journal line.
        if (amount <= 0 || Money::isZero(amount, Money::Precision::Cents))
            continue;
        // card_id is the id of a memberBindingOrder row, and the subquery leads from it to the
        // member. Only balance is credited, which mirrors a plan charge, where give_amount is 0.
        if (!PaymentJournal::executeSql(
                QStringLiteral(
                    "UPDATE %1 SET balance = round(balance + %2, 2) WHERE id = (SELECT member_id FROM "
                    "memberBindingOrder WHERE id = %3)")
                    .arg(memberTable(isCloudBinding(card_id)), SqlQuote::money(amount),
                        SqlQuote::integer(card_id)),
                Q_FUNC_INFO, __LINE__))
            fail(QStringLiteral("退还会员卡余额失败，卡ID: %1").arg(card_id));
        // The negative entry is what brings the card's sum back to zero. Without it, a later
        // cancellation of the same bill would return this money again.
        if (!PaymentJournal::recordPaymentTransaction(order_id, card_id, -amount, kCardRefund))
            fail(QStringLiteral("记录交易失败"));
    }
}

QList<CardPaymentDetail> PaymentExecution::loadPaymentPlan(int order_id)
{
    QList<CardPaymentDetail> plan;
    QSqlQuery query(g_dbLocal);
    // A failed statement looks the same to callers as a bill without open rows: payment and
    // validation both treat the empty list as not payable. The order by id decides which card is
    // charged first.
    if (!select(query,
            QStringLiteral("SELECT * FROM payment_plan WHERE order_id = ? AND is_executed = 0 ORDER BY id"),
            { order_id }))
        return plan;
    while (query.next()) {
        CardPaymentDetail d;
        d.card_id = query.value(QStringLiteral("card_id")).toInt();
        d.original_balance = query.value(QStringLiteral("original_balance")).toDouble();
        d.effective_balance = query.value(QStringLiteral("effective_balance")).toDouble();
        d.discount_rate = query.value(QStringLiteral("discount_rate")).toDouble();
        d.deductible_amount = query.value(QStringLiteral("deductible_amount")).toDouble();
        d.actual_cost = query.value(QStringLiteral("actual_cost")).toDouble();
        d.remaining_balance = query.value(QStringLiteral("remaining_balance")).toDouble();
        // Plan rows carry no gift share, so deductMemberBalance takes the whole actual_cost from
        // balance and leaves give_balance at its value.
        d.give_amount = 0;
        plan.append(d);
    }
    return plan;
}

bool PaymentExecution::validatePaymentPlan(int order_id)
{
    // Runs the same test as executeMemberCardPayment but writes nothing. The answer holds just
    // until a balance or the plan changes, so the payment tests again.
    const QList<CardPaymentDetail> plan = loadPaymentPlan(order_id);
    return !plan.isEmpty() && firstUncoveredRow(plan) < 0;
}

bool PaymentExecution::isRecordCalculated(int order_id)
{
    QSqlQuery query(g_dbLocal);
    // False covers a missing record, one not yet priced, one already settled and a failed query
    // alike.
    return select(query,
               QStringLiteral(
                   "SELECT id, price, remaining_payment, card_deductible, is_charging, is_calculated FROM "
                   "billingRecord WHERE id = ? AND is_calculated = 1 AND is_charging = 0"),
               { order_id })
        && query.next();
}

bool PaymentExecution::checkBoundCardBalance(int binding_id, double amount, bool cloud)
{
    QSqlQuery query(g_dbLocal);
    // A member whose status is not 1 yields no row and so counts as not covered, however large the
    // balance. The cloud flag must name the table that will later be charged.
    const QString sql = cloud
        ? QStringLiteral("SELECT umc.balance FROM userMemberCloud umc JOIN memberBindingOrder mbo "
                         "ON mbo.member_id = umc.id WHERE mbo.id = ? AND umc.status = 1")
        : QStringLiteral("SELECT um.balance FROM userMember um JOIN memberBindingOrder mbo ON "
                         "mbo.member_id = um.id WHERE mbo.id = ? AND um.status = 1");
    if (!select(query, sql, { binding_id }) || !query.next())
        return false;
    return covers(query.value(0).toDouble(), amount);
}

bool PaymentExecution::isCloudBinding(int binding_id)
{
    QSqlQuery query(g_dbLocal);
    if (!select(query,
            QStringLiteral("SELECT origin_stadium, order_type FROM memberBindingOrder WHERE id = ?"),
            { binding_id })
        || !query.next())
        return false;
    // Checking, charging and refunding all choose their table by this answer, so they have to keep
    // using the same test, or money would be taken from one table and returned to the other. A
    // null column reads as 0 and leads to the local table.
    return query.value(0).toInt() > 0 || query.value(1).toInt() == 2;
}

bool PaymentExecution::deductMemberBalance(int binding_id, double amount, double give_amount, bool cloud)
{
    // Nothing to take counts as success. The test also keeps a negative amount from raising the
    // balance.
    if (amount <= 0)
        return true;
    // The statement does not compare the balance with the amount, so the caller must have checked
    // coverage first, as firstUncoveredRow does. Rounding in the database keeps the stored
    // balances at whole cents over repeated charges.
    return PaymentJournal::executeSql(
        QStringLiteral("UPDATE %1 SET balance = round(balance - %2, 2),give_balance = "
                       "round(give_balance - %3, 2) WHERE id = (SELECT member_id FROM memberBindingOrder "
                       "WHERE id = %4)")
            .arg(memberTable(cloud), SqlQuote::money(amount), SqlQuote::money(give_amount),
                SqlQuote::integer(binding_id)),
        Q_FUNC_INFO, __LINE__);
}

int PaymentExecution::firstUncoveredRow(const QList<CardPaymentDetail> &plan)
{
    // A card may pay several fee steps of the plan: it must cover their sum.
    QHash<int, double> taken;
    for (int i = 0; i < plan.size(); ++i) {
        const CardPaymentDetail &row = plan.at(i);
        // A card seen for the first time starts at 0. With a balance of 100 and two rows of 60 and
        // 50 on one card, the first passes at 60 and the second fails at 110, giving index 1;
        // tested row by row, both would pass.
        taken[row.card_id] += row.actual_cost;
        if (!checkBoundCardBalance(row.card_id, taken.value(row.card_id), isCloudBinding(row.card_id)))
            return i;
    }
    return -1;
}
