/*
 * Runs a billing pass: inside one transaction it prices a single record or the open ones, and
 * stores fees, coupon use and the cards' payments. Each id is expanded to a batch of records, and
 * each record goes through processBillingRecord, which fills a RecordPricing step by step: time,
 * charge, service fee and goods, table fee, card payments, assistants, saving. Cards and coupons
 * travel by reference, so what one step or record uses up is gone for the next, which makes the
 * order part of the result. During priceOpenRecords, m_passReads supplies rows shared by the
 * records; elsewhere it may be null.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/BillingRecordType.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/DayChangeHook.h"
#include "billing/pass/PassReads.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <stdexcept>

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QStringList>

#include <exception>

namespace {

const QString kRule = QStringLiteral("-------------------------------------");

// An absent or non-integer value reads as 0, so a switch missing from a row counts as off.
int intOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInt();
}

QString textOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Today as "yyyy-MM-dd", written again only on another day.
QString todayText()
{
    // One copy per thread, so concurrent callers need no lock.
    thread_local QDate day;
    thread_local QString text;
    const QDate today = SystemClock::today();
    if (today != day || text.isEmpty()) {
        day = today;
        text = today.toString(TimeText::kDate);
    }
    return text;
}

// What row "0" of a charge setting and of its service costs say for the pricing steps.
struct SettingSwitches
{
    // settingSwitches fills these four and serveSwitches the last two; what a reader does not fill
    // stays 0 or false.
    int member_card_deduct = 0;
    int member_card_discount = 0;
    int serve = 0;
    bool segmentMode = false;
    int is_allow_balance_deduct = 0;
    int is_allow_discount = 0;
};

// The switches of rows, kept by charge setting (and snapshot) with the rows they were read from:
// rows read again are compared by their data, so a changed setting is read anew. The rows met
// last are kept: a pass's records share its rows, which then compare at once.
const SettingSwitches &rememberedSwitches(QHash<QPair<int, int>, QPair<QJsonObject, SettingSwitches>> &known,
    int chargeId, int settingId, const QJsonObject &rows, SettingSwitches (*read)(const QJsonObject &))
{
    const QPair<int, int> key { chargeId, settingId };
    auto it = known.find(key);
    // The key alone is not enough: a setting edited under the same ids has different rows and must
    // be read anew.
    if (it != known.end() && it->first == rows) {
        it->first = rows;
        return it->second;
    }
    // The cache is emptied rather than trimmed, so it holds at most 256 entries. The clearing also
    // ends the life of references returned earlier: callers should copy what they need before the
    // next lookup.
    if (known.size() >= 256)
        known.clear();
    return known.insert(key, { rows, read(rows) })->second;
}

const SettingSwitches &settingSwitches(int chargeId, int settingId, const QJsonObject &setting)
{
    // Kept apart from the cache in serveSwitches: both use the same pair of ids as key but hold
    // different rows.
    thread_local QHash<QPair<int, int>, QPair<QJsonObject, SettingSwitches>> known;
    return rememberedSwitches(known, chargeId, settingId, setting, [](const QJsonObject &rows) {
        const QJsonObject row = rows.value(QStringLiteral("0")).toObject();
        SettingSwitches s;
        s.member_card_deduct = intOf(row, "member_card_deduct");
        s.member_card_discount = intOf(row, "member_card_discount");
        s.serve = intOf(row, "serve");
        // Mode 4 makes priceTableFee hand the fee to calculateDividedTimeFee.
        s.segmentMode = row.contains(QStringLiteral("mode_id")) && intOf(row, "mode_id") == 4;
        return s;
    });
}

const SettingSwitches &serveSwitches(int chargeId, int settingId, const QJsonObject &serveCosts)
{
    thread_local QHash<QPair<int, int>, QPair<QJsonObject, SettingSwitches>> known;
    return rememberedSwitches(known, chargeId, settingId, serveCosts, [](const QJsonObject &rows) {
        const QJsonObject row = rows.value(QStringLiteral("0")).toObject();
        SettingSwitches s;
        s.is_allow_balance_deduct = intOf(row, "is_allow_balance_deduct");
        s.is_allow_discount = intOf(row, "is_allow_discount");
        return s;
    });
}

// Opens a fee line before any card has paid: an original of 50 and a payable of 40 leave 40
// remaining and 0 paid by card.
FeeDeduction line(double original, double payable)
{
    FeeDeduction fee;
    fee.original_amount = original;
    fee.payable_amount = payable;
    fee.card_paid_amount = 0;
    fee.remaining_amount = payable;
    return fee;
}

// The commodity rate a card that only discounts gives what member cards may pay.
double commodityRate(const BillingMemberCard &card)
{
    // A virtual card gives no discount here. Others use one of two pairs, by whether money is
    // left: with a balance of 20, comm_status 1 and comm_discount 0.9 the rate is 0.9; with a
    // balance of 0 zero_comm_status and zero_comm_discount decide. A status of 0 means the full
    // price, 1.0.
    if (card.is_virtual_card == 1)
        return 1.0;
    if (Money::isPositive(card.balance, Money::Precision::Intermediate) && card.comm_status != 0)
        return card.comm_discount;
    if (!Money::isPositive(card.balance, Money::Precision::Intermediate) && card.zero_comm_status != 0)
        return card.zero_comm_discount;
    return 1.0;
}

} // namespace

// A positive billing_id prices that record with the ones collected for it; otherwise the open
// records are priced. Returns true only when the commit succeeded: a std::exception from any step
// is logged here and becomes false.
bool BillingMgr::CalculateCostHander(int billing_id, int calculate_all)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Comes before the transaction opens, so the day-change login and the connection check are not
    // part of it.
    beginPass(billing_id);

    bool stored = false;
    try {
        // Inside a caller's transaction the pass is a savepoint: its failure undoes only the pass,
        // and the caller's work is committed (or not) by the caller alone.
        TransactionScope tx("BillingMgr::CalculateCostHander", TransactionScope::Savepoint);
        if (!tx.isActive())
            throw std::runtime_error("事务未能开始");
        // The statements run for every record are prepared once for the pass.
        const PreparedStatements::Keep prepared;
        processTablePauseStatusSeparately();
        // This branch sets up no PassReads of its own; its reads go to the database unless
        // m_passReads is already set.
        if (billing_id > 0)
            calculateBillingCost(billing_id, 1.0, PricingFor::Pass, calculate_all);
        else
            priceOpenRecords(openRecordIds(nullptr), calculate_all);
        // A failed commit leaves stored false, so it is treated like an exception: nothing is
        // announced and the caller gets false.
        if (!tx.commit())
            qCritical().noquote() << "计费处理异常:"
                                  << "提交事务失败";
        else
            stored = true;
    } catch (const std::exception &e) {
        qCritical().noquote() << "计费处理异常:" << e.what();
    }

    // Comes after the commit, so listeners are not told of fees that this pass failed to store.
    if (stored)
        finishPass(billing_id);
    qCDebug(passLog).noquote() << "总耗时:" << elapsed.elapsed() << "毫秒";
    qCDebug(passLog).noquote() << kRule;
    return stored;
}

void BillingMgr::beginPass(int billing_id)
{
    // The first pass of a new business day logs the account in again (no password is sent).
    const QString today = SystemClock::today().toString(TimeText::kDate);
    // Without a login account the date is left as it was, so the login still happens in the first
    // pass that finds an account. The date is set before the login call, so later passes of the
    // day do not repeat it whatever its outcome.
    if (g_strStartDate != today && !g_strLoginAccount.isEmpty()) {
        g_strStartDate = today;
        DayChangeHook::login();
    }

    qCDebug(passLog).noquote() << kRule;
    qCDebug(passLog).noquote() << "BillingMgr::CalculateCostHander"
                               << "billing_id:" << billing_id;
    qCDebug(passLog).noquote() << "开始时间:" << SystemClock::now().toString(TimeText::kLogStamp);

    emit interNet(WebsocketC::ensureConnected(WebsocketC::instance())->isConnected());
}

void BillingMgr::finishPass(int billing_id)
{
    // The table board is scheduled for a pass over the open records, called with 0, and not for
    // the pricing of a single record.
    if (billing_id == 0)
        WebsocketC::ensureConnected(WebsocketC::instance())->scheduleTableBoard();
    qCDebug(passLog).noquote() << "计费处理完成";
    emit billingCompleted(billing_id, 0.0);
}

// Null means the open records without restriction; a list narrows them to those ids that are still
// open. The newest id comes first, which is also the order of pricing.
QList<qint64> BillingMgr::openRecordIds(const QList<qint64> *among)
{
    // The open records are a handful among years of closed bills, which statistics taken by
    // samples can make look alike (type and is_charging hold a few values each): the index is
    // named so that the history is never read through.
    static const QString open
        = QStringLiteral("SELECT id FROM billingRecord INDEXED BY idx_billingRecord_type_charging WHERE "
                         "is_charging = 0 AND type in (0,4)");
    // SQLite refuses a statement whose INDEXED BY index is missing or cannot be used, so renaming
    // or dropping that index in the schema would leave this query failing and the list empty.
    static const QString all = open + QStringLiteral(" ORDER BY id DESC");
    static const QString some
        = open + QStringLiteral(" AND id") + SqlQuote::kInBoundList + QStringLiteral(" ORDER BY id DESC");
    PreparedStatements::Prepared read(among ? some : all);
    QSqlQuery &q = read.query();
    QList<qint64> ids;
    if (read.exec(among ? QVariantList { SqlQuote::integerArray(*among) } : QVariantList {})) {
        while (q.next())
            ids << q.value(0).toLongLong();
    } else {
        // A failed read is logged and gives an empty list, so the pass then prices no record but
        // does not fail by itself.
        qWarning().noquote() << "查询计费订单失败:" << q.lastError().text();
    }
    return ids;
}

void BillingMgr::priceOpenRecords(const QList<qint64> &ids, int calculate_all)
{
    // The rows every record reads alike are read once for all of them.
    PassReads reads(ids);
    // Both are filled before reads is put into m_passReads, so the first record priced already
    // finds them.
    keepPassRecords(reads, ids);
    keepPassCards(reads);
    // Remembered rather than assumed null, so that a nested call gives the outer pass its reads
    // back.
    PassReads *const outer = m_passReads;
    m_passReads = &reads;
    try {
        for (qint64 id : ids)
            calculateBillingCost(static_cast<int>(id), 1.0, PricingFor::Pass, calculate_all);
    } catch (...) {
        // reads is a local object: without this reset m_passReads would point to a destroyed one
        // after an exception. Rethrowing lets the transaction of the whole pass be undone.
        m_passReads = outer;
        throw;
    }
    m_passReads = outer;
}

// Prices one id with the cards loaded for it. The cards are loaded once and shared by the records
// of the batch, so a balance spent on one record is not spent again on another.
void BillingMgr::calculateBillingCost(
    int billing_id, double entire_discount_factor, PricingFor pricingFor, int calculate_all)
{
    QList<BillingMemberCard> cards = loadRecordCards(billing_id);
    const QString related = m_passReads ? m_passReads->relatedIds(billing_id)
                                        : Database::relatedBillingIds(QString::number(billing_id));
    bool hasCoupons = false;
    // PassReads may know whether any related bill has coupons; if it cannot tell, the database is
    // asked. An empty id list is passed over, which also avoids a query with an empty IN list.
    if (!related.isEmpty() && !(m_passReads && m_passReads->anyHasCoupons(related, &hasCoupons)))
        hasCoupons = Database::selectExists(
            QStringLiteral("SELECT coupon_id FROM billingCouponRecord WHERE billing_id IN (") + related
            + QStringLiteral(")"));
    // Coupons force the related records in, as the batch shares one coupon list: calculate_all 0
    // becomes 1 as soon as one related bill has a coupon.
    const int include_related = hasCoupons ? 1 : calculate_all;
    const QJsonArray records = collectBillingRecords(billing_id, include_related);
    qCDebug(passLog).noquote() << "收集到" << records.size() << "个计费记录";
    processBillingRecords(records, entire_discount_factor, pricingFor, cards);
}

// Differs from calculateBillingCost in that the caller brings the cards and decides about related
// records itself. The cards are changed in place, so the caller sees what is left on them.
void BillingMgr::calculateCollectedRecords(int billing_id, double entire_discount_factor, PricingFor pricingFor,
    QList<BillingMemberCard> &cards, int include_related)
{
    const QJsonArray records = collectBillingRecords(billing_id, include_related);
    qCDebug(passLog).noquote() << "收集到" << records.size() << "个计费记录";
    processBillingRecords(records, entire_discount_factor, pricingFor, cards);
}

void BillingMgr::processBillingRecords(
    QJsonArray records, double entire_discount_factor, PricingFor pricingFor, QList<BillingMemberCard> &cards)
{
    QStringList ids;
    for (const QJsonValue &record : records)
        ids << QString::number(intOf(record.toObject(), "id"));
    // One coupon list for the batch: what one record's coupons cover is gone for the next.
    // A record's coupons are written back only once the record is priced (a paid or skipped
    // record keeps what its coupons took).
    const QString batch = ids.join(QLatin1Char(','));
    QList<CouponDeduct> coupons
        = m_passReads ? m_passReads->couponLines(batch, 0) : CouponCalls::loadCouponDeducts(batch, 0, 0);
    // Strictly one after the other: the order of the records decides which of them the coupons and
    // card balances cover first.
    for (const QJsonValue &record : records)
        calculateSingleRecord(record.toObject(), entire_discount_factor, pricingFor, cards, coupons);
    // Written once, after the last record, because any record of the batch may still change the
    // shared list.
    writeCouponLines(coupons);
}

// Lists go back the way they were loaded: through PassReads during a pass over open records,
// straight to CouponCalls otherwise.
void BillingMgr::writeCouponLines(QList<CouponDeduct> &coupons)
{
    if (m_passReads)
        m_passReads->writeCouponLines(coupons);
    else
        CouponCalls::updateCouponBatchDeduct(coupons);
}

// The record is taken by value, so fields set on it while pricing do not reach the collected
// batch.
void BillingMgr::calculateSingleRecord(QJsonObject record, double entire_discount_factor, PricingFor pricingFor,
    QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons)
{
    if (record.isEmpty())
        return;
    // The id is read only for the lines that are written.
    qCDebug(passLog).noquote() << "=== 开始计费计算订单:" << intOf(record, "id") << "===";
    // A record that fails validation is logged and the next one is still priced. An exception is
    // not caught here and ends the whole pass.
    if (!processBillingRecord(record, entire_discount_factor, pricingFor, cards, coupons))
        qWarning().noquote() << "处理订单" << intOf(record, "id") << "失败";
    qCDebug(passLog).noquote() << "=== 计费计算完成订单:" << intOf(record, "id") << "===";
}

// Checks that five fields are present and not null and that start can be read as a moment. The
// values of the other four are not judged, so an id of 0 passes.
bool BillingMgr::validateBillingRecord(const QJsonObject &record)
{
    QString start;
    for (const char *key : { "id", "type", "start", "charge_id", "poolNumber" }) {
        const QJsonValue v = record.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            qWarning().noquote() << "计费数据验证失败: 缺少字段" << key;
            return false;
        }
        if (qstrcmp(key, "start") == 0)
            start = v.toString();
    }
    if (!moments().isMoment(start)) {
        qWarning().noquote() << "计费数据验证失败: 开始时间格式错误" << start;
        return false;
    }
    return true;
}

// What one record's pricing carries from step to step: its charge, its four fee lines (table,
// service, goods member cards may pay, other goods) and the cards' payment plan.
struct BillingMgr::RecordPricing
{
    int id = 0;
    int table_type_id = 0;
    // Set together with reference_time by referenceTime, so both stand for the same moment.
    int now_seconds = 0;
    QString reference_time;
    TableDiscount discount;
    // The record's own fees are priced without a card; the cards pay them afterwards.
    BillingMemberCard no_card;
    BillingDuration duration;

    // The charge setting (row "0") and its rules, from the record's snapshot when it has one.
    int charge_id = 0;
    int setting_id = 0;
    QJsonObject rules;
    QJsonObject setting;
    int member_card_deduct = 0;
    int member_card_discount = 0;
    int serve = 0;
    bool segmentMode = false;
    // Stays empty, and both switches below stay 0, when the charge has no service fee.
    QJsonObject serve_cost_rows;
    int is_allow_balance_deduct = 0;
    int is_allow_discount = 0;

    // The service fee as calculated; serveLine starts from it and is then changed by the cards, so
    // the original price and the seconds are still found here.
    ServeFeeResult serveFee;
    CommodityAmounts amounts;
    // Each line keeps original, payable and remaining amounts apart. A card discount can lower
    // payable, whereas remaining is what is still to be paid after the cards.
    FeeDeduction tableLine;
    FeeDeduction serveLine;
    FeeDeduction cardCommodities;
    FeeDeduction otherCommodities;
    // One plan for all four lines: payments for table, service and goods are collected in it in
    // the order they are made.
    CardPaymentPlan plan;
    double total = 0;
};

// False means the record failed validation. A checked-out record and one marked skip_billing
// return true, since leaving them as they are is the intended result; nothing is saved for them.
bool BillingMgr::processBillingRecord(QJsonObject &record, double entire_discount_factor,
    PricingFor pricingFor, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons)
{
    RecordPricing pricing;
    pricing.id = intOf(record, "id");
    const int type = intOf(record, "type");
    qCDebug(passLog).noquote() << "=== 开始处理计费记录 ===";
    qCDebug(passLog).noquote() << "订单ID:" << pricing.id << "类型:" << type << billingRecordTypeLogName(type);
    qCDebug(passLog).noquote() << "结束时间:" << textOf(record, "end");
    qCDebug(passLog).noquote() << "当前时间:" << SystemClock::now().toString(TimeText::kDateTime);

    // A paid bill keeps what it was paid at; pricing it again would discount its stored fee twice.
    if (type == static_cast<int>(BillingRecordType::CheckedOut)) {
        qCDebug(passLog).noquote() << "订单已结账，不再计费:" << pricing.id;
        return true;
    }

    referenceTime(record, pricing.now_seconds, pricing.reference_time);
    if (!validateBillingRecord(record)) {
        qWarning().noquote() << "数据验证失败";
        return false;
    }
    refreshStatementOfTimerDay(record);

    pricing.table_type_id = intOf(record, "pool_table_type_id");
    pricing.discount = getTableDiscount(intOf(record, "number"), pricing.table_type_id);
    // Carries just the start and billing time, with no deduction filled in: cards that pay with
    // time come later, in payTableFeeWithCards.
    PeriodCardDeduction starts;
    starts.start = textOf(record, "start");
    starts.billing_time = textOf(record, "billing_time");
    pricing.duration = calculateBillingDuration(record, starts, pricing.no_card);
    // A timed session counts down; the checkout's pricing counts and reminds but fires no end.
    processWayCountdown(record, pricing.duration, pricingFor);
    // Looked at after the countdown and before any fee is calculated, so a skipped record takes
    // nothing from cards or coupons.
    if (record.value(QStringLiteral("skip_billing")).toBool()) {
        qCDebug(passLog).noquote() << "定时结束返回3，跳过此订单计费";
        return true;
    }
    // Rounding waits until the countdown has run, so the countdown works with the measured seconds
    // and the fees with the rounded ones.
    roundBillingDuration(record, pricing.duration);

    loadRecordCharge(record, pricing);
    // Goods are priced before the table fee and draw on the same coupon list first.
    priceServeFeeAndGoods(record, pricing, cards, coupons);
    // A negative duration leaves the table line at its initial values; a duration of 0 is still
    // priced, as a charge may have a fee for it.
    if (pricing.duration.seconds >= 0)
        priceTableFee(record, pricing, cards, entire_discount_factor, coupons);
    // Table, service and goods are paid in this order from the same cards. If a card holds 100 and
    // the table fee takes 80, at most 20 is left for the service fee and goods.
    payServeFeeWithCards(pricing, cards);
    payGoodsWithCards(pricing, cards);
    // Has to follow the card payments: the payable amounts stored here include the discounts the
    // cards gave on goods.
    updateCommodityBuyRecordInfo(pricing.id, pricing.id, pricing.amounts.card_payable_original,
        pricing.amounts.other_original, pricing.cardCommodities.payable_amount,
        pricing.otherCommodities.payable_amount);
    // Assistants come after the record's own fees, so they are charged to what those fees left on
    // the cards.
    priceRecordAssistants(pricing.id, cards, coupons, pricingFor);
    saveRecordPricing(record, pricing);

    if (intOf(record, "is_virtual") == 0)
        usageRateFunction(QString::number(intOf(record, "poolNumber")),
            static_cast<int>(moments().epochSeconds(SystemClock::now())), textOf(record, "timer"),
            starts.start, pricing.table_type_id);

    qCDebug(passLog).noquote() << "=== 计费处理完成:" << pricing.id << "===";
    return true;
}

void BillingMgr::refreshStatementOfTimerDay(const QJsonObject &record)
{
    // The first record met whose timer lies on an earlier day brings that day's statement up to date.
    if (statementRefreshed != 0)
        return;
    const QString timer = textOf(record, "timer");
    // Compares the date part alone: a timer of "2024-05-01 23:50:00" is cut to "2024-05-01". The
    // flag set below stops later records from refreshing again, even if their timers lie on yet
    // another day.
    if (!timer.isEmpty() && timer.leftRef(10) != todayText()) {
        Database::refreshStatement(timer.left(10));
        statementRefreshed = 1;
    }
}

void BillingMgr::loadRecordCharge(const QJsonObject &record, RecordPricing &pricing)
{
    pricing.charge_id = intOf(record, "charge_id");
    pricing.setting_id = intOf(record, "setting_id");
    const auto read = [&] { return getChargeSettingAndRules(pricing.charge_id, pricing.setting_id); };
    const QPair<QJsonObject, QJsonObject> charge
        = m_passReads ? m_passReads->charge(pricing.charge_id, pricing.setting_id, read) : read();
    // The pair holds the rules first and the setting rows second; both are objects of the same
    // type, so a swap would compile.
    pricing.rules = charge.first;
    pricing.setting = charge.second;
    // Refers into the cache of the thread, so the values are copied into pricing straight away.
    const SettingSwitches &switches = settingSwitches(pricing.charge_id, pricing.setting_id, pricing.setting);
    pricing.member_card_deduct = switches.member_card_deduct;
    pricing.member_card_discount = switches.member_card_discount;
    pricing.serve = switches.serve;
    pricing.segmentMode = switches.segmentMode;

    // The service fee's costs: whether the cards' balance may pay it and their discount applies.
    if (pricing.serve != 0) {
        // A record with a setting_id reads the costs from the copy table, by both ids; with
        // setting_id 0 it reads the current costs by charge alone.
        const auto readCosts = [&] {
            return Database::selectList(pricing.setting_id != 0
                    ? QStringLiteral("SELECT * FROM chargeServeCost_copy1 WHERE set_id = %1 AND setting_id = %2")
                          .arg(pricing.charge_id)
                          .arg(pricing.setting_id)
                    : QStringLiteral("SELECT * FROM chargeServeCost WHERE set_id = %1").arg(pricing.charge_id));
        };
        pricing.serve_cost_rows = m_passReads
            ? m_passReads->serveCosts(pricing.charge_id, pricing.setting_id, readCosts)
            : readCosts();
        // Where serve is 0 this is never reached: is_allow_balance_deduct stays 0 and
        // payServeFeeWithCards returns at once.
        const SettingSwitches &serve
            = serveSwitches(pricing.charge_id, pricing.setting_id, pricing.serve_cost_rows);
        pricing.is_allow_balance_deduct = serve.is_allow_balance_deduct;
        pricing.is_allow_discount = serve.is_allow_discount;
    }
}

void BillingMgr::priceServeFeeAndGoods(const QJsonObject &record, RecordPricing &pricing,
    const QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons)
{
    // Priced without a card, so the line opened below holds what is due before any card pays.
    pricing.serveFee = calculateServeFee(record, pricing.duration, pricing.no_card, pricing.serve_cost_rows,
        pricing.serve, pricing.is_allow_discount);
    pricing.serveLine = line(pricing.serveFee.serve_price, pricing.serveFee.discounted_serve_price);

    // Names both kinds ahead of their pricing: the goods follow right here, and the table fee is
    // taken later from the same list in priceTableFee.
    CouponCalls::pricing(coupons, pricing.id, couponKind(CouponTable) | couponKind(CouponCommodity));
    // Is told whether there are cards at all, and gives the goods back in two parts: those a
    // member card may pay and the rest.
    pricing.amounts = calculateRecordCommodityAmounts(QString::number(pricing.id), !cards.isEmpty(), coupons);
    pricing.cardCommodities
        = line(pricing.amounts.card_payable_original, pricing.amounts.card_payable_amount);
    pricing.otherCommodities = line(pricing.amounts.other_original, pricing.amounts.other_amount);
}

void BillingMgr::priceTableFee(QJsonObject &record, RecordPricing &pricing, QList<BillingMemberCard> &cards,
    double entire_discount_factor, QList<CouponDeduct> &coupons)
{
    // The divided time fee is handed the cards, the plan and the coupons itself, so the separate
    // card payment further down must not run for it as well.
    if (pricing.segmentMode) {
        // Needed only as an output argument: the pauses found are not used here, just the start.
        int pauses = 0;
        const QString start = exchangedSessionStart(record, textOf(record, "start"), pauses);
        calculateDividedTimeFee(pricing.plan, pricing.tableLine, start, pricing.reference_time, cards,
            pricing.discount, pricing.rules, pricing.setting, pricing.id, pricing.setting_id, 0,
            pricing.table_type_id, pricing.table_type_id, intOf(record, "member_time"),
            entire_discount_factor, coupons);
        return;
    }
    // A time card prices the fee again for the time it leaves: the coupons come off that rest
    // instead, from where they stood before this record's table fee.
    const QList<CouponDeduct> beforeTableFee = coupons;
    const QPair<double, double> fee = calculateTableFee(record, pricing.duration, pricing.no_card,
        pricing.discount, pricing.setting, pricing.rules, entire_discount_factor, 0, coupons);
    pricing.tableLine = line(fee.first, fee.second);
    // Three conditions must hold: there is a card, the setting lets cards pay, and the payable
    // amount is positive at a tenth of a cent, so a rounding remainder does not set the cards in
    // motion.
    if (!cards.isEmpty() && pricing.member_card_deduct != 0
        && Money::isPositive(pricing.tableLine.payable_amount, Money::Precision::TenthOfCent))
        payTableFeeWithCards(record, pricing, cards, entire_discount_factor, beforeTableFee, coupons);
}

void BillingMgr::payTableFeeWithCards(const QJsonObject &record, RecordPricing &pricing,
    QList<BillingMemberCard> &cards, double entire_discount_factor, const QList<CouponDeduct> &beforeTableFee,
    QList<CouponDeduct> &coupons)
{
    const int lastCard = cards.size() - 1;
    // The cards take turns on the same line, each working on what the previous one left. last
    // tells the payment step that no further card follows.
    for (int i = 0; i <= lastCard; ++i) {
        BillingMemberCard &card = cards[i];
        const bool last = i == lastCard;
        // Times, hours and term cards pay with their seconds.
        if (card.member_type == 2 || card.member_type == 3 || card.member_type == 4) {
            // Put back for each such card, not just the first: the fee is priced anew each time,
            // and coupons already taken off the previous price would otherwise be used up twice.
            coupons = beforeTableFee;
            payTableFeeWithTimeCard(card, pricing.tableLine, pricing.plan, record, pricing.now_seconds,
                pricing.reference_time, pricing.discount, pricing.setting, pricing.rules, pricing.duration,
                entire_discount_factor, coupons);
            continue;
        }
        // Looked up for each card, because the price depends on its level; it is the price of rule
        // "0".
        const MemberPriceInfo price
            = getMemberPriceInfo(card.level_id, pricing.setting_id, pricing.setting, pricing.rules);
        // Two questions choose among four ways to pay. Types 1 and 5 pay from their balance, the
        // remaining types only bring a discount; in both cases a fixed member price, if the level
        // has one, selects the AtMemberPrice variant.
        const bool paysFromBalance = card.member_type == 1 || card.member_type == 5;
        if (paysFromBalance && price.has_member_price)
            payFeeFromCardBalanceAtMemberPrice(card, pricing.tableLine, price, pricing.plan,
                pricing.member_card_discount, last, FeeKind::TableFee);
        else if (paysFromBalance)
            payFeeFromCardBalance(
                card, pricing.tableLine, pricing.plan, pricing.member_card_discount, last, FeeKind::TableFee);
        else if (price.has_member_price)
            applyCardDiscountToFeeAtMemberPrice(card, pricing.tableLine, price, pricing.plan,
                pricing.member_card_discount, last, FeeKind::TableFee);
        else
            applyCardDiscountToFee(
                card, pricing.tableLine, pricing.plan, pricing.member_card_discount, last, FeeKind::TableFee);
    }
}

// Unlike the table fee, type 1 alone pays from its balance here, so a type 5 card ends up in the
// discount branch. is_allow_discount takes the place of the member discount switch.
void BillingMgr::payServeFeeWithCards(RecordPricing &pricing, QList<BillingMemberCard> &cards)
{
    const bool cardsPay = !cards.isEmpty() && pricing.is_allow_balance_deduct != 0
        && Money::isPositive(pricing.serveLine.payable_amount, Money::Precision::TenthOfCent);
    if (!cardsPay)
        return;
    const int lastCard = cards.size() - 1;
    for (int i = 0; i <= lastCard; ++i) {
        BillingMemberCard &card = cards[i];
        if (card.member_type == 1)
            payFeeFromCardBalance(card, pricing.serveLine, pricing.plan, pricing.is_allow_discount,
                i == lastCard, FeeKind::ServeFee);
        else
            applyCardDiscountToFee(card, pricing.serveLine, pricing.plan, pricing.is_allow_discount,
                i == lastCard, FeeKind::ServeFee);
    }
}

void BillingMgr::payGoodsWithCards(RecordPricing &pricing, QList<BillingMemberCard> &cards)
{
    FeeDeduction &cardCommodities = pricing.cardCommodities;
    const bool cardsPay = !cards.isEmpty()
        && (Money::isPositive(cardCommodities.payable_amount, Money::Precision::TenthOfCent)
            || Money::isPositive(pricing.otherCommodities.payable_amount, Money::Precision::TenthOfCent));
    if (!cardsPay)
        return;
    const int lastCard = cards.size() - 1;
    for (int i = 0; i <= lastCard; ++i) {
        BillingMemberCard &card = cards[i];
        if (card.member_type == 1) {
            // The 1 stands where the other fees pass their discount switch: for goods the card
            // discount is not tied to a setting.
            payFeeFromCardBalance(card, cardCommodities, pricing.plan, 1, i == lastCard, FeeKind::CommFee);
        } else if (i == lastCard) {
            // A card that cannot pay goods from its balance counts only when it is the last one,
            // so several such cards do not stack their discounts.
            const double rate = commodityRate(card);
            // Records the rate for the plan with nothing deducted; the balance is the same before
            // and after.
            CardPaymentDetail detail;
            detail.card_id = card.id;
            detail.original_balance = card.balance;
            detail.remaining_balance = card.balance;
            detail.discount_rate = rate;
            detail.deductible_amount = 0;
            detail.actual_cost = 0;
            detail.fee_type = QStringLiteral("comm_fee_partial");
            pricing.plan.payment_details.append(detail);
            // The discount applies to what earlier cards left unpaid. With payable 100, remaining
            // 40 and a rate of 0.9, payable becomes 100 - 0.1 x 40 = 96 and remaining 36. Payable
            // must be changed first, since it needs the remaining amount from before the discount.
            cardCommodities.payable_amount -= (1.0 - rate) * cardCommodities.remaining_amount;
            cardCommodities.remaining_amount *= rate;
        }
    }
    // Purchases no member card may pay get the rate of the first card with money left.
    int rated = lastCard;
    // Balances of 0, 25 and 10 pick the second card; if none has money left, the last card stays
    // chosen.
    for (int i = 0; i <= lastCard; ++i)
        if (cards[i].balance > 0) {
            rated = i;
            break;
        }
    // One card sets the rate for these goods, so it is passed as the last one whatever its place
    // in the list.
    applyCardDiscountToFee(cards[rated], pricing.otherCommodities, pricing.plan, 1, true, FeeKind::CommFee);
}

void BillingMgr::priceRecordAssistants(
    int id, QList<BillingMemberCard> &cards, QList<CouponDeduct> &coupons, PricingFor pricingFor)
{
    // The assistant bookings, with this record's own coupon list (not the batch's).
    const CouponKinds assistantKinds = couponKind(CouponAssistant) | couponKind(CouponRant);
    QList<CouponDeduct> ownCoupons = m_passReads
        ? m_passReads->couponLines(QString::number(id), assistantKinds)
        : CouponCalls::loadCouponDeducts(QString::number(id), 0, assistantKinds);
    QList<int> bookings;
    // Falls back to a direct lookup when there is no PassReads or it has no answer for this
    // record.
    if (!m_passReads || !m_passReads->assistantBookings(id, &bookings))
        bookings = collectAssistantRecordIds(id);
    for (int booking : bookings)
        processAssistantRecordCost(booking, cards, ownCoupons, pricingFor);
    // With bookings, the record's own list is written at once; it is separate from the batch's
    // list, which is written after all records.
    if (!bookings.isEmpty())
        writeCouponLines(ownCoupons);
    else
        // No bookings (any more): nothing of the assistants is taken, written with the batch.
        CouponCalls::pricing(coupons, id, assistantKinds);
}

void BillingMgr::saveRecordPricing(const QJsonObject &record, RecordPricing &pricing)
{
    // Adds up what the customer still owes after the cards, over the same four lines as the total
    // below.
    pricing.plan.remaining_payment = pricing.tableLine.remaining_amount + pricing.serveLine.remaining_amount
        + pricing.cardCommodities.remaining_amount + pricing.otherCommodities.remaining_amount;
    // Adjusts the table fee and the remaining payment, so it has to stand after the sum it changes
    // and before the total, which must contain the adjusted table fee.
    adjustQuotaFee(record, pricing.tableLine.payable_amount, pricing.plan.remaining_payment);
    pricing.total = pricing.tableLine.payable_amount + pricing.serveLine.payable_amount
        + pricing.cardCommodities.payable_amount + pricing.otherCommodities.payable_amount;

    // Mixes two sources: price and seconds as calculated, the discounted price as the cards left
    // it. A fee of 20, discounted to 18 and lowered by a card to 17.1, is saved as 20 and 17.1.
    ServeFeeResult serveResult;
    serveResult.serve_price = pricing.serveFee.serve_price;
    serveResult.discounted_serve_price = pricing.serveLine.payable_amount;
    serveResult.serve_second = pricing.serveFee.serve_second;
    // Comes last, when lines, total and plan no longer change; the table fee is handed over as
    // payable first and original second.
    saveBillingResult(QString::number(pricing.id), record, pricing.duration, pricing.tableLine.payable_amount,
        pricing.tableLine.original_amount, serveResult, pricing.cardCommodities, pricing.otherCommodities,
        pricing.total, pricing.discount.applied_kind, pricing.discount.applied_factor, pricing.plan);
}

