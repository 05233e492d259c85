#include "billing/pass/CouponCostPass.h"
#include "billing/kernel/PassLog.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCostPass_values.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/IdList.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace CouponCostPass {

const char *const kFunction = "Initialize::CalculateCostCoupon";

qint64 secondsOf(const QString &text)
{
    return TimeText::parse(text).toSecsSinceEpoch();
}

bool isClosed(const RecordRow &row)
{
    switch (BillingRecordType(row.type)) {
    case BillingRecordType::CheckedOut:
    case BillingRecordType::Transferred:
    case BillingRecordType::Merged:
    case BillingRecordType::Split:
        return true;
    default:
        return row.isPay != 0;
    }
}

ChargeRules Run::charge(int chargeId, int settingId)
{
    const QString key = QString::number(chargeId) + QLatin1Char('/') + QString::number(settingId);
    auto found = reads->charges.find(key);
    if (found == reads->charges.end())
        found = reads->charges.insert(key, tables::chargeSnapshot::charge(chargeId, settingId));
    return found.value();
}

bool Run::write(const Write::Statement &statement, Mirror mirror, int line)
{
    const bool stored = Write::run(statement, mirror, kFunction, line);
    if (!stored)
        failed = true;
    return stored;
}

namespace {

Reads *g_sharedReads = nullptr;
// The statements of the runs prepared once while a SharedReads lives.
PreparedStatements::Keep *g_keep = nullptr;

} // namespace

SharedReads::SharedReads()
{
    if (g_sharedReads)
        return;
    g_sharedReads = new Reads;
    g_keep = new PreparedStatements::Keep;
    m_owns = true;
}

SharedReads::~SharedReads()
{
    if (!m_owns)
        return;
    delete g_keep;
    g_keep = nullptr;
    delete g_sharedReads;
    g_sharedReads = nullptr;
}

} // namespace CouponCostPass

namespace {

using namespace CouponCostPass;

const QStringList kLevelColumns { QStringLiteral("play_status"), QStringLiteral("play_discount"),
    QStringLiteral("serve_status"), QStringLiteral("serve_discount"), QStringLiteral("zero_play_status"),
    QStringLiteral("zero_play_discount"), QStringLiteral("zero_serve_status"),
    QStringLiteral("zero_serve_discount") };

// The group's rows in the pass's order, with everything each record needs that one statement
// can bring: its table and table type, its purchase sums and its member rows. The ids are bound
// (a JSON array), so one prepared statement serves every group.
QString selectionText();

const QString &selection()
{
    static const QString text = selectionText();
    return text;
}

QString selectionText()
{
    QString levels;
    for (const QString &c : kLevelColumns)
        levels += QStringLiteral(",uml.%1 as l_%1,umlc.%1 as c_%1").arg(c);
    const QString purchases = QStringLiteral(
        "(select sum(userBuyRecord.total_price) from userBuyRecord join commodity on commodity.id = "
        "userBuyRecord.commodity_id where userBuyRecord.billing_record_id = br.id and "
        "userBuyRecord.is_refund = 0 "
        "and commodity.allow_mumber_card_pay = %1 and userBuyRecord.set_meal_in_out = 0)");
    return QStringLiteral(
               "select br.*,pt.is_discount as pt_is_discount,pt.discount as pt_discount,"
               "pt.pool_table_type_id as pt_type_id,pt.is_virtual as pt_is_virtual,ptt.id as ptt_id,"
               "ptt.is_discount as ptt_is_discount,ptt.discount as ptt_discount,")
        + purchases.arg(1) + QStringLiteral(" as card_buy,") + purchases.arg(0)
        + QStringLiteral(
            " as other_buy,um.id as l_id,um.type as l_type,um.second as l_second,"
            "um.level_id as l_level_id,um.balance as l_balance,uml.id as l_level_row,"
            "umc.id as c_id,umc.type as c_type,umc.second as c_second,umc.level_id as c_level_id,"
            "umc.balance as c_balance,umlc.id as c_level_row")
        + levels
        + QStringLiteral(
            " from billingRecord br left join poolTable pt on pt.id = br.number"
            " left join poolTableType ptt on ptt.id = pt.pool_table_type_id"
            " left join userMember um on br.member_id != 0 and um.status = 1 and um.id = br.member_id"
            " left join userMemberLevel uml on uml.id = um.level_id"
            " left join userMemberCloud umc on br.user_member_cloud_id != 0 and umc.status = 1"
            " and umc.stadium_id = br.origin_stadium and umc.id = br.user_member_cloud_id"
            " left join userMemberLevelCloud umlc on umlc.stadium_id = br.origin_stadium and umlc.id = "
            "umc.level_id"
            " where br.id")
        + QLatin1String(SqlQuote::kInBoundList)
        + QStringLiteral(" order by case br.type when 2 then 0 when 3 then 1 when 6 then 2 when 4 then 3"
                         " when 5 then 4 when 7 then 5 when 0 then 6 when 1 then 7 else 8 end,"
                         " br.\"end\" desc, br.id");
}

// The columns of the selection by name. Its text never changes, so their places are looked up
// once for every run; a place is taken again when the row no longer has that name there (a
// column added to the table since).
class Columns
{
public:
    explicit Columns(const QSqlRecord &record)
        : m_record(record)
    {
    }
    QVariant value(const QSqlQuery &q, const QString &name)
    {
        static QHash<QString, int> places;
        auto found = places.find(name);
        if (found == places.end() || found.value() < 0 || m_record.fieldName(found.value()) != name)
            found = places.insert(name, m_record.indexOf(name));
        return found.value() < 0 ? QVariant() : q.value(found.value());
    }

private:
    QSqlRecord m_record;
};

RecordRow::Member memberOf(const QSqlQuery &q, Columns &columns, const QString &prefix)
{
    RecordRow::Member m;
    const auto v = [&](const QString &column) { return columns.value(q, prefix + column); };
    m.found = !v(QStringLiteral("id")).isNull();
    if (!m.found)
        return m;
    m.kind = v(QStringLiteral("type")).toInt();
    m.second = v(QStringLiteral("second")).toLongLong();
    m.levelId = v(QStringLiteral("level_id")).toLongLong();
    m.balance = v(QStringLiteral("balance")).toDouble();
    m.levelFound = !v(QStringLiteral("level_row")).isNull();
    for (const QString &c : kLevelColumns)
        m.level.insert(c, v(c).toDouble());
    return m;
}

RecordRow rowOf(const QSqlQuery &q, Columns &columns)
{
    const auto value = [&](const char *c) { return columns.value(q, QLatin1String(c)); };
    const auto text = [&](const char *c) { return value(c).toString(); };
    const auto whole = [&](const char *c) { return value(c).toLongLong(); };
    const auto real = [&](const char *c) { return value(c).toDouble(); };
    RecordRow r;
    r.id = whole("id");
    r.type = int(whole("type"));
    r.start = text("start");
    r.end = text("end");
    r.timer = text("timer");
    r.billingTime = text("billing_time");
    r.stopBillingSecond = whole("stop_billing_second");
    r.serveSecond = whole("serve_second");
    r.chargeId = int(whole("charge_id"));
    r.settingId = int(whole("setting_id"));
    r.number = whole("number");
    r.poolNumber = text("poolNumber");
    r.memberId = whole("member_id");
    r.memberType = int(whole("member_type"));
    r.userCloudId = whole("user_cloud_id");
    r.userMemberCloudId = whole("user_member_cloud_id");
    r.originStadium = whole("origin_stadium");
    r.memberTime = whole("member_time");
    r.setMealInOut = whole("set_meal_in_out");
    r.setMealSecond = whole("set_meal_second");
    r.autoEntireId = int(whole("auto_entire_id"));
    r.way = whole("way");
    r.wayType = int(whole("way_type"));
    r.waySecond = whole("way_second");
    r.originalPrice = real("original_price");
    r.siteUseFee = real("site_use_fee");
    r.price = real("price");
    r.isPay = int(whole("is_pay"));
    const auto nullable = [&](const char *c) {
        const QVariant v = value(c);
        return v.isNull() ? kNull : v.toLongLong();
    };
    r.links = { nullable("type"), nullable("exchange_id"), nullable("is_charging"), nullable("charge_id"),
        nullable("set_meal_in_out") };
    r.tableIsDiscount = int(whole("pt_is_discount"));
    r.tableDiscount = real("pt_discount");
    r.poolTableTypeId = whole("pt_type_id");
    r.isVirtual = int(whole("pt_is_virtual"));
    r.hasTableType = !value("ptt_id").isNull();
    r.typeIsDiscount = int(whole("ptt_is_discount"));
    r.typeDiscount = real("ptt_discount");
    r.cardPayableBuy = real("card_buy");
    r.otherBuy = real("other_buy");
    r.local = memberOf(q, columns, QStringLiteral("l_"));
    r.chain = memberOf(q, columns, QStringLiteral("c_"));
    return r;
}

// The service fee before discount, the service fee and the service seconds.
struct Serve
{
    double origin = 0;
    double fee = 0;
    qint64 seconds = 0;
};

Serve serveFee(Run &run, const RecordRow &row, const Work &work)
{
    Serve serve;
    const ChargeRules charge = run.charge(row.chargeId, row.settingId);
    if (RowValue::whole(charge.setting.value(QStringLiteral("0")).toObject().value(QStringLiteral("serve")))
        == 0)
        return serve;
    const QString key = QString::number(row.chargeId) + QLatin1Char('/') + QString::number(row.settingId);
    auto rows = run.reads->serveRows.find(key);
    if (rows == run.reads->serveRows.end()) {
        const QString sql = row.settingId != 0
            ? QStringLiteral("select * from chargeServeCost_copy1 where set_id = ")
                + QString::number(row.chargeId) + QStringLiteral(" and setting_id = ")
                + QString::number(row.settingId)
            : QStringLiteral("select * from chargeServeCost where set_id = ") + QString::number(row.chargeId);
        rows = run.reads->serveRows.insert(key, Database::selectList(sql));
    }
    Bill::Billing billing;
    const QJsonObject served = billing.serve(
        rows.value(), work.nowText, work.lastPriced, static_cast<int>(row.serveSecond), row.type);
    serve.origin = RowValue::number(served.value(QStringLiteral("serve_price")));
    serve.seconds = RowValue::whole(served.value(QStringLiteral("serve_second")));
    const bool discounted
        = RowValue::whole(
              rows.value().value(QStringLiteral("0")).toObject().value(QStringLiteral("is_allow_discount")))
        != 0;
    serve.fee = discounted && work.serveFactor > 0 ? work.serveFactor * serve.origin : serve.origin;
    return serve;
}

// The quota follow-up of a running session: a group total less than 3 over the quota is
// shaved off; nearing the quota tells the cashier once per charge setting. False when the timed
// end settled the session.
bool followQuota(Run &run, const RecordRow &row, const Work &work)
{
    const QString id = QString::number(row.id);
    Bill::Billing billing;
    const QJsonObject totals = billing.relatedBillTotals(id);
    const double total = RowValue::number(totals.value(QStringLiteral("total")));
    const double quota = RowValue::number(totals.value(QStringLiteral("quota_pirce")));
    if (total >= quota) {
        const double gap = Money::cents(total - quota, Money::Rounding::Binary);
        if (gap > 0 && gap < 3) {
            const QString g = Money::fixed(gap);
            run.write(QStringLiteral("update billingRecord set site_use_fee = site_use_fee-") + g
                    + QStringLiteral(",original_price = original_price-") + g
                    + QStringLiteral(",price = price -") + g + QStringLiteral(" where id = ") + id,
                Mirror::None, __LINE__);
        }
        if (run.hooks.timedEnd && run.hooks.timedEnd(id, work.nowText, 0) == 3)
            return false;
        return true;
    }
    const QString setting = QString::number(row.settingId);
    const double siteUseFee = RowValue::number(totals.value(QStringLiteral("site_use_fee")));
    if (siteUseFee + 5 >= quota && run.hooks.reminders && !run.hooks.reminders->contains(setting)) {
        NotifyManager::instance()->notify(QStringLiteral("定额提醒"),
            row.poolNumber + QStringLiteral("号台实际费用与定额费用相差不足5元"),
            QStringLiteral("://img/message.png"), QString());
        run.hooks.reminders->append(setting);
    }
    return true;
}

// The coupon covers whole base fees in the pass's order until it runs out: the fee after the
// coupon, the amount left consumed.
double takeCoupon(double baseFee, double &couponLeft)
{
    if (couponLeft <= 0)
        return baseFee;
    if (baseFee - couponLeft <= 0) {
        couponLeft -= baseFee;
        return 0;
    }
    const double afterCoupon = baseFee - couponLeft;
    couponLeft = 0;
    return afterCoupon;
}

// A closed record in re-pricing mode: its base fee is the one it stored, and its table fee keeps
// the discounts it was charged with (its stored table fee over its stored base fee); only the
// coupon's share is taken off. Its price changes by as much as its table fee. A table fee that is
// already no more than the base fee less the coupon's share has the coupon inside it (priced with
// the coupon at checkout, or by an earlier run): the record stays as it is, the share still counts
// as used.
bool spreadOverClosed(Run &run, const RecordRow &row, double &couponLeft)
{
    const double baseFee = Money::cents(row.originalPrice, Money::Rounding::Binary);
    const double afterCoupon = takeCoupon(baseFee, couponLeft);
    qCDebug(passLog) << afterCoupon << "site_price";
    const double share = baseFee - afterCoupon;
    if (share <= 0 || baseFee <= 0
        || !Money::exceeds(row.siteUseFee, baseFee - share, Money::Precision::Cents))
        return true;
    const double net = Money::cents(afterCoupon * (row.siteUseFee / baseFee), Money::Rounding::Binary);
    const double price = Money::cents(row.price - row.siteUseFee + net, Money::Rounding::Binary);
    // One text for every record, prepared once.
    return run.write({ QStringLiteral("update billingRecord set price = ?, site_use_fee = ? where id = ?"),
                         { Money::fixed(price).toDouble(), Money::fixed(net).toDouble(), row.id } },
        Mirror::None, __LINE__);
}

// One record, steps in the pass's order; the coupon amount left is consumed here.
bool priceRecord(Run &run, const RecordRow &row, double &couponLeft)
{
    // Every record starts from its own values: a discount found for one record is not carried
    // into the next.
    // A closed record keeps what it stored, its list price included: nothing of it is derived
    // again from today's rules.
    if (run.repricing && isClosed(row))
        return spreadOverClosed(run, row, couponLeft);
    Work work;
    readContext(run, row, work);
    if (!billedDuration(run, row, work))
        return false;
    const double fee = tableFee(run, row, work);

    const double baseFee = Money::cents(fee, Money::Rounding::Binary);
    const double afterCoupon = takeCoupon(baseFee, couponLeft);
    qCDebug(passLog) << afterCoupon << "site_price";

    double net = applyDiscounts(run, row, work, afterCoupon);
    const Serve serve = serveFee(run, row, work);
    net = Money::cents(applyMemberFactors(row, work, net), Money::Rounding::Binary);
    if (!run.repricing)
        storeSections(run, row, work);

    // The start-up re-pricing writes the figures only: the session's last-priced time and
    // pauses move on with the periodic pass, together with its card and countdown.
    const QString id = QString::number(row.id);
    if (run.repricing) {
        // The figures alone, with the list price and the covered seconds held for this one
        // statement; its text is the same for every record, so it is prepared once.
        const bool seconds = work.coveredSeconds != kNull;
        const auto amount = [](double value) { return Money::fixed(value).toDouble(); };
        QVariantList values { amount(work.originPrice) };
        if (seconds)
            values << work.coveredSeconds;
        values << amount(baseFee) << amount(row.otherBuy) << serve.seconds << amount(serve.fee)
               << amount(net + row.cardPayableBuy + serve.fee) << amount(net) << amount(serve.origin)
               << amount(row.cardPayableBuy) << row.id;
        return run.write(
            { QStringLiteral("update billingRecord set origin_billing_price = ?,")
                    + (seconds ? QStringLiteral("billing_second = ?,") : QString())
                    + QStringLiteral("original_price = ?, comm = ?, serve_second = ?, serve_price = ?, "
                                     "price = ?, site_use_fee = ?, origin_serve_price = ?, buy_fee = ? "
                                     "where id = ?"),
                values },
            Mirror::None, __LINE__);
    }
    const QString sql = QStringLiteral("update billingRecord set ") + work.pausePrefix
        + QStringLiteral("original_price= ") + Money::fixed(baseFee) + QStringLiteral(", comm = ")
        + Money::fixed(row.otherBuy) + QStringLiteral(",serve_second = ") + QString::number(serve.seconds)
        + QStringLiteral(", serve_price = ") + Money::fixed(serve.fee) + QStringLiteral(", price = ")
        + Money::fixed(net + row.cardPayableBuy + serve.fee) + QStringLiteral(", site_use_fee = ")
        + Money::fixed(net) + QStringLiteral(", origin_serve_price = ") + Money::fixed(serve.origin)
        + QStringLiteral(", buy_fee = ") + Money::fixed(row.cardPayableBuy) + QStringLiteral(", timer = '")
        + work.nowText + QStringLiteral("' where id = ") + id + QStringLiteral(";");
    const bool stored = run.write(sql, Mirror::None, __LINE__);
    if (stored && row.isVirtual == 0)
        BillingMgr::GetInstance().usageRateFunction(row.poolNumber, static_cast<int>(work.nowSeconds),
            work.lastPriced, work.pricingStart, static_cast<int>(row.poolTableTypeId));
    if (work.quota)
        followQuota(run, row, work);
    return stored;
}

} // namespace

namespace {

// The group's rows from the records read for all groups, in the pass's order; false when one of
// them was not read there or was priced since.
bool rowsReadBefore(const QList<qint64> &ids, QList<RecordRow> &rows)
{
    if (!g_sharedReads)
        return false;
    const Reads &reads = *g_sharedReads;
    QVector<QPair<int, RecordRow>> found;
    for (qint64 id : ids) {
        if (!reads.requested.contains(id) || reads.priced.contains(id))
            return false;
        const auto record = reads.records.constFind(id);
        if (record != reads.records.constEnd())
            found << record.value();
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &record : qAsConst(found))
        rows << record.second;
    return true;
}

} // namespace

void CouponCostPass::SharedReads::readRecords(const QList<qint64> &ids)
{
    if (!g_sharedReads)
        return;
    Reads &reads = *g_sharedReads;
    reads.records.clear();
    reads.requested.clear();
    reads.priced.clear();
    PreparedStatements::Prepared read(selection());
    if (!read.exec({ SqlQuote::integerArray(ids) }))
        return; // each run reads its own
    QSqlQuery &q = read.query();
    Columns columns(q.record());
    int place = 0;
    while (q.next()) {
        RecordRow row = rowOf(q, columns);
        reads.records.insert(row.id, qMakePair(place++, row));
    }
    for (qint64 id : ids)
        reads.requested.insert(id);
}

CouponCostPass::Outcome CouponCostPass::run(
    const QString &allids, double couponAmount, const CouponPassHooks &hooks)
{
    Outcome outcome;
    QList<qint64> idList;
    if (!IdList::parse(allids, &idList) || idList.isEmpty()) {
        qWarning().noquote() << kFunction << "not a list of record ids:" << allids;
        return outcome;
    }
    const QString ids = IdList::join(idList);
    qCDebug(passLog).noquote() << ids << "ids" << kFunction << __LINE__;
    qCDebug(passLog) << couponAmount << "billingCouponPrice";

    QList<RecordRow> rows;
    if (!rowsReadBefore(idList, rows)) {
        PreparedStatements::Prepared read(selection());
        if (!read.exec({ SqlQuote::integerArray(idList) })) {
            qWarning().noquote() << kFunction << "records not read:" << ids;
            return outcome;
        }
        QSqlQuery &q = read.query();
        Columns columns(q.record());
        while (q.next())
            rows << rowOf(q, columns);
    }

    Reads ownReads;
    Run run;
    run.hooks = hooks;
    run.repricing = g_nRecalcMode != 0;
    run.reads = g_sharedReads ? g_sharedReads : &ownReads;
    run.group = &rows;
    double couponLeft = couponAmount;
    for (const RecordRow &row : rows)
        if (priceRecord(run, row, couponLeft))
            ++outcome.priced;
    outcome.stored = !run.failed;
    if (g_sharedReads)
        for (qint64 id : qAsConst(idList))
            g_sharedReads->priced.insert(id);

    outcome.couponLeft = Money::cents(couponLeft, Money::Rounding::Binary);
    if (outcome.couponLeft > 0)
        qWarning().noquote() << kFunction << "优惠券金额超出台费，未抵扣:" << Money::fixed(outcome.couponLeft)
                             << "billing ids:" << ids;
    return outcome;
}
