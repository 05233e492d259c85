// The context and the billed duration of one record in the coupon-aware pass.

#include "app/state/globals.h"
#include "billing/pass/CouponCostPass_values.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/AlarmSound.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>

#include <algorithm>

namespace {

using namespace CouponCostPass;

// A level row's factors for the balance: the zero-balance twins once the balance is spent.
void levelFactors(const QJsonObject &level, double balance, Work &work)
{
    const QString prefix = balance > 0 ? QString() : QStringLiteral("zero_");
    const auto factor = [&](const QString &kind) {
        return level.value(prefix + kind + QStringLiteral("_status")).toDouble() != 0
            ? level.value(prefix + kind + QStringLiteral("_discount")).toDouble()
            : 1.0;
    };
    work.playFactor = factor(QStringLiteral("play"));
    work.serveFactor = factor(QStringLiteral("serve"));
}

void takeMember(const RecordRow::Member &member, const QString &key, Work &work)
{
    work.cardKind = member.kind;
    work.allowanceKey = key;
    // The card's allowance as stored, as the periodic pass reads it.
    work.allowance = member.second;
    work.levelId = member.levelId;
    if (member.levelFound)
        levelFactors(member.level, member.balance, work);
}

void remindTimedEnd(const RecordRow &row)
{
    if (g_nCountdownVoice != 0)
        TTsMessageClass::instance()->speak(
            QStringLiteral("倒计时提醒:") + row.poolNumber + QStringLiteral("号台5分钟之内定时结束"));
    else
        AlarmSound::instance()->play();
    NotifyManager::instance()->notify(QStringLiteral("倒计时提醒"),
        row.poolNumber + QStringLiteral("号台5分钟之内定时结束！"), QStringLiteral("://img/message.png"),
        QString());
}

bool runsFromBillingTime(int type)
{
    return type == int(BillingRecordType::InPlay) || type == int(BillingRecordType::Paused)
        || type == int(BillingRecordType::Pending) || type == int(BillingRecordType::Ended);
}

// A term card: its allowance shrinks by the time since the record was priced; once spent the
// table time is priced from the moment it ran out. The start-up re-pricing works this out in
// memory only: the card's seconds and the billing start are the periodic pass's to write.
void termCardDuration(Run &run, const RecordRow &row, Work &work)
{
    const bool movedOrMerged
        = row.type == int(BillingRecordType::Transferred) || row.type == int(BillingRecordType::Merged);
    work.allowance += (movedOrMerged ? secondsOf(row.start) : secondsOf(work.lastPriced)) - work.nowSeconds;
    const QString id = QString::number(row.id);
    if (!run.repricing)
        run.write(QStringLiteral("update userMember set second = ") + QString::number(work.allowance)
                + QStringLiteral(" where id = ") + QString::number(row.memberId),
            Mirror::Update, __LINE__);

    if (work.allowance > 0 || !runsFromBillingTime(row.type)) {
        work.billed = 0;
        work.pricingStart = work.nowText;
        return;
    }
    QString billingTime = row.billingTime;
    if (billingTime.isEmpty()) {
        billingTime
            = QDateTime::fromSecsSinceEpoch(work.nowSeconds + work.allowance).toString(TimeText::kDateTime);
        if (!run.repricing)
            run.write(QStringLiteral("update billingRecord set billing_time = '") + billingTime
                    + QStringLiteral("' where id = ") + id,
                Mirror::Update, __LINE__);
    }
    work.billed = work.nowSeconds - secondsOf(billingTime);
    work.pricingStart = billingTime;
}

// The record moved into `target` under the charge setting (the lowest id), in the group's rows;
// null when there is none.
const RecordRow *movedInto(const QList<RecordRow> &group, qint64 target, qint64 charge, qint64 charging)
{
    const RecordRow *found = nullptr;
    for (const RecordRow &r : group)
        if (r.links.type == int(BillingRecordType::Transferred) && r.links.exchangeId == target
            && r.links.isCharging == charging && r.links.chargeId == charge && (!found || r.id < found->id))
            found = &r;
    return found;
}

// The same walk as the file's statements below, over the group's rows: whether a record moved
// into this one stopped charging, and the moves the charging went on through.
void chainInGroup(const QList<RecordRow> &group, const RecordRow &row, Work &work, qint64 &pauses)
{
    const qint64 charge = row.chargeId; // as the statements bind it: NULL reads as 0
    for (const RecordRow &r : group)
        if (r.id != row.id && r.links.type == int(BillingRecordType::Transferred)
            && r.links.exchangeId == row.id && r.links.isCharging == 0 && r.links.chargeId == charge)
            return;
    QList<qint64> chain { row.id };
    for (const RecordRow *next = movedInto(group, row.id, charge, 1); next && !chain.contains(next->id);
         next = movedInto(group, next->id, charge, 1))
        chain << next->id;
    QList<const RecordRow *> moves;
    for (const RecordRow &r : group)
        if (r.id != row.id && chain.contains(r.id) && r.links.type == int(BillingRecordType::Transferred)
            && r.links.isCharging == 1 && r.links.chargeId == charge && r.links.setMealInOut == 0)
            moves << &r;
    std::sort(
        moves.begin(), moves.end(), [](const RecordRow *a, const RecordRow *b) { return a->id < b->id; });
    for (const RecordRow *r : qAsConst(moves))
        pauses += r->stopBillingSecond;
    if (!moves.isEmpty())
        work.pricingStart = moves.first()->start;
}

// Any other record: from its start (or the first start of a session moved along with the
// charging on), less its pauses.
void timeDuration(Run &run, const RecordRow &row, Work &work)
{
    const QString id = QString::number(row.id);
    const QString charge = QString::number(row.chargeId);
    work.pricingStart = row.start;
    qint64 pauses = row.stopBillingSecond;
    if (run.repricing && run.group)
        chainInGroup(*run.group, row, work, pauses);
    else if (!Database::selectExists(
                 QStringLiteral("select id from billingRecord where type = 2 and exchange_id = ") + id
                 + QStringLiteral(" and is_charging = 0 and charge_id = ") + charge
                 + QStringLiteral(" and id != ") + id)) {
        const QString chain = Database::exchangeChainIds(id, charge);
        bool first = true;
        if (!chain.isEmpty())
            Database::forEachRow(
                QStringLiteral("select start,stop_billing_second from billingRecord where type = 2 "
                               "and id in (")
                    + chain + QStringLiteral(") and is_charging = 1 and charge_id = ") + charge
                    + QStringLiteral(" and id != ") + id
                    + QStringLiteral(" and set_meal_in_out = 0 order by id asc;"),
                [&](const QSqlQuery &q) {
                    pauses += q.value(1).toLongLong();
                    if (first)
                        work.pricingStart = q.value(0).toString();
                    first = false;
                });
    }
    // The quota follow-up does not run in re-pricing mode; its flag is not needed there.
    if (!run.repricing) {
        work.relatedIds = Database::relatedBillingIds(id);
        work.quota = !work.relatedIds.isEmpty()
            && Database::selectExists(QStringLiteral("select id from billingRecord where id in (")
                + work.relatedIds + QStringLiteral(") and is_quota = 1"));
    }
    work.billed = work.nowSeconds - secondsOf(work.pricingStart) - pauses;
    if (TimeText::parse(row.billingTime).isValid())
        work.pricingStart = row.billingTime;
}

// A timed session counts down; five minutes ahead the cashier is reminded once, and a due end
// is carried out. False when that settled the session.
bool countDown(Run &run, const RecordRow &row, Work &work)
{
    const QString id = QString::number(row.id);
    const qint64 remaining = row.waySecond + (secondsOf(work.lastPriced) - work.nowSeconds);
    const bool stopping = row.wayType != 0 && row.wayType != 4;
    const bool written = run.write(QStringLiteral("update billingRecord set way_second = ")
            + QString::number(remaining) + QStringLiteral(" where id = ") + id,
        Mirror::None, __LINE__);
    if (written && remaining <= 300 && run.hooks.reminders && !run.hooks.reminders->contains(id)) {
        remindTimedEnd(row);
        run.hooks.reminders->append(id);
    }
    if (remaining > 0)
        return true;
    // The action itself is the timed ends' own (-1: it could not take place).
    const int answer = run.hooks.timedEnd ? run.hooks.timedEnd(id, work.nowText, static_cast<int>(remaining)) : -1;
    if (answer == 3)
        return false;
    if (stopping) {
        // Billed up to the end; once stopped, the overrun joins the paused seconds (once), as the
        // periodic pass does, so it is never taken off twice.
        work.billed = std::max<qint64>(0, work.billed + remaining);
        if (answer != -1 && remaining < 0 && !g_jsonCouponCost.contains(id)) {
            g_jsonCouponCost.insert(id, 1);
            run.write(QStringLiteral("update billingRecord set stop_billing_second = stop_billing_second+")
                    + QString::number(-remaining) + QStringLiteral(" where id = ") + id,
                Mirror::None, __LINE__);
        }
    }
    return true;
}

} // namespace

void CouponCostPass::readContext(Run &run, const RecordRow &row, Work &work)
{
    const QDateTime now = SystemClock::now();
    work.nowText = now.toString(TimeText::kDateTime);
    work.nowSeconds = now.toSecsSinceEpoch();
    work.day = now.toString(TimeText::kDate);
    work.lastPriced = !row.timer.isEmpty()           ? row.timer
        : row.type == int(BillingRecordType::Paused) ? row.start
                                                     : work.nowText;
    // A record that has ended is priced up to its end. An end that is no time (the empty
    // "0000-00-00 00:00:00") gives no instant to price to, so such a record is priced up to now.
    const QDateTime end = TimeText::parse(row.end);
    if (end.isValid()) {
        work.day = row.end.left(10);
        work.nowText = row.end;
        work.nowSeconds = end.toSecsSinceEpoch();
    }

    const qint64 listSeconds = billableSeconds(row.start, row.end, work.lastPriced,
        row.type == int(BillingRecordType::Paused), row.stopBillingSecond);
    if (run.repricing)
        work.originPrice = originBillingPrice(run.charge(row.chargeId, row.settingId), listSeconds, row.start,
            work.nowText, row.id, &work.coveredSeconds);
    else if (!writeOriginBillingPrice(
                 run.charge(row.chargeId, row.settingId), listSeconds, row.start, work.nowText, row.id))
        run.failed = true;

    // Every day a record was last priced on refreshes its statement once in the process.
    const QString pricedDay = work.lastPriced.left(10);
    if (pricedDay != work.day && !g_listStatementDaysRefreshed.contains(pricedDay)) {
        Database::refreshStatement(pricedDay);
        g_listStatementDaysRefreshed.append(pricedDay);
    }

    work.tableFlag = row.tableIsDiscount;
    work.tableFactor = row.tableDiscount;
    if (row.tableIsDiscount != 0) {
        work.discountSource = 4;
        work.discountFactor = row.tableDiscount;
    } else if (row.hasTableType) {
        work.typeFlag = row.typeIsDiscount;
        work.typeFactor = row.typeDiscount;
        if (row.typeIsDiscount != 0) {
            work.discountSource = 3;
            work.discountFactor = row.typeDiscount;
        }
    }
    if (work.discountSource == 0)
        work.discountSource = row.autoEntireId;

    if (row.local.found)
        takeMember(row.local, QStringLiteral("local/") + QString::number(row.memberId), work);
    if (row.chain.found)
        takeMember(row.chain,
            QStringLiteral("chain/") + QString::number(row.originStadium) + QLatin1Char('/')
                + QString::number(row.userMemberCloudId),
            work);
}

bool CouponCostPass::billedDuration(Run &run, const RecordRow &row, Work &work)
{
    if (work.cardKind == 4)
        termCardDuration(run, row, work);
    else
        timeDuration(run, row, work);

    // The countdown moves on with the last-priced time, which the start-up re-pricing leaves alone.
    if (row.way != 0 && row.type == int(BillingRecordType::InPlay) && !run.repricing
        && !countDown(run, row, work))
        return false;

    if (row.type == int(BillingRecordType::Paused)) {
        const qint64 paused = work.nowSeconds - secondsOf(work.lastPriced);
        work.pausePrefix = QStringLiteral("stop_billing_second = stop_billing_second+")
            + QString::number(paused) + QLatin1Char(',');
        work.billed -= paused;
    }
    return true;
}
