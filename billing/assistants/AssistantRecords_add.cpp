/*
 * Books an assistant or a lease item to a session and brings bill, assistant and timers in line
 * with it. The session, the table's limit, the assistant with its level, the start time and double
 * bookings are checked before the insert. A booking without a length then stays in service and its
 * session is priced. One with a length is ended at once through finish(), priced, and passed
 * through finish() again so that the split follows the priced money. Notices and the stop of the
 * leave timer wait for the caller's commit.
 */
#include "billing/assistants/AssistantRecords.h"
#include "billing/pass/AssistantTimes.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimerMgr.h"
#include "services/jobs/Construct.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace AssistantRecords {

namespace {

    const char *const kFunction = "PoolTable::addAssistant";

    // A missing or unreadable field reads as 0, so optional fields can be left out of the request
    // and a missing id simply finds no session or assistant.
    qint64 integerOf(const QJsonObject &request, const char *key)
    {
        return JsonRead::integerOr(request.value(QLatin1String(key)), 0);
    }

    // Commission settings copied into the record: the assistant's own, or its level's when the
    // assistant has none (award_type 0). Kind 1 earns nothing.
    struct Award
    {
        int type = 0;
        // Both amounts are held as SQL number text, ready to be joined unquoted into the insert.
        QString total;
        QString value;
    };

    // Reads the row `q` stands on, which must carry the assistant's own award columns and the
    // level's under their assistant_level_ aliases. Call it before `q` runs another query.
    Award awardOf(const QSqlQuery &q)
    {
        const QSqlRecord r = q.record();
        auto v = [&](const char *column) { return q.value(r.indexOf(QLatin1String(column))); };
        Award award;
        if (v("award_type").toInt() != 0) {
            award.type = v("award_type").toInt();
            // The cast drops the fraction of the assistant's own total: 150.9 is stored as 150.
            // The level's total below keeps its decimals.
            award.total = QString::number(static_cast<qint64>(v("award_total").toDouble()));
            award.value = award.type == 1
                ? QStringLiteral("0")
                : SqlQuote::money(v("award_value").toDouble(), Money::kIntermediate);
        } else {
            award.type = v("assistant_level_award_type").toInt();
            award.total = SqlQuote::money(v("assistant_level_award_total").toDouble(), Money::kIntermediate);
            award.value = award.type == 1
                ? QStringLiteral("0")
                : SqlQuote::money(v("assistant_level_award_value").toDouble(), Money::kIntermediate);
        }
        return award;
    }

    // The keywords are the places of the message: venue, table, time of booking and name. The same
    // layout serves the assistant and the foremen.
    QJsonObject bookingNotice(
        const QString &tel, const QString &poolNumber, const QString &now, const QString &name)
    {
        return { { QStringLiteral("tel"), tel }, { QStringLiteral("keyword1"), g_strStadiumName },
            { QStringLiteral("keyword2"), poolNumber }, { QStringLiteral("keyword3"), now },
            { QStringLiteral("keyword4"), name } };
    }

    // Takes over a nested finish: its refusal is the booking's; what it left for the commit
    // waits with ours.
    bool joined(Outcome &out, const Outcome &nested)
    {
        if (nested.succeeded())
            return true;
        // Only a refusal replaces the reply; after a success add() goes on and writes its own at
        // the end.
        out.reply = nested.reply;
        return false;
    }

} // namespace

// Refusals up to the double booking check leave the database untouched. From the insert on, a
// refusal leaves rows behind that the caller's rollback has to take away, including what a nested
// finish() wrote.
Outcome add(const QJsonObject &request)
{
    qDebug() << request << kFunction;
    Outcome out;
    auto refuse = [&](const QString &message) {
        out.reply = BridgeReply::fail(message);
        return out;
    };

    const qint64 billingRecordId = integerOf(request, "billing_record_id");
    const qint64 assistantUser = integerOf(request, "assistant_user");
    const qint64 minutes = integerOf(request, "min");
    const QString startTimeText = JsonRead::textOr(request.value(QStringLiteral("start_time")));
    const QString divedePerson = JsonRead::textOr(request.value(QStringLiteral("divedePerson")));
    const QString billingId = SqlQuote::integer(billingRecordId);
    const QString userId = SqlQuote::integer(assistantUser);
    QSqlQuery q(g_dbLocal);

    // Stays 0, meaning no limit, when the setting has no row or cannot be read.
    int limit = 0;
    if (q.exec(QStringLiteral("select setPoolTableAssitantsNums from setPoolTableAssitantsNums")) && q.next())
        limit = q.value(0).toInt();

    // The session: a booking needs one that exists.
    if (!q.exec(QStringLiteral(
                    "select number,type,order_id,start,poolNumber,is_pay from billingRecord WHERE id = ")
            + billingId)
        || !q.next())
        return refuse(QStringLiteral("添加失败"));
    // The columns are copied out here because `q` is used again for the assistant, the first start
    // and the charge setting.
    const qint64 tableId = q.value(0).toLongLong();
    const int sessionType = q.value(1).toInt();
    const qint64 orderId = q.value(2).toLongLong();
    const QString poolNumber = q.value(4).toString();
    const bool paid = q.value(5).toInt() == 1;
    if (sessionType == 7)
        return refuse(QStringLiteral("当前台子已结束，无法添加计时助教"));

    // The table's limit counts the assistants (not lease items) serving or paused on any of its
    // sessions.
    if (Database::selectExists(
            QStringLiteral("select id from assistantUser where type = 0 and id = ") + userId)) {
        // A lease item skips this count and is not counted in it. With a limit of 2, two
        // assistants in service refuse a third, while a lease item can still be booked.
        const int serving = Database::selectCount(
            QStringLiteral("select count(*) as count from assistantRecord JOIN billingRecord ON "
                           "assistantRecord.billing_record_id = billingRecord.id JOIN assistantUser ON "
                           "assistantRecord.assistant_user_id = assistantUser.id where "
                           "assistantRecord.status IN ( 0, 3 ) "
                           "and assistantRecord.type = 0 and billingRecord.number =")
            + SqlQuote::integer(tableId));
        if (limit != 0 && serving >= limit)
            return refuse(QStringLiteral("此台助教数量已经达到最大值"));
    }

    // Taken once, so that timer, add_time and the notices of one booking carry the same time.
    const QString now = AssistantTimes::nowText();
    // The inner join gives no row for an assistant whose level does not exist, and such a booking
    // is refused, as the level supplies the charge and possibly the award.
    if (!q.exec(QStringLiteral(
                    "select assistantUser.*,assistantLevel.id as level_id,assistantLevel.name as "
                    "assistant_level_name,"
                    "assistantLevel.award_type as assistant_level_award_type,assistantLevel.award_value as "
                    "assistant_level_award_value,assistantLevel.charge_id,assistantLevel.award_total as "
                    "assistant_level_award_total from assistantUser join assistantLevel on "
                    "assistantUser.assistant_level_id = assistantLevel.id where assistantUser.id = ")
            + userId)
        || !q.next())
        return refuse(QStringLiteral("添加失败"));
    const QSqlRecord user = q.record();
    // Looks a column up by name in the current row, so all uses have to come before the next query
    // on `q`.
    auto u = [&](const char *column) { return q.value(user.indexOf(QLatin1String(column))); };
    const qint64 groupId = u("group_id").toLongLong();
    const QString levelName = u("assistant_level_name").toString();
    const QString tel = u("tel").toString();
    const int kind = u("type").toInt();
    const qint64 chargeId = u("charge_id").toLongLong();
    const QString name = u("name").toString();
    const qint64 levelId = u("assistant_level_id").toLongLong();
    const Award award = awardOf(q);

    // The bills that belong together with this one; the earliest start and the double booking are
    // looked for across all of them. An empty answer falls back to this bill alone, which also
    // keeps the `in (...)` lists below from being empty.
    const QString related = Database::relatedBillingIds(QString::number(billingRecordId));
    const QString relatedIn = related.isEmpty() ? billingId : related;

    // Back-dating: only a session in play or paused, and without a length not before the
    // group's first start.
    QDateTime start = SystemClock::now();
    const bool backDated = !startTimeText.isEmpty();
    // A length is whole minutes of no more than a day, and a back-dated service is over by now.
    constexpr qint64 kMaxMinutes = 24 * 60;
    // Applies to bookings that start now as well. Within the range, minutes * 60 is at most 86400,
    // so the end cannot lie before the start and the multiplication cannot overflow.
    if (minutes < 0 || minutes > kMaxMinutes)
        return refuse(QStringLiteral("此订单无法补挂"));
    if (backDated) {
        // A start time that is given but unreadable is refused; falling back to the present would
        // book a different service than the one asked for.
        if (!AssistantTimes::read(startTimeText, &start))
            return refuse(QStringLiteral("此订单无法补挂"));
        if (sessionType != 0 && sessionType != 4)
            return refuse(QStringLiteral("此订单无法补挂"));
        // A start at 14:00 with 90 minutes ends at 15:30, so it can be booked from 15:30 on.
        // Without a length this just keeps the start out of the future.
        if (start.addSecs(minutes * 60) > SystemClock::now())
            return refuse(QStringLiteral("此订单无法补挂"));
        if (minutes == 0
            && q.exec(QStringLiteral("select start from billingRecord where id in (") + relatedIn
                + QStringLiteral(") order by start asc limit 0,1;"))
            && q.next()) {
            QDateTime first;
            // If the first table opened at 18:00, a start at 17:50 is refused and one at exactly
            // 18:00 is accepted.
            if (AssistantTimes::read(q.value(0).toString(), &first) && start < first)
                return refuse(QStringLiteral("此订单无法补挂，补挂开始时间不能超过最早的开台时间"));
        }
    }
    // A given start is written back in the common time format instead of in the request's own
    // spelling.
    const QString startText = backDated ? AssistantTimes::text(start) : now;
    // A paid or parked bill has had its checkout: no later checkout would collect the booking. A
    // part of a split bill paid on its own keeps its kind.
    if (sessionType == 1 || paid)
        return refuse(QStringLiteral("当前订单已结账，无法添加计时助教"));
    if (sessionType == 5)
        return refuse(QStringLiteral("当前订单已挂单，无法添加计时助教"));

    // Serving and paused records block a second booking on any of the related bills; an ended one
    // does not, so the assistant can be booked again after finishing.
    if (Database::selectExists(QStringLiteral("select id from assistantRecord where billing_record_id in (")
            + relatedIn + QStringLiteral(") and status in (0,3) and assistant_user_id = ") + userId))
        return refuse(QStringLiteral("请勿重复添加，重新添加需要结束后添加"));

    // Among the rows of this charge the one with the highest setting_id counts. The record keeps 0
    // when there is none.
    QString settingId = QStringLiteral("0");
    if (q.exec(QStringLiteral("select setting_id from chargeSetting_copy1 where id = ")
            + SqlQuote::integer(chargeId) + QStringLiteral(" order by setting_id desc limit 0, 1;"))
        && q.next())
        settingId = SqlQuote::integer(q.value(0).toLongLong());

    // The values are matched to the columns by position, 21 of each, so a new column needs its
    // value at the same place. A back-dated start goes into start_time alone; timer and add_time
    // hold the moment of booking. Names pass through SqlQuote::text because they may contain
    // quotes.
    const QString sql
        = QStringLiteral(
              "insert into assistantRecord (group_id,setting_id,way,way_second,way_type,award_total,coach_id,"
              "billing_record_id,charge_id,assistant_user_name,assistant_user_id,assistant_level_id,"
              "assistant_level_name,award_type,award_value,start_time,timer,add_time,type,set_meal_in_out,"
              "status) values(")
        + QStringList { SqlQuote::integer(groupId), settingId, SqlQuote::integer(integerOf(request, "way")),
              SqlQuote::integer(integerOf(request, "way_second")),
              SqlQuote::integer(integerOf(request, "way_type")), award.total,
              SqlQuote::integer(integerOf(request, "coach_id")), billingId, SqlQuote::integer(chargeId),
              SqlQuote::text(name), userId, SqlQuote::integer(levelId), SqlQuote::text(levelName),
              QString::number(award.type), award.value, SqlQuote::text(startText), SqlQuote::text(now),
              SqlQuote::text(now), QString::number(kind),
              SqlQuote::integer(integerOf(request, "set_meal_in_out")), QStringLiteral("0") }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    const std::optional<qint64> inserted
        = Write::insert(sql, QStringLiteral("assistantRecord"), kFunction, __LINE__);
    if (!inserted)
        return refuse(QStringLiteral("添加数据失败"));
    const qint64 recordId = *inserted;

    // Marks the assistant busy. finish() sets the status back to 0 once no service of type 0 is
    // left open, which for a booking with a length happens a few steps further down.
    if (!Write::run(QStringLiteral("update assistantUser set status = 1 where id = ") + userId,
            Mirror::Update, kFunction, __LINE__))
        return refuse(QStringLiteral("修改失败"));

    // The row for the divided person goes in with price 0 and number 1, tied to the new record by
    // its id, so it has to follow the insert.
    if (!divedePerson.isEmpty())
        Database::addDivede({ { QStringLiteral("order_id"), QString::number(orderId) },
            { QStringLiteral("id"), recordId }, { QStringLiteral("unit_price"), 0 },
            { QStringLiteral("total_price"), 0 }, { QStringLiteral("number"), 1 },
            { QStringLiteral("name"), name }, { QStringLiteral("divedePerson"), divedePerson },
            { QStringLiteral("units_id"), QString::number(levelId) },
            { QStringLiteral("units_name"), levelName }, { QStringLiteral("ItemType"), 2 } });

    // Both calls of finish() below get this same text, because each of them writes end_time again.
    const QString endText = AssistantTimes::text(start.addSecs(minutes * 60));
    if (minutes != 0) {
        // A back-dated service with a length is over as soon as it is booked.
        if (!joined(out,
                finish({ { QStringLiteral("assistant_id"), recordId },
                    { QStringLiteral("end_time"), endText } })))
            return out;
    } else {
        // Serving again cancels a pending leave that would set the assistant free.
        Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ") + userId,
            Mirror::None, kFunction, __LINE__);
    }

    QList<QJsonObject> notices;
    // A lease item has nobody to notify, and an assistant without a phone number is left out.
    if (kind == 0 && !tel.isEmpty())
        notices << bookingNotice(tel, poolNumber, now, name);

    if (minutes != 0) {
        // Every open session priced (no board push), then the split taken again from the money the
        // pass left on the finished record.
        BillingMgr::GetInstance().CalculateCostHander(-static_cast<int>(recordId), 0);
        // The record is already ended, and finish() refuses that unless statusInt is present; its
        // presence counts, not its value.
        if (!joined(out,
                finish({ { QStringLiteral("assistant_id"), recordId },
                    { QStringLiteral("end_time"), endText }, { QStringLiteral("statusInt"), 1 } })))
            return out;
    } else {
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(billingRecordId), 0);
        // The leave timer stops after whatever the pass left for the commit.
        TransactionScope::afterCommit([assistantUser] {
            // The name must match the one finish() stops, "AddAssistant" followed by the
            // assistant's id and not the record's.
            TimerMgr::GetInstance().stopTimer("AddAssistant" + std::to_string(assistantUser));
        });
    }

    if (kind == 0 && q.exec(QStringLiteral("SELECT tel FROM assistantheads;")))
        while (q.next())
            notices << bookingNotice(q.value(0).toString(), poolNumber, now, name);
    // The list is copied into the callback, since add() has returned by the time the caller
    // commits. A rollback drops the notices with the booking.
    TransactionScope::afterCommit([notices] {
        for (const QJsonObject &data : notices)
            Construct::runMessageNotification(6, data);
    });

    out.reply = BridgeReply::ok(QStringLiteral("添加成功"));
    return out;
}

} // namespace AssistantRecords
