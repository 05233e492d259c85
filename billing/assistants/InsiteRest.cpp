/*
 * Books assistants for whole hours on a billing record, changes those hours later and frees each
 * assistant when its time is up. prepare and prepareChange only read and return a value that
 * either carries a refusal or holds all that book and change need to write, so a caller has to
 * test refused() in between. Both writers leave the timer to a callback after the commit, which
 * calls arm; the timer's tick runs end, which waits again or frees the assistant. The assistant's
 * status, its assistantUserTimer row and its named timer describe the same rest and have to change
 * together.
 */
#include "billing/assistants/InsiteRest.h"
#include "billing/pass/AssistantTimes.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>

namespace InsiteRest {

namespace {

    // Labels handed to the write calls as the calling function; kEnd also names the savepoint that
    // the timer's tick opens.
    const char *const kBook = "PoolTable::tableInsiteSuperRest";
    const char *const kChange = "PoolTable::updateTableInsiteSuperRest";
    const char *const kEnd = "PoolTable::stopAssistantStatusSlot";

    // The longest single wait of a timer, in seconds: 24 days, below what its interval in
    // milliseconds can hold. A longer rest (one re-armed at start-up after a change of the
    // clock, say) waits in steps.
    constexpr qint64 kLongestWait = 24 * 24 * 3600;

    // The money columns of a rest record that follow its hours.
    const QStringList &moneyColumns()
    {
        // The order is shared: prepareChange selects these columns after four others and fills
        // perHour by index, and change writes them back by the same index. A column added here is
        // scaled with the hours as well.
        static const QStringList columns { QStringLiteral("assistant_origin_money"),
            QStringLiteral("assistant_money"), QStringLiteral("assistant_pirce"),
            QStringLiteral("origin_billing_price"), QStringLiteral("stadium_price") };
        return columns;
    }

    // One name per assistant, so an assistant has at most one rest timer and arming a new one
    // replaces the old. Id 7 gives "AddAssistant7".
    std::string timerName(qint64 assistantId)
    {
        return "AddAssistant" + std::to_string(assistantId);
    }

    QJsonObject refuse(const QString &message)
    {
        return BridgeReply::fail(message);
    }

    // Replaces the assistant's rest row by one ending at `end`.
    bool writeRestRow(qint64 assistantId, const QString &end, const char *function)
    {
        // The delete comes first so that the assistant keeps a single row, and a failed delete
        // skips the insert. If the insert fails the old row is already gone, so the caller has to
        // roll back.
        return Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ")
                       + SqlQuote::integer(assistantId),
                   Mirror::None, function, __LINE__)
            && Write::run(QStringLiteral("insert into assistantUserTimer (time,assistant_id) values (")
                    + SqlQuote::text(end) + QLatin1Char(',') + SqlQuote::integer(assistantId)
                    + QStringLiteral(");"),
                Mirror::None, function, __LINE__);
    }

} // namespace

// With a price of 100, a surcharge of 20 and 3 hours this gives 360. The surcharge is read from
// the global at each call and is not kept in the entry.
double Entry::money() const
{
    return (singlePrice + g_dStadiumAssistantPrice) * hours;
}

double Entry::venueShare() const
{
    double share = 0;
    // Type 2 takes the ratio of value to total: 30 / 120 of 360 is 90. Type 3 takes a percentage:
    // 25 of 360 is also 90. Other types, and type 2 with a total of zero, which could not be
    // divided by, give the venue nothing.
    if (awardType == 2 && awardTotal != 0)
        share = awardValue / awardTotal * money();
    else if (awardType == 3)
        share = awardValue / 100 * money();
    return share == 0 ? 0 : Money::cents(share, Money::Rounding::Binary);
}

// Returns at the first problem with refusal set; the entries gathered until then stay in the
// result, so only refused() tells whether it may be booked.
Booking prepare(const QJsonObject &request)
{
    Booking b;
    const QJsonObject entries = request.value(QStringLiteral("assistant")).toObject();
    if (entries.isEmpty()
        || !JsonRead::integer(request.value(QStringLiteral("billing_record_id")), &b.billingRecordId)) {
        b.refusal = refuse(QStringLiteral("参数错误"));
        return b;
    }

    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select order_id from billingRecord where id = ")
            + SqlQuote::integer(b.billingRecordId))
        || !q.next()) {
        b.refusal = refuse(QStringLiteral("未查到计费数据"));
        return b;
    }
    b.orderId = q.value(0).toLongLong();

    // Every entry is checked before anything is written: a later entry that cannot be booked
    // leaves the earlier ones unbooked too.
    for (int i = 0; i < entries.size(); ++i) {
        // Entries are looked up by the keys "0", "1" and so on. A gap in the numbering yields an
        // empty object, which has no assistant id and refuses the whole booking.
        const QJsonObject item = entries.value(QString::number(i)).toObject();
        Entry e;
        if (!JsonRead::integer(item.value(QStringLiteral("assistant_user_id")), &e.assistantId)
            || !JsonRead::integer(item.value(QStringLiteral("number")), &e.hours) || e.hours < 1
            || e.hours > kMostHours) {
            b.refusal = refuse(QStringLiteral("参数错误"));
            return b;
        }
        e.coachId = JsonRead::integerOr(item.value(QStringLiteral("coach_id")), 0);
        e.divedePerson = JsonRead::textOr(item.value(QStringLiteral("divedePerson")));

        // The price, the level and the names are the stored ones: a terminal names the assistant
        // and the hours, nothing it is charged.
        if (!q.exec(QStringLiteral("select name,group_id,assistant_level_id from assistantUser where id = ")
                + SqlQuote::integer(e.assistantId))
            || !q.next()) {
            b.refusal = refuse(QStringLiteral("参数错误"));
            return b;
        }
        // The same query object runs the level query next, so the assistant's values are copied
        // out first.
        e.assistantName = q.value(0).toString();
        e.groupId = q.value(1).toLongLong();
        e.levelId = q.value(2).toLongLong();
        if (!q.exec(QStringLiteral("select name,single_assistant_price,super_award_type,super_award_value,"
                                   "super_award_total from assistantLevel where id = ")
                + SqlQuote::integer(e.levelId))
            || !q.next()) {
            b.refusal = refuse(QStringLiteral("挂台失败，未查找到助教等级"));
            return b;
        }
        e.levelName = q.value(0).toString();
        e.singlePrice = q.value(1).toDouble();
        e.awardType = q.value(2).toInt();
        e.awardValue = q.value(3).toDouble();
        e.awardTotal = q.value(4).toDouble();
        b.total += e.money();
        b.entries << e;
    }

    Bill::Billing billing;
    const QString id = QString::number(b.billingRecordId);
    if (billing.isPrepaid(id)) {
        const QJsonObject totals = billing.relatedBillTotals(id);
        // Reaching the prepaid amount exactly is refused too: with 500 paid and 140 on the bill, a
        // booking of 360 fails and one of 359 passes.
        if (JsonRead::moneyOr(totals.value(QStringLiteral("total")), 0) + b.total
            >= JsonRead::moneyOr(totals.value(QStringLiteral("already_pay_price")), 0))
            b.refusal = refuse(QStringLiteral("预付款不足，无法下单"));
    }
    return b;
}

// Expects a booking that was not refused. A failure part way returns at once and leaves the rows
// written so far to the caller's rollback.
AssistantRecords::Outcome book(const Booking &booking)
{
    AssistantRecords::Outcome out;
    const QDateTime now = SystemClock::now();
    const QString nowText = AssistantTimes::text(now);
    const QString surcharge = SqlQuote::money(g_dStadiumAssistantPrice);

    for (const Entry &e : booking.entries) {
        const double money = e.money();
        const double share = e.venueShare();
        // The values follow the column list position by position. For 360 with a venue share of
        // 90, the origin, assistant and billing amounts are 360, assistant_pirce is 270 and
        // stadium_price is 90. The number column holds the hours, which prepareChange later
        // divides by.
        const QString sql
            = QStringLiteral(
                  "insert into assistantRecord (group_id,billing_record_id,single_assistant_price,"
                  "stadium_assistant_price,assistant_user_name,assistant_user_id,assistant_level_id,"
                  "assistant_level_name,assistant_origin_money,assistant_money,status,add_time,assistant_"
                  "pirce,"
                  "stadium_price,coach_id,number,origin_billing_price) values(")
            + QStringList { SqlQuote::integer(e.groupId), SqlQuote::integer(booking.billingRecordId),
                  SqlQuote::money(e.singlePrice), surcharge, SqlQuote::text(e.assistantName),
                  SqlQuote::integer(e.assistantId), SqlQuote::integer(e.levelId), SqlQuote::text(e.levelName),
                  SqlQuote::money(money), SqlQuote::money(money), QStringLiteral("2"),
                  SqlQuote::text(nowText), SqlQuote::money(money - share), SqlQuote::money(share),
                  SqlQuote::integer(e.coachId), SqlQuote::integer(e.hours), SqlQuote::money(money) }
                  .join(QLatin1Char(','))
            + QStringLiteral(");");
        // The new id is needed at once for the commission rows, which change later finds by type 3
        // and this record as their parent.
        const std::optional<qint64> recordId
            = Write::insert(sql, QStringLiteral("assistantRecord"), kBook, __LINE__);
        if (!recordId) {
            out.reply = refuse(QStringLiteral("挂台失败"));
            return out;
        }
        qDebug() << sql;

        if (!e.divedePerson.isEmpty())
            Database::addDivede({ { QStringLiteral("order_id"), QString::number(booking.orderId) },
                { QStringLiteral("id"), *recordId },
                { QStringLiteral("unit_price"), e.singlePrice + g_dStadiumAssistantPrice },
                { QStringLiteral("total_price"), money }, { QStringLiteral("number"), e.hours },
                { QStringLiteral("name"), e.assistantName },
                { QStringLiteral("divedePerson"), e.divedePerson },
                { QStringLiteral("units_id"), QString::number(e.levelId) },
                { QStringLiteral("units_name"), e.levelName }, { QStringLiteral("ItemType"), 3 } });

        // The end is counted from the same moment as add_time: 3 hours booked at 14:00 end at
        // 17:00. change relies on this when it works out the end again from add_time.
        if (!Write::run(QStringLiteral("update assistantUser set status = 2 where id = ")
                    + SqlQuote::integer(e.assistantId),
                Mirror::Update, kBook, __LINE__)
            || !writeRestRow(e.assistantId, AssistantTimes::text(now.addSecs(e.hours * 3600)), kBook)) {
            out.reply = refuse(QStringLiteral("挂台失败"));
            return out;
        }
    }

    // Runs once, after the last record is inserted, so that one pass covers all entries.
    BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(booking.billingRecordId), 0);
    // The rests' timers are armed after whatever the pass left for the commit.
    for (const Entry &e : booking.entries) {
        // Copied into locals because the callback runs after the commit, when the booking passed
        // by reference may no longer exist.
        const qint64 assistantId = e.assistantId;
        const qint64 seconds = e.hours * 3600;
        TransactionScope::afterCommit([assistantId, seconds] { arm(assistantId, seconds); });
    }
    out.reply = BridgeReply::ok(QStringLiteral("挂台成功"));
    return out;
}

Change prepareChange(const QJsonObject &request)
{
    Change c;
    qint64 number = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &c.recordId)
        || !JsonRead::integer(request.value(QStringLiteral("number")), &number)) {
        c.refusal = refuse(QStringLiteral("参数错误"));
        return c;
    }
    // number is the size of the change and must be positive; the direction comes from type alone.
    if (number == 0) {
        c.refusal = refuse(QStringLiteral("没有修改"));
        return c;
    }
    if (number < 0) {
        c.refusal = refuse(QStringLiteral("参数错误"));
        return c;
    }
    c.lengthen = JsonRead::integerOr(request.value(QStringLiteral("type")), 0) != 0;

    // A paid rest (status 1) is settled: its hours and money stay as they were paid.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select add_time,assistant_user_id,billing_record_id,number,")
            + moneyColumns().join(QLatin1Char(','))
            + QStringLiteral(" from assistantRecord where status in (0,2,3) and id = ")
            + SqlQuote::integer(c.recordId))
        || !q.next()) {
        c.refusal = refuse(QStringLiteral("数据错误"));
        return c;
    }
    c.addTime = q.value(0).toString();
    c.assistantId = q.value(1).toLongLong();
    c.billingRecordId = q.value(2).toLongLong();
    c.storedHours = q.value(3).toDouble();
    // The hourly rates below divide by the stored hours, so a record without hours cannot be
    // changed.
    if (c.storedHours == 0) {
        c.refusal = refuse(QStringLiteral("数据错误"));
        return c;
    }
    for (int i = 0; i < moneyColumns().size(); ++i) {
        const double amount = q.value(4 + i).toDouble();
        // An amount of 360 over 3 hours is kept as 120 per hour, and an amount of zero stays zero.
        // Using the stored amounts keeps the prices of the booking even if the level's price has
        // changed since.
        c.perHour << (amount > 0 ? amount / c.storedHours : amount);
    }
    // Lengthening 3 hours by 2 gives 5. Shortening them by 4 gives -1, which is not refused here:
    // change treats zero or less as a removal. The upper limit applies to the resulting hours, not
    // to the step.
    c.newHours = c.lengthen ? c.storedHours + number : c.storedHours - number;
    if (c.newHours > kMostHours) {
        c.refusal = refuse(QStringLiteral("参数错误"));
        return c;
    }
    // Filled for a lengthening only: 2 more hours at 120 add 240.
    if (c.lengthen)
        c.added = c.perHour.value(moneyColumns().indexOf(QStringLiteral("assistant_money"))) * number;
    return c;
}

AssistantRecords::Outcome change(const Change &c)
{
    AssistantRecords::Outcome out;
    const QString record = SqlQuote::integer(c.recordId);
    const QString assistant = SqlQuote::integer(c.assistantId);
    const qint64 assistantId = c.assistantId;
    // Sets the refusal as the reply and returns the outcome, so that each failed write can leave
    // in one statement.
    auto failed = [&](const QString &message) {
        out.reply = refuse(message);
        return out;
    };
    // The same two writes as freeAssistant but without a savepoint, so they stand or fall with the
    // rest of the change.
    auto freeNow = [&] {
        return Write::run(QStringLiteral("update assistantUser set status = 0 where id = ") + assistant,
                   Mirror::Update, kChange, __LINE__)
            && Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ") + assistant,
                Mirror::None, kChange, __LINE__);
    };
    // Holds the id by value because it runs after the commit, once this function has returned. The
    // timer must outlive a rollback, so it is not stopped any earlier.
    auto stopTimer = [assistantId] { TimerMgr::GetInstance().stopTimer(timerName(assistantId)); };

    if (!c.lengthen && c.newHours <= 0) {
        // Shortened to nothing: the rest goes with its commission, the assistant is free.
        if (!Write::run(QStringLiteral("delete from assistantRecord where id = ") + record, Mirror::Delete,
                kChange, __LINE__))
            return failed(QStringLiteral("数据错误"));
        if (!freeNow()
            || !Write::run(
                QStringLiteral("delete from divideRecord where type = 3 and parent_id = ") + record,
                Mirror::Delete, kChange, __LINE__))
            return failed(QStringLiteral("修改失败"));
        TransactionScope::afterCommit(stopTimer);
        out.reply = BridgeReply::ok(QStringLiteral("修改成功"));
        return out;
    }

    QStringList sets { QStringLiteral("number = ") + SqlQuote::integer(static_cast<qint64>(c.newHours)) };
    // Each amount is rebuilt from its hourly rate: 120 per hour over 5 hours becomes 600.
    for (int i = 0; i < moneyColumns().size(); ++i)
        sets << moneyColumns().at(i) + QStringLiteral(" = ") + SqlQuote::money(c.perHour.at(i) * c.newHours);
    if (!Write::run(QStringLiteral("update assistantRecord set ") + sets.join(QLatin1Char(','))
                + QStringLiteral(" where id = ") + record,
            Mirror::Update, kChange, __LINE__))
        return failed(QStringLiteral("修改失败"));

    // A lengthening leaves the assistant's status as it is. If a shortened rest turns out to be
    // over already, freeNow below sets the status back to 0.
    if (!c.lengthen
        && !Write::run(QStringLiteral("update assistantUser set status = 2 where id = ") + assistant,
            Mirror::Update, kChange, __LINE__))
        return failed(QStringLiteral("修改失败"));

    const QString whole = SqlQuote::integer(static_cast<qint64>(c.newHours));
    // The database works out each commission row from its own unit price and rate: 120 for 5 hours
    // at a rate of 0.1 gives a total of 600 and a dividePrice of 60.
    if (!Write::run(QStringLiteral("update divideRecord set dividePrice=unit_price*") + whole
                + QStringLiteral("*divideRate,total_price = unit_price*") + whole
                + QStringLiteral(",number = ") + whole + QStringLiteral(" where type = 3 and parent_id = ")
                + record,
            Mirror::Update, kChange, __LINE__))
        return failed(QStringLiteral("修改失败"));

    if (c.lengthen)
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(c.billingRecordId), 0);

    // The new length counts from the booking, not from now: 5 hours are 18000 seconds, and 2 hours
    // after the booking 10800 remain. If add_time cannot be read, the rest counts as starting now
    // and runs its full length.
    const qint64 length = static_cast<qint64>(c.newHours * 3600);
    QDateTime start;
    if (!AssistantTimes::read(c.addTime, &start))
        start = SystemClock::now();
    const qint64 remaining = length - AssistantTimes::wallSeconds(start, SystemClock::now());
    if (remaining < 0) {
        // The rest is already over. A shortened one frees the assistant now. A lengthened one
        // had freed the assistant when it ended: the timer row and timer now belong to whatever
        // the assistant does since (a newer rest), so they stay untouched.
        if (!c.lengthen) {
            if (!freeNow())
                return failed(QStringLiteral("修改失败"));
            TransactionScope::afterCommit(stopTimer);
        }
    } else {
        // Also reached with exactly zero seconds left; the timer then fires without a wait and end
        // frees the assistant.
        if (!writeRestRow(c.assistantId, AssistantTimes::text(start.addSecs(length)), kChange))
            return failed(QStringLiteral("修改失败"));
        TransactionScope::afterCommit([assistantId, remaining] { arm(assistantId, remaining); });
    }
    out.reply = BridgeReply::ok(QStringLiteral("修改成功"));
    return out;
}

void arm(qint64 assistantId, qint64 seconds)
{
    TimerMgr &timers = TimerMgr::GetInstance();
    const std::string name = timerName(assistantId);
    timers.stopTimer(name);
    TimerParams params { { "id", std::to_string(assistantId) } };
    // A longer rest waits in steps; the tick of a step that is not the last arms the next.
    if (seconds > kLongestWait)
        params["until"] = std::to_string(SystemClock::now().toSecsSinceEpoch() + seconds);
    // The clamp comes before the conversion to int: at most 2073600 * 1000 = 2073600000
    // milliseconds, which fits in 32 bits. A negative wait becomes zero.
    timers.addTimer(name, int(std::clamp<qint64>(seconds, 0, kLongestWait) * 1000), &end, params);
    timers.startTimer(name);
}

bool end(const TimerParams &params)
{
    qDebug() << kEnd;
    const auto found = params.find("id");
    // Without a readable id there is no assistant to free, so the tick ends without a write.
    if (found == params.end())
        return true;
    bool ok = false;
    const qint64 id = QString::fromStdString(found->second).toLongLong(&ok);
    if (!ok)
        return true;
    // Only waits longer than one step carry "until"; without it nothing is left and the assistant
    // is freed on this tick.
    const auto until = params.find("until");
    const qint64 left = until == params.end()
        ? 0
        : QString::fromStdString(until->second).toLongLong() - SystemClock::now().toSecsSinceEpoch();
    if (left > 0) {
        // This timer goes once the tick returns; the next step is armed after that.
        QTimer::singleShot(0, [id, left] { arm(id, left); });
        return true;
    }
    freeAssistant(id, kEnd);
    return true;
}

bool freeAssistant(qint64 assistantId, const char *function)
{
    // The commit is reached only when both writes succeeded, so the status and the rest row cannot
    // part.
    TransactionScope part(function, TransactionScope::Savepoint);
    if (!Write::run(QStringLiteral("update assistantUser set status = 0 where id = ")
                + SqlQuote::integer(assistantId),
            Mirror::Update, function, __LINE__)
        || !Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ")
                + SqlQuote::integer(assistantId),
            Mirror::None, function, __LINE__))
        return false;
    return part.commit();
}

} // namespace InsiteRest
