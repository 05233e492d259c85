/*
 * Builds the order, goods and card refill lists for a pay period as JSON. The entry point checks
 * the two times and stops early when no order has a pay time in the period; otherwise it reads the
 * lists asked for and completes their rows in place. An order row is first told apart by its type,
 * because that decides which id its payments and card deductions are stored under. Table orders
 * take a longer path that collects totals, coupons, discounts and times from related bills.
 * Payment names and sums come from one shared helper, and a single Billing object serves the whole
 * order list.
 */
#include "billing/orders/FinanceExport.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Money as the workbook shows it: six significant digits, no trailing zeros.
QString general(double amount)
{
    return Money::shortText(amount);
}

// Each name carries its own trailing comma so that callers can simply concatenate and cut the last
// one off once. A code outside 1 to 5 still yields a visible name, so a payment is not dropped
// from the list.
QString payName(qint64 payType)
{
    switch (payType) {
    case 1:
        return QStringLiteral("微信,");
    case 2:
        return QStringLiteral("支付宝,");
    case 3:
        return QStringLiteral("现金,");
    case 4:
        return QStringLiteral("银联,");
    case 5:
        return QStringLiteral("聚合,");
    default:
        return QStringLiteral("未知,");
    }
}

// The payments a statement selects: their names and their sum, with the suffixes given.
void addPayments(QJsonObject &row, const QString &sql, const QStringList &suffixes = {})
{
    // Names are not merged: two payments of type 1 show the name twice. Rows (type 1, 30) and
    // (type 3, 20.5) with the card suffix give "微信,现金,会员卡" and a sum of 50.5.
    QString names;
    double sum = 0;
    Database::forEachRow(sql, [&](const QSqlQuery &q) {
        names += payName(q.value(QStringLiteral("pay_type")).toLongLong());
        sum += q.value(QStringLiteral("money")).toDouble();
    });
    for (const QString &s : suffixes)
        names += s;
    // Cuts the comma left by the last name or suffix, so a suffix must end in one too, or its last
    // character is lost. With no payments and no suffixes the text is empty and chop does nothing.
    names.chop(1);
    row.insert(QStringLiteral("payName"), names);
    row.insert(QStringLiteral("realPay"), general(sum));
}

// The statement must select the named column. No rows give 0, and a NULL value adds 0, as QVariant
// converts it so.
double sumOf(const QString &sql, const char *column)
{
    double sum = 0;
    Database::forEachRow(sql, [&](const QSqlQuery &q) { sum += q.value(QLatin1String(column)).toDouble(); });
    return sum;
}

// An unlisted type gives an empty text, which billRow takes as a sign to leave the key out. The
// label of type 6 is put together on each call from the shared global text, so it shows what that
// holds at that moment.
QString orderTypeText(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("台费订单（包含台内商品、助教）");
    case 2:
        return QStringLiteral("商品订单");
    case 3:
        return QStringLiteral("新开会员卡订单");
    case 4:
        return QStringLiteral("会员卡续费订单");
    case 5:
        return QStringLiteral("会员卡退费");
    case 6:
        return ReaderCopy::of(g_strSuperAssistantMessage) + QStringLiteral("订单（助教）");
    default:
        return QString();
    }
}

// Fills the row of a table order in stages: the order's bill gives the table, relatedBillTotals
// gives the money, the bill's id leads to coupons and discounts, and the ids of the related bills
// lead to times and payments. When the order has no bill the keys are still written, from empty or
// zero values.
void tableBill(QJsonObject &row, qint64 orderId, bool member, Bill::Billing &billing)
{
    qint64 billId = 0, tableId = 0, poolNumber = 0;
    bool found = false;
    Database::forEachRow(QStringLiteral("select id,number,poolNumber from billingRecord where order_id = ")
            + SqlQuote::integer(orderId),
        [&](const QSqlQuery &q) {
            // Rows after the first are passed over, so the three values come from one and the same
            // bill.
            if (found)
                return;
            found = true;
            billId = q.value(0).toLongLong();
            tableId = q.value(1).toLongLong();
            poolNumber = q.value(2).toLongLong();
        });
    // Stays 0 when no bill was found, and the coupon, discount and card lookups below then ask for
    // bill 0.
    const QString B = SqlQuote::integer(billId);
    row.insert(QStringLiteral("poolNumber"), poolNumber);
    row.insert(QStringLiteral("poolNumberType"),
        found ? Database::selectValue(
            QStringLiteral(
                "select poolTableType.name from poolTable join poolTableType on poolTableType.id = "
                "poolTable.pool_table_type_id where poolTable.id = ")
                + SqlQuote::integer(tableId),
            QStringLiteral("name"))
              : QString());

    // Without a bill this is an empty object, and the lambda below falls back to its default of 0
    // for each total.
    const QJsonObject t = found ? billing.relatedBillTotals(QString::number(billId)) : QJsonObject();
    const auto total = [&t](const char *key) { return JsonRead::moneyOr(t.value(QLatin1String(key)), 0); };
    row.insert(QStringLiteral("already_pay_price"), general(total("already_pay_price")));
    // Two totals share one column: a buy_fee of 40 and a comm of 5 show as 45.
    row.insert(QStringLiteral("commodity"), general(total("buy_fee") + total("comm")));
    for (const char *key : { "erase_price", "original_price", "price", "site_use_fee", "serve" })
        row.insert(QLatin1String(key), general(total(key)));

    // One pass gathers the three coupon sums and the ticket ids. realCost is needed again further
    // down, where a value above 0 adds the coupon suffix to the payment names.
    double realCost = 0, couponTotal = 0, couponPay = 0;
    QStringList tickets;
    Database::forEachRow(
        QStringLiteral("select * from billingCouponRecord where billing_id = ") + B, [&](const QSqlQuery &q) {
            realCost += q.value(QStringLiteral("realCostOfBill")).toDouble();
            couponTotal += q.value(QStringLiteral("total_price")).toDouble();
            couponPay += q.value(QStringLiteral("pay_price")).toDouble();
            tickets << QString::number(q.value(QStringLiteral("ticket_id")).toLongLong());
        });
    row.insert(QStringLiteral("realCostOfBill"), general(realCost));
    row.insert(QStringLiteral("couponTotal"), general(couponTotal));
    row.insert(QStringLiteral("couponPayPrice"), general(couponPay));
    QStringList names;
    // Skipped without coupons, as the id list would be empty. A ticket used by two coupons is
    // named once, because "in" returns its row a single time.
    if (!tickets.isEmpty())
        Database::forEachRow(QStringLiteral("select name from thirdPartyTicket where id in (")
                + tickets.join(QLatin1Char(',')) + QStringLiteral(");"),
            [&](const QSqlQuery &q) { names << q.value(0).toString(); });
    row.insert(QStringLiteral("ticketName"), names.join(QLatin1Char(',')));

    QString discounts;
    Database::forEachRow(QStringLiteral("select * from billingEntireDiscountRecord where billing_id = ") + B,
        [&](const QSqlQuery &q) {
            // The discount is stored as a fraction and shown in tenths, the usual Chinese form:
            // type 1 with 0.85 becomes "自动8.5折,". Types other than 1 are labelled as manual.
            discounts += (q.value(QStringLiteral("type")).toInt() == 1 ? QStringLiteral("自动")
                                                                       : QStringLiteral("手动"))
                + general(q.value(QStringLiteral("discount")).toDouble() * 10) + QStringLiteral("折,");
        });
    discounts.chop(1);
    row.insert(QStringLiteral("discountName"), discounts);

    // The relatives' ids come from our own reading of the bill, never from the request.
    const QString related
        = IdList::join(IdList::read(t.value(QLatin1String("billing_record_id")).toString()));
    // The start is taken from the first related bill read. The end is overwritten by each bill
    // whose type is not 0, so the last of those wins, and it stays empty when the bills are all of
    // type 0.
    QString start, end;
    bool first = true;
    if (!related.isEmpty())
        Database::forEachRow(
            QStringLiteral("select * from billingRecord where id in (") + related + QStringLiteral(");"),
            [&](const QSqlQuery &q) {
                if (first)
                    start = q.value(QStringLiteral("start")).toString();
                first = false;
                if (q.value(QStringLiteral("type")).toInt() != 0)
                    end = q.value(QStringLiteral("end")).toString();
            });
    row.insert(QStringLiteral("start"), start);
    row.insert(QStringLiteral("end"), end);
    // For a table order the card use is stored under the bill's id with status 1. The other order
    // types in billRow look it up by the order's id with a status of their own.
    row.insert(QStringLiteral("memberDeduct"),
        general(member ? sumOf(
                    QStringLiteral(
                        "select * from memberCardUseRecord where is_our = 1 and status = 1 and billing_id = ")
                        + B,
                    "value")
                       : 0));
    // The order here is the order shown: payment names first, then the card, then the coupon. Both
    // texts need their trailing comma because addPayments cuts one character at the end.
    QStringList suffixes;
    if (member)
        suffixes << QStringLiteral("会员卡,");
    if (realCost > 0)
        suffixes << QStringLiteral("优惠券,");
    // An empty id list is replaced by 0 so that "in (...)" keeps a value. The type condition must
    // stay, since billing_record_id holds another kind of id for other payment types.
    addPayments(row,
        QStringLiteral("select * from payRecord where billing_record_id in (")
            + (related.isEmpty() ? QStringLiteral("0") : related) + QStringLiteral(") and type = 1;"),
        suffixes);
}

// Completes one row of orders in place. What payRecord.billing_record_id refers to depends on the
// payment type: a bill for 1, the order for 2, 4 and 6, the member for 3 and the memberReturn row
// for 5. Dropping the type from a lookup would mix payments whose ids merely happen to be equal.
void billRow(QJsonObject &row, Bill::Billing &billing)
{
    const qint64 id = RowSet::integer(row, "id");
    const qint64 memberId = RowSet::integer(row, "member_id");
    const qint64 userId = RowSet::integer(row, "user_id");
    const qint64 type = RowSet::integer(row, "type");
    const bool member = memberId != 0;
    const QString O = SqlQuote::integer(id);
    const QString orderType = orderTypeText(type);
    if (!orderType.isEmpty())
        row.insert(QStringLiteral("orderType"), orderType);
    const QStringList card = member ? QStringList { QStringLiteral("会员卡,") } : QStringList();
    // Sums the card use stored under the order's id. The status tells the kinds apart: 2 for a
    // commodity order, 3 for a card refund, 4 for an assistant order.
    const auto deducted = [&O](int status) {
        return general(
            sumOf(QStringLiteral("select * from memberCardUseRecord where is_our = 1 and status = ")
                    + QString::number(status) + QStringLiteral(" and billing_id = ") + O,
                "value"));
    };
    switch (type) {
    case 1:
        tableBill(row, id, member, billing);
        break;
    case 2:
        addPayments(row,
            QStringLiteral("select * from payRecord where billing_record_id = ") + O
                + QStringLiteral(" and type = 2;"),
            card);
        // Without a member no statement is run and the text is a plain zero.
        row.insert(QStringLiteral("memberDeduct"), member ? deducted(2) : QStringLiteral("0"));
        // Copies the sum that addPayments has just written into the row, so it has to come after
        // that call; the other cases below rely on the same order.
        row.insert(QStringLiteral("already_pay_price"), row.value(QLatin1String("realPay")));
        row.insert(QStringLiteral("commodity"), RowSet::number(row, "order_price"));
        break;
    case 3:
        // The payment of a new card is filed under the member's id, not the order's. No card
        // suffix is passed although the order has a member, so the names show only how the card
        // was paid for.
        addPayments(row,
            QStringLiteral("select * from payRecord where billing_record_id = ") + SqlQuote::integer(memberId)
                + QStringLiteral(" and type = 3;"));
        row.insert(QStringLiteral("already_pay_price"), row.value(QLatin1String("realPay")));
        break;
    case 4:
        addPayments(row,
            QStringLiteral("select * from payRecord where billing_record_id = ") + O
                + QStringLiteral(" and type = 4;"));
        row.insert(QStringLiteral("already_pay_price"), row.value(QLatin1String("realPay")));
        break;
    case 5:
        // Looked up whether or not the order names a member, unlike the commodity and assistant
        // cases.
        row.insert(QStringLiteral("memberDeduct"), deducted(3));
        // billing_record_id of a card refund is its memberReturn row.
        addPayments(row,
            QStringLiteral("select payRecord.* from memberReturn join payRecord on "
                           "payRecord.billing_record_id = memberReturn.id "
                           "and payRecord.type = 5 where memberReturn.order_id = ")
                + O);
        qDebug() << row.value(QLatin1String("realPay")) << "Statement::exportoptCaiwu";
        row.insert(QStringLiteral("already_pay_price"), row.value(QLatin1String("realPay")));
        break;
    case 6:
        // Without a member the key is not written here, whereas a commodity order gets a zero.
        if (member)
            row.insert(QStringLiteral("memberDeduct"), deducted(4));
        addPayments(row,
            QStringLiteral("select * from payRecord where billing_record_id = ") + O
                + QStringLiteral(" and type = 6;"),
            card);
        row.insert(QStringLiteral("already_pay_price"), row.value(QLatin1String("realPay")));
        break;
    default:
        break;
    }
    // Both keys are written for each order row; they stay empty when the order has no user or the
    // user row is not found.
    QString name, tel;
    if (userId != 0)
        Database::forEachRow(QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId),
            [&](const QSqlQuery &q) {
                name = q.value(QStringLiteral("name")).toString();
                tel = q.value(QStringLiteral("tel")).toString();
            });
    row.insert(QStringLiteral("userName"), name);
    row.insert(QStringLiteral("tel"), tel);
}

// The whole text must parse in the fixed format and name a real moment: "2024-02-30 10:00:00" is
// refused because that day does not exist.
bool isTime(const QString &text)
{
    return QDateTime::fromString(text, TimeText::kDateTime).isValid();
}

} // namespace

// The reply takes one of three shapes: a refusal, an ok reply with empty data when the period has
// no order, or the bare object with the three lists. The last one carries no status key, so a
// caller has to look at the keys to tell them apart.
QJsonObject FinanceExport::rows(const QJsonObject &request)
{
    const QString start = JsonRead::textOr(request.value(QLatin1String("startTime")));
    const QString end = JsonRead::textOr(request.value(QLatin1String("endTime")));
    // The period's two instants enter the statements; anything else is refused.
    if (!isTime(start) || !isTime(end))
        return BridgeReply::fail(QStringLiteral("时间格式错误"));
    // Written to follow BETWEEN, so both ends belong to the period. The same text serves the check
    // and the list statements, which keeps them on the same span.
    const QString period = SqlQuote::text(start) + QStringLiteral(" and ") + SqlQuote::text(end);
    const qint64 mask = JsonRead::integerOr(request.value(QLatin1String("type")), 0);
    // Bit 1 selects orders, 2 goods and 4 refills: a mask of 5 gives orders and refills, and 0
    // gives the three of them. A list not selected is returned as an empty object, not left out.
    const auto wanted = [mask](int bit) { return mask == 0 || (mask & bit) != 0; };

    // Asks for an order of any status with a pay time in the period. When there is none, goods and
    // refills are not looked at either.
    if (!Database::selectExists(QStringLiteral("SELECT id,trade_no FROM `orders` where pay_time BETWEEN ")
            + period + QLatin1Char(';'))) {
        const QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), QJsonObject());
        qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact);
        return reply;
    }

    QJsonObject bills, goods, refills;
    if (wanted(1)) {
        // Declared outside the row callback, which holds it by reference, so that one object
        // serves all the order rows.
        Bill::Billing billing;
        bills = Database::selectList(QStringLiteral("SELECT * FROM ")
            + StatementPeriod::byDate(QStringLiteral("orders"), QStringLiteral("pay_time"))
            + QStringLiteral(" where status = 1 and pay_time BETWEEN ") + period + QLatin1Char(';'));
        RowSet::change(bills, [&billing](QJsonObject &row) { billRow(row, billing); });
    }
    if (wanted(2)) {
        // The period applies to the purchase's own pay time, not to the order's. The join brings
        // in the operator's name and drops a purchase that has no order row.
        goods = Database::selectList(
            QStringLiteral(
                "SELECT userBuyRecord.*,orders.admin_name FROM `userBuyRecord` join orders on orders.id = "
                "userBuyRecord.order_id where userBuyRecord.pay_time BETWEEN ")
            + period + QLatin1Char(';'));
        RowSet::change(goods, [](QJsonObject &row) {
            row.insert(QStringLiteral("number"), QString::number(RowSet::integer(row, "number")));
            row.insert(QStringLiteral("unit_price"), general(RowSet::number(row, "unit_price")));
            row.insert(QStringLiteral("total_price"), general(RowSet::number(row, "total_price")));
            const qint64 bill = RowSet::integer(row, "billing_record_id");
            // A purchase tied to bill 123 reads "ID号123"; a bill id of 0 marks one made without a
            // table.
            row.insert(QStringLiteral("remark"),
                bill != 0 ? QStringLiteral("ID号") + QString::number(bill) : QStringLiteral("临时外卖"));
        });
    }
    if (wanted(4)) {
        // The inner joins keep only refills that have a user and an order of status 1. The left
        // joins keep a refill whose member or level row is missing, with an empty level name.
        refills = Database::selectList(
            QStringLiteral(
                "SELECT memberCardRefillRecord.*,user.name,user.tel,userMemberLevel.name as levelName from ")
            + StatementPeriod::byDate(QStringLiteral("memberCardRefillRecord"), QStringLiteral("time"))
            + QStringLiteral(
                " join user on user.id = memberCardRefillRecord.user_id left join userMember on "
                "userMember.id "
                "= "
                "memberCardRefillRecord.member_id left JOIN userMemberLevel on userMemberLevel.id = "
                "userMember.level_id inner "
                "join orders on memberCardRefillRecord.order_id=orders.id and orders.status=1 where "
                "memberCardRefillRecord.time BETWEEN ")
            + period + QLatin1Char(';'));
        RowSet::change(refills, [](QJsonObject &row) {
            // Read as numbers before the row is rewritten, since the same three keys are replaced
            // by texts at the end. The balance is the one after the refill: 100 paid, 20 given and
            // a balance of 150 show a total of 120 and an original balance of 30.
            const double topUp = RowSet::number(row, "top_up");
            const double give = RowSet::number(row, "give");
            const double balance = RowSet::number(row, "balance");
            row.insert(QStringLiteral("total"), general(topUp + give));
            row.insert(QStringLiteral("original"), general(balance - topUp - give));
            // Going through an integer turns a missing points row into "0" instead of an empty
            // text.
            row.insert(QStringLiteral("integral"),
                QString::number(Database::selectValue(
                    QStringLiteral("select integral from userMemberIntegral where order_id =")
                        + SqlQuote::integer(RowSet::integer(row, "order_id")),
                    QStringLiteral("integral"))
                                    .toLongLong()));
            // Type 1 is the first refill of a new card, whose payment is filed under the member
            // with type 3. Other refills are renewals, filed under the order with type 4. This
            // matches cases 3 and 4 in billRow.
            if (RowSet::integer(row, "type") == 1)
                addPayments(row,
                    QStringLiteral("select * from payRecord where billing_record_id = ")
                        + SqlQuote::integer(RowSet::integer(row, "member_id"))
                        + QStringLiteral(" and type = 3;"));
            else
                addPayments(row,
                    QStringLiteral("select * from payRecord where billing_record_id = ")
                        + SqlQuote::integer(RowSet::integer(row, "order_id"))
                        + QStringLiteral(" and type = 4;"));
            row.insert(QStringLiteral("top_up"), general(topUp));
            row.insert(QStringLiteral("give"), general(give));
            row.insert(QStringLiteral("balance"), general(balance));
        });
    }
    // These keys are the contract with the reader of the data, unusual spelling included; changing
    // one here alone would lose its list.
    return { { QStringLiteral("billrecord"), bills }, { QStringLiteral("comidityrecord"), goods },
        { QStringLiteral("memberFeerecord"), refills } };
}
