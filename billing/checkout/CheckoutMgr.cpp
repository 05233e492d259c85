/*
 * Supplies the shared pieces of a checkout: it checks and adds up pay lines, reads counters and
 * terms of member cards from the local database, hands erase and plan arithmetic to the kernel,
 * and turns a finished plan into the reply. The rounding mode and the acting role's erase limit
 * are passed to the kernel at each call, so a changed setting counts from the next call on.
 * isPayObject checks the keys of a pay object and payMoneyValid its lines; calculatePayTotal does
 * neither and passes over what it can't use. Amounts stay doubles until buildResult writes them as
 * text.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/CheckoutRounding.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/rights/RolePermissions.h"
#include "db/tables/payRecord.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

// Both the key check and the pay total go by this list, so a new pay entry has to be added here to
// be accepted and counted.
const QStringList kPayKeys { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
    QStringLiteral("3") };

QString text(double amount)
{
    return Money::fixed(amount);
}

} // namespace

CheckoutMgr::CheckoutMgr(QObject *parent)
    : QObject(parent)
{
    m_firstCache.setMaxCost(100);
    m_secondCache.setMaxCost(50);
    loadSettings();
}

CheckoutMgr::~CheckoutMgr()
{
    m_firstCache.clear();
    m_secondCache.clear();
}

// Only logs the settings in force; the values live in program-wide variables and are read where
// they are used. The constructor calls it, so the first use of the instance writes this log, or
// the warning when the local database is not open yet.
void CheckoutMgr::loadSettings()
{
    if (!g_dbLocal.isOpen()) {
        qWarning() << "数据库未连接，无法加载配置";
        return;
    }
    qDebug() << "CheckoutMgr配置加载完成:";
    qDebug() << "  无限折扣:" << g_bUnlimitedDiscount;
    qDebug() << "  最大抹零:" << RolePermissions::actingEraseLimit();
    qDebug() << "  取整方式:" << g_nRoundNumbers;
    qDebug() << "  事假费可抵扣:" << g_nSuperAssistantDeduction;
    qDebug() << "  是否连锁:" << g_strIsChain;
}

double CheckoutMgr::roundAmount(double amount)
{
    return CheckoutRounding::roundAmount(amount, g_nRoundNumbers);
}

void CheckoutMgr::logCheckout(QString message, QJsonObject data)
{
    qDebug() << "[Checkout]" << message;
    if (!data.isEmpty())
        qDebug() << "数据:" << data;
}

// ---- Pay total and card counters ----

const QStringList &CheckoutMgr::payKeys()
{
    return kPayKeys;
}

// Looks at the keys alone, not at what the entries hold. A missing or null pay and an empty object
// pass as "nothing paid"; {"0": …, "4": …} fails because of the "4".
bool CheckoutMgr::isPayObject(const QJsonValue &pay)
{
    if (pay.isUndefined() || pay.isNull())
        return true;
    if (!pay.isObject())
        return false;
    const QJsonObject entries = pay.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (!kPayKeys.contains(it.key()))
            return false;
    return true;
}

// Adds the "money" of entries "0" to "3". Money that can't be read counts as 0 and other keys are
// passed over silently, so the result is no proof that the request was well formed. Lines of 30
// and 20.5 give 50.5; the sum is not rounded here.
double CheckoutMgr::calculatePayTotal(QJsonObject pay)
{
    double total = 0;
    for (const QString &key : kPayKeys) {
        if (!pay.contains(key))
            continue;
        const double money = JsonRead::moneyOr(pay.value(key).toObject().value(QStringLiteral("money")), 0);
        if (money != 0)
            total += money;
    }
    return total;
}

bool CheckoutMgr::payMoneyValid(const QJsonObject &pay)
{
    // A pay line is a finite amount of at least 0 with at most two decimals; money taken names
    // a known pay type.
    for (auto it = pay.begin(); it != pay.end(); ++it) {
        if (!it.value().isObject())
            return false;
        const QJsonObject line = it.value().toObject();
        const QJsonValue value = line.value(QStringLiteral("money"));
        // A line without money books nothing, so its type is not looked at either.
        if (value.isUndefined() || value.isNull())
            continue;
        double money = 0;
        if (!JsonRead::amount(value, &money))
            return false;
        // The type matters only once money is taken: a line of 0 may carry an unknown type, while
        // a line of 5 with a missing type is read as type 0 and must pass isKnown.
        if (Money::isZero(money, Money::Precision::Cents))
            continue;
        const qint64 type = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        if (!PayType::isKnown(type))
            return false;
    }
    return true;
}

// Checks only that the lines name a transaction where one is due; it doesn't look the transaction
// up. Lines whose money is zero or unreadable are skipped, so the amounts themselves have to be
// checked by payMoneyValid.
bool CheckoutMgr::onlineLinesNamed(const QJsonObject &pay)
{
    for (auto it = pay.begin(); it != pay.end(); ++it) {
        const QJsonObject line = it.value().toObject();
        double money = 0;
        if (!JsonRead::money(line.value(QStringLiteral("money")), &money)
            || Money::isZero(money, Money::Precision::Cents))
            continue;
        const qint64 type = JsonRead::integerOr(line.value(QStringLiteral("type")), 0);
        // Missing fields read as 0, so a line that needs a transaction fails both without
        // "is_online_pay" and without "online_id". The fixed-code type is the reverse case: it
        // fails when it does name a transaction.
        if ((PayType::needsTransaction(type)
                && (JsonRead::integerOr(line.value(QStringLiteral("is_online_pay")), 0) != 1
                    || JsonRead::integerOr(line.value(QStringLiteral("online_id")), 0) == 0))
            || (type == PayType::AggregateFixedCode && tables::payRecord::namesTransaction(line)))
            return false;
    }
    return true;
}

// The column name goes into the SQL text as it stands, so pass only names fixed in the code, never
// request data. A failed query, an unknown card and a stored 0 all answer 0; callers can't tell
// them apart.
int CheckoutMgr::memberCardNumber(const QString &column, int memberId, int originStadium, bool isCloud)
{
    // A card of another venue is found by id and venue together, a local card by its id alone.
    const QString sql = isCloud
        ? QStringLiteral("select %1 from userMemberCloud where id = %2 and stadium_id = %3")
              .arg(column)
              .arg(memberId)
              .arg(originStadium)
        : QStringLiteral("select %1 from userMember where id = %2").arg(column).arg(memberId);
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql) && q.next())
        return q.value(0).toInt();
    return 0;
}

int CheckoutMgr::memberTimes(int memberId, int originStadium, bool isCloud)
{
    return memberCardNumber(QStringLiteral("times"), memberId, originStadium, isCloud);
}

// The length of the card's whole term, from its start to its end date, not the days left from
// today. An unknown card or a failed query gives 0.
int CheckoutMgr::memberTermDays(int memberId, int originStadium, bool isCloud)
{
    const QString sql = isCloud
        ? QStringLiteral("select start_time,end_time from userMemberCloud where id = %1 and stadium_id = %2")
              .arg(memberId)
              .arg(originStadium)
        : QStringLiteral("select start_time,end_time from userMember where id = %1").arg(memberId);
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql) || !q.next())
        return 0;
    const QDate start = TimeText::parse(q.value(0).toString()).date();
    const QDate end = TimeText::parse(q.value(1).toString()).date();
    // Both end days count: 1 March to 31 March is 30 days apart and gives 31, and a card that
    // starts and ends on one day gives 1. An end five days before the start gives -4, which is
    // answered as 0.
    const qint64 days = start.daysTo(end) + 1;
    return days < 0 ? 0 : int(days);
}

// ---- Replies ----

QJsonObject CheckoutMgr::errorResult(QString message, int status)
{
    // Carries no "data" key; replyWithEmptyData is the variant for readers that expect one.
    const QJsonObject result { { QStringLiteral("status"), status }, { QStringLiteral("message"), message } };
    qDebug() << "错误结果:" << result;
    return result;
}

QJsonObject CheckoutMgr::replyWithEmptyData(QString message, int status)
{
    return { { QStringLiteral("status"), status }, { QStringLiteral("message"), message },
        { QStringLiteral("data"), QJsonObject() } };
}

QJsonObject CheckoutMgr::successReply(QJsonObject data)
{
    return { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功") },
        { QStringLiteral("data"), data } };
}

// Replaces stillPay rather than adding to it, so the six parts must be the complete open amounts
// by fee kind.
void CheckoutMgr::sumStillPay(
    CheckoutContext &context, double a, double b, double c, double d, double e, double f)
{
    context.stillPay = a + b + c + d + e + f;
}

// ---- Erase and the plan without cards ----

double CheckoutMgr::calculateMaxErase(double price)
{
    // The limit is that of the role acting now, so the same price can give another maximum under
    // another operator.
    const double erase = CheckoutPlan::maxErase(price, RolePermissions::actingEraseLimit());
    qDebug() << "计算最大抹零额度，订单价格:" << price << "最大抹零:" << erase;
    return erase;
}

void CheckoutMgr::applyErase(CheckoutContext &context, double erase)
{
    CheckoutPlan::applyErase(context, erase);
}

// `erase` is both input and output: the kernel's answer replaces the amount passed in, so a caller
// that still needs the requested erase must keep its own copy.
void CheckoutMgr::applyEraseByFeeKind(CheckoutContext &context, double &erase, double overpay)
{
    erase = CheckoutPlan::applyEraseByFeeKind(context, erase, overpay);
}

CheckoutContext CheckoutMgr::planWithoutCards(double tableFee, double buyFee, double comm, double serve,
    double assistant, double superAssistant, double lease, double alreadyPaid, double erasePrice, int isFree)
{
    // The fees arrive as a row of plain doubles, so swapped arguments would compile unnoticed;
    // naming each field here fixes which kind each one is.
    FeeAmounts fees;
    fees.table = tableFee;
    fees.buyFee = buyFee;
    fees.comm = comm;
    fees.serve = serve;
    fees.assistant = assistant;
    fees.superAssistant = superAssistant;
    fees.lease = lease;
    return CheckoutPlan::planWithoutCards(
        fees, alreadyPaid, erasePrice, isFree, RolePermissions::actingEraseLimit());
}

// A request without "pay" has paid nothing; a "pay" that is not an object also totals 0.
double CheckoutMgr::requestPayMoney(const QJsonObject &request)
{
    if (!request.contains(QStringLiteral("pay")))
        return 0;
    return calculatePayTotal(request.value(QStringLiteral("pay")).toObject());
}

// ---- The result ----

QJsonObject CheckoutMgr::buildResult(const CheckoutContext &context, const CheckoutFeeSummary &fees,
    bool hasMembers, double originalTotal, double discountTotal, double alreadyPaid, int isQuota,
    double quotaSum, double tendered, double roundAmount, int orderId)
{
    // Cards are keyed "0", "1", … in the plan's order. They come from the context whatever
    // `hasMembers` says; that flag only governs the card counts and the member flags below.
    QJsonObject members;
    for (int i = 0; i < context.cards.size(); ++i) {
        const CheckoutCardDetail &d = context.cards.at(i);
        members.insert(QString::number(i),
            QJsonObject { { QStringLiteral("member_id"), d.member_id },
                { QStringLiteral("user_id"), d.user_id },
                { QStringLiteral("deduct_second"), d.deduct_second },
                { QStringLiteral("origin_stadium"), d.origin_stadium },
                { QStringLiteral("member_type"), d.member_type },
                { QStringLiteral("balance"), text(d.balance) },
                { QStringLiteral("give_balance"), text(d.give_balance) },
                { QStringLiteral("discount_rate"), text(d.discount_rate) },
                { QStringLiteral("deductible"), text(d.deductible) },
                { QStringLiteral("card_pay"), text(d.card_pay) },
                { QStringLiteral("give_card_pay"), text(d.give_card_pay) },
                { QStringLiteral("actual_cost"), text(d.actual_cost) },
                { QStringLiteral("remaining"), text(d.remaining) },
                { QStringLiteral("discount_cost"), text(d.discount_cost) },
                { QStringLiteral("site_deducted"), text(d.site_deducted) },
                { QStringLiteral("comm_deducted"), text(d.comm_deducted) },
                { QStringLiteral("serve_deducted"), text(d.serve_deducted) },
                { QStringLiteral("assistant_deducted"), text(d.assistant_deducted) },
                { QStringLiteral("super_assistant_deducted"), text(d.super_assistant_deducted) },
                { QStringLiteral("lease_deducted"), text(d.lease_deducted) },
                { QStringLiteral("card_name"), d.card_name },
                { QStringLiteral("is_cloud"), d.origin_stadium > 0 ? 1 : 0 },
                { QStringLiteral("is_use"), d.is_use ? 1 : 0 } });
    }

    // The reply repeats some amounts under several names, such as the order total in "orderTotal",
    // "order_price", "originalPrice" and "accountReceivable". Each is formatted once here so that
    // the copies can't differ.
    const QString orderTotal = text(originalTotal);
    const QString discount = text(discountTotal);
    const QString cardCost = text(context.cardActualCost);
    const QString paid = text(alreadyPaid);
    const int memberFlag = hasMembers ? 1 : 0;
    QJsonObject r;
    r.insert(QStringLiteral("status"), 200);
    r.insert(QStringLiteral("has_member"), memberFlag);
    r.insert(QStringLiteral("multi_card"), 1);
    r.insert(QStringLiteral("order_id"), orderId);
    r.insert(QStringLiteral("card_count"), hasMembers ? context.cards.size() : 0);
    r.insert(QStringLiteral("card_used"), hasMembers ? context.usedCardCount() : 0);
    r.insert(QStringLiteral("card_actual_cost"), cardCost);
    // Goes out as the context holds it, not through text() like the amounts around it.
    r.insert(QStringLiteral("comm_actual_pay"), context.commDue);
    r.insert(QStringLiteral("is_quota"), isQuota);
    r.insert(QStringLiteral("quota_pirce"), text(quotaSum));
    r.insert(QStringLiteral("round_amount"), text(roundAmount));
    r.insert(QStringLiteral("orderTotal"), orderTotal);
    r.insert(QStringLiteral("order_price"), orderTotal);
    r.insert(QStringLiteral("discountTotal"), discount);
    r.insert(QStringLiteral("cardCounteractTotal"), cardCost);
    r.insert(QStringLiteral("alreadyPayPrice"), paid);
    r.insert(QStringLiteral("poolTable"), text(fees.table.actual));
    r.insert(QStringLiteral("poolTable_origin"), text(fees.table.original));
    r.insert(QStringLiteral("commodity"), text(fees.commodities.actual));
    r.insert(QStringLiteral("commodity_origin"), text(fees.commodities.original));
    r.insert(QStringLiteral("server"), text(fees.serve.actual));
    r.insert(QStringLiteral("server_origin"), text(fees.serve.original));
    r.insert(QStringLiteral("assistant"), text(fees.assistants.actual));
    r.insert(QStringLiteral("assistant_origin"), text(fees.assistants.original));
    r.insert(QStringLiteral("super_assistant"), text(fees.superAssistants.actual));
    r.insert(QStringLiteral("super_assistant_origin"), text(fees.superAssistants.original));
    r.insert(QStringLiteral("lease"), text(fees.lease.actual));
    r.insert(QStringLiteral("lease_origin"), text(fees.lease.original));
    r.insert(QStringLiteral("originalPrice"), orderTotal);
    r.insert(QStringLiteral("order_receivable"), text(context.orderReceivable));
    r.insert(QStringLiteral("stillPay"), text(context.stillPay));
    // Worked out from the payable total of the fees, not from what is still due after cards and
    // earlier payments.
    r.insert(QStringLiteral("maxErase"), text(calculateMaxErase(fees.payableTotal)));
    r.insert(QStringLiteral("member"), members);
    r.insert(QStringLiteral("balanceStatus"), context.balanceStatus);
    r.insert(QStringLiteral("member_play_discount"), QStringLiteral("1.00"));
    r.insert(QStringLiteral("member_card_deduct"), memberFlag);
    r.insert(QStringLiteral("accountReceivable"), orderTotal);
    r.insert(QStringLiteral("deduction"), cardCost);
    r.insert(QStringLiteral("deduction_second"), context.deductionSeconds);
    r.insert(QStringLiteral("discount"), discount);
    r.insert(QStringLiteral("imprest"), paid);
    // What is left after the money handed over in this request, while "stillPay" leaves that money
    // out: 80 due with 50 tendered gives 30. It is not held at zero, so 100 tendered gives -20.
    r.insert(QStringLiteral("payable"), text(context.stillPay - tendered));
    // Both keys carry the venue's chain setting; "has_cloud_member" doesn't depend on the cards of
    // this bill.
    r.insert(QStringLiteral("has_cloud_member"), g_strIsChain);
    r.insert(QStringLiteral("is_chain"), g_strIsChain);
    return r;
}
