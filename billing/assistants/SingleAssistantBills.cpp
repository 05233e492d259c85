/*
 * Turns the assistants booked in a request into a parked order with its record rows, and works out
 * what a member's card can pay of a stored order and what stays to be paid. readEntries checks the
 * request and joins each entry to its stored level. park prices those entries and inserts the
 * order first, because insertRecord and divide need its id. checkoutFigures starts from the stored
 * rows, not from a request. Nothing here opens or rolls back a transaction, so a refusal from park
 * can leave rows behind for the caller to undo.
 */
#include "billing/assistants/SingleAssistantBills.h"

#include "app/state/globals.h"
#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/Money.h"
#include "billing/rights/MoneyRights.h"
#include "billing/rights/RolePermissions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>

namespace {

// A whole number that must be there; absent reads as 0.
bool wholeNumber(const QJsonValue &value, qint64 *out)
{
    // An absent id goes on as 0; an absent `number` also reads as 0 but is then refused by the
    // `number <= 0` test in readEntries.
    if (value.isUndefined() || value.isNull()) {
        *out = 0;
        return true;
    }
    return JsonRead::integer(value, out);
}

// Money gets the same leniency: an absent erase_price means nothing is erased and an absent price
// counts as 0, while a value that is present has to pass JsonRead::amount.
bool amount(const QJsonValue &value, double *out)
{
    if (value.isUndefined() || value.isNull()) {
        *out = 0;
        return true;
    }
    return JsonRead::amount(value, out);
}

// Needs assistant_level_id to be set already. False covers both a failed query and an id without a
// row, so the caller cannot tell them apart.
bool loadLevel(SingleAssistantBills::Entry &entry)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select * from assistantLevel where id = ")
            + SqlQuote::integer(entry.assistant_level_id))
        || !q.next())
        return false;
    entry.levelName = q.value(QStringLiteral("name")).toString();
    entry.levelPrice = q.value(QStringLiteral("single_assistant_price")).toDouble();
    // A removed level still loads, and its flag is only recorded here; park tests it for
    // customers' requests alone, so other requests can still use such a level.
    entry.levelInUse
        = q.value(QStringLiteral("type")).toInt() == 0 && q.value(QStringLiteral("is_del")).toInt() == 0;
    entry.super_award_type = q.value(QStringLiteral("super_award_type")).toInt();
    entry.super_award_value = q.value(QStringLiteral("super_award_value")).toDouble();
    entry.super_award_total = q.value(QStringLiteral("super_award_total")).toDouble();
    return true;
}

// With 0 as the fallback, callers cannot tell a missing field from a stored 0; here 0 stands for
// "no member", "no server" and "not a reversal".
qint64 integerOf(const QJsonObject &value, const char *key)
{
    return JsonRead::integerOr(value.value(QLatin1String(key)), 0);
}

} // namespace

// Stops at the first bad entry and leaves the earlier ones in `entries`, so the list may only be
// used when the result is true.
bool SingleAssistantBills::readEntries(const QJsonValue &assistant, QList<Entry> *entries, QString *reason)
{
    entries->clear();
    const QJsonObject all = assistant.toObject();
    for (int i = 0; i < all.size(); ++i) {
        // Keys are looked up by number because QJsonObject sorts them as text, which would put
        // "10" before "2". The lookup also demands an unbroken run: with keys "0" and "2" the size
        // is 2, index 1 is not found and the request is refused as "entry 1 missing".
        const QJsonValue item = all.value(QString::number(i));
        if (!item.isObject()) {
            *reason = QStringLiteral("entry %1 missing").arg(i);
            return false;
        }
        const QJsonObject e = item.toObject();
        Entry entry;
        entry.assistant_user_name = JsonRead::textOr(e.value(QStringLiteral("assistant_user_name")));
        entry.assistant_level_name = JsonRead::textOr(e.value(QStringLiteral("assistant_level_name")));
        entry.divedePerson = JsonRead::textOr(e.value(QStringLiteral("divedePerson")));
        if (!wholeNumber(e.value(QStringLiteral("assistant_user_id")), &entry.assistant_user_id)
            || !wholeNumber(e.value(QStringLiteral("assistant_level_id")), &entry.assistant_level_id)
            || !wholeNumber(e.value(QStringLiteral("coach_id")), &entry.coach_id)
            || !wholeNumber(e.value(QStringLiteral("number")), &entry.number) || entry.number <= 0
            || !amount(e.value(QStringLiteral("single_assistant_price")), &entry.single_assistant_price)
            || !amount(e.value(QStringLiteral("stadium_assistant_price_regret")),
                &entry.stadium_assistant_price_regret)) {
            *reason = QStringLiteral("entry %1 malformed").arg(i);
            return false;
        }
        // The level is read from the database, never from the request, so the share rule that
        // venueShare applies cannot be set by the sender.
        if (!loadLevel(entry)) {
            *reason = QStringLiteral("entry %1 without level %2").arg(i).arg(entry.assistant_level_id);
            return false;
        }
        entries->append(entry);
    }
    // A value that is no object converts to an empty one, so it ends here as well, and park never
    // creates an order without records.
    if (entries->isEmpty()) {
        *reason = QStringLiteral("no entries");
        return false;
    }
    return true;
}

// With 200 of money, a rule 2 level with value 30 and total 100 gives the venue 30 / 100 * 200 =
// 60; a rule 3 level with value 15 gives 15 / 100 * 200 = 30.
double SingleAssistantBills::venueShare(const Entry &entry, double money)
{
    double share = 0;
    if (entry.super_award_type == 2)
        share = entry.super_award_total == 0 ? 0 : entry.super_award_value / entry.super_award_total * money;
    else if (entry.super_award_type == 3)
        share = entry.super_award_value / 100 * money;
    return Money::cents(share, Money::Rounding::Binary);
}

// Stores the amounts as the caller worked them out and checks none of them; the caller must have
// filled the order id, the status and both shares.
std::optional<qint64> SingleAssistantBills::insertRecord(
    const Entry &entry, const Record &record, const char *function)
{
    // selectCount reads a column named `count`, so the group id is selected under that alias;
    // nothing is counted here.
    const int groupId
        = Database::selectCount(QStringLiteral("select group_id as count from assistantUser where id = ")
            + SqlQuote::integer(entry.assistant_user_id));
    QStringList columns { QStringLiteral("group_id"), QStringLiteral("single_assistant_price"),
        QStringLiteral("stadium_assistant_price"), QStringLiteral("assistant_user_name"),
        QStringLiteral("assistant_user_id"), QStringLiteral("assistant_level_id"),
        QStringLiteral("assistant_level_name"), QStringLiteral("assistant_origin_money"),
        QStringLiteral("assistant_money"), QStringLiteral("status"), QStringLiteral("add_time"),
        QStringLiteral("assistant_pirce"), QStringLiteral("stadium_price"), QStringLiteral("coach_id"),
        QStringLiteral("user_id"), QStringLiteral("member_id"), QStringLiteral("order_id"),
        QStringLiteral("number"), QStringLiteral("origin_billing_price") };
    // Values pair with `columns` by position alone, so a column added to one list needs its value
    // at the same place in the other. record.money appears three times: as original money, as
    // money and as original billing price.
    QStringList values { SqlQuote::integer(groupId), SqlQuote::money(entry.single_assistant_price),
        SqlQuote::money(record.stadium_assistant_price), SqlQuote::text(entry.assistant_user_name),
        SqlQuote::integer(entry.assistant_user_id), SqlQuote::integer(entry.assistant_level_id),
        SqlQuote::text(entry.assistant_level_name), SqlQuote::money(record.money),
        SqlQuote::money(record.money), QString::number(record.status), SqlQuote::text(record.now),
        SqlQuote::money(record.assistant_pirce), SqlQuote::money(record.stadium_price, Money::kIntermediate),
        SqlQuote::integer(entry.coach_id), SqlQuote::integer(record.user_id),
        SqlQuote::integer(record.member_id), SqlQuote::integer(record.order_id),
        SqlQuote::integer(entry.number), SqlQuote::money(record.money) };
    // The column is named only when there is a payment time, so an unpaid row keeps the table's
    // own default for it.
    if (!record.pay_time.isEmpty()) {
        columns << QStringLiteral("pay_time");
        values << SqlQuote::text(record.pay_time);
    }
    const QString sql = QStringLiteral("insert into assistantRecord (") + columns.join(QLatin1Char(','))
        + QStringLiteral(") values (") + values.join(QLatin1Char(',')) + QLatin1Char(')');
    return Write::insert(sql, QStringLiteral("assistantRecord"), function, __LINE__);
}

void SingleAssistantBills::announceRelayed(const QJsonObject &request, const QString &command,
    const QString &miniProgram, const QString &app, const QString &smartScreen)
{
    // Without this return a command that arrived over the remote connection would be announced
    // twice, once here and once by its dispatcher.
    if (WebsocketC::servingRemoteCommand())
        return;
    const int server = int(JsonRead::integerOr(request.value(QStringLiteral("server")), 0));
    // A server number other than 2, 3 or 4 still goes out, with an empty notice; only 0 sends
    // nothing.
    const QString notice = server == 2 ? miniProgram
        : server == 3                  ? app
        : server == 4                  ? smartScreen
                                       : QString();
    if (server != 0)
        Database::multiportTtsAndNotification(server, notice, command, request, QJsonObject());
}

// Checks come before the first write, so a refusal for bad entries or missing rights leaves the
// database as it was; a failure from the order insert onward does not.
QJsonObject SingleAssistantBills::park(const QJsonObject &value)
{
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("挂单失败"));
    QList<Entry> entries;
    QString reason;
    if (!readEntries(value.value(QStringLiteral("assistant")), &entries, &reason)) {
        qWarning() << "BillingRecord::singleAssistantPending refused:" << reason;
        return refused;
    }
    const bool regret = integerOf(value, "regret") != 0;
    // A customer's terminal parks at the stored level prices, for no card but its member's own.
    if (MoneyRights::fromCustomer(int(integerOf(value, "server")))) {
        if (const auto refusal = MoneyRights::checkCardProof(value, int(integerOf(value, "server"))))
            return *refusal;
        // A reversal is refused outright here because its venue price is taken from the request
        // itself. The assistant price must match the level's to the cent, and one failing entry
        // refuses the whole bill.
        for (const Entry &e : entries)
            if (regret || !e.levelInUse
                || !Money::equal(e.single_assistant_price, e.levelPrice, Money::Precision::Cents))
                return BridgeReply::fail(NoRight::text());
    }
    const qint64 memberId = integerOf(value, "member_id");
    const qint64 userId = integerOf(value, "user_id");
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString tradeNo = Database::createOrderNumber(6);

    // A re-parked reversal keeps the venue price of the reversed order, in its total and in
    // every row alike.
    const auto venuePrice = [&](const Entry &e) {
        return regret ? e.stadium_assistant_price_regret : g_dStadiumAssistantPrice;
    };
    // Uses the same terms as record.money below, so the order price is the sum of its rows: a
    // price of 80, a venue price of 20 and 3 units add (80 + 20) * 3 = 300.
    double total = 0;
    for (const Entry &e : entries)
        total += (e.single_assistant_price + venuePrice(e)) * double(e.number);

    const QString order
        = QStringLiteral("insert into orders (update_time,order_price,is_temporary,type,status,order_time,"
                         "trade_no,admin_name,remark,pending,member_id,user_id,user_cloud_id,"
                         "user_member_cloud_id,origin_stadium) values (")
        + QStringList { SqlQuote::text(now), SqlQuote::money(total),
              SqlQuote::integer(integerOf(value, "is_temporary")), QStringLiteral("6"), QStringLiteral("0"),
              SqlQuote::text(now), SqlQuote::text(tradeNo), SqlQuote::text(g_strOperatorName),
              SqlQuote::text(JsonRead::textOr(value.value(QStringLiteral("remark")))), QStringLiteral("1"),
              SqlQuote::integer(memberId), SqlQuote::integer(userId),
              SqlQuote::integer(integerOf(value, "user_cloud_id")),
              SqlQuote::integer(integerOf(value, "user_member_cloud_id")),
              SqlQuote::integer(integerOf(value, "origin_stadium")) }
              .join(QLatin1Char(','))
        + QLatin1Char(')');
    // The order goes in first because every record and commission row carries its id.
    const std::optional<qint64> orderId
        = Write::insert(order, QStringLiteral("orders"), "BillingRecord::singleAssistantPending", __LINE__);
    if (!orderId)
        return refused;

    for (const Entry &e : entries) {
        Record record;
        record.order_id = *orderId;
        record.status = 2;
        record.now = now;
        record.stadium_assistant_price = venuePrice(e);
        record.money = (e.single_assistant_price + record.stadium_assistant_price) * double(e.number);
        record.stadium_price = venueShare(e, record.money);
        // Taken as the remainder, not rounded on its own, so both shares add up to the money: with
        // 300 and a 10 percent venue share, the venue gets 30 and the assistant 270.
        record.assistant_pirce = record.money - record.stadium_price;
        record.user_id = userId;
        record.member_id = memberId;
        const std::optional<qint64> id = insertRecord(e, record, "BillingRecord::singleAssistantPending");
        if (!id)
            return refused;
        // An entry that names no workers has its record but no commission rows.
        if (e.divedePerson.isEmpty())
            continue;
        // Built after insertRecord because the commission rows refer to the record's id. The unit
        // price includes the venue price, so unit price times number equals total_price.
        const QJsonObject item { { QStringLiteral("order_id"), QString::number(*orderId) },
            { QStringLiteral("id"), *id },
            { QStringLiteral("unit_price"), e.single_assistant_price + record.stadium_assistant_price },
            { QStringLiteral("total_price"), record.money }, { QStringLiteral("number"), e.number },
            { QStringLiteral("name"), e.assistant_user_name },
            { QStringLiteral("divedePerson"), e.divedePerson },
            { QStringLiteral("units_id"), QString::number(e.assistant_level_id) },
            { QStringLiteral("units_name"), e.levelName }, { QStringLiteral("ItemType"), 3 } };
        if (!divide(item))
            return refused;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("挂单成功"));
    reply.insert(QStringLiteral("order_id"), *orderId);
    reply.insert(QStringLiteral("trade_no"), tradeNo);
    return reply;
}

bool SingleAssistantBills::divide(const QJsonObject &data)
{
    return Database::addDivede(data);
}

// Nothing is reserved or deducted here, so the figures hold only as long as the rows and the
// card's balance stay unchanged.
QJsonObject SingleAssistantBills::checkoutFigures(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("查询失败"));
    qint64 id = 0;
    double erase = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id)
        || !amount(value.value(QStringLiteral("erase_price")), &erase))
        return failed;
    QSqlQuery q(g_dbLocal);
    // A sum without `group by` yields one row even when no record matches; the sums are then null
    // and read as 0, so `count` is what tells an empty order apart.
    if (!q.exec(QStringLiteral(
                    "select sum(assistant_origin_money) as assistant_origin_money,sum(assistant_money) as "
                    "assistant_money,member_id,user_member_cloud_id,origin_stadium,user_cloud_id,user_id,"
                    "order_id,count() as count from assistantRecord where order_id =")
            + SqlQuote::integer(id))
        || !q.next())
        return failed;
    const double money = q.value(QStringLiteral("assistant_money")).toDouble();
    const double origin = q.value(QStringLiteral("assistant_origin_money")).toDouble();
    const qint64 memberId = q.value(QStringLiteral("member_id")).toLongLong();
    const qint64 cloudMemberId = q.value(QStringLiteral("user_member_cloud_id")).toLongLong();
    const qint64 originStadium = q.value(QStringLiteral("origin_stadium")).toLongLong();
    QJsonObject reply;
    for (const char *key : { "user_id", "member_id", "order_id", "user_member_cloud_id", "origin_stadium",
             "user_cloud_id", "count" })
        reply.insert(QLatin1String(key), q.value(QLatin1String(key)).toLongLong());
    // Everything needed has been read out by now; finishing releases the statement before the card
    // query runs on the same connection.
    q.finish();

    const double due = money - erase;
    int balanceStatus = 0;
    double card = 0;
    double stillPay = due;
    // With the deduction setting at 0, or without a member on the bill, the card is left out and
    // the whole due amount stays to be paid.
    if ((memberId != 0 || cloudMemberId != 0) && g_nSuperAssistantDeduction != 0) {
        // Only a stored-value card pays this kind of bill.
        const QString sql = cloudMemberId != 0
            ? QStringLiteral("select balance from userMemberCloud where type = 1 and stadium_id = ")
                + SqlQuote::integer(originStadium) + QStringLiteral(" and id = ")
                + SqlQuote::integer(cloudMemberId)
            : QStringLiteral("select balance from userMember where type = 1 and id = ")
                + SqlQuote::integer(memberId);
        QSqlQuery c(g_dbLocal);
        if (c.exec(sql) && c.next()) {
            // An overdrawn card counts as empty; a negative balance would otherwise raise stillPay
            // above the amount due.
            const double balance = std::max(0.0, c.value(0).toDouble());
            if (due <= balance) {
                balanceStatus = 1;
                card = due;
                stillPay = 0;
            } else {
                // A card that is too small is emptied first: with 300 of money, 20 erased and a
                // balance of 100, the card pays 100 and 180 stays. A balance of 280 or more would
                // pay it all and set balanceStatus to 1.
                card = balance;
                stillPay = due - balance;
            }
        }
    }
    const auto text = [](double v) {
        return Money::isZero(v, Money::Precision::Cents) ? QStringLiteral("0") : Money::fixed(v);
    };
    reply.insert(QStringLiteral("balanceStatus"), balanceStatus);
    // An erase larger than the bill makes `due` negative, and the card branch copies that into
    // `card`; the reply shows "0" instead.
    reply.insert(QStringLiteral("cardCounteractTotal"), card < 0 ? QStringLiteral("0") : text(card));
    reply.insert(QStringLiteral("stillPay"), text(stillPay));
    reply.insert(QStringLiteral("assistant_money_float"), Money::fixed(money));
    reply.insert(QStringLiteral("orderTotal"), Money::fixed(money));
    // The payment takes no larger erase than the administrator's limit.
    reply.insert(QStringLiteral("maxErase"),
        Money::fixed(CheckoutPlan::maxErase(money, RolePermissions::actingEraseLimit())));
    reply.insert(QStringLiteral("originalPrice"), Money::fixed(origin));
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("查询成功"));
    logJsonObject(reply);
    return reply;
}
