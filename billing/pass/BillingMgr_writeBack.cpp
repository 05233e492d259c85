#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/BillingRecordType.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/PassReads.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <cmath>
#include <cstring>

namespace {

FeeAmount feeAmountOf(const FeeDeduction &fee)
{
    FeeAmount a;
    a.original = fee.original_amount;
    a.actual = fee.payable_amount;
    a.deducted = fee.card_paid_amount;
    a.remaining = fee.remaining_amount;
    return a;
}

// Unit prices are stored with two decimals: a price is "already right" when it equals the
// value it would be written as, within a tenth of a cent.
bool needsRewrite(double stored, double target)
{
    // A venue's goods come at a handful of prices: each is rounded (through its text) once.
    thread_local QHash<quint64, double> rounded;
    quint64 bits = 0;
    std::memcpy(&bits, &target, sizeof bits);
    auto it = rounded.constFind(bits);
    if (it == rounded.constEnd()) {
        if (rounded.size() >= 4096)
            rounded.clear();
        it = rounded.insert(bits, Money::cents(target, Money::Rounding::Binary));
    }
    return !Money::equal(stored, *it, Money::Precision::TenthOfCent);
}

} // namespace

// ---- Cost columns of a billing record ----

void BillingMgr::saveBillingResult(QString billing_id, QJsonObject record, BillingDuration,
    double table_payable, double table_list_price, ServeFeeResult serve,
    FeeDeduction card_payable_commodities, FeeDeduction other_commodities, double, int applied_kind,
    double applied_factor, CardPaymentPlan)
{
    // The pass hands the service fee over with its payable after the card steps in
    // discounted_serve_price, serve_price being the fee before any discount.
    updateBillingRecordCost(billing_id, record, table_payable, table_list_price, serve.discounted_serve_price,
        serve.serve_price, serve.serve_second, feeAmountOf(card_payable_commodities),
        feeAmountOf(other_commodities), applied_kind, applied_factor);
}

void BillingMgr::updateBillingRecordCost(QString billingId, QJsonObject record, double siteFee,
    double siteOriginalFee, double serveFee, double serveOriginalFee, int serveSeconds,
    FeeAmount cardCommodities, FeeAmount otherCommodities, int autoEntireId, double discount)
{
    qint64 id = 0;
    if (!JsonRead::integer(billingId, &id) || id < 1) {
        qWarning().noquote() << "更新计费计算结果失败:"
                             << "not a record id" << billingId;
        return;
    }
    const int type = static_cast<int>(RowValue::whole(record.value(QStringLiteral("type"))));

    // The statement's columns, in the order their values follow: the timer (not for a paused
    // record, which keeps the moment up to which its pause has been counted), the costs, the
    // entire-discount columns when one applies. Four texts, each made once.
    const bool withTimer = type != static_cast<int>(BillingRecordType::Paused);
    const bool withEntire = autoEntireId > 0;
    struct CostWrite
    {
        QStringList names;
        QVector<int> places; // of the names in the pass's copy of the row
        QString sql;
    };
    static const QVector<CostWrite> kCostWrites = [] {
        QVector<CostWrite> writes;
        for (int variant = 0; variant < 4; ++variant) {
            CostWrite w;
            if (variant & 1)
                w.names << QStringLiteral("timer");
            w.names << QStringList { "original_price", "comm", "serve_second", "serve_price", "price",
                "site_use_fee", "origin_serve_price", "buy_fee", "origin_buy_fee", "origin_comm",
                "origin_billing_price" };
            if (variant & 2)
                w.names << QStringLiteral("auto_entire_id") << QStringLiteral("discount");
            for (const QString &name : qAsConst(w.names))
                w.places << PassReads::writtenColumns().indexOf(name);
            w.sql = QStringLiteral("update billingRecord SET ") + w.names.join(QStringLiteral(" = ?, "))
                + QStringLiteral(" = ? WHERE id = ?");
            writes << w;
        }
        return writes;
    }();
    const CostWrite &costWrite = kCostWrites.at((withTimer ? 1 : 0) | (withEntire ? 2 : 0));
    const QStringList &names = costWrite.names;
    const QString &sql = costWrite.sql;

    // The values in column order, then the id. Each of the four statements keeps its list, whose
    // entries are set in place: a pass writes every record, and building the list anew costs
    // an allocation per value.
    thread_local QVector<QVariantList> kValues(kCostWrites.size());
    QVariantList &values = kValues[(withTimer ? 1 : 0) | (withEntire ? 2 : 0)];
    if (values.size() != names.size() + 1) {
        values.clear();
        for (int i = 0; i <= names.size(); ++i)
            values << QVariant();
    }
    int next = 0;
    const auto put = [&](const QVariant &value) { values[next++] = value; };
    bool valid = true;
    // Money goes in as two-decimal text; sums are formed from the unrounded amounts.
    const auto money = [&](double amount) {
        bool ok = false;
        put(Money::fixed(amount, Money::kCents, &ok));
        valid = valid && ok;
    };
    if (withTimer)
        put(TimeText::text(SystemClock::now()));
    money(siteOriginalFee);
    money(otherCommodities.actual);
    put(serveSeconds);
    money(serveFee);
    money(siteFee + serveFee + cardCommodities.actual);
    money(siteFee);
    money(serveOriginalFee);
    money(cardCommodities.actual);
    money(cardCommodities.original + otherCommodities.original);
    // origin_buy_fee holds both groups' originals, as the sales write it; every reader adds
    // origin_comm to it, so the others' original stored there too would count them twice.
    money(0);
    money(siteOriginalFee);
    if (withEntire) {
        put(autoEntireId);
        money(discount);
    }
    put(id);

    const auto logBindings = [&] {
        qWarning().noquote() << "SQL语句:" << sql;
        qWarning().noquote() << "绑定值:";
        for (int i = 0; i < names.size(); ++i)
            qWarning().noquote() << names[i] + QLatin1Char(':') << values[i].toString();
    };
    if (!valid) {
        // An amount that is not a number is never stored; the record keeps its last costs.
        qWarning().noquote() << "更新计费计算结果失败:"
                             << "an amount is not a number";
        logBindings();
        Database::recordError(sql, QStringLiteral("BillingMgr::updateBillingRecordCost"), __LINE__);
        return;
    }
    // The cost columns are the venue's own; the cloud is not told.
    // A pass's write that would leave the row as it is goes no further.
    const auto write
        = [&] { return Write::run({ sql, values }, Mirror::None, "BillingMgr::updateBillingRecordCost", __LINE__); };
    // The copy compares the named columns only, so the id at the end is not taken for one.
    if (!(m_passReads ? m_passReads->write(static_cast<int>(id), costWrite.places, values, write)
                      : write())) {
        qWarning().noquote() << "更新计费计算结果失败:" << g_dbLocal.lastError().text();
        qWarning().noquote() << "SQL错误:" << g_dbLocal.lastError().databaseText();
        logBindings();
    }
}

bool BillingMgr::updateAssistantRecordCost(
    int assistantRecordId, double money, double originMoney, QString prefix, QString timer)
{
    // The prefix is the engine's own assignment ("way_second = n,") or empty.
    const QString sql
        = QStringLiteral("update assistantRecord set %1 timer = %2, assistant_origin_money = %3, "
                         "origin_billing_price = %3, assistant_money = %4 where id = %5")
              .arg(prefix, SqlQuote::text(timer), SqlQuote::money(originMoney), SqlQuote::money(money),
                  SqlQuote::integer(assistantRecordId));
    if (!Write::run(sql, Mirror::None, "BillingMgr::updateAssistantRecordCost", __LINE__)) {
        qWarning().noquote() << "SQL执行失败: " + g_dbLocal.lastError().text();
        qWarning().noquote() << "SQL语句: " + sql.left(200);
        qWarning().noquote() << "更新助教记录失败: " + sql;
        return false;
    }
    return true;
}

// ---- Purchase prices ----

void BillingMgr::updateCommodityUnitPrice(int orderId, int billingId, bool hasMemberCards)
{
    if (orderId <= 0 && billingId <= 0)
        return;
    const bool byOrder = billingId < 1;
    const qint64 ownerId = byOrder ? orderId : billingId;

    int interior = 0;
    PassReads::Head head;
    if (!byOrder && m_passReads && m_passReads->head(static_cast<int>(billingId), &head)) {
        interior = head.interior_id;
    } else {
        PreparedStatements::Prepared read(byOrder
                ? QStringLiteral(
                    "SELECT interior_id, member_id, user_member_cloud_id FROM orders WHERE id = ?")
                : QStringLiteral("SELECT interior_id FROM billingRecord WHERE id = ?"));
        if (read.exec({ ownerId }) && read.query().next()) {
            interior = read.query().value(0).toInt();
            // A counter order parked for a member was sold at the member price: paying it without
            // a card bound keeps that price.
            if (byOrder
                && (read.query().value(1).toLongLong() != 0 || read.query().value(2).toLongLong() != 0))
                hasMemberCards = true;
        }
    }

    // A member or staff price of 0 is no such price, as at the sale: the retail price stands (a
    // card-bound table's goods are not given away).
    const auto targetOf = [&](double retail, double member, double staff) {
        const bool hasStaff = !Money::isZero(staff, Money::Precision::TenthOfCent);
        const bool hasMember = !Money::isZero(member, Money::Precision::TenthOfCent);
        return interior >= 1 && hasStaff                   ? staff
            : hasMemberCards && g_nCommMember != 0 && hasMember ? member
                                                                : retail;
    };
    struct Purchase
    {
        qint64 id;
        double unitPrice;
        double target;
        PassReads::Purchase *kept; // the pass's copy of the row, if it holds one
    };
    QVector<Purchase> purchases;
    if (QList<PassReads::Purchase> *kept
        = !byOrder && m_passReads ? m_passReads->purchases(static_cast<int>(billingId)) : nullptr) {
        for (PassReads::Purchase &p : *kept)
            if (p.hasCommodity && p.isPay == 0)
                purchases << Purchase { p.id, p.unitPrice, targetOf(p.price, p.memberPrice, p.interiorPrice), &p };
    } else {
        PreparedStatements::Prepared read(
            QStringLiteral("select ubr.id, ubr.unit_price, c.price, c.member_price, c.interior_price from "
                           "userBuyRecord ubr join commodity c on c.id = ubr.commodity_id where ")
            + (byOrder ? QStringLiteral("ubr.order_id") : QStringLiteral("ubr.billing_record_id"))
            + QStringLiteral(" = ? and ubr.is_refund = 0 and ubr.is_pay = 0 and ubr.set_meal_in_out = 0")
            + (byOrder ? QString() : QStringLiteral(" order by ubr.buy_time, ubr.id")));
        QSqlQuery &q = read.query();
        if (!read.exec({ ownerId })) {
            qWarning().noquote() << "BillingMgr::updateCommodityUnitPrice" << q.lastError().text();
            return;
        }
        while (q.next())
            purchases << Purchase { q.value(0).toLongLong(), q.value(1).toDouble(),
                targetOf(q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toDouble()), nullptr };
    }

    for (const Purchase &p : purchases) {
        if (!needsRewrite(p.unitPrice, p.target))
            continue;
        // A failure leaves an error row; the purchase keeps its price until a later pass.
        const QString price = SqlQuote::money(p.target);
        if (Write::run(QStringLiteral("update userBuyRecord set unit_price = %1 where id = %2")
                           .arg(price, SqlQuote::integer(p.id)),
                Mirror::Update, "BillingMgr::updateCommodityUnitPrice", __LINE__)
            && p.kept)
            p.kept->unitPrice = price.toDouble();
    }
}

void BillingMgr::updateCommodityBuyRecordInfo(int billingId, int orderId, double cardOriginal,
    double otherOriginal, double cardActual, double otherActual)
{
    if (billingId <= 0 && orderId <= 0)
        return;
    // Nothing counted at original prices (only refunded or set-meal purchases): there is no
    // share to spread, and the buy prices stay as they are.
    const double originals = otherOriginal + cardOriginal;
    if (Money::isZero(originals, Money::Precision::Intermediate))
        return;
    const double factor = (cardActual + otherActual) / originals;
    if (!Money::isValid(factor))
        return;

    struct Purchase
    {
        qint64 id;
        double orgUnitPrice;
        qint64 number;
        double buyUnitPrice;
        PassReads::Purchase *kept; // the pass's copy of the row, if it holds one
    };
    QVector<Purchase> purchases;
    if (QList<PassReads::Purchase> *kept = billingId > 0 && m_passReads ? m_passReads->purchases(billingId) : nullptr) {
        for (PassReads::Purchase &p : *kept)
            if (p.isPay == 0)
                purchases << Purchase { p.id, p.orgUnitPrice, p.number, p.buyUnitPrice, &p };
    } else {
        // Only open purchases: what was paid, refunded or came with a set meal keeps its price.
        PreparedStatements::Prepared read(
            QStringLiteral("select id, org_unit_price, number, buy_unit_price from userBuyRecord where ")
            + (billingId > 0 ? QStringLiteral("billing_record_id") : QStringLiteral("order_id"))
            + QStringLiteral(" = ? and is_refund = 0 and set_meal_in_out = 0 and is_pay = 0")
            + (billingId > 0 ? QStringLiteral(" order by buy_time, id") : QString()));
        QSqlQuery &q = read.query();
        if (!read.exec({ billingId > 0 ? billingId : orderId })) {
            qWarning().noquote() << "BillingMgr::updateCommodityBuyRecordInfo" << q.lastError().text();
            return;
        }
        while (q.next())
            purchases << Purchase { q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toLongLong(),
                q.value(3).toDouble(), nullptr };
    }

    for (const Purchase &p : purchases) {
        const double unit = factor * p.orgUnitPrice;
        if (!needsRewrite(p.buyUnitPrice, unit))
            continue;
        const QString price = SqlQuote::money(unit);
        // The line comes to its units at the price written: the order's totals and its card
        // payment count them so, and a return gives back exactly the line.
        if (Write::run(QStringLiteral("update userBuyRecord set buy_unit_price = %1, total_price = %2 where id = %3")
                           .arg(price, SqlQuote::money(double(p.number) * price.toDouble()), SqlQuote::integer(p.id)),
                Mirror::Update, "BillingMgr::updateCommodityBuyRecordInfo", __LINE__)
            && p.kept)
            p.kept->buyUnitPrice = price.toDouble();
    }
}

// ---- Term cards ----

void BillingMgr::updateTermCardSecond(int localMemberId, int cloudMemberId, int seconds, int stadiumId)
{
    if (localMemberId > 0
        && !Write::run(QStringLiteral("update userMember set second = %1 where id = %2")
                           .arg(SqlQuote::integer(seconds), SqlQuote::integer(localMemberId)),
            Mirror::None, "BillingMgr::updateTermCardSecond", __LINE__))
        qWarning().noquote() << "更新本地会员期限卡失败:" << g_dbLocal.lastError().text();
    if (cloudMemberId > 0
        && !Write::run(
            QStringLiteral("update userMemberCloud set second = %1 where id = %2 and stadium_id = %3")
                .arg(SqlQuote::integer(seconds), SqlQuote::integer(cloudMemberId),
                    SqlQuote::integer(stadiumId)),
            Mirror::None, "BillingMgr::updateTermCardSecond", __LINE__))
        qWarning().noquote() << "更新云会员期限卡失败:" << g_dbLocal.lastError().text();
    qCDebug(passLog).noquote() << "期限卡余额更新:" << seconds << "秒";
}
