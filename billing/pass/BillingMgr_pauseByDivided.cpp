/*
 * Books paused spans for records priced under mode 4 and reprices assistant bookings up to one
 * given moment. recalculateAssistantRows takes each row through pause counting, elapsed time,
 * price and countdown, then writes money and timer back in one update. Moving timer to now
 * matters: the next run counts the pause and the countdown from there, so an update that left it
 * behind would count the same seconds twice.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/payment/PaymentJournal.h"
#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/timePauseByDivided.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// bookPausedSpan reports the booked seconds through the pointer; booked starts at 0, so a call
// that sets nothing returns 0.
int BillingMgr::accumulateAssistantPauseByDivided(
    const AssistantRecordInfo &info, const QString &start, const QString &end)
{
    qint64 booked = 0;
    tables::timePauseByDivided::bookPausedSpan(1, info.id, info.charge_id, info.setting_id, start, end,
        "BillingMgr::updateTimePauseByDividedForAssistant", &booked);
    return static_cast<int>(booked);
}

void BillingMgr::modeId4StopBilling(int billingRecordId, const QString &end)
{
    QSqlQuery q(g_dbLocal);
    // A record of another type, a missing id and a failed query all end here with nothing booked.
    q.prepare(QStringLiteral("select id, charge_id, setting_id, timer from billingRecord where type in (4,5,7) "
                             "and id = ?"));
    q.addBindValue(billingRecordId);
    if (!q.exec() || !q.next())
        return;
    const qint64 chargeId = q.value(1).toLongLong();
    // The mode comes from the charge snapshot, as in processTablePauseStatusSeparately, and only
    // mode 4 keeps pauses by divided period. The span then runs from the stored timer to end.
    if (tables::chargeSnapshot::modeId(chargeId, q.value(2).toLongLong()) != 4)
        return;
    tables::timePauseByDivided::bookPausedSpan(0, q.value(0).toLongLong(), chargeId, q.value(2).toLongLong(),
        q.value(3).toString(), end, "BillingMgr::modeId4StopBilling");
}

// Returns the leading part of an update's set list, each piece ending in a comma because the
// caller appends more columns. With left = -20, way_type 1 gives "way_second = -20,status = 3,",
// while way_type 2 leaves status alone and sets endAt to 20 seconds before now, the moment the
// countdown ran out.
QString BillingMgr::checkAssistantCountdown(int id, int left, const QSqlRecord &row, const QString &now,
    qint64 nowSeconds, int hours, int minutes, QString *endAt)
{
    Q_UNUSED(now);
    Q_UNUSED(hours);
    Q_UNUSED(minutes);
    QString result = QStringLiteral("way_second = %1,").arg(left);
    const int wayType = row.value(QStringLiteral("way_type")).toInt();
    if (left < 1) {
        if (wayType == 1)
            result += QStringLiteral("status = 3,");
        else if (wayType == 2 && endAt)
            *endAt = QDateTime::fromSecsSinceEpoch(nowSeconds + left).toString(TimeText::kDateTime);
    }
    // The reminder covers the last five minutes, 0 and 300 included; an overrun countdown sends
    // none.
    if (left >= 0 && left <= 300)
        remindAssistantCountdown(id, row.value(QStringLiteral("poolNumber")).toString(),
            row.value(QStringLiteral("assistant_name")).toString(), left);
    return result;
}

void BillingMgr::recalculateAssistantRows(QSqlQuery &query, const QString &now, qint64 nowSeconds)
{
    // Read in full first: the write-backs go to the same table.
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();

    for (const QSqlRecord &row : rows) {
        auto whole = [&](const char *column) { return row.value(QLatin1String(column)).toInt(); };
        AssistantRecordInfo info;
        info.id = whole("id");
        info.status = whole("status");
        info.setting_id = whole("setting_id");
        info.charge_id = whole("charge_id");
        info.start_time = row.value(QStringLiteral("start_time")).toString();
        info.timer = row.value(QStringLiteral("timer")).toString();
        if (info.timer.isEmpty())
            info.timer = info.start_time;
        info.way = whole("way");
        info.way_second = whole("way_second");
        info.stop_billing_second = whole("stop_billing_second");
        const int member = whole("member");
        const int levelId = whole("level_id");

        const QPair<QJsonObject, QJsonObject> charge = getChargeSettingAndRules(info.charge_id, info.setting_id);
        QJsonObject rules = charge.first;
        const QJsonObject settingRows = charge.second;

        // A booking not running has been paused (or ended) since its timer.
        const int paused = info.status != 0 ? accumulateAssistantPause(info, now) : 0;

        const QDateTime start = TimeText::parse(info.start_time);
        if (!start.isValid()) {
            qWarning().noquote() << "助教开始时间无效:" << info.id << info.start_time;
            continue;
        }
        const int startingMinutes
            = settingRows.value(QStringLiteral("0")).toObject().value(QStringLiteral("starting_time")).toInt();
        // The stored stop_billing_second and the pause just counted are both taken off, so info
        // must keep the value read before that count.
        qint64 seconds = nowSeconds - start.toSecsSinceEpoch() - paused - info.stop_billing_second;
        // The time after the end of a running countdown is not charged.
        if (info.status == 0 && info.way != 0 && info.way_second < 0)
            seconds += info.way_second;
        seconds = std::max<qint64>(0, seconds);
        // Over 30 odd seconds round up to a minute, but not before the starting time is reached:
        // 1000 seconds make 17 minutes with a starting time of 10, and 16 with one of 20.
        int wholeMinutes = static_cast<int>(seconds / 60);
        if (seconds >= startingMinutes * 60 && seconds % 60 > 30)
            wholeMinutes += 1;
        const int hours = wholeMinutes / 60;

        // Must come before site(), which prices from the same rules object.
        if (member != 0 && levelId != 0)
            applyFixedMemberPrice(levelId, info.setting_id, settingRows, rules);
        QJsonObject sections;
        Bill::Billing billing;
        const double price
            = Money::cents(billing.site(settingRows, rules, hours, wholeMinutes - 60 * hours, info.start_time,
                               now, QString::number(info.id), static_cast<int>(seconds), 1, sections, 0),
                Money::Rounding::Binary);

        QString fragment;
        QString endAt;
        if (info.way != 0 && info.status == 0) {
            const QDateTime counted = TimeText::parse(info.timer);
            // way_second is what was left at the last timer, so just the time since then comes
            // off; an unreadable timer takes off nothing.
            const int left = info.way_second
                - static_cast<int>(counted.isValid() ? nowSeconds - counted.toSecsSinceEpoch() : 0);
            fragment = checkAssistantCountdown(info.id, left, row, now, nowSeconds, hours, wholeMinutes, &endAt);
        }
        PaymentJournal::executeSql(Write::Statement(QStringLiteral("update assistantRecord set ") + fragment
                                           + QStringLiteral("timer = ?, assistant_origin_money = ?, "
                                                            "assistant_money = ? where id = ?"),
                                       { now, Money::fixed(price), Money::fixed(price), info.id }),
            "BillingMgr::recalculateAssistantRows", __LINE__);
        // Runs after the update, so the price and the new timer are already written when the
        // booking is finished.
        if (!endAt.isEmpty())
            finishAssistantAt(info.id, endAt);
    }
}
