/*
 * Drives a pricing pass over the open billing records, from timer tick to stored row and signal. A
 * tick enters runCalculation, which loads the records through the DAO and hands them one at a time
 * to processRecord; there the context is built, completed by fillContext, priced by the
 * calculator, written by saveResult and then announced. The busy flag keeps passes from nesting.
 * Exceptions derived from std::exception are caught per record as well as per pass, so one failing
 * record does not end the loop.
 */
#include "billing/autobilling/BillingControl.h"

#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>

#include <exception>

// The DAO, the calculator and the timer are children of this object, so Qt deletes them with it
// and no explicit delete is needed. The timer is only connected here; ticks begin with
// startAutoCalc.
BillingControl::BillingControl(QObject *parent)
    : QObject(parent)
    , dao(new BillingDao(this))
    , calculator(new BillingCalculator(this))
    , timer(new QTimer(this))
{
    initialized = true;
    busy = false;
    intervalMs = 300;
    connect(timer, &QTimer::timeout, this, &BillingControl::onAutoCalcTimeout);
}

BillingControl::~BillingControl()
{
    timer->stop();
}

void BillingControl::startAutoCalc()
{
    // QTimer::start on a running timer would restart its countdown, so repeated calls closer
    // together than the interval could hold off the tick indefinitely.
    if (timer->isActive())
        return;
    timer->start(intervalMs);
    qDebug().noquote() << QStringLiteral("启动自动计费，间隔: %1ms").arg(intervalMs);
}

void BillingControl::stopAutoCalc()
{
    if (!timer->isActive())
        return;
    // Stops further ticks only; a pass already under way runs to its end.
    timer->stop();
    qDebug() << "停止自动计费";
}

void BillingControl::onAutoCalcTimeout()
{
    qDebug() << "[自动计费] 定时器触发" << SystemClock::now().toString(TimeText::kTimeOfDay);
    // A tick that lands during a pass is dropped, not queued: the next one reads the open records
    // afresh.
    if (!busy)
        runCalculation(0);
}

void BillingControl::logCrossDay(const QString &date)
{
    qDebug() << "检测到跨天计费，日期:" << date;
}

// Calls turned away by the two guards emit neither signal, so calculationStarted is seen only for
// a pass that really begins. The busy guard matters when a directly connected slot calls back in
// during the pass.
void BillingControl::runCalculation(int billingId)
{
    if (!initialized) {
        qWarning() << "BillingControl 未初始化";
        return;
    }
    if (busy) {
        qDebug() << "正在计算中，跳过本次";
        return;
    }
    busy = true;
    emit calculationStarted();
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        // A failure while loading ends the whole pass with nothing priced, unlike a failure inside
        // processRecord, which costs one record.
        const QList<AutoBillingRecord> records = dao->getOpenBillingRecords(billingId);
        qDebug() << "加载到" << records.size() << "个计费记录";
        const QString today = SystemClock::today().toString(TimeText::kDate);
        for (const AutoBillingRecord &record : records) {
            qDebug().noquote() << QStringLiteral("处理计费记录 ID:%1, 绑定卡数:%2")
                                      .arg(record.id)
                                      .arg(record.boundCards.size());
            // The first ten characters of the timer text are compared with today's date as text.
            // Only the log depends on the outcome; pricing goes on the same way.
            if (record.timer.left(10) != today)
                logCrossDay(record.timer.left(10));
            processRecord(record);
        }
        qDebug().noquote() << QStringLiteral("计费计算完成，耗时:%1ms").arg(elapsed.elapsed());
    } catch (const std::exception &e) {
        qCritical() << "计费计算异常:" << e.what();
    }
    // Reached after a caught exception too, otherwise one failed load would block all later
    // passes. The flag is cleared before the signal, so a slot on calculationFinished may start
    // another pass.
    busy = false;
    emit calculationFinished();
}

// Returns false before touching the context, so a refused record leaves it as buildContext made
// it.
bool BillingControl::fillContext(const AutoBillingRecord &record, BillingContext &context)
{
    const QJsonObject setting = dao->getChargeSetting(record.charge_id, record.setting_id);
    const QJsonArray rows = dao->getChargeRules(record.charge_id, record.setting_id);
    // A service fee by time is not among the calculator's inputs: its figures would be zeros.
    if (setting.isEmpty() || rows.isEmpty()
        || setting.value(QStringLiteral("serve")).toVariant().toInt() != 0)
        return false;
    const double startingPrice = setting.value(QStringLiteral("starting_fare")).toVariant().toDouble();
    const int startingTime = setting.value(QStringLiteral("starting_time")).toVariant().toInt();
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        context.rules.append(QJsonObject {
            { QStringLiteral("start_hour"), row.value(QStringLiteral("start_time")) },
            { QStringLiteral("end_hour"), row.value(QStringLiteral("end_time")) },
            { QStringLiteral("price_per_hour"), row.value(QStringLiteral("price")).toVariant().toDouble() },
            { QStringLiteral("rule_name"), setting.value(QStringLiteral("name")) },
            { QStringLiteral("starting_price"), startingPrice },
            { QStringLiteral("starting_time"), startingTime } });
    }
    // The single rule takes its hourly price from the first row: rows at 40 and 60 give 40.
    // Calling first() relies on the empty check above.
    context.rule
        = QJsonObject { { QStringLiteral("price_per_hour"),
                            context.rules.first().toObject().value(QStringLiteral("price_per_hour")) },
              { QStringLiteral("starting_time"), startingTime },
              { QStringLiteral("starting_price"), startingPrice },
              { QStringLiteral("service_fee_per_hour"), 0 } };
    context.setMeal = dao->getSetMeal(record.set_meal_in_out);
    context.billingSeconds = calculator->calculateDuration(context);
    for (const BoundCardInfo &bound : record.boundCards) {
        if (bound.member_id <= 0)
            continue;
        MemberCardInfo card;
        // An origin_stadium of 7 makes a cloud card with payFromBalance false; 0 makes a local
        // card with it true.
        card.member_id = bound.member_id;
        card.isCloud = bound.origin_stadium > 0;
        card.stadium_id = bound.origin_stadium;
        // Only the venue's own cards can be deducted here.
        card.payFromBalance = !card.isCloud;
        card.useTime = bound.member_type == 4;
        calculator->addCard(context, card);
    }
    return true;
}

// The context must be complete, cards included, before calculate runs.
void BillingControl::processRecord(const AutoBillingRecord &record)
{
    try {
        BillingContext context = calculator->buildContext(record);
        if (!fillContext(record, context)) {
            // Without its pricing inputs the result would be zeros over the record's figures.
            qWarning() << "计费输入不完整，跳过 ID:" << record.id;
            return;
        }
        const BillingResult result = calculator->calculate(context);
        if (!saveResult(record, result))
            return;
        QJsonArray cards;
        for (const CardAllocation &a : result.cardPayments)
            cards.append(QJsonObject { { QStringLiteral("member_id"), a.member_id },
                { QStringLiteral("allocated_amount"), a.allocated_amount },
                { QStringLiteral("actual_payment"), a.actual_payment },
                { QStringLiteral("discount_applied"), a.discount_applied } });
        const QJsonObject object { { QStringLiteral("id"), record.id },
            { QStringLiteral("total_price"), result.total_price },
            { QStringLiteral("site_use_fee"), result.site_use_fee },
            { QStringLiteral("serve_price"), result.serve_price },
            { QStringLiteral("use_multi_card"), result.use_multi_card },
            { QStringLiteral("total_paid_by_cards"), result.total_paid_by_cards },
            { QStringLiteral("remaining_cash_amount"), result.remaining_cash_amount },
            { QStringLiteral("card_payments"), cards } };
        // Emitted only once saveResult has reported a commit, so listeners do not hear of figures
        // that were not stored.
        emit billingUpdated(record.id, object);
    } catch (const std::exception &e) {
        qCritical() << "处理计费记录异常 ID:" << record.id << "错误:" << e.what();
    }
}

bool BillingControl::saveResult(const AutoBillingRecord &record, const BillingResult &result)
{
    try {
        TransactionScope scope(Q_FUNC_INFO);
        if (!scope.isActive()) {
            qWarning() << "更新计费记录失败 ID:" << record.id;
            return false;
        }
        // The total goes under the key "price" here, but under "total_price" in the signal's
        // object.
        const QJsonObject values { { QStringLiteral("price"), result.total_price },
            { QStringLiteral("site_use_fee"), result.site_use_fee },
            { QStringLiteral("serve_price"), result.serve_price },
            { QStringLiteral("origin_serve_price"), result.origin_serve_price },
            { QStringLiteral("original_price"), result.original_price },
            { QStringLiteral("serve_second"), result.serve_second },
            { QStringLiteral("stop_billing_second"), result.stop_billing_second },
            { QStringLiteral("timer"), result.timer } };
        if (!dao->updateBillingRecord(record.id, values)) {
            qWarning() << "更新计费记录失败 ID:" << record.id;
            scope.rollback();
            return false;
        }
        // The card shares are worked out but not taken: checkout still asks the whole bill of the
        // customer, so a share taken here would be paid twice.
        const bool over = TimeText::parse(record.end).isValid();
        // A valid end time with is_pay 0 means the session is over but unpaid. The loop only
        // warns, once per record and pass, and does not affect the commit.
        if (over && record.is_pay == 0) {
            for (const CardAllocation &a : result.cardPayments) {
                if (a.deducted && a.actual_payment > 0) {
                    qWarning() << "结账未计入会员卡分摊，不扣卡 ID:" << record.id;
                    break;
                }
            }
        }
        return scope.commit();
    } catch (const std::exception &e) {
        qCritical() << "更新数据库异常:" << e.what();
        return false;
    }
}
