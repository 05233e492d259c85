/*
 * Carries out the database side of merging tables, cancelling a merge and moving a session to
 * another table. One part ends the bookings on a merged record, one credits a chain's played
 * seconds to a member's card, and one inserts a fresh record in play and points the older records
 * at it through exchange_id. The parts share no state but the rows of billingRecord,
 * assistantRecord and userMember. Each write sequence runs inside a TransactionScope and leaves
 * without commit at its first failure, so callers must treat false or 0 as nothing done.
 */
#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "billing/pass/DividedTimeStops.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/pass/AssistantTimes.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace {

// The seconds played on the records `ids` (decimal ids of our own): end − start − paused seconds
// per record, where a record in play or paused ends now. A closed record whose end was never
// written counts up to its timer, the last moment its time was counted; a record whose times
// cannot be read counts nothing, and no record counts less than nothing.
std::optional<qint64> playedSeconds(const QString &ids)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(tables::billingRecord::rowsOf(ids))) {
        qWarning() << "played seconds not read for" << ids;
        return std::nullopt;
    }
    // One moment is taken for the whole list, so all records still running end at the same second.
    const QDateTime now = SystemClock::now();
    qint64 total = 0;
    while (q.next()) {
        const int type = q.value(QStringLiteral("type")).toInt();
        QDateTime start;
        QDateTime end = now;
        // An unreadable start skips this record alone; the sum of the others still stands.
        if (!AssistantTimes::read(q.value(QStringLiteral("start")).toString(), &start))
            continue;
        // Types 0 and 4 keep the current moment set above. For the rest the end text is tried
        // first and the timer second, and the record drops out when neither can be read.
        if (type != 0 && type != 4 && !AssistantTimes::read(q.value(QStringLiteral("end")).toString(), &end)
            && !AssistantTimes::read(q.value(QStringLiteral("timer")).toString(), &end))
            continue;
        // A record from 10:00:00 to 11:30:00 with 600 paused seconds gives 5400 - 600 = 4800.
        const qint64 played = AssistantTimes::wallSeconds(start, end)
            - q.value(QStringLiteral("stop_billing_second")).toLongLong();
        // The clamp works per record, so one with more paused than elapsed time cannot eat into
        // the seconds of another.
        total += std::max<qint64>(0, played);
    }
    return total;
}

// Clears billing_time on the chain `ids` and adds its played seconds to the term card.
bool giveChainTimeBack(const QString &ids, qint64 memberId, const char *function)
{
    // Clearing the records and crediting the card belong together: with one and not the other, the
    // card would disagree with what the records say was taken from it.
    TransactionScope tx(function);
    if (!tx.isActive())
        return false;
    if (!Write::run(QStringLiteral("update billingRecord set billing_time = '' where id in (") + ids
                + QStringLiteral(");"),
            Mirror::Update, function, __LINE__))
        return false;
    const std::optional<qint64> total = playedSeconds(ids);
    // A failed read is kept apart from a total of 0, which is a valid result and goes on to the
    // update.
    if (!total)
        return false;
    // The addition happens in SQL on the stored value, so no balance read earlier can overwrite a
    // newer one.
    const QString sql = QStringLiteral("update userMember set second = second+") + QString::number(*total)
        + QStringLiteral(" where id = ") + SqlQuote::integer(memberId);
    qDebug() << sql << function;
    if (!Write::run(sql, Mirror::Update, function, __LINE__))
        return false;
    return tx.commit();
}

// The shown number of a table; nothing when the table or its type is missing.
std::optional<QString> tableNumberOf(int tableId)
{
    // The inner join makes a table without an existing type count as missing, which cancelMerge
    // refuses and exchangeBegin replaces by "0".
    QSqlQuery q(g_dbLocal);
    if (q.exec(
            QStringLiteral("select poolTable.number from poolTable join poolTableType on poolTableType.id = "
                           "poolTable.pool_table_type_id where poolTable.id = ")
            + SqlQuote::integer(tableId))
        && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

// The charge setting and snapshot a session is priced by, which its continuation keeps.
struct ChargeOfRecord
{
    qint64 chargeId = 0;
    qint64 settingId = 0;
};

ChargeOfRecord chargeOf(qint64 billingId)
{
    // Both ids stay 0 when the old record cannot be read, and the continuation is then inserted
    // with 0 in both columns.
    ChargeOfRecord charge;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select charge_id,setting_id from billingRecord where id = ")
            + SqlQuote::integer(billingId))
        && q.next()) {
        charge.chargeId = q.value(0).toLongLong();
        charge.settingId = q.value(1).toLongLong();
    }
    return charge;
}

// Inserts the fresh record of a session continuing on a table from `start`.
std::optional<qint64> insertContinuation(const QVariant &poolNumber, int tableId, const QString &operatorName,
    const QDateTime &start, qint64 oldId, qint64 userId, qint64 memberId, const char *function)
{
    // Read from the old record before the insert, so the new stretch is priced by the same setting
    // as the one it follows.
    const ChargeOfRecord charge = chargeOf(oldId);
    // The new record has type 0, in play. Its start is stored twice, as text and as epoch seconds,
    // both from the same value; poolNumber takes the shown number while number takes the table's
    // id.
    return Write::insert(
        { QStringLiteral("insert into billingRecord (poolNumber,number,start_admin_id,start,startTime,type,"
                         "user_id,member_id,charge_id,setting_id) values(?,?,?,?,?,0,?,?,?,?);"),
            { poolNumber, tableId, operatorName, AssistantTimes::text(start), start.toSecsSinceEpoch(),
                userId, memberId, charge.chargeId, charge.settingId } },
        QStringLiteral("billingRecord"), function, __LINE__);
}

} // namespace

bool Bill::Billing::mergeBegin(QString targetId, QString mergedId)
{
    // The label carries the target id into the log, the one use made of targetId here. The array
    // must outlive the TransactionScope, which is given its raw pointer.
    const QByteArray function = QByteArrayLiteral("Bill::Billing::mergeBegin") + targetId.toUtf8();
    qint64 merged = 0;
    if (!JsonRead::integer(mergedId, &merged)) {
        qWarning() << "not a record id:" << mergedId << function;
        return false;
    }
    const QString record = SqlQuote::integer(merged);
    TransactionScope tx(function.constData());
    if (!tx.isActive())
        return false;
    // This one time closes the pauses, the bookings and the final status update, so no booking
    // ends later than another.
    const QString now = Database::currentDateTimeText();

    // Paused bookings, assistants and leases alike: their pause ends with the merge.
    struct Paused
    {
        qint64 id;
        QString name;
    };
    // The paused bookings are noted now because finishing them changes their status, after which
    // status 3 no longer finds them.
    QList<Paused> paused;
    QList<qint64> pausedIds;
    const QString pausedSql
        = QStringLiteral("select id,assistant_user_name from assistantRecord where status = "
                         "3 and billing_record_id = ")
        + record;
    qDebug() << pausedSql << function;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(pausedSql)) {
            qWarning() << "paused bookings not read:" << q.lastError().text() << function;
            return false;
        }
        while (q.next()) {
            paused.append({ q.value(0).toLongLong(), q.value(1).toString() });
            pausedIds.append(q.value(0).toLongLong());
        }
    }
    // The stretch paused since the last cost pass, for bookings priced by time of day.
    if (!pausedIds.isEmpty() && !DividedTimeStops::stopAssistant(IdList::join(pausedIds), now))
        return false;

    // Every serving booking is finished, also one whose charge setting is gone: a booking left to
    // the bare status update below would keep its assistant busy and its money unsplit.
    QList<qint64> serving;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("select id from assistantRecord where billing_record_id = ") + record
                + QStringLiteral(" and status in (0,3);"))) {
            qWarning() << "serving bookings not read:" << q.lastError().text() << function;
            return false;
        }
        while (q.next())
            serving.append(q.value(0).toLongLong());
    }
    for (const qint64 id : serving) {
        // Each booking is finished separately, and a single failure abandons the merge before
        // commit instead of leaving some bookings ended and others running.
        const AssistantRecords::Outcome outcome = AssistantRecords::finish(
            QJsonObject { { QStringLiteral("assistant_id"), id }, { QStringLiteral("end_time"), now } });
        if (!outcome.succeeded()) {
            qWarning() << "booking" << id << "not finished:" << outcome.reply << function;
            return false;
        }
    }

    // Finishing closes an assistant's pause row, not a lease's: whatever is still open is closed here.
    for (const Paused &p : qAsConst(paused)) {
        // An open pause row has switchType 0. Where finishing has already closed it there is
        // nothing left to do, and a second close is skipped.
        if (!Database::selectExists(
                QStringLiteral("select id from stopRecord where switchType = 0 and type = 1 and parent_id = ")
                + SqlQuote::integer(p.id)))
            continue;
        if (Database::stopRecord(1, 1, 0, static_cast<int>(p.id), p.name, QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200)
            return false;
    }

    // Sweeps up bookings that still have status 0 or 3 after the loop above. It has to come last,
    // since the earlier steps select by those same statuses.
    const QString sql = QStringLiteral("update assistantRecord set status = 2,end_time = ")
        + SqlQuote::text(now) + QStringLiteral(" where status in (0,3) and billing_record_id = ") + record;
    qDebug() << sql << function;
    if (!Write::run(sql, Mirror::Update, function.constData(), __LINE__))
        return false;
    return tx.commit();
}

bool Bill::Billing::mergeCalculateDeadlineCardTime(QJsonObject value)
{
    const char *const function = "Bill::Billing::mergeCalculateDeadlineCardTime";
    qDebug() << value << "data";
    qint64 after = 0;
    qint64 memberId = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("after")), &after)
        || !JsonRead::integer(value.value(QStringLiteral("memberId")), &memberId)) {
        qWarning() << "not a record or card id:" << value << function;
        return false;
    }
    // The card is credited for the whole chain that the record belongs to, not for the one record
    // named.
    const QString ids = Database::relatedBillingIds(QString::number(after));
    if (ids.isEmpty()) {
        qWarning() << "no record" << after << function;
        return false;
    }
    return giveChainTimeBack(ids, memberId, function);
}

bool Bill::Billing::cancelMergeCalculateDeadlineCardTime(QJsonObject value)
{
    const char *const function = "Bill::Billing::cancelMergeCalculateDeadlineCardTime";
    qDebug() << value << "data";
    QList<qint64> ids;
    qint64 id = 0;
    qint64 memberId = 0;
    if (!IdList::parse(JsonRead::textOr(value.value(QStringLiteral("billingRecordId"))), &ids)
        || !JsonRead::integer(value.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(value.value(QStringLiteral("memberId")), &memberId)) {
        qWarning() << "not record or card ids:" << value << function;
        return false;
    }
    // The records listed in the request and the chain of the separate id are credited in one go,
    // under a single transaction and one card update.
    ids.append(IdList::read(Database::relatedBillingIds(QString::number(id))));
    if (ids.isEmpty()) {
        qWarning() << "no record" << value << function;
        return false;
    }
    return giveChainTimeBack(IdList::join(ids), memberId, function);
}

bool Bill::Billing::cancelMerge(QString start, int tableId, QString operatorName, QString oldBillingId)
{
    const char *const function = "Bill::Billing::cancelMerge";
    qint64 oldId = 0;
    QDateTime startAt;
    if (!JsonRead::integer(oldBillingId, &oldId) || !AssistantTimes::read(start, &startAt)) {
        qWarning() << "not a record id or start time:" << oldBillingId << start << function;
        return false;
    }
    // Checked before the transaction opens: unlike exchangeBegin, this path does not go on without
    // a table number.
    const std::optional<QString> tableNumber = tableNumberOf(tableId);
    if (!tableNumber) {
        qWarning() << "no table" << tableId << function;
        return false;
    }
    TransactionScope tx(function);
    if (!tx.isActive())
        return false;
    // The two zeros are user and member, so the reopened session starts without a customer or
    // card.
    const std::optional<qint64> newId
        = insertContinuation(*tableNumber, tableId, operatorName, startAt, oldId, 0, 0, function);
    if (!newId || *newId == 0)
        return false;
    const QString fresh = SqlQuote::integer(*newId);
    const QString old = SqlQuote::integer(oldId);
    // With old record 7, records 3 and 5 pointing at 7 and a fresh record 9, all of 3, 5 and 7 end
    // up with exchange_id 9, so the chain stays one level deep. They also become type 2 and lose
    // their merge_id.
    if (!Write::run(QStringLiteral("update billingRecord set type = 2, merge_id = 0,exchange_id = ") + fresh
                + QStringLiteral(" where (id = ") + old + QStringLiteral(" or exchange_id = ") + old
                + QStringLiteral(") and id != ") + fresh + QStringLiteral(";"),
            Mirror::Update, function, __LINE__))
        return false;
    return tx.commit();
}

int Bill::Billing::exchangeBegin(
    QString start, int tableId, QString operatorName, QString oldBillingId, QString userId, QString memberId)
{
    const char *const function = "Bill::Billing::exchangeBegin";
    qint64 oldId = 0;
    qint64 user = 0;
    qint64 member = 0;
    QDateTime startAt;
    if (!JsonRead::integer(oldBillingId, &oldId) || !JsonRead::integer(userId, &user)
        || !JsonRead::integer(memberId, &member) || !AssistantTimes::read(start, &startAt)) {
        qWarning() << "not ids or a start time:" << oldBillingId << userId << memberId << start << function;
        return 0;
    }
    TransactionScope tx(function);
    if (!tx.isActive())
        return 0;
    // User and member come from the caller and pass to the new record, so the customer moves along
    // with the session.
    const std::optional<qint64> newId
        = insertContinuation(tableNumberOf(tableId).value_or(QStringLiteral("0")), tableId, operatorName,
            startAt, oldId, user, member, function);
    if (!newId || *newId == 0)
        return 0;
    // The fresh record is where the chain leads, never a link of its own.
    const QString fresh = SqlQuote::integer(*newId);
    const QString old = SqlQuote::integer(oldId);
    // Records merged into the old one follow it too, through merge_id. Only exchange_id changes
    // here; type and merge_id keep their values.
    const QString sql = QStringLiteral("update billingRecord set exchange_id = ") + fresh
        + QStringLiteral(" where id != ") + fresh + QStringLiteral(" and (id = ") + old
        + QStringLiteral(" or exchange_id = ") + old + QStringLiteral(" or merge_id = ") + old
        + QStringLiteral(");");
    qDebug() << sql << function;
    if (!Write::run(sql, Mirror::Update, function, __LINE__))
        return 0;
    // The new id is handed out after a successful commit, so 0 covers each failure and a nonzero
    // id names a stored record.
    return tx.commit() ? static_cast<int>(*newId) : 0;
}
