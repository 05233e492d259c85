/*
 * Reads billing records with their bound member cards, and the table discounts, in the form the
 * pricing needs. collectBillingRecords turns joined rows into JSON objects, and loadRecordCards
 * turns an order's bindings into cards with balance and discounts. When m_passReads is set, most
 * lookups ask it first and go to the database if it has no answer. keepPassRecords and
 * keepPassCards fill that copy in bulk, so they help only the lookups made after them. Many
 * columns are read by place, so the column lists and their readers must change together.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/BillingRecordType.h"
#include "billing/kernel/CheckoutPlan.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/PassReads.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QVariant>

namespace {

// Takes the error from the query itself, so it must be called before q is used for another
// statement.
void warnFailed(const char *what, const QSqlQuery &q, const QString &sql)
{
    qWarning().noquote() << what << q.lastError().text();
    qWarning().noquote() << "SQL:" << sql;
}

// NULL reads as 0. The card loops depend on this: a record without cards has a NULL bind_id, which
// fails their "> 0" test.
int intOf(const QSqlQuery &q, const char *column)
{
    return q.value(QLatin1String(column)).toInt();
}

double doubleOf(const QSqlQuery &q, const char *column)
{
    return q.value(QLatin1String(column)).toDouble();
}

// The record's columns (those fillBillingRecord reads) come first, in this order, and are read by
// their place.
const QStringList kRecordColumnNames { "id", "type", "exchange_id", "set_meal_in_out", "member_id",
    "already_pay_price", "start", "billing_time", "number", "overtime_billing", "charge_id", "setting_id", "way",
    "way_type", "way_second", "serve_second", "timer", "is_charging", "stop_billing_second", "auto_entire_id",
    "user_cloud_id", "poolNumber", "user_member_cloud_id", "member_time", "origin_stadium", "set_meal_second",
    "original_price", "end", "order_id", "is_virtual", "pt_type_id" };
// Turns each name into a selected column, such as br."start" as "start". The quotes are needed
// because names such as "end" are SQL keywords, and the alias lets intOf find a column by its
// plain name. It is built at start-up from kRecordColumnNames, so that list must stay above it in
// this file.
const QString kRecordColumns = [] {
    QStringList columns;
    for (const QString &name : kRecordColumnNames)
        columns << (name == QLatin1String("is_virtual") ? QStringLiteral("pt.is_virtual")
                    : name == QLatin1String("pt_type_id")
                    ? QStringLiteral("pt.pool_table_type_id")
                    : QStringLiteral("br.\"") + name + QLatin1Char('"'))
                + QStringLiteral(" as \"") + name + QLatin1Char('"');
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "));
}();

// The place of a record column in a row of kRecordColumns.
int recordColumn(const char *name)
{
    // Built once, on the first call, from the same list as the SELECT, so places and columns
    // cannot drift apart.
    static const QHash<QString, int> places = [] {
        QHash<QString, int> map;
        for (int i = 0; i < kRecordColumnNames.size(); ++i)
            map.insert(kRecordColumnNames.at(i), i);
        return map;
    }();
    // A name not in the list gives -1, which stops a build with assertions on; without them the
    // caller would read from an invalid place.
    const int place = places.value(QLatin1String(name), -1);
    Q_ASSERT(place >= 0);
    return place;
}

// The left join keeps a record whose number matches no poolTable row; its is_virtual and
// pt_type_id are then NULL and are read as 0.
const QString kRecordFrom = QStringLiteral(" FROM billingRecord br LEFT JOIN poolTable pt ON pt.id = br.number ");
// The session and its cards in one statement: the card columns repeat on each row of a record; a
// record without cards gives one row whose bind_id is NULL.
const QString kRecordSelect = kRecordColumns
    + QStringLiteral(", mbo.id as bind_id, mbo.member_id as m_member_id, mbo.user_id as m_user_id, "
                     "mbo.member_type as m_member_type, mbo.order_type as m_order_type, mbo.origin_stadium as "
                     "m_origin_stadium")
    + kRecordFrom;

} // namespace

namespace {

// How a record key takes its column: a whole number, a number, text, or a whole number that may
// be NULL (the pricing's check refuses a row without one rather than price it as 0).
enum class Kind { Integer, Real, Text, Nullable };
// Pairs a key of the JSON record with the alias of its column; the two differ only for
// pool_table_type_id, which is read from pt_type_id.
struct Field
{
    const char *key;
    const char *column;
    Kind kind;
};
// The order here is free, since recordShape sorts the fill steps by key, but each column must also
// stand in kRecordColumnNames. order_id is selected without being a key here: it is read from the
// row where the cards are attached.
const Field kFields[] = { { "id", "id", Kind::Integer }, { "type", "type", Kind::Integer },
    { "exchange_id", "exchange_id", Kind::Integer }, { "set_meal_in_out", "set_meal_in_out", Kind::Integer },
    { "member_id", "member_id", Kind::Integer }, { "already_pay_price", "already_pay_price", Kind::Real },
    { "start", "start", Kind::Text }, { "billing_time", "billing_time", Kind::Text },
    { "number", "number", Kind::Integer }, { "overtime_billing", "overtime_billing", Kind::Text },
    { "charge_id", "charge_id", Kind::Nullable }, { "setting_id", "setting_id", Kind::Integer },
    { "way", "way", Kind::Integer }, { "way_type", "way_type", Kind::Integer },
    { "way_second", "way_second", Kind::Integer }, { "serve_second", "serve_second", Kind::Integer },
    { "timer", "timer", Kind::Text }, { "is_charging", "is_charging", Kind::Integer },
    { "stop_billing_second", "stop_billing_second", Kind::Integer },
    { "auto_entire_id", "auto_entire_id", Kind::Integer },
    { "user_cloud_id", "user_cloud_id", Kind::Integer }, { "poolNumber", "poolNumber", Kind::Nullable },
    { "pool_table_type_id", "pt_type_id", Kind::Integer },
    { "user_member_cloud_id", "user_member_cloud_id", Kind::Integer },
    { "member_time", "member_time", Kind::Integer }, { "origin_stadium", "origin_stadium", Kind::Integer },
    { "set_meal_second", "set_meal_second", Kind::Integer },
    { "original_price", "original_price", Kind::Real }, { "end", "end", Kind::Text },
    { "is_virtual", "is_virtual", Kind::Integer } };

// A record with every key present, and for each key in the object's own order how it is filled
// and from which place of the row: a record is this copied and filled in place (finding and
// inserting 30 keys one by one was most of reading a record).
struct RecordShape
{
    // Holds null under every key until a copy is filled.
    QJsonObject keys;
    // Entry i belongs to the i-th key met when walking keys; adding a key to one without the other
    // would shift the values that follow.
    QVector<QPair<Kind, int>> fill;
};

// Built once and shared by all records; callers copy keys and leave the shape itself unchanged.
const RecordShape &recordShape()
{
    static const RecordShape shape = [] {
        RecordShape made;
        QHash<QString, QPair<Kind, int>> byKey;
        for (const Field &field : kFields) {
            made.keys.insert(QLatin1String(field.key), QJsonValue(QJsonValue::Null));
            byKey.insert(QLatin1String(field.key), { field.kind, recordColumn(field.column) });
        }
        // A second loop is needed because the object walks its keys in its own order, not in the
        // order of insertion, and that order is settled only after the last insert.
        for (auto it = made.keys.constBegin(); it != made.keys.constEnd(); ++it)
            made.fill << byKey.value(it.key());
        return made;
    }();
    return shape;
}

// A NULL column becomes 0 for Integer and Real and an empty string for Text; only Nullable keeps
// it as JSON null, so a missing charge_id stays distinct from a charge_id of 0.
QJsonValue fieldValue(Kind kind, const QVariant &v)
{
    switch (kind) {
    case Kind::Integer:
        return v.toInt();
    case Kind::Real:
        return v.toDouble();
    case Kind::Text:
        return v.toString();
    case Kind::Nullable:
        break;
    }
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toInt());
}

} // namespace

// Needs q to stand on a row whose select list starts with kRecordColumns; columns after those do
// no harm. Both the joined query and the bulk read of keepPassRecords meet this.
QJsonObject BillingMgr::fillBillingRecord(const QSqlQuery &q)
{
    const RecordShape &shape = recordShape();
    QJsonObject r = shape.keys;
    int i = 0;
    // Only values are replaced, so the key order stays that of the shape and i keeps pointing at
    // the right fill step. Inserting a key inside this loop would break that.
    for (auto it = r.begin(); it != r.end(); ++it, ++i) {
        const QPair<Kind, int> &fill = shape.fill.at(i);
        it.value() = fieldValue(fill.first, q.value(fill.second));
    }

    // Read from the row as the object holds them (a whole number, text).
    static const int typePlace = recordColumn("type");
    static const int timerPlace = recordColumn("timer");
    const int type = q.value(typePlace).toInt();
    // The replacement goes into the object alone, not into the table. A type 4 record without a
    // timer thus counts from its start, while any other type counts from now, with no time
    // elapsed.
    if (q.value(timerPlace).toString().isEmpty()) {
        if (type == 4) {
            r.insert(QStringLiteral("timer"), r.value(QStringLiteral("start")));
            qCDebug(passLog).noquote() << "填充函数：timer为空，type=4，使用开始时间";
        } else {
            r.insert(QStringLiteral("timer"), SystemClock::now().toString(TimeText::kDateTime));
            qCDebug(passLog).noquote() << "填充函数：timer为空，使用当前时间";
        }
    }
    qCDebug(passLog).noquote() << "填充完成 - 订单ID:" << r.value(QStringLiteral("id")).toInt() << "type:" << type
                       << "timer:" << r.value(QStringLiteral("timer")).toString();
    return r;
}

// Expects the aliases bind_id and m_..., which kRecordSelect and boundCardsOfOrder both supply.
// The order id comes from the caller.
QJsonObject BillingMgr::fillBoundCard(const QSqlQuery &q, int order_id)
{
    return QJsonObject {
        { QStringLiteral("id"), intOf(q, "bind_id") },
        { QStringLiteral("member_id"), intOf(q, "m_member_id") },
        { QStringLiteral("user_id"), intOf(q, "m_user_id") },
        { QStringLiteral("order_id"), order_id },
        { QStringLiteral("member_type"), intOf(q, "m_member_type") },
        { QStringLiteral("order_type"), intOf(q, "m_order_type") },
        { QStringLiteral("origin_stadium"), intOf(q, "m_origin_stadium") },
    };
}

// Follows merge_id to the record that the others were merged into: with 12 merged into 9 and 9
// into 5, the result is 5. An id of 0 or less comes back as given, and a link whose row cannot be
// read ends the walk at that link's id.
int BillingMgr::mergeRootId(int billing_id)
{
    int id = billing_id;
    QSet<int> seen;
    // Merge links that lead back into the chain would never end: stop at the first repeat.
    while (id > 0 && !seen.contains(id)) {
        seen.insert(id);
        PassReads::Head head;
        // Each link is looked up on its own, so one chain may be answered partly by the pass and
        // partly by the database.
        if (m_passReads && m_passReads->head(id, &head)) {
            if (head.merge_id <= 0)
                break;
            id = head.merge_id;
            continue;
        }
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("SELECT merge_id, order_id FROM billingRecord WHERE id = %1").arg(id))
            || !q.next())
            break;
        const int merge = q.value(0).toInt();
        if (merge <= 0)
            break;
        id = merge;
    }
    return id;
}

// Builds the statement for one record or its related group and puts the bound values in values,
// the order id first because its placeholder stands in the join, ahead of the WHERE. The order is
// that of the merge root, so merged records get the root's cards. An empty text means that the
// root's row could not be read.
QString BillingMgr::buildRecordQuery(int billing_id, int include_related, QVariantList *values)
{
    const int root = mergeRootId(billing_id);
    PassReads::Head head;
    int orderId = 0;
    if (m_passReads && m_passReads->head(root, &head)) {
        orderId = head.order_id;
    } else {
        const QString orderSql = QStringLiteral("select order_id from billingRecord where id = %1").arg(root);
        QSqlQuery q(g_dbLocal);
        if (!q.exec(orderSql) || !q.next()) {
            warnFailed("收集计费记录失败:", q, orderSql);
            return {};
        }
        orderId = q.value(0).toInt();
    }
    QString ids = QString::number(billing_id);
    if (include_related == 1) {
        // An empty answer leaves ids as the record's own id, so the record is still read when no
        // related list is found.
        const QString related
            = m_passReads ? m_passReads->relatedIds(billing_id) : Database::relatedBillingIds(ids);
        if (!related.isEmpty())
            ids = related;
    }
    *values = { orderId };
    // One record (the pass's usual case) is read by one prepared text; a group by its id list.
    if (ids == QString::number(billing_id)) {
        *values << billing_id;
        // The sort by br.id keeps the rows of one record next to each other, which
        // collectBillingRecords needs to gather its cards; mbo.id then fixes the order of the
        // cards.
        return kRecordSelect
            + QStringLiteral("LEFT JOIN memberBindingOrder mbo ON mbo.order_id = ? WHERE br.id = ? ORDER BY "
                             "br.id, mbo.id");
    }
    return kRecordSelect
        + QStringLiteral(
            "LEFT JOIN memberBindingOrder mbo ON mbo.order_id = ? WHERE br.id in (%1) ORDER BY br.id, "
            "mbo.id")
              .arg(ids);
}

// Reads many records in one statement and stores them, cards included, for collectBillingRecords
// to take. A record skipped here is not lost: it is read by its own query when asked for.
void BillingMgr::keepPassRecords(PassReads &reads, const QList<qint64> &ids)
{
    // Records merged into no other, of an order: their cards are their own order's.
    QList<qint64> own;
    for (qint64 id : ids) {
        PassReads::Head head;
        // A record whose head the pass does not hold is left out as well, since its order and
        // merge state are unknown here.
        if (reads.head(static_cast<int>(id), &head) && head.merge_id <= 0 && head.order_id > 0)
            own << id;
    }
    if (own.isEmpty())
        return;
    // The written columns go after the record columns, so fillBillingRecord still finds its
    // places. They carry no alias and are read by position alone.
    static const QString text = [] {
        QString written;
        for (const QString &column : PassReads::writtenColumns())
            written += QStringLiteral(", br.\"") + column + QLatin1Char('"');
        return kRecordColumns + written + kRecordFrom + QStringLiteral("WHERE br.id")
            + SqlQuote::kInBoundList;
    }();
    static const int idColumn = recordColumn("id");
    static const int timerColumn = recordColumn("timer");
    static const int orderColumn = recordColumn("order_id");
    const QStringList &writtenColumns = PassReads::writtenColumns();
    PreparedStatements::Prepared read(text);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(own) }))
        return;
    // With 31 record columns, at places 0 to 30, the first written column is at place 31.
    const int firstWritten = kRecordColumnNames.size();
    while (q.next()) {
        // A record without a timer is priced from the moment it is read: read when it is priced.
        if (q.value(timerColumn).toString().isEmpty())
            continue;
        QJsonObject record = fillBillingRecord(q);
        QList<PassReads::Binding> bound;
        // Without a known binding list the record is not kept, since keeping it would look like a
        // session with no cards.
        if (!reads.bindings(q.value(orderColumn).toInt(), &bound))
            continue;
        QJsonArray cards;
        for (const PassReads::Binding &card : qAsConst(bound))
            cards.append(card);
        record.insert(QStringLiteral("member_card"), cards);
        // The raw values from the same row, in the order of writtenColumns, are handed over beside
        // the converted record.
        PassReads::StoredColumns stored(writtenColumns.size());
        for (int i = 0; i < writtenColumns.size(); ++i)
            stored[i] = q.value(firstWritten + i);
        reads.keepInOrder(q.value(idColumn).toInt(), record, stored);
    }
}

// With an id of 1 or more, returns that record, or its related group when include_related is 1;
// with a smaller id, returns the type 0 records whose is_charging is 0, newest id first. The array
// is empty both when nothing matches and when a read fails.
QJsonArray BillingMgr::collectBillingRecords(int billing_id, int include_related)
{
    // A record read with the rest of the pass and written by nothing else since.
    if (billing_id >= 1 && m_passReads) {
        // The kept copy stands for a single record, so it is used only if no group was asked for
        // or the group is just this record. A group of several goes to the query.
        const QString related = include_related == 1 ? m_passReads->relatedIds(billing_id) : QString();
        QJsonObject kept;
        if ((related.isEmpty() || related == QString::number(billing_id))
            && m_passReads->takeRecord(billing_id, &kept))
            return QJsonArray { kept };
    }
    QString sql;
    QVariantList values;
    if (billing_id >= 1) {
        sql = buildRecordQuery(billing_id, include_related, &values);
        if (sql.isEmpty())
            return {};
    } else {
        qCDebug(passLog).noquote() << "批量查询计费记录，只查询type=0（进行中）的订单";
        // Here the cards are joined by each record's own order_id, not by that of a merge root as
        // in buildRecordQuery. The sort by br.id again keeps a record's rows together.
        sql = kRecordSelect
            + QStringLiteral(
                "LEFT JOIN memberBindingOrder mbo ON mbo.order_id = br.order_id WHERE br.is_charging = 0 "
                "AND br.type = 0 ORDER BY br.id DESC, mbo.id");
    }
    PreparedStatements::Prepared read(sql);
    QSqlQuery &q = read.query();
    if (!read.exec(values)) {
        warnFailed("收集计费记录失败:", q, sql);
        return {};
    }

    QJsonArray records;
    QJsonObject current;
    QJsonArray cards;
    int currentId = 0;
    bool open = false;
    // Finishes the record being gathered: its cards are attached only now, when all its rows have
    // been seen. Before the first row there is nothing open and it does nothing.
    const auto close = [&] {
        if (!open)
            return;
        current.insert(QStringLiteral("member_card"), cards);
        records.append(current);
    };
    while (q.next()) {
        const int id = intOf(q, "id");
        // A record with two cards comes as two rows with the same id: the first opens the record
        // and adds a card, the second only adds a card.
        if (!open || id != currentId) {
            close();
            qCDebug(passLog).noquote() << "查询到订单:" << id << "类型:" << intOf(q, "type")
                               << billingRecordTypeLogName(intOf(q, "type"));
            current = fillBillingRecord(q);
            cards = QJsonArray();
            currentId = id;
            open = true;
        }
        if (intOf(q, "bind_id") > 0)
            cards.append(fillBoundCard(q, intOf(q, "order_id")));
    }
    // The loop closes a record when the next one starts, so without this call the last record
    // would be missing.
    close();
    qCDebug(passLog).noquote() << "收集到" << records.size() << "个计费记录";
    return records;
}

// Gives an empty object when the record is missing or could not be read; the two cases look the
// same to the caller.
QJsonObject BillingMgr::loadBillingRecord(int billing_id)
{
    const QJsonArray records = collectBillingRecords(billing_id, 0);
    return records.isEmpty() ? QJsonObject() : records.first().toObject();
}

// Loads the cards bound to the order of the record's merge root, with their time taken from the
// root's member_time, so each merged record gives the same cards as its root.
QList<BillingMemberCard> BillingMgr::loadRecordCards(int billing_id)
{
    const int root = mergeRootId(billing_id);
    PassReads::Head head;
    // Either branch leaves order_id and member_time in head, so the code below need not know where
    // they came from.
    if (!m_passReads || !m_passReads->head(root, &head)) {
        const QString recordSql
            = QStringLiteral("select order_id,member_time from billingRecord where id = %1").arg(root);
        QSqlQuery record(g_dbLocal);
        if (!record.exec(recordSql) || !record.next()) {
            warnFailed("获取绑定会员信息失败:", record, recordSql);
            return {};
        }
        head.order_id = record.value(0).toInt();
        head.member_time = record.value(1).toInt();
    }
    const int orderId = head.order_id;
    const int memberTime = head.member_time;

    QList<QJsonObject> bound;
    // An order the pass has no bindings for is read from the table instead.
    if (!m_passReads || !m_passReads->bindings(orderId, &bound))
        bound = boundCardsOfOrder(orderId);

    QList<BillingMemberCard> cards;
    for (const QJsonObject &b : qAsConst(bound)) {
        // Must run before the time is set: it fills second from the member's row, which is
        // replaced for types 3 and 2, and it loads the hour that type 2 needs. With a member_time
        // of 2, type 3 gets 7200 seconds, and type 2 with an hour of 90 gets 2 * 90 * 60 = 10800.
        BillingMemberCard card = loadMemberCard(b);
        // The session's card time: hours bound to it, or uses of `hour` minutes each.
        if (card.member_type == 3)
            card.second = memberTime * 3600;
        else if (card.member_type == 2)
            card.second = memberTime * card.hour * 60;
        cards << card;
    }
    return cards;
}

// Uses the same aliases as kRecordSelect so that fillBoundCard can read either row. A failed query
// is logged and gives an empty list, like an order without cards.
QList<QJsonObject> BillingMgr::boundCardsOfOrder(int orderId)
{
    const QString sql = QStringLiteral(
        "SELECT id as bind_id, member_id as m_member_id, user_id as m_user_id, member_type as m_member_type, "
        "order_type as m_order_type, order_id, origin_stadium as m_origin_stadium FROM memberBindingOrder "
        "WHERE "
        "order_id = %1 ORDER BY id")
                            .arg(orderId);
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        warnFailed("查询绑定会员信息失败:", q, sql);
        return {};
    }
    QList<QJsonObject> bound;
    while (q.next())
        if (intOf(q, "bind_id") > 0)
            bound << fillBoundCard(q, intOf(q, "order_id"));
    return bound;
}

namespace {

// The member's eight columns, then the level's statuses and discounts the cards use, each read
// by its place.
constexpr int kMemberColumns = 8;
// Yields 20 names in the order play_status, play_discount, zero_play_status, zero_play_discount,
// comm_status and so on. kLevelFields in loadMemberCard must list its members in this same order,
// as nothing compares the names.
const QStringList &cardLevelColumns()
{
    static const QStringList level = [] {
        QStringList columns;
        for (const char *kind : { "play", "comm", "serve", "play_with", "rent_out" })
            for (const char *prefix : { "", "zero_" })
                for (const char *what : { "_status", "_discount" })
                    columns << QLatin1String(prefix) + QLatin1String(kind) + QLatin1String(what);
        return columns;
    }();
    return level;
}

// The one select list for local and cloud cards, which lets the same reader serve both; anything a
// caller appends must come after it.
const QString &cardColumns()
{
    static const QString columns = [] {
        QStringList level;
        for (const QString &column : cardLevelColumns())
            level << QStringLiteral("l.") + column;
        return QStringLiteral("SELECT m.balance, m.give_balance, m.level_id, m.second, m.hour, m.times, "
                              "m.type as card_type, m.end_time as card_end_time, ")
            + level.join(QLatin1Char(','));
    }();
    return columns;
}

// Ends in "AND ", so a condition must follow. A member whose status is not 1 gives no row at all,
// while one without a level still gives a row with NULL level columns.
const QString kLocalCardFrom = QStringLiteral(
    " FROM userMember m LEFT JOIN userMemberLevel l ON l.id = m.level_id WHERE m.status = 1 AND ");
const QString kCloudCardFrom = QStringLiteral(
    " FROM userMemberCloud m LEFT JOIN userMemberLevelCloud l ON l.id = m.level_id WHERE m.status = 1 AND ");

// Copies the first 28 values, 8 of the member and 20 of the level. Columns added behind them, such
// as rowid, stay out, so the result has one layout whichever query it came from.
PassReads::CardColumns cardColumnsOf(const QSqlQuery &q)
{
    const int count = kMemberColumns + cardLevelColumns().size();
    PassReads::CardColumns columns(count);
    for (int i = 0; i < count; ++i)
        columns[i] = q.value(i);
    return columns;
}

} // namespace

// Reads the cards bound in this pass in at most two statements, one for local members and one for
// cloud members, and stores their rows for loadMemberCard. The extra columns start right after the
// shared ones: rowid at count, id at count + 1 and, for the cloud, stadium_id at count + 2.
void BillingMgr::keepPassCards(PassReads &reads)
{
    const int count = kMemberColumns + cardLevelColumns().size();
    static const QString localText = cardColumns() + QStringLiteral(", m.rowid, m.id") + kLocalCardFrom
        + QStringLiteral("m.id") + SqlQuote::kInBoundList;
    static const QString cloudText = cardColumns() + QStringLiteral(", m.rowid, m.id, m.stadium_id")
        + kCloudCardFrom + QStringLiteral("m.id") + SqlQuote::kInBoundList;
    const QList<qint64> local = reads.boundLocalMembers();
    if (!local.isEmpty()) {
        PreparedStatements::Prepared read(localText);
        QSqlQuery &q = read.query();
        // Local cards are kept under stadium 0. A failed read here does not stop the cloud cards
        // below from being read.
        if (read.exec({ SqlQuote::integerArray(local) }))
            while (q.next())
                reads.keepCard(0, q.value(count + 1).toInt(), q.value(count).toLongLong(), cardColumnsOf(q));
    }
    const QList<QPair<int, int>> cloud = reads.boundCloudMembers();
    if (cloud.isEmpty())
        return;
    QList<qint64> ids;
    for (const auto &key : cloud)
        ids << key.second;
    // The statement selects by member id alone, and the same id may occur under several stadiums.
    // If (3, 10) is wanted, a row for stadium 5 with id 10 also comes back and is dropped by this
    // set.
    const QSet<QPair<int, int>> wanted(cloud.cbegin(), cloud.cend());
    PreparedStatements::Prepared read(cloudText);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(ids) }))
        return;
    while (q.next()) {
        const QPair<int, int> key { q.value(count + 2).toInt(), q.value(count + 1).toInt() };
        if (wanted.contains(key))
            reads.keepCard(key.first, key.second, q.value(count).toLongLong(), cardColumnsOf(q));
    }
}

// Builds a full card from a binding object: identity from the binding, money and discounts from
// the member's row and its level. A card comes back even when the member cannot be read.
BillingMemberCard BillingMgr::loadMemberCard(QJsonObject bound_card)
{
    BillingMemberCard card;
    card.id = bound_card.value(QStringLiteral("id")).toInt();
    card.member_id = bound_card.value(QStringLiteral("member_id")).toInt();
    card.member_type = bound_card.value(QStringLiteral("member_type")).toInt();
    card.origin_stadium = bound_card.value(QStringLiteral("origin_stadium")).toInt();
    card.order_type = bound_card.value(QStringLiteral("order_type")).toInt();
    // A stadium above 0 marks a cloud card, which is looked up by stadium and member id together;
    // a local card needs the member id alone.
    card.is_cloud = card.origin_stadium > 0;

    // From the pass's copy, else from the file.
    PassReads::CardColumns row;
    if (!m_passReads || !m_passReads->card(card.origin_stadium, card.member_id, &row)) {
        PreparedStatements::Prepared read(cardColumns()
            + (card.is_cloud ? kCloudCardFrom + QStringLiteral("m.stadium_id = ? AND m.id = ?")
                             : kLocalCardFrom + QStringLiteral("m.id = ?")));
        const QVariantList values = card.is_cloud ? QVariantList { card.origin_stadium, card.member_id }
                                                  : QVariantList { card.member_id };
        // If the read fails or finds nothing, row stays empty and the card takes the branch for a
        // missing member.
        if (read.exec(values) && read.query().next())
            row = cardColumnsOf(read.query());
    }
    if (row.isEmpty()) {
        // Not found, or no longer active: the card stays bound but brings no money.
        card.balance = 0.0;
        card.level_id = 0;
        card.play_discount = 1.0;
        card.effective_balance = 0.0;
        return card;
    }
    card.balance = row.at(0).toDouble();
    card.give_balance = row.at(1).toDouble();
    card.level_id = row.at(2).toInt();
    card.second = row.at(3).toInt();
    card.hour = row.at(4).toInt();
    card.times = row.at(5).toInt();
    // The level's columns come kind by kind, each as status and discount, then the same "zero_".
    using Status = qint32 BillingMemberCard::*;
    using Discount = double BillingMemberCard::*;
    // Pairs of member pointers, so one loop can fill all ten statuses and discounts from
    // consecutive places.
    static const QPair<Status, Discount> kLevelFields[] = {
        { &BillingMemberCard::play_status, &BillingMemberCard::play_discount },
        { &BillingMemberCard::zero_play_status, &BillingMemberCard::zero_play_discount },
        { &BillingMemberCard::comm_status, &BillingMemberCard::comm_discount },
        { &BillingMemberCard::zero_comm_status, &BillingMemberCard::zero_comm_discount },
        { &BillingMemberCard::serve_status, &BillingMemberCard::serve_discount },
        { &BillingMemberCard::zero_serve_status, &BillingMemberCard::zero_serve_discount },
        { &BillingMemberCard::play_with_status, &BillingMemberCard::play_with_discount },
        { &BillingMemberCard::zero_play_with_status, &BillingMemberCard::zero_play_with_discount },
        { &BillingMemberCard::rent_out_status, &BillingMemberCard::rent_out_discount },
        { &BillingMemberCard::zero_rent_out_status, &BillingMemberCard::zero_rent_out_discount },
    };
    // Starts at place 8, just behind the member's columns. Each turn takes two places, the status
    // first, so ten pairs use places 8 to 27.
    int place = kMemberColumns;
    for (const auto &field : kLevelFields) {
        card.*field.first = row.at(place++).toInt();
        card.*field.second = row.at(place++).toDouble();
    }
    card.is_virtual_card = 0;
    // A discount card past its end discounts the table no more, as its checkout has it.
    if (row.at(6).toInt() == 6
        && !CheckoutCard::discountCardValid(row.at(7).toString(), SystemClock::now())) {
        // Only the two table discounts are reset; the other kinds keep the values of the level.
        card.play_discount = 1.0;
        card.zero_play_discount = 1.0;
    }
    // A value outside 0 to 1 counts as no discount. Exactly 0 passes, which is why the division
    // below also asks for a rate above 0.
    if (card.play_discount < 0 || card.play_discount > 1)
        card.play_discount = 1.0;
    const double rate = CardPayment::cardFeeDiscount(FeeKind::TableFee, card);
    // The effective balance is the undiscounted fee the card can cover: a balance of 80 at a rate
    // of 0.8 covers 100. A rate of 1, or one outside the range, leaves the balance as it is.
    card.effective_balance = rate > 0 && rate < 1 ? card.balance / rate : card.balance;
    return card;
}

// Gives one card for each binding, in the same order, including those whose member was not found.
QList<BillingMemberCard> BillingMgr::loadMemberCards(QJsonArray bound_cards)
{
    QList<BillingMemberCard> cards;
    for (const QJsonValue &b : bound_cards)
        cards << loadMemberCard(b.toObject());
    return cards;
}

// Reads the bindings and members straight from the database, without the pass's copy, and fills
// just balance, level and play discount. Unlike loadMemberCard, it drops a card whose member is
// missing or not active, so the result can be shorter than the list of bindings.
QList<BillingMemberCard> BillingMgr::getOrderMemberCards(int order_id)
{
    QList<BillingMemberCard> bound;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
            "SELECT mbo.*, CASE WHEN mbo.origin_stadium > 0 THEN 1 ELSE 0 END as is_cloud FROM "
            "memberBindingOrder mbo WHERE mbo.order_id = %1 ORDER BY mbo.id")
                    .arg(order_id)))
        return {};
    while (q.next()) {
        BillingMemberCard card;
        card.id = intOf(q, "id");
        card.member_id = intOf(q, "member_id");
        card.member_type = intOf(q, "member_type");
        card.origin_stadium = intOf(q, "origin_stadium");
        card.order_type = intOf(q, "order_type");
        card.is_cloud = intOf(q, "is_cloud") != 0;
        bound << card;
    }
    // The bindings are all in memory by now; the statement is released before the member queries
    // start.
    q.finish();

    QList<BillingMemberCard> cards;
    for (BillingMemberCard card : qAsConst(bound)) {
        const QString sql = card.is_cloud
            ? QStringLiteral(
                "SELECT umc.balance, umc.level_id, umlc.play_discount FROM userMemberCloud umc LEFT JOIN "
                "userMemberLevelCloud umlc ON umlc.id = umc.level_id WHERE umc.id = %1 AND umc.status = 1")
                  .arg(card.member_id)
            : QStringLiteral("SELECT um.balance, um.level_id, uml.play_discount FROM userMember um LEFT JOIN "
                             "userMemberLevel uml ON uml.id = um.level_id WHERE um.id = %1 AND um.status = 1")
                  .arg(card.member_id);
        QSqlQuery m(g_dbLocal);
        if (!m.exec(sql) || !m.next())
            continue;
        card.balance = m.value(0).toDouble();
        card.level_id = m.value(1).toInt();
        card.play_discount = m.value(2).toDouble();
        // Here 0 also becomes 1, which covers a member without a level, whose NULL discount reads
        // as 0, and keeps the division below away from zero.
        if (card.play_discount <= 0 || card.play_discount > 1)
            card.play_discount = 1.0;
        // A balance of 90 at a discount of 0.9 gives an effective balance of 100 and a
        // discount_gain of 10.
        card.effective_balance = card.play_discount < 1 ? card.balance / card.play_discount : card.balance;
        card.discount_gain = card.effective_balance - card.balance;
        cards << card;
    }
    qCDebug(passLog).noquote() << "获取到" << cards.size() << "张会员卡";
    return cards;
}

// Takes a comma-separated id list and returns the cards of the first row the database gives for
// it, which need not be the first id in the text. Parts that are not whole numbers are dropped, so
// "7, x,9" becomes "7,9"; if none remain, the result is empty.
QList<BillingMemberCard> BillingMgr::loadCardsOfFirstRecord(QString ids)
{
    // The list reaches the statement only as decimal ids.
    QStringList valid;
    for (const QString &part : ids.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok)
            valid << QString::number(id);
    }
    if (valid.isEmpty())
        return {};
    QSqlQuery q(g_dbLocal);
    if (!q.exec(tables::billingRecord::rowsOf(valid.join(QLatin1Char(',')))) || !q.next())
        return {};
    const int first = intOf(q, "id");
    q.finish();
    return loadRecordCards(first);
}

// Looks at the table first and at its type second. A discount on the table itself wins and gives
// applied_kind 4, a discount on the type gives 3, and with neither applied_kind keeps its default.
TableDiscount BillingMgr::getTableDiscount(int table_id, int table_type_id)
{
    // The rows from what a pass read for all its records, or from the file.
    TableDiscount d;
    int typeId = table_type_id;
    PassReads::Table table;
    bool found = false;
    if (!m_passReads || !m_passReads->table(table_id, &table, &found)) {
        QSqlQuery q(g_dbLocal);
        found = q.exec(QStringLiteral("SELECT * FROM poolTable WHERE id = %1").arg(table_id)) && q.next();
        if (found)
            table = { intOf(q, "is_discount"), doubleOf(q, "discount"), intOf(q, "is_virtual"),
                intOf(q, "pool_table_type_id") };
    }
    if (found) {
        d.table_is_discount = table.is_discount;
        d.table_discount = table.discount;
        d.is_virtual = table.is_virtual;
        // The type stored with the table replaces the one passed in, so table_type_id counts only
        // when the table is not found.
        typeId = table.type_id;
    }
    // Returning here leaves the type fields at their defaults, so a caller cannot learn from them
    // whether the type has a discount too.
    if (d.table_is_discount != 0) {
        d.applied_kind = 4;
        return d;
    }
    PassReads::TableType type;
    if (!m_passReads || !m_passReads->tableType(typeId, &type, &found)) {
        QSqlQuery q(g_dbLocal);
        found = q.exec(QStringLiteral("SELECT * FROM poolTableType WHERE id = %1").arg(typeId)) && q.next();
        if (found)
            type = { intOf(q, "is_discount"), doubleOf(q, "discount") };
    }
    if (found) {
        // The type's values are filled in even when its discount is off; applied_kind tells
        // whether it applies.
        d.type_is_discount = type.is_discount;
        d.type_discount = type.discount;
        if (d.type_is_discount != 0)
            d.applied_kind = 3;
    }
    return d;
}

TableDiscount BillingMgr::getTableDiscountCopy(int table_id, int table_type_id)
{
    return getTableDiscount(table_id, table_type_id);
}
