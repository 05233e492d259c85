#include "billing/session/SessionEnd.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/lights/TableLights.h"
#include "billing/checkout/CheckoutFlash.h"
#include "billing/session/CheckoutFlashTimer.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/orders.h"
#include "db/tables/timePauseByDivided.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace SessionEnd {

namespace {

    const char *const kFinish = "BillingRecord::poolBillingFinish";
    const char *const kContinue = "BillingRecord::poolBillingContinue";

    QJsonObject internalError()
    {
        return BridgeReply::fail(QStringLiteral("修改失败，内部错误"));
    }

    // The columns of the first record of the given types that the request names.
    struct Record
    {
        bool found = false;
        qint64 id = 0;
        int type = 0;
        qint64 orderId = 0;
        qint64 number = 0;
        qint64 chargeId = 0;
        qint64 settingId = 0;
        qint64 stopBillingSecond = 0;
        QString end;
        QString poolNumber;
    };

    Record findRecord(const QString &types, qint64 id, qint64 orderId)
    {
        Record r;
        QSqlQuery q(g_dbLocal);
        const QString sql = QStringLiteral("select * from billingRecord where type ") + types
            + (id != 0 ? QStringLiteral(" and id = ") + SqlQuote::integer(id)
                       : QStringLiteral(" and order_id = ") + SqlQuote::integer(orderId));
        if (!q.exec(sql) || !q.next())
            return r;
        const QSqlRecord row = q.record();
        auto value = [&](const char *column) { return q.value(row.indexOf(QLatin1String(column))); };
        r.found = true;
        r.id = value("id").toLongLong();
        r.type = value("type").toInt();
        r.orderId = value("order_id").toLongLong();
        r.number = value("number").toLongLong();
        r.chargeId = value("charge_id").toLongLong();
        r.settingId = value("setting_id").toLongLong();
        r.stopBillingSecond = value("stop_billing_second").toLongLong();
        r.end = value("end").toString();
        r.poolNumber = value("poolNumber").toString();
        return r;
    }

    QString remoteNotice(int server)
    {
        switch (server) {
        case 2:
            return QStringLiteral("收到小程序端的关灯请求");
        case 3:
            return QStringLiteral("收到APP端的关灯请求");
        case 4:
            return QStringLiteral("收到智慧屏端的关灯请求");
        default:
            return QString();
        }
    }

    // Finishes the running and paused assistants of the bill at the table's end. Each one stands alone: one
    // that the assistant service refuses is undone by itself and the end goes on.
    bool finishAssistants(const QString &ids, const QString &end)
    {
        if (ids.isEmpty())
            return true;
        struct Booking
        {
            qint64 id;
            int status;
            QJsonValue modeId;
        };
        QList<Booking> bookings;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral(
                        "select assistantRecord.*,chargeSetting.mode_id from assistantRecord left join "
                        "chargeSetting on assistantRecord.charge_id = chargeSetting.id where "
                        "assistantRecord.billing_record_id in (")
                + ids + QStringLiteral(") and assistantRecord.status in (0,3);"))) {
            Database::recordError(q.lastQuery(), QLatin1String(kFinish), __LINE__);
            return false;
        }
        const QSqlRecord row = q.record();
        while (q.next())
            bookings.append({ q.value(row.indexOf(QStringLiteral("id"))).toLongLong(),
                q.value(row.indexOf(QStringLiteral("status"))).toInt(),
                QJsonValue::fromVariant(q.value(row.indexOf(QStringLiteral("mode_id")))) });
        q.finish();

        for (const Booking &booking : bookings) {
            TransactionScope part(kFinish, TransactionScope::Savepoint);
            const AssistantRecords::Outcome done
                = AssistantRecords::finish({ { QStringLiteral("assistant_id"), booking.id },
                    { QStringLiteral("mode_id"), booking.modeId }, { QStringLiteral("end_time"), end } });
            if (!done.succeeded()) {
                qDebug() << "助教结束失败" << booking.id << done.reply;
                part.rollback();
                continue;
            }
            // The finish closes the pause itself; this closes one left open by any other way.
            if (booking.status == 3
                && Database::selectExists(
                    QStringLiteral("select id from stopRecord where switchType = 0 and type = 1 "
                                   "and parent_id = ")
                    + SqlQuote::integer(booking.id))
                && Database::stopRecord(1, 1, 0, int(booking.id), QString(), QString())
                        .value(QStringLiteral("status"))
                        .toInt()
                    != 200) {
                part.rollback();
                continue;
            }
            // Released, the finish's notices wait for the caller's commit; rolled back, they go.
            part.commit();
        }
        return true;
    }

} // namespace

QJsonObject checkRequest(const QJsonObject &data, qint64 *id, qint64 *orderId)
{
    if (!data.contains(QStringLiteral("id")) && !data.contains(QStringLiteral("order_id")))
        return BridgeReply::fail(QStringLiteral("修改失败，未传id"));
    *id = JsonRead::integerOr(data.value(QStringLiteral("id")), 0);
    *orderId = JsonRead::integerOr(data.value(QStringLiteral("order_id")), 0);
    if (*id == 0 && *orderId == 0)
        return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));
    return {};
}

Outcome finish(const QJsonObject &data)
{
    qDebug() << data << kFinish;
    Outcome out;
    qint64 requestedId = 0;
    qint64 requestedOrder = 0;
    out.reply = checkRequest(data, &requestedId, &requestedOrder);
    if (!out.reply.isEmpty())
        return out;
    const int server = int(JsonRead::integerOr(data.value(QStringLiteral("server")), 0));

    const Record record = findRecord(QStringLiteral("in (0,4,7)"), requestedId, requestedOrder);
    if (!record.found) {
        out.reply = BridgeReply::fail(QStringLiteral("修改失败，请刷新重试"));
        return out;
    }
    if (record.type == 7) {
        out.reply = QJsonObject { { QStringLiteral("status"), 201 },
            { QStringLiteral("message"), QStringLiteral("重复结束") } };
        return out;
    }
    const qint64 id = record.id;

    // Only the smart screen's end blinks; a row that cannot be written means no flash, not no end.
    const bool flash = server == 4 && CheckoutFlash::enabled() && CheckoutFlash::record(id, record.number);

    // A paused session's open pause ends with it.
    if (record.type == 4
        && Database::selectExists(
            QStringLiteral("select id from stopRecord where switchType = 0 and type = 0 and parent_id = ")
            + SqlQuote::integer(id))
        && Database::stopRecord(1, 0, 0, int(id), QString(), QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200) {
        out.reply = internalError();
        return out;
    }

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const qint64 endTime = TimeText::parse(now).toSecsSinceEpoch();
    // The bill as it stands at this moment, the records merged into it included. The record's own
    // timed end is not carried out meanwhile: the end below is the one that takes place.
    BillingMgr &engine = BillingMgr::GetInstance();
    struct Held
    {
        BillingMgr &engine;
        qint64 id;
        ~Held() { engine.releaseTimedEnd(id); }
    } held { engine, id };
    engine.holdTimedEnd(id);
    if (!CostRefresh::refresh(QString::number(id))) {
        out.reply = internalError();
        return out;
    }

    // A session in play timed to stop is billed up to its timed end: its overrun joins the
    // paused seconds with the end, once.
    qint64 overrun = 0;
    if (record.type == 0) {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("select way,way_type,way_second from billingRecord where id = ")
                + SqlQuote::integer(id))
            || !q.next()) {
            out.reply = internalError();
            return out;
        }
        overrun = engine.timedOverrun(id, q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong());
    }

    // Only a session still running or paused ends: one that its timed end settled or parked
    // meanwhile is not overwritten.
    const QString update = QStringLiteral("update billingRecord set type = 7,end = ") + SqlQuote::text(now)
        + QStringLiteral(",endTime=") + QString::number(endTime) + QStringLiteral(",end_admin_id=")
        + SqlQuote::text(g_strOperatorName)
        + (overrun > 0
                ? QStringLiteral(",stop_billing_second = stop_billing_second+") + QString::number(overrun)
                : QString())
        + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QStringLiteral(" and type in (0,4)");
    qDebug() << update;
    const std::optional<int> ended = Write::runCounted(update, Mirror::Update, kFinish, __LINE__);
    if (!ended) {
        out.reply = internalError();
        return out;
    }
    if (*ended == 0) {
        out.reply = BridgeReply::fail(QStringLiteral("修改失败，请刷新重试"));
        return out;
    }
    // From here on what follows the end is left with the transaction: a failure below answers an
    // error, and the caller's rollback drops it all.
    const qint64 number = record.number;
    // The light goes off before the assistants' notices, as the cashier sees it at the table.
    TransactionScope::afterCommit([number] { TableLights::command(number, 0); });
    if (overrun > 0)
        TransactionScope::afterCommit([id] { BillingMgr::GetInstance().overrunBooked(id); });
    const QString ids = Database::relatedBillingIds(QString::number(id));
    if (!finishAssistants(ids, now)) {
        out.reply = internalError();
        return out;
    }
    if (!tables::orders::markUnpaid(record.orderId, now, kFinish, __LINE__)) {
        out.reply = internalError();
        return out;
    }
    out.reply = BridgeReply::ok(QStringLiteral("操作成功，请及时结账"));

    if (flash)
        TransactionScope::afterCommit([id] { CheckoutFlashTimer::arm(id); });
    if (server != 0) {
        const QJsonObject price
            = CheckoutMgr::GetInstance().calculateOrderPrice({ { QStringLiteral("id"), record.orderId } });
        const QString payable = JsonRead::textOr(
            price.value(QStringLiteral("data")).toObject().value(QStringLiteral("payable")));
        const int useSecond = Database::billingSeconds(ids);
        TransactionScope::afterCommit([server, number, payable, useSecond] {
            const QJsonObject figures { { QStringLiteral("payable"), payable },
                { QStringLiteral("useSecond"), useSecond } };
            qDebug() << figures << "endComputational";
            Database::multiportTtsAndNotification(server, remoteNotice(server),
                QStringLiteral("poolBillingFinishs"), { { QStringLiteral("id"), number } }, figures);
        });
    }
    return out;
}

Outcome resume(const QJsonObject &data)
{
    qDebug() << data << kContinue;
    Outcome out;
    qint64 requestedId = 0;
    qint64 requestedOrder = 0;
    out.reply = checkRequest(data, &requestedId, &requestedOrder);
    if (!out.reply.isEmpty())
        return out;
    const Record record = findRecord(QStringLiteral("= 7"), requestedId, requestedOrder);
    if (!record.found) {
        out.reply = BridgeReply::fail(QStringLiteral("修改失败，请刷新重试"));
        return out;
    }
    const qint64 id = record.id;
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    // A clock set back past the end adds no stopped time, and takes none away.
    const qint64 gap = std::max<qint64>(0, TimeText::parse(record.end).secsTo(TimeText::parse(now)));

    // The ended stretch is a pause of the table: a closed pause row of the record, and its
    // seconds join the stopped seconds below so that it is not charged.
    const QString pause
        = QStringLiteral(
              "insert into stopRecord (switchType,type,status,parent_id,name,start,end,second) values(1,0,0,")
        + SqlQuote::integer(id) + QLatin1Char(',') + SqlQuote::text(record.poolNumber) + QLatin1Char(',')
        + SqlQuote::text(record.end) + QLatin1Char(',') + SqlQuote::text(now) + QLatin1Char(',')
        + SqlQuote::integer(gap) + QStringLiteral(");");
    if (!Write::insert(pause, QStringLiteral("stopRecord"), kContinue, __LINE__)) {
        out.reply = internalError();
        return out;
    }
    // Time-of-day pricing credits each segment with the ended stretch. Its timer is of no use
    // here: every pricing of the ended record moved it on.
    if (gap > 0
        && tables::chargeSnapshot::modeId(record.chargeId, record.settingId) == 4
        && !tables::timePauseByDivided::bookPausedSpan(
            0, id, record.chargeId, record.settingId, record.end, now, kContinue)) {
        out.reply = internalError();
        return out;
    }
    const QString update
        = QStringLiteral("update billingRecord set way=0,way_second=0,way_type=0,total_way_second=0,"
                         "end_admin_id='',type = 0,timer=")
        + SqlQuote::text(now) + QStringLiteral(",end='',endTime=0,stop_billing_second='")
        + SqlQuote::integer(record.stopBillingSecond + gap) + QStringLiteral("' where id = ")
        + SqlQuote::integer(id);
    if (!Write::run(update, Mirror::Update, kContinue, __LINE__)
        || !tables::orders::markRunning(record.orderId, kContinue, __LINE__)
        // A session that runs again no longer awaits its checkout: its flash ends.
        || !CheckoutFlash::forget(id)) {
        out.reply = internalError();
        return out;
    }
    out.reply = BridgeReply::ok(QStringLiteral("操作成功"));
    const qint64 number = record.number;
    TransactionScope::afterCommit([id, number] {
        CheckoutFlash::stop(id);
        TableLights::command(number, 1);
    });
    return out;
}

} // namespace SessionEnd
