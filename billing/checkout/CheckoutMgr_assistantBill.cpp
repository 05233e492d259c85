/*
 * Checks an assistant bill sent as JSON, works out how it splits between the member's card and
 * direct payments, then writes it and answers the front end. Requests are refused before the
 * transaction opens where possible, so the checks leave nothing to undo; later failures roll back.
 * The order row comes first because the payments, assistant records and points carry its id.
 * Speech, member message and balance notice are queued during the transaction through afterCommit,
 * using text prepared while the new rows can be read.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/assistants/SingleAssistantBills.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/payRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SubmitGuard.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QSqlQuery>

// A bill of assistants booked alone, sold and paid in one request. Everything it writes is one
// unit: the order, its payment rows, the assistant records and the card charge are stored
// together or not at all.

namespace {

// Tag handed to the log, the transaction and the Write calls. Its text differs from the method's
// name, so search logs for this string.
const char *const kFunction = "BillingRecord::assistantPay";

// Amounts as spoken; SQL text takes Money::fixed.
QString spoken(double value)
{
    return Money::centsText(value);
}

bool sameCents(double a, double b)
{
    return Money::fixed(a) == Money::fixed(b);
}

// A missing key falls back to 0, which is why the checkout treats an id of 0 as "not given".
qint64 integerOf(const QJsonObject &value, const char *key)
{
    return JsonRead::integerOr(value.value(QLatin1String(key)), 0);
}

// The bound member as the message and the spoken text need it, read after the charge.
struct MemberRow
{
    bool found = false;
    QString tel;
    QString name;
    int type = 0;
    double balance = 0;
};

// The query must yield columns named tel, name, type and balance; both callers join a user table
// to obtain tel. A failed query or an empty result leaves found false, and the caller then skips
// the member text and the message.
MemberRow readMember(const QString &sql)
{
    MemberRow row;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql) || !q.next())
        return row;
    row.found = true;
    row.tel = q.value(QStringLiteral("tel")).toString();
    row.name = q.value(QStringLiteral("name")).toString();
    row.type = q.value(QStringLiteral("type")).toInt();
    row.balance = q.value(QStringLiteral("balance")).toDouble();
    return row;
}

// Only types 1 to 6 are looked up; any other number gets the fixed text for "unknown".
QString cardKindText(int type)
{
    return type >= 1 && type <= 6 ? CheckoutMgr::cardKindName(type) : QStringLiteral("未知");
}

} // namespace

// Sums the payRecord rows of one order and type per pay_type, so two cash rows of 20 and 30 are
// spoken as one cash amount of 50. It reads the table, so it must run after the payments are
// written. With no rows the result is empty.
QString CheckoutMgr::spokenPayments(qint64 billingRecordId, int type)
{
    // The position in this list is the pay_type; the empty first label only keeps the numbering
    // starting at 1.
    static const QStringList labels { QString(), QStringLiteral("微信支付"), QStringLiteral("支付宝支付"),
        QStringLiteral("现金支付"), QStringLiteral("银联支付"), QStringLiteral("聚合支付") };
    QString text;
    Database::forEachRow(
        QStringLiteral("SELECT sum(money) as money, pay_type from payRecord where billing_record_id = ")
            + SqlQuote::integer(billingRecordId) + QStringLiteral(" and type = ") + QString::number(type)
            + QStringLiteral(" GROUP BY pay_type;"),
        [&](const QSqlQuery &q) {
            const int payType = q.value(1).toInt();
            // Keeps the index inside labels. Rows with a pay type outside 1 to 5 are left out of
            // the spoken text.
            if (payType >= 1 && payType <= 5)
                text += labels.at(payType) + Money::centsText(q.value(0).toDouble()) + QStringLiteral("元，");
        });
    return text;
}

// Joins the pieces as they are, so payments must bring its own separator before cards. Does
// nothing when g_nPayVoice is 0.
void CheckoutMgr::speakPayment(
    const QString &what, const QString &total, const QString &payments, const QString &cards)
{
    if (g_nPayVoice == 0)
        return;
    const QString spoken = what + QStringLiteral("一共") + total + QStringLiteral("元，") + payments + cards;
    qDebug() << spoken << "ttsString+ttsPay+ttsMember";
    // Runs once the data is committed, so a bill that is rolled back is not announced. The text is
    // captured by value because this function has returned by then.
    TransactionScope::afterCommit([spoken] { TTsMessageClass::instance()->speak(spoken); });
}

// Takes the request by value because a free bill strips keys from it. The steps depend on their
// order: validate, split the amount, open the transaction, write the order and its rows, charge
// the card, read the member back, queue the notices, commit.
QJsonObject CheckoutMgr::payAssistantBill(QJsonObject value)
{
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    const QString label = g_strSuperAssistantMessage;
    const QJsonObject dataError
        = BridgeReply::fail(QStringLiteral("(") + label + QStringLiteral("结账)数据异常，请刷新重试"));

    // Dropping both keys makes the later code see a bill without payment lines or erase, so a free
    // bill needs no further handling until the split checks and the venue shares.
    const bool isFree = integerOf(value, "is_free") == 1;
    if (isFree) {
        value.remove(QStringLiteral("pay"));
        value.remove(QStringLiteral("erase_price"));
    }
    const QJsonObject pay = value.value(QStringLiteral("pay")).toObject();
    double erase = 0;
    const QJsonValue eraseValue = value.value(QStringLiteral("erase_price"));
    // The bill's order is made here, so no payment service has taken money for it: a line of an
    // online pay type would book money nobody received (a bill paid by code is parked first).
    qint64 linesCents = 0;
    // An absent or null erase counts as 0, but a value that is present and unreadable is refused.
    // A negative erase would raise the amount due, so it is refused too.
    if ((!eraseValue.isUndefined() && !eraseValue.isNull() && !JsonRead::amount(eraseValue, &erase))
        || erase < 0 || !payMoneyValid(pay)
        || !tables::payRecord::readPayLines(pay, tables::payRecord::LineRules { false, false }, &linesCents))
        return dataError;

    const qint64 memberId = integerOf(value, "member_id");
    const qint64 userId = integerOf(value, "user_id");
    const qint64 cloudMemberId = integerOf(value, "user_member_cloud_id");
    const qint64 userCloudId = integerOf(value, "user_cloud_id");
    const qint64 originStadium = integerOf(value, "origin_stadium");
    // One bill charges one card: a request naming both would charge two.
    if (memberId != 0 && cloudMemberId != 0)
        return BridgeReply::fail(QStringLiteral("会员信息异常，请刷新重试"));

    QList<SingleAssistantBills::Entry> entries;
    QString reason;
    // The exact reason goes to the log only; the operator sees the general data error.
    if (!SingleAssistantBills::readEntries(value.value(QStringLiteral("assistant")), &entries, &reason)) {
        qWarning() << kFunction << "refused:" << reason;
        return dataError;
    }
    // Each unit costs the assistant's price plus the venue's surcharge: with 80 and 20, two units
    // make 200. The record loop below repeats this formula, and the two must stay alike for the
    // records to add up to the total.
    double total = 0;
    for (const SingleAssistantBills::Entry &e : entries)
        total += (e.single_assistant_price + g_dStadiumAssistantPrice) * double(e.number);
    // The erase stays within the administrator's limit, as when a parked bill is paid.
    if (Money::exceeds(erase, calculateMaxErase(total), Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("抹零金额超出最大抹零额度"));

    // What the bound member's card pays, and what the payments must cover.
    const bool bound = memberId != 0 || cloudMemberId != 0;
    double cardPart = 0;
    double remainder = total - erase;
    int memberType = 0;
    // With deduction switched off, or on a free bill, the card is not queried and the remainder
    // stays at total minus erase.
    if (bound && g_nSuperAssistantDeduction != 0 && !isFree) {
        QSqlQuery q(g_dbLocal);
        // A chain-store member is found by venue and id together, a local one by id alone.
        const QString sql = memberId != 0
            ? QStringLiteral("select * from userMember where id = ") + SqlQuote::integer(memberId)
            : QStringLiteral("select * from userMemberCloud where stadium_id = ")
                + SqlQuote::integer(originStadium) + QStringLiteral(" and id = ")
                + SqlQuote::integer(cloudMemberId);
        if (!q.exec(sql) || !q.next())
            return BridgeReply::fail(QStringLiteral("查询失败"));
        const double balance = q.value(QStringLiteral("balance")).toDouble();
        memberType = q.value(QStringLiteral("type")).toInt();
        // The card pays first and the rest must come from the payments. With total 100, erase 5
        // and balance 60, cardPart is 60 and remainder 35; with balance 200, cardPart is 95 and
        // remainder 0.
        if (balance >= total - erase) {
            cardPart = total - erase;
            remainder = 0;
        } else {
            cardPart = balance;
            remainder = total - erase - balance;
        }
    }
    const double payments = calculatePayTotal(pay);
    // Compares what was sent with the balance just read. If the balance changed since the screen
    // was loaded, the amounts no longer match and the operator is asked to refresh.
    if (bound && g_nSuperAssistantDeduction != 0 && !isFree && !sameCents(payments, remainder))
        return BridgeReply::fail(
            QStringLiteral("(") + label + QStringLiteral("会员结账)数据异常，请刷新重试"));
    // Derives the card part again from the payments actually sent, so the three parts add up to
    // the total: 100 - 35 - 5 = 60. With deduction off, the next check forces payments to cover
    // everything, which leaves 0 here.
    if (bound && !isFree)
        cardPart = total - payments - erase;
    if (!isFree && (!sameCents(payments, remainder) || Money::fixed(cardPart).startsWith(QLatin1Char('-'))))
        return dataError;
    // A remainder below one cent is rounding noise; left in place it would pass the "cardPart > 0"
    // tests and start a card charge.
    if (Money::isZero(cardPart, Money::Precision::Cents))
        cardPart = 0;
    // A chain-store card is charged at the member's own venue; that deduction answers later,
    // and this bill is settled at once.
    if (cloudMemberId != 0 && cardPart > 0)
        return BridgeReply::fail(QStringLiteral("连锁店会员卡不能在此扣款，请解绑会员后用其他方式支付"));

    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    if (!tx.isActive())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    // Every failure after this point must leave through here, so that the rows already written are
    // rolled back before the reply.
    const auto failed = [&tx](const QString &message) {
        tx.rollback();
        return BridgeReply::fail(message);
    };
    // One timestamp serves the order, the assistant records, the points row and the message, so
    // they agree.
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString tradeNo = Database::createOrderNumber(6);

    // Values are matched to columns by position, so a change to one list needs the same change in
    // the other. Both order_price and pay_price hold the direct payments, without the card part:
    // 35 in the example above, not 95.
    const QString order
        = QStringLiteral(
              "insert into orders (update_time,is_free,order_price,type,status,order_time,pay_time,"
              "pay_price,user_id,member_id,trade_no,admin_name,remark,erase_price,user_cloud_id,"
              "user_member_cloud_id,origin_stadium) values (")
        + QStringList { SqlQuote::text(now), isFree ? QStringLiteral("1") : QStringLiteral("0"),
              SqlQuote::money(payments), QStringLiteral("6"), QStringLiteral("1"), SqlQuote::text(now),
              SqlQuote::text(now), SqlQuote::money(payments), SqlQuote::integer(userId),
              SqlQuote::integer(memberId), SqlQuote::text(tradeNo), SqlQuote::text(g_strOperatorName),
              SqlQuote::text(JsonRead::textOr(value.value(QStringLiteral("remark")))), SqlQuote::money(erase),
              SqlQuote::integer(userCloudId), SqlQuote::integer(cloudMemberId),
              SqlQuote::integer(originStadium) }
              .join(QLatin1Char(','))
        + QLatin1Char(')');
    const std::optional<qint64> orderId = Write::insert(order, QStringLiteral("orders"), kFunction, __LINE__);
    if (!orderId)
        return failed(QStringLiteral("支付失败"));

    // Every payment is recorded, or the bill is not paid.
    if (!pay.isEmpty()) {
        // The type "6" is the one stored on the order and the one spokenPayments filters by later;
        // the three must stay the same.
        Bill::Billing billing;
        const double written
            = billing.pay(pay, QString::number(*orderId), QStringLiteral("6"), 0, int(userId));
        if (!sameCents(written, payments))
            return failed(QStringLiteral("支付失败"));
    }

    // The erase is the venue's: each entry's venue share bears an even part of it.
    const double eraseShare = erase / double(entries.size());
    for (const SingleAssistantBills::Entry &e : entries) {
        SingleAssistantBills::Record record;
        record.order_id = *orderId;
        record.status = 1;
        record.now = now;
        record.pay_time = now;
        record.stadium_assistant_price = g_dStadiumAssistantPrice;
        record.money = (e.single_assistant_price + g_dStadiumAssistantPrice) * double(e.number);
        double venue = SingleAssistantBills::venueShare(e, record.money);
        // Taken before the erase is subtracted, so the assistant's part is not reduced. With money
        // 200 and a venue share of 50 the assistant gets 150; an erase share of 5 then lowers only
        // the venue, to 45.
        record.assistant_pirce = record.money - venue;
        if (erase != 0)
            venue -= eraseShare;
        // On a free bill no money comes in, yet the assistant's part stands, so the venue carries
        // it as a negative amount: -150 in the same example.
        if (isFree)
            venue = -record.assistant_pirce;
        record.stadium_price = venue;
        record.user_id = userId;
        record.member_id = memberId;
        if (!SingleAssistantBills::insertRecord(e, record, kFunction))
            return failed(QStringLiteral("支付失败"));
    }

    const int playWith = g_jsonIntegralSetting.value(QStringLiteral("play_with")).toVariant().toInt();
    // Points come from the full total before the erase, cut to whole numbers: a total of 95 with
    // play_with 10 gives 9. A setting of 0, or a missing one, gives none and avoids dividing by
    // zero.
    const int points = total <= 0 || playWith == 0 ? 0 : int(total / playWith);

    QString memberText;
    MemberRow member;
    qint64 messageUser = 0;
    if (memberId != 0) {
        // When the card is charged, the points go along with that call; the other branch books
        // them itself. Keep the two exclusive, or a member could be credited twice.
        if (cardPart > 0) {
            QString spoken;
            const QJsonObject entry { { QStringLiteral("member_id"), memberId },
                { QStringLiteral("member_type"), memberType }, { QStringLiteral("card_pay"), cardPart } };
            if (!chargeOrderCard(int(*orderId), entry, points, spoken, CardBooking { 1, 4, 5 }))
                return failed(QStringLiteral("扣除会员卡余额失败"));
        } else if (points != 0) {
            // The member's running sum and the history row belong together, so a failure of either
            // rolls back the bill.
            if (!Write::run(QStringLiteral("update userMember set integral = integral + ")
                        + QString::number(points) + QStringLiteral(" where id = ")
                        + SqlQuote::integer(memberId),
                    Mirror::Update, kFunction, __LINE__)
                || !Write::insert(
                    QStringLiteral(
                        "insert into userMemberIntegral (member_id,integral,type,order_id,time) values(")
                        + QStringList { SqlQuote::integer(memberId), QString::number(points),
                            QStringLiteral("5"), SqlQuote::integer(*orderId), SqlQuote::text(now) }
                              .join(QLatin1Char(','))
                        + QLatin1Char(')'),
                    QStringLiteral("userMemberIntegral"), kFunction, __LINE__))
                return failed(QStringLiteral("支付失败"));
        }
        member
            = readMember(QStringLiteral("select userMember.*,user.tel from userMember join user on user.id = "
                                        "userMember.user_id where userMember.id = ")
                + SqlQuote::integer(memberId));
        messageUser = userId;
    } else if (cloudMemberId != 0) {
        // Only a bill with no card charge gets here for a chain-store member, so the spoken
        // deduction is 0 and the balance is the one stored.
        member = readMember(
            QStringLiteral("select userMemberCloud.*,userCloud.tel from userMemberCloud join userCloud "
                           "on userCloud.id = userMemberCloud.user_id and userCloud.stadium_id = "
                           "userMemberCloud.stadium_id where userMemberCloud.stadium_id = ")
            + SqlQuote::integer(originStadium) + QStringLiteral(" and userMemberCloud.id = ")
            + SqlQuote::integer(cloudMemberId));
        messageUser = userCloudId;
    }
    // A member whose row cannot be read does not stop the bill: the text stays empty and no
    // message is queued.
    if (member.found) {
        memberText = QStringLiteral("会员卡扣除") + spoken(cardPart) + QStringLiteral("元，会员卡剩余")
            + Money::fixed(member.balance) + QStringLiteral("元");
        if (!member.tel.isEmpty()) {
            const QJsonObject message { { QStringLiteral("tel"), member.tel },
                { QStringLiteral("keyword1"), g_strStadiumName },
                { QStringLiteral("keyword2"), spoken(cardPart) },
                { QStringLiteral("keyword3"), QString::number(points) }, { QStringLiteral("keyword4"), now },
                { QStringLiteral("keyword5"), spoken(member.balance) },
                { QStringLiteral("keyword6"), cardKindText(member.type) + QLatin1Char('-') + member.name },
                { QStringLiteral("order_id"), QString::number(*orderId) },
                { QStringLiteral("venue_id"), g_strStadiumId },
                { QStringLiteral("user_id"), QString::number(messageUser) },
                { QStringLiteral("cardType"), member.type } };
            TransactionScope::afterCommit([message] { Construct::runMessageNotification(1, message); });
        }
    }

    // Reads back the rows written above inside the open transaction, so it speaks what was
    // recorded, not what was requested.
    QString spokenPaid = spokenPayments(*orderId, 6);
    if (erase != 0)
        spokenPaid += QStringLiteral("抹零") + spoken(erase) + QStringLiteral("元");
    speakPayment(label, spoken(total), spokenPaid, memberText);
    const QString balanceText = member.found ? Money::fixed(member.balance) : QStringLiteral("0");
    // Queued for bills without a member as well, with both ids 0 and the balance text "0". The
    // values are copied because the callback runs after the commit.
    TransactionScope::afterCommit([memberId, cloudMemberId, balanceText, originStadium] {
        Database::memberBalanceChanged(int(memberId), int(cloudMemberId), balanceText, int(originStadium));
    });

    // The success reply is given only after the commit has gone through; a failed commit is
    // reported as a failed payment.
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("支付失败"));
    return BridgeReply::ok(QStringLiteral("支付成功"));
}
