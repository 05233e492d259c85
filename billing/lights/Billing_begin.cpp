#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/pass/BillingMgr.h"
#include "billing/sale/CommoditySale.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

const char *const kFunction = "Bill::Billing::Begin";

// Refuses the opening: the failure stays on record, and the scope left without a commit takes
// the caller's transaction down with it.
bool refused(const QString &what, int line)
{
    Database::recordError(what, QLatin1String(kFunction), line);
    return false;
}

// The entries of an object keyed "0", "1", … in key order.
QList<QJsonObject> entries(const QJsonObject &object)
{
    QList<QJsonObject> list;
    for (int i = 0; i < object.size(); ++i)
        list << object.value(QString::number(i)).toObject();
    return list;
}

// A text as a bound value: a missing text is stored empty, as it was always written.
QVariant boundText(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// An amount the caller may leave out (0), but not send as something that is no amount.
bool optionalMoney(const QJsonValue &value, double *out)
{
    *out = 0;
    return value.isUndefined() || value.isNull() || JsonRead::amount(value, out);
}

// The request's texts "is_quota" and "quota_pirce": empty is 0, anything else must be a number.
bool quotaFlag(const QString &text, qint64 *out)
{
    *out = 0;
    return text.trimmed().isEmpty() || JsonRead::integer(text.trimmed(), out);
}

bool quotaPrice(const QString &text, double *out)
{
    *out = 0;
    return text.trimmed().isEmpty() || JsonRead::amount(QJsonValue(text.trimmed()), out);
}

// A row's columns, or nothing when the statement found no row.
std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values)
{
    return ::firstRow(sql, values, kFunction);
}

struct CouponUse
{
    qint64 id = 0;
    qint64 sheets = 0;
    double price = 0; // as the page showed it; the coupon's own face value is booked
    qint64 verification = 0; // the voucher's antiVerifyCoupon row, 0 none
};

bool couponUses(const QJsonObject &coupon, QList<CouponUse> *uses)
{
    for (const QJsonObject &entry : entries(coupon)) {
        CouponUse use;
        if (!JsonRead::integer(entry.value(QStringLiteral("id")), &use.id)
            || !JsonRead::integer(entry.value(QStringLiteral("page")), &use.sheets) || use.sheets < 1
            || !optionalMoney(entry.value(QStringLiteral("coupon_price")), &use.price))
            return false;
        use.verification = JsonRead::integerOr(entry.value(QStringLiteral("antiVerifyCouponId")), 0);
        *uses << use;
    }
    return true;
}

// The opening as requested, in the order of Begin's parameters.
struct Request
{
    QString start;
    int tableId = 0;
    QString operatorName;
    QString billingTime;
    double prestore = 0;
    int userId = 0;
    int memberId = 0;
    int prestoreType = 0;
    int chargeId = 0;
    int way = 0;
    int waySecond = 0;
    int wayType = 0;
    QString message;
    int number = 0;
    int userCloudId = 0;
    int setMealId = 0;
    QJsonObject setMeal;
    QString isQuota;
    QString quotaPirce;
    int isOnlinePay = 0;
    int memberCloudId = 0;
    int originStadium = 0;
    QJsonObject coupon;
    int setMealSecond = 0;
    int memberTime = 0;
    int isVirtual = 0;
    int onlineId = 0;
    int source = 0;
};

// The opening as requested and as its steps work it out.
struct Opening : Request
{
    explicit Opening(const Request &request)
        : Request(request)
    {
    }

    // The request read.
    QDateTime startAt;
    QString date; // the business day of the start
    qint64 quota = 0;
    double quotaAmount = 0;
    QList<CouponUse> uses;
    double setMealPrice = 0;
    // The billing values.
    double price = 0;
    int mealSeconds = 0;
    qint64 cardId = 0;
    qint64 cardType = 0;
    qint64 cardHolder = 0; // the member holding the venue's own card, as its row says
    bool localCard = false; // a card of the venue's own, bound to the order
    qint64 settingId = 0;
    // The rows written.
    qint64 orderId = 0;
    qint64 recordId = 0;
};

// What the request says, checked before anything is written.
bool readRequest(Opening &o)
{
    o.startAt = TimeText::parse(o.start);
    if (!o.startAt.isValid())
        return refused(o.start, __LINE__);
    if (!quotaFlag(o.isQuota, &o.quota) || !quotaPrice(o.quotaPirce, &o.quotaAmount))
        return refused(o.isQuota + QLatin1Char(' ') + o.quotaPirce, __LINE__);
    if (!Money::isValid(o.prestore) || o.prestore < 0)
        return refused(QStringLiteral("prestore"), __LINE__);
    if (!couponUses(o.coupon, &o.uses))
        return refused(QString::fromUtf8(QJsonDocument(o.coupon).toJson(QJsonDocument::Compact)), __LINE__);
    if (o.setMealId != 0 && !optionalMoney(o.setMeal.value(QStringLiteral("price")), &o.setMealPrice))
        return refused(QStringLiteral("setMeal price"), __LINE__);
    o.date = o.start.left(10);
    return true;
}

// The session's order, and the day's count of openings on the business day of the start.
bool writeOrder(Opening &o)
{
    const QString tradeNo = Database::createOrderNumber(1);
    const std::optional<qint64> orderId
        = tables::orders::insertTableOrder(o.start, tradeNo, kFunction, __LINE__);
    if (!orderId)
        return false;
    o.orderId = *orderId;

    const QString counter = o.isVirtual == 1 ? QStringLiteral("usePoolTableFrequencyVirtual")
                                             : QStringLiteral("usePoolTableFrequency");
    return Database::statement(o.start,
        QStringLiteral("update statement set ") + counter + QStringLiteral(" = ") + counter
            + QStringLiteral(" +1 where date = ") + SqlQuote::text(o.date) + QLatin1Char(';'));
}

// A set meal sets the price, the length and the kind of timing of the session.
void setMealValues(Opening &o)
{
    o.mealSeconds = o.setMealSecond;
    if (o.setMealId == 0)
        return;
    o.price = o.setMealPrice;
    o.way = -1;
    o.waySecond = static_cast<int>(JsonRead::integerOr(o.setMeal.value(QStringLiteral("second")), 0));
    o.mealSeconds = o.waySecond;
    o.wayType = JsonRead::integerOr(o.setMeal.value(QStringLiteral("setMealType")), 0) == 0 ? 3 : 0;
}

// One card is the session's: a card of another chain venue when one is given, else the venue's
// own. Only a card of the venue's own is bound to the order.
void sessionCard(Opening &o)
{
    if (o.memberCloudId != 0) {
        o.cardId = o.memberCloudId;
        if (const auto row = firstRow(QStringLiteral("select type from userMemberCloud where status = 1 and "
                                                     "stadium_id = ? and id = ?"),
                { o.originStadium, o.memberCloudId }))
            o.cardType = row->value(0).toLongLong();
    } else if (o.memberId != 0) {
        o.cardId = o.memberId;
        o.localCard = true;
        if (const auto row
            = firstRow(QStringLiteral("select type, hour, user_id from userMember where status = 1 and id = ?"),
                { o.memberId })) {
            o.cardType = row->value(0).toLongLong();
            o.cardHolder = row->value(2).toLongLong();
            // A times card books uses of `hour` minutes each, an hours card whole hours.
            if (o.cardType == 2)
                o.mealSeconds = row->value(1).toInt() * o.memberTime * 60;
            else if (o.cardType == 3)
                o.mealSeconds = o.memberTime * 3600;
        }
    }
    if (o.memberCloudId != 0 && o.memberId != 0)
        qWarning().noquote() << kFunction << "local member" << o.memberId
                             << "left out: the session takes cloud card" << o.memberCloudId;
}

// The charge setting's newest snapshot.
void chargeSnapshot(Opening &o)
{
    if (const auto row = firstRow(QStringLiteral("select setting_id from chargeSetting_copy1 where id = ? "
                                                 "order by setting_id desc limit 0, 1;"),
            { o.chargeId }))
        o.settingId = row->value(0).toLongLong();
}

// The venue's own card bound to the order.
bool bindCard(const Opening &o)
{
    return !o.localCard
        // By the card's own holder: a request that names no member, or another one, must not leave
        // the binding without the card's kind, which the pass and the checkout price it by.
        || MemberCardMgr::GetInstance().bindMemberToOrder(MemberCardMgr::idOf(o.cardId),
            MemberCardMgr::idOf(o.cardHolder), MemberCardMgr::idOf(o.orderId), 1, 0);
}

// The billing record, in play from the start.
bool writeRecord(Opening &o)
{
    const qint64 startTime = o.startAt.toSecsSinceEpoch();
    const int totalWaySecond = o.waySecond != 0 ? o.waySecond + 10 : 0;
    const QString priceText = SqlQuote::money(o.price);
    const std::optional<qint64> recordId = Write::insert(
        Write::Statement(
            QStringLiteral(
                "insert into billingRecord (order_id,member_time,setting_id,set_meal_second,quota_pirce,"
                "is_quota,price,site_use_fee,original_price,poolNumber,charge_id, number, start_admin_id, "
                "start,startTime,timer, type, billing_time, already_pay_price,user_id,member_id,"
                "member_type,way,way_second,way_type,message,user_cloud_id,set_meal_in_out,"
                "user_member_cloud_id,origin_stadium,total_way_second,source) values(")
                + QStringList { SqlQuote::integer(o.orderId), SqlQuote::integer(o.memberTime),
                    SqlQuote::integer(o.settingId), SqlQuote::integer(o.mealSeconds),
                    SqlQuote::money(o.quotaAmount), SqlQuote::integer(o.quota), priceText, priceText,
                    priceText, SqlQuote::integer(o.number), SqlQuote::integer(o.chargeId),
                    SqlQuote::integer(o.tableId), QStringLiteral("?"), QStringLiteral("?"),
                    SqlQuote::integer(startTime), QStringLiteral("?"), QStringLiteral("0"),
                    QStringLiteral("?"), SqlQuote::money(o.prestore), SqlQuote::integer(o.userId),
                    SqlQuote::integer(o.cardId), SqlQuote::integer(o.cardType), SqlQuote::integer(o.way),
                    SqlQuote::integer(o.waySecond), SqlQuote::integer(o.wayType), QStringLiteral("?"),
                    SqlQuote::integer(o.userCloudId), SqlQuote::integer(o.setMealId),
                    SqlQuote::integer(o.memberCloudId), SqlQuote::integer(o.originStadium),
                    SqlQuote::integer(totalWaySecond), SqlQuote::integer(o.source) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            { boundText(o.operatorName), o.start, o.start, boundText(o.billingTime), boundText(o.message) }),
        QStringLiteral("billingRecord"), kFunction, __LINE__);
    if (!recordId)
        return false;
    o.recordId = *recordId;
    return true;
}

// Books the set meal's lease items (type 1) or assistants (type 0) to the new record. What the
// bookings leave for after the commit (their notices) waits with the caller's transaction.
bool bookSetMealServices(const QJsonObject &services, int type, qint64 recordId)
{
    for (const QJsonObject &entry : entries(services)) {
        QJsonObject request = entry;
        request.insert(QStringLiteral("billing_record_id"), recordId);
        request.insert(QStringLiteral("assistant_user"), entry.value(QStringLiteral("assistant_id")));
        request.insert(QStringLiteral("type"), type);
        request.insert(QStringLiteral("set_meal_in_out"), 1);
        const AssistantRecords::Outcome outcome = AssistantRecords::add(request);
        if (!outcome.succeeded())
            return refused(QStringLiteral("set meal service ")
                    + JsonRead::textOr(entry.value(QStringLiteral("assistant_id"))) + QStringLiteral(": ")
                    + outcome.reply.value(QStringLiteral("message")).toString(),
                __LINE__);
    }
    return true;
}

// The set meal's contents booked to the record.
bool bookSetMeal(const Opening &o)
{
    if (o.setMealId == 0)
        return true;
    // The set meal's commodities are sold to the record as part of the meal. A write that fails
    // fails the opening; a sale refused (too little stock in the area) leaves the table open
    // without them, as the cashier is told in the log.
    const QJsonObject commodities = o.setMeal.value(QStringLiteral("setMealCommodity")).toObject();
    if (!commodities.isEmpty()) {
        bool checksRefused = false;
        const QJsonObject sold = CommoditySale::buyRecord(
            QJsonObject { { QStringLiteral("billing_record_id"), o.recordId },
                { QStringLiteral("remark"), QStringLiteral("套餐内商品") }, { QStringLiteral("set_meal_in_out"), 1 },
                { QStringLiteral("data"), commodities } },
            &checksRefused);
        if (sold.value(QStringLiteral("status")).toInt() != 200) {
            if (!checksRefused)
                return refused(QStringLiteral("set meal commodities"), __LINE__);
            qWarning().noquote() << kFunction << "set meal commodities not sold:"
                                 << sold.value(QStringLiteral("message")).toString();
        }
    }
    return bookSetMealServices(o.setMeal.value(QStringLiteral("setMealServeLease")).toObject(), 1, o.recordId)
        && bookSetMealServices(
            o.setMeal.value(QStringLiteral("setMealServeAssistant")).toObject(), 0, o.recordId);
}

// The prepayment paid with the opening, as a payment line of the record.
bool writePrepayment(const Opening &o)
{
    // A prepayment of nothing, or of no pay type, is no line.
    tables::payRecord::Line prepayment;
    prepayment.money = o.prestore;
    prepayment.payType = o.prestoreType;
    prepayment.ownerId = o.recordId;
    prepayment.kind = 1;
    prepayment.date = o.start;
    prepayment.dateTime = o.startAt.toSecsSinceEpoch();
    prepayment.onlineId = o.onlineId;
    prepayment.isOnlinePay = o.isOnlinePay;
    prepayment.userId = o.userId;
    return tables::payRecord::isNoLine(prepayment)
        || tables::payRecord::insert(prepayment, kFunction, __LINE__);
}

// A platform voucher points its own verification at the session and at its coupon line. True
// also when the verification row is missing (warned): the coupon line stands.
bool linkVoucherVerification(const CouponUse &use, qint64 recordId, qint64 couponRecordId)
{
    qint64 verification = use.verification;
    // A unit used at the platform stands for one sheet of its voucher.
    if (verification != 0 && use.sheets != 1)
        return refused(QStringLiteral("antiVerifyCoupon ") + SqlQuote::integer(verification)
                + QStringLiteral(" for ") + SqlQuote::integer(use.sheets) + QStringLiteral(" sheets"),
            __LINE__);
    if (verification == 0) {
        // Not named by the caller: the newest verification of this voucher not yet bound to a
        // session nor to a coupon line.
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select id from antiVerifyCoupon where couponId = ? and billing_id = 0 "
                                 "and billingCouponRecordId = 0 order by id desc limit 1"));
        q.addBindValue(use.id);
        if (q.exec() && q.next())
            verification = q.value(0).toLongLong();
    }
    if (verification == 0) {
        qWarning().noquote() << kFunction << "online coupon" << use.id << "without its verification row";
        return true;
    }
    // Only a verification of this voucher that no session holds yet.
    const std::optional<int> linked = Write::runCounted(
        QStringLiteral("update antiVerifyCoupon set billing_id = ") + SqlQuote::integer(recordId)
            + QStringLiteral(", billingCouponRecordId = ") + SqlQuote::integer(couponRecordId)
            + QStringLiteral(" where id = ") + SqlQuote::integer(verification)
            + QStringLiteral(" and couponId = ") + SqlQuote::integer(use.id)
            + QStringLiteral(" and billing_id = 0 and billingCouponRecordId = 0"),
        Mirror::Update, kFunction, __LINE__);
    if (!linked)
        return false;
    if (*linked == 0)
        return refused(QStringLiteral("antiVerifyCoupon ") + SqlQuote::integer(verification), __LINE__);
    return true;
}

// One coupon used at the opening: the sheets taken from its stock (never more than are left),
// the platform's figure of the day, the coupon line and a voucher's verification. Adds the face
// value used to *total.
bool useCoupon(const Opening &o, const CouponUse &use, double *total)
{
    const auto row = firstRow(
        QStringLiteral("select name, pay_price, ticket_id, is_online, price from coupon where id = ?"),
        { use.id });
    if (!row)
        return refused(QStringLiteral("coupon ") + SqlQuote::integer(use.id), __LINE__);
    const QString name = row->value(0).toString();
    const double payPrice = row->value(1).toDouble() * use.sheets;
    const qint64 ticketId = row->value(2).toLongLong();
    const qint64 online = row->value(3).toLongLong();
    // The face value is the coupon's own, whatever the request says it is.
    const double face = row->value(4).toDouble();
    const double value = face * use.sheets;

    const std::optional<int> taken = Write::runCounted(QStringLiteral("update coupon set page = page -")
            + SqlQuote::integer(use.sheets) + QStringLiteral(" where id = ") + SqlQuote::integer(use.id)
            + QStringLiteral(" and page >= ") + SqlQuote::integer(use.sheets),
        Mirror::Update, kFunction, __LINE__);
    if (!taken)
        return false;
    if (*taken == 0)
        return refused(QStringLiteral("coupon ") + SqlQuote::integer(use.id)
                + QStringLiteral(" has fewer than ") + SqlQuote::integer(use.sheets)
                + QStringLiteral(" sheets"),
            __LINE__);
    if (const auto ticket
        = firstRow(QStringLiteral("select thirdPartyTicket.id, thirdPartyTicket.is_record_cost "
                                  "from coupon join thirdPartyTicket on thirdPartyTicket.id = "
                                  "coupon.ticket_id where coupon.id = ?"),
            { use.id })) {
        if (ticket->value(1).toLongLong() != 0
            && !Database::thirdPartyTicketStatementValue(o.date, ticket->value(0).toString(), value, 1))
            return false;
    }
    *total += value;

    const std::optional<qint64> couponRecordId = Write::insert(
        Write::Statement(
            QStringLiteral("insert into billingCouponRecord (is_online,coupon_id,name,price,page,"
                           "total_price,billing_id,pay_price,time,ticket_id) values(")
                + QStringList { SqlQuote::integer(online), SqlQuote::integer(use.id), QStringLiteral("?"),
                    SqlQuote::money(face), SqlQuote::integer(use.sheets), SqlQuote::money(value),
                    SqlQuote::integer(o.recordId), SqlQuote::money(payPrice), QStringLiteral("?"),
                    SqlQuote::integer(ticketId) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            { name, o.start }),
        QStringLiteral("billingCouponRecord"), kFunction, __LINE__);
    if (!couponRecordId)
        return false;
    return online != 1 || linkVoucherVerification(use, o.recordId, *couponRecordId);
}

// The coupons of the opening, then their face value in the coupon figure of the day, on the
// business day as the openings are.
bool useCoupons(const Opening &o)
{
    double couponTotal = 0;
    for (const CouponUse &use : o.uses)
        if (!useCoupon(o, use, &couponTotal))
            return false;
    return couponTotal <= 0
        || Database::statement(o.start,
            QStringLiteral("update statement set coupon = coupon+") + SqlQuote::money(couponTotal)
                + QStringLiteral(" where date =") + SqlQuote::text(o.date) + QLatin1Char(';'));
}

// The first pricing of the record, part of the opening.
bool firstPricing(const Opening &o)
{
    if (BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(o.recordId), 0))
        return true;
    return refused(QStringLiteral("cost pass of billingRecord ") + SqlQuote::integer(o.recordId), __LINE__);
}

} // namespace

bool Bill::Billing::Begin(QString start, int tableId, QString operatorName, QString billingTime,
    double prestore, int userId, int memberId, int prestoreType, int chargeId, int way, int waySecond,
    int wayType, QString message, int number, int userCloudId, int setMealId, QJsonObject setMeal,
    QString isQuota, QString quotaPirce, int isOnlinePay, int memberCloudId, int originStadium,
    QJsonObject coupon, int setMealSecond, int memberTime, int isVirtual, int *billingId, int onlineId,
    int source)
{
    // Joins the caller's transaction: leaving without commit() dooms it, so a refusal anywhere
    // below undoes the order, counters and rows written before it.
    TransactionScope tx(kFunction);
    Opening o(Request { start, tableId, operatorName, billingTime, prestore, userId, memberId, prestoreType,
        chargeId, way, waySecond, wayType, message, number, userCloudId, setMealId, setMeal, isQuota,
        quotaPirce, isOnlinePay, memberCloudId, originStadium, coupon, setMealSecond, memberTime, isVirtual,
        onlineId, source });
    if (!readRequest(o) || !writeOrder(o))
        return false;
    setMealValues(o);
    sessionCard(o);
    chargeSnapshot(o);
    if (!bindCard(o) || !writeRecord(o) || !bookSetMeal(o) || !writePrepayment(o) || !useCoupons(o)
        || !firstPricing(o) || !tx.commit())
        return false;
    *billingId = static_cast<int>(o.recordId);
    return true;
}
