#include "billing/Billing.h"

#include "app/state/globals.h"
#include "billing/BillingMgr.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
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
    return value.isUndefined() || value.isNull() || JsonRead::money(value, out);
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
    return text.trimmed().isEmpty() || JsonRead::money(text.trimmed(), out);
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
    double price = 0; // face value of one sheet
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

// Books the set meal's lease items (type 1) or assistants (type 0) to the new record.
bool bookSetMealServices(
    const QJsonObject &services, int type, qint64 recordId, QList<std::function<void()>> *afterCommit)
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
        if (afterCommit)
            *afterCommit << outcome.afterCommit;
    }
    return true;
}

} // namespace

bool Bill::Billing::Begin(QString start, int tableId, QString operatorName, QString billingTime,
    double prestore, int userId, int memberId, int prestoreType, int chargeId, int way, int waySecond,
    int wayType, QString message, int number, int userCloudId, int setMealId, QJsonObject setMeal,
    QString isQuota, QString quotaPirce, int isOnlinePay, int memberCloudId, int originStadium,
    QJsonObject coupon, int setMealSecond, int memberTime, int isVirtual, int *billingId, int onlineId,
    int source, QList<std::function<void()>> *afterCommit)
{
    // Joins the caller's transaction: leaving without commit() dooms it, so a refusal anywhere
    // below undoes the order, counters and rows written before it.
    TransactionScope tx(kFunction);

    // ---- What the request says, checked before anything is written ----
    const QDateTime startAt = TimeText::parse(start);
    if (!startAt.isValid())
        return refused(start, __LINE__);
    qint64 quota = 0;
    double quotaAmount = 0;
    if (!quotaFlag(isQuota, &quota) || !quotaPrice(quotaPirce, &quotaAmount))
        return refused(isQuota + QLatin1Char(' ') + quotaPirce, __LINE__);
    if (!Money::isValid(prestore) || prestore < 0)
        return refused(QStringLiteral("prestore"), __LINE__);
    QList<CouponUse> uses;
    if (!couponUses(coupon, &uses))
        return refused(QString::fromUtf8(QJsonDocument(coupon).toJson(QJsonDocument::Compact)), __LINE__);
    double setMealPrice = 0;
    if (setMealId != 0 && !optionalMoney(setMeal.value(QStringLiteral("price")), &setMealPrice))
        return refused(QStringLiteral("setMeal price"), __LINE__);
    const QString date = start.left(10);

    // ---- The order ----
    const QString tradeNo = Database::createOrderNumber(1);
    const std::optional<qint64> orderId = Write::insert(
        Write::Statement(
            QStringLiteral("insert into orders (update_time,admin_name,type,status,order_time,trade_no) "
                           "values (?,?,1,6,?,?);"),
            { start, g_strOperatorName, start, tradeNo }),
        QStringLiteral("orders"), kFunction, __LINE__);
    if (!orderId)
        return false;

    // ---- The day's count of openings, on the business day of the start ----
    const QString counter = isVirtual == 1 ? QStringLiteral("usePoolTableFrequencyVirtual")
                                           : QStringLiteral("usePoolTableFrequency");
    if (!Database::statement(start,
            QStringLiteral("update statement set ") + counter + QStringLiteral(" = ") + counter
                + QStringLiteral(" +1 where date = ") + SqlQuote::text(date) + QLatin1Char(';')))
        return false;

    // ---- The billing values ----
    double price = 0;
    int mealSeconds = setMealSecond;
    if (setMealId != 0) {
        price = setMealPrice;
        way = -1;
        waySecond = static_cast<int>(JsonRead::integerOr(setMeal.value(QStringLiteral("second")), 0));
        mealSeconds = waySecond;
        wayType = JsonRead::integerOr(setMeal.value(QStringLiteral("setMealType")), 0) == 0 ? 3 : 0;
    }

    // One card is the session's: a card of another chain venue when one is given, else the
    // venue's own. Only a card of the venue's own is bound to the order.
    qint64 cardId = 0;
    qint64 cardType = 0;
    bool localCard = false;
    if (memberCloudId != 0) {
        cardId = memberCloudId;
        if (const auto row = firstRow(QStringLiteral("select type from userMemberCloud where status = 1 and "
                                                     "stadium_id = ? and id = ?"),
                { originStadium, memberCloudId }))
            cardType = row->value(0).toLongLong();
    } else if (memberId != 0) {
        cardId = memberId;
        localCard = true;
        if (const auto row
            = firstRow(QStringLiteral("select type, hour from userMember where status = 1 and id = ?"),
                { memberId })) {
            cardType = row->value(0).toLongLong();
            // A times card books uses of `hour` minutes each, an hours card whole hours.
            if (cardType == 2)
                mealSeconds = row->value(1).toInt() * memberTime * 60;
            else if (cardType == 3)
                mealSeconds = memberTime * 3600;
        }
    }
    if (memberCloudId != 0 && memberId != 0)
        qWarning().noquote() << kFunction << "local member" << memberId
                             << "left out: the session takes cloud card" << memberCloudId;

    // ---- The charge setting's newest snapshot ----
    qint64 settingId = 0;
    if (const auto row = firstRow(QStringLiteral("select setting_id from chargeSetting_copy1 where id = ? "
                                                 "order by setting_id desc limit 0, 1;"),
            { chargeId }))
        settingId = row->value(0).toLongLong();

    const qint64 startTime = startAt.toSecsSinceEpoch();
    const int totalWaySecond = waySecond != 0 ? waySecond + 10 : 0;

    // ---- The card bound to the order ----
    if (localCard
        && !Write::insert(
            QStringLiteral("insert into memberBindingOrder (member_id,user_id,order_id,member_type,"
                           "order_type,origin_stadium) values (")
                + QStringList { SqlQuote::integer(cardId), SqlQuote::integer(userId),
                    SqlQuote::integer(*orderId), SqlQuote::integer(cardType), QStringLiteral("1"),
                    QStringLiteral("0") }
                      .join(QLatin1Char(','))
                + QLatin1Char(')'),
            QStringLiteral("memberBindingOrder"), kFunction, __LINE__))
        return false;

    // ---- The billing record ----
    const QString priceText = SqlQuote::money(price);
    const std::optional<qint64> recordId = Write::insert(
        Write::Statement(
            QStringLiteral(
                "insert into billingRecord (order_id,member_time,setting_id,set_meal_second,quota_pirce,"
                "is_quota,price,site_use_fee,original_price,poolNumber,charge_id, number, start_admin_id, "
                "start,startTime,timer, type, billing_time, already_pay_price,user_id,member_id,"
                "member_type,way,way_second,way_type,message,user_cloud_id,set_meal_in_out,"
                "user_member_cloud_id,origin_stadium,total_way_second,source) values(")
                + QStringList { SqlQuote::integer(*orderId), SqlQuote::integer(memberTime),
                    SqlQuote::integer(settingId), SqlQuote::integer(mealSeconds),
                    SqlQuote::money(quotaAmount), SqlQuote::integer(quota), priceText, priceText, priceText,
                    SqlQuote::integer(number), SqlQuote::integer(chargeId), SqlQuote::integer(tableId),
                    QStringLiteral("?"), QStringLiteral("?"), SqlQuote::integer(startTime),
                    QStringLiteral("?"), QStringLiteral("0"), QStringLiteral("?"), SqlQuote::money(prestore),
                    SqlQuote::integer(userId), SqlQuote::integer(cardId), SqlQuote::integer(cardType),
                    SqlQuote::integer(way), SqlQuote::integer(waySecond), SqlQuote::integer(wayType),
                    QStringLiteral("?"), SqlQuote::integer(userCloudId), SqlQuote::integer(setMealId),
                    SqlQuote::integer(memberCloudId), SqlQuote::integer(originStadium),
                    SqlQuote::integer(totalWaySecond), SqlQuote::integer(source) }
                      .join(QLatin1Char(','))
                + QStringLiteral(");"),
            { boundText(operatorName), start, start, boundText(billingTime), boundText(message) }),
        QStringLiteral("billingRecord"), kFunction, __LINE__);
    if (!recordId)
        return false;

    // ---- The set meal's contents ----
    if (setMealId != 0) {
        // The set meal's commodities are sold to the record by the commodity service, which is
        // not connected yet: they are left to it.
        if (!setMeal.value(QStringLiteral("setMealCommodity")).toObject().isEmpty())
            qWarning().noquote() << kFunction << "set meal commodities not sold: no commodity service";
        if (!bookSetMealServices(
                setMeal.value(QStringLiteral("setMealServeLease")).toObject(), 1, *recordId, afterCommit)
            || !bookSetMealServices(
                setMeal.value(QStringLiteral("setMealServeAssistant")).toObject(), 0, *recordId, afterCommit))
            return false;
    }

    // ---- The prepayment ----
    if (prestore > 0 && prestoreType != 0
        && !Write::insert(
            Write::Statement(
                QStringLiteral("insert into payRecord (online_id,billing_record_id,pay_type,money,date,"
                               "dateTime,type,is_online_pay,user_id,is_pay) values(")
                    + QStringList { SqlQuote::integer(onlineId), SqlQuote::integer(*recordId),
                        SqlQuote::integer(prestoreType), SqlQuote::money(prestore), QStringLiteral("?"),
                        SqlQuote::integer(startTime), QStringLiteral("1"), SqlQuote::integer(isOnlinePay),
                        SqlQuote::integer(userId), QStringLiteral("0") }
                          .join(QLatin1Char(','))
                    + QStringLiteral(");"),
                { start }),
            QStringLiteral("payRecord"), kFunction, __LINE__))
        return false;

    // ---- Coupons: the stock used, the platform's figures, the coupon lines, the vouchers ----
    double couponTotal = 0;
    for (const CouponUse &use : qAsConst(uses)) {
        const auto row = firstRow(
            QStringLiteral("select name, pay_price, ticket_id, is_online from coupon where id = ?"),
            { use.id });
        if (!row)
            return refused(QStringLiteral("coupon ") + SqlQuote::integer(use.id), __LINE__);
        const QString name = row->value(0).toString();
        const double payPrice = row->value(1).toDouble() * use.sheets;
        const qint64 ticketId = row->value(2).toLongLong();
        const qint64 online = row->value(3).toLongLong();
        const double value = use.price * use.sheets;

        // Never more sheets than are left.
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
                && !Database::thirdPartyTicketStatementValue(date, ticket->value(0).toString(), value, 1))
                return false;
        }
        couponTotal += value;

        const std::optional<qint64> couponRecordId = Write::insert(
            Write::Statement(
                QStringLiteral("insert into billingCouponRecord (is_online,coupon_id,name,price,page,"
                               "total_price,billing_id,pay_price,time,ticket_id) values(")
                    + QStringList { SqlQuote::integer(online), SqlQuote::integer(use.id), QStringLiteral("?"),
                        SqlQuote::money(use.price), SqlQuote::integer(use.sheets), SqlQuote::money(value),
                        SqlQuote::integer(*recordId), SqlQuote::money(payPrice), QStringLiteral("?"),
                        SqlQuote::integer(ticketId) }
                          .join(QLatin1Char(','))
                    + QStringLiteral(");"),
                { name, start }),
            QStringLiteral("billingCouponRecord"), kFunction, __LINE__);
        if (!couponRecordId)
            return false;

        // A platform voucher points its own verification at the session and at its line.
        if (online == 1) {
            qint64 verification = use.verification;
            if (verification == 0) {
                // Not named by the caller: the newest verification of this voucher not yet bound
                // to a session nor to a coupon line.
                QSqlQuery q(g_dbLocal);
                q.prepare(
                    QStringLiteral("select id from antiVerifyCoupon where couponId = ? and billing_id = 0 "
                                   "and billingCouponRecordId = 0 order by id desc limit 1"));
                q.addBindValue(use.id);
                if (q.exec() && q.next())
                    verification = q.value(0).toLongLong();
            }
            if (verification == 0) {
                qWarning().noquote() << kFunction << "online coupon" << use.id
                                     << "without its verification row";
                continue;
            }
            // Only a verification of this voucher that no session holds yet.
            const std::optional<int> linked = Write::runCounted(
                QStringLiteral("update antiVerifyCoupon set billing_id = ") + SqlQuote::integer(*recordId)
                    + QStringLiteral(", billingCouponRecordId = ") + SqlQuote::integer(*couponRecordId)
                    + QStringLiteral(" where id = ") + SqlQuote::integer(verification)
                    + QStringLiteral(" and couponId = ") + SqlQuote::integer(use.id)
                    + QStringLiteral(" and billing_id = 0 and billingCouponRecordId = 0"),
                Mirror::Update, kFunction, __LINE__);
            if (!linked)
                return false;
            if (*linked == 0)
                return refused(
                    QStringLiteral("antiVerifyCoupon ") + SqlQuote::integer(verification), __LINE__);
        }
    }
    // The coupon figure of the day, on the business day as the openings are.
    if (couponTotal > 0
        && !Database::statement(start,
            QStringLiteral("update statement set coupon = coupon+") + SqlQuote::money(couponTotal)
                + QStringLiteral(" where date =") + SqlQuote::text(date) + QLatin1Char(';')))
        return false;

    // ---- The first pricing, part of the opening ----
    if (!BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(*recordId), 0))
        return refused(
            QStringLiteral("cost pass of billingRecord ") + SqlQuote::integer(*recordId), __LINE__);

    if (!tx.commit())
        return false;
    *billingId = static_cast<int>(*recordId);
    return true;
}
