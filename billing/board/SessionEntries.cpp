/*
 * Builds the detailed entries of billing sessions, one for each billing record, with charges,
 * assistants, leases, purchases, payments, coupons and customers. build() collects the ids of all
 * sessions, reads the records in one statement and lets readAll() fetch the related rows in bulk,
 * keyed by id. entryOf() then assembles each entry from those maps and adds to its session's
 * totals. A timed record that has run out is priced on the way, which can change cards, so the
 * customers of the records still to come are read again. Coupon lists for whole sessions are put
 * together at the end.
 */
#include "billing/board/SessionEntries.h"
#include "app/state/globals.h"
#include "billing/board/CostPassHook.h"
#include "billing/board/MemberCardSummary.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCards.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

using RowSet::integer;
using RowSet::number;
using RowSet::text;

namespace {

// Ranks records in play first, then paused, with type 1 last of those named. Within a rank the
// latest end comes first, and the id settles ties so that the order is repeatable. The leading
// space matters, as the text is appended directly to a statement.
const QString kOrderByType = QStringLiteral(
    " ORDER BY case WHEN billingRecord.type = 0 THEN 0 WHEN billingRecord.type = 4 THEN 1 WHEN billingRecord.type = 7 "
    "THEN 2 WHEN billingRecord.type = 2 THEN 3 WHEN billingRecord.type = 3 THEN 4 WHEN billingRecord.type = 6 THEN 5 "
    "WHEN billingRecord.type = 5 THEN 6 WHEN billingRecord.type = 1 THEN 7 END, billingRecord.end desc, "
    "billingRecord.id");

// Ends in "and ", so a further condition must follow. The inner join drops rows whose
// assistantUser is gone, while a missing charge setting or coach only leaves its columns null.
// Rows belonging to a set meal and lease rows (type 1) are kept out.
const QString kAssistantColumns = QStringLiteral(
    "select assistantRecord.*,assistantUser.head_pic,assistantUser.ossPath,chargeSetting.name,coach.name as "
    "coachName,coach.tel as coachTel,coach.gender as coachGender from assistantRecord join assistantUser on "
    "assistantUser.id = assistantRecord.assistant_user_id LEFT JOIN chargeSetting on chargeSetting.id = "
    "assistantRecord.charge_id LEFT JOIN coach on coach.id = assistantRecord.coach_id where "
    "assistantRecord.set_meal_in_out = 0 and assistantRecord.type = 0 and ");

// Ids of a stored list such as "3,4"; parts that are no id are left out.
QList<qint64> idList(const QString &text)
{
    // "3, x,4" gives 3 and 4. Order and duplicates are kept; pickRows sorts and removes repeats
    // later.
    QList<qint64> ids;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// A value that is absent or is not a JSON number counts as 0, so it adds nothing to a sum.
double rowMoney(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// The first row of each group of a statement, by an integer column.
QHash<qint64, QSqlRecord> firstRows(const QString &sql, const QString &keyColumn)
{
    // The first row met for a key wins, so the statement's ORDER BY decides which one is kept.
    QHash<qint64, QSqlRecord> rows;
    Database::forEachRow(sql, [&](const QSqlQuery &q) {
        const qint64 key = q.value(keyColumn).toLongLong();
        if (!rows.contains(key))
            rows.insert(key, q.record());
    });
    return rows;
}

// The sections priced and stored for rows of one kind (0 table time, 1 assistants, 2 leases).
struct StoredSections
{
    // The index is the kind, and the key is the billing record's id for kind 0 and the
    // assistantRecord row's id for kinds 1 and 2. The separate maps keep a record 12 apart from an
    // assistant row 12.
    QHash<qint64, QString> byKind[3];
};

StoredSections readSections(const QList<qint64> &ids)
{
    StoredSections s;
    if (ids.isEmpty())
        return s;
    Database::forEachRow(QStringLiteral("select billing_id,type,text from billingSectionRecord where type in "
                                        "(0,1,2) and billing_id in (")
            + SqlQuote::integers(ids) + QStringLiteral(") order by id"),
        [&](const QSqlQuery &q) {
            const int kind = q.value(1).toInt();
            const qint64 id = q.value(0).toLongLong();
            // The lowest section id wins for each row. The range check protects the three-element
            // array from any other kind.
            if (kind >= 0 && kind <= 2 && !s.byKind[kind].contains(id))
                s.byKind[kind].insert(id, q.value(2).toString());
        });
    return s;
}

// One section list: the stored one with its mark key set, or one section built from the row.
struct SectionSource
{
    // The key under which the mark is written differs by list: table time uses "type", assistants
    // and leases use "status".
    QString markKey; // "type" or "status"
    int markOthers = 7; // the mark of every stored entry but the last
    // The last entry is the current stretch, so it carries the state of the row itself.
    int markLast = 0;
    // Date-time texts; an end that is not a complete date-time means the row is still running.
    QString start, end;
    // price is the amount to pay and sectionPrice the amount before discount, as the callers fill
    // them.
    double price = 0, sectionPrice = 0;
    // Paused seconds, to be taken off the time between start and end.
    qint64 stopSecond = 0;
};

QJsonObject sectionList(bool useStored, const QString *stored, const SectionSource &src, qint64 nowSecs)
{
    // When stored sections are called for but are missing or cannot be parsed, the result is an
    // empty list, not a built section.
    if (useStored) {
        QJsonObject list;
        if (stored) {
            const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
            if (doc.isObject())
                list = doc.object();
        }
        const int n = list.size();
        for (auto it = list.begin(); it != list.end(); ++it) {
            QJsonObject section = it.value().toObject();
            // The last entry is recognised by its key and not by its place, because a QJsonObject
            // iterates in text order. With 12 entries the last key is "11", but the loop ends on
            // "9".
            section.insert(src.markKey, it.key() == QString::number(n - 1) ? src.markLast : src.markOthers);
            it.value() = section;
        }
        return list;
    }
    // A full "yyyy-MM-dd hh:mm:ss" text has 19 characters. Any other length counts as no end yet,
    // and the time runs up to now.
    const qint64 endSecs = src.end.size() == 19 ? RowSet::seconds(src.end) : nowSecs;
    // One section covers the whole day, hour 0 to 24. From 10:00:00 to 11:00:00 with 600 paused
    // seconds, useSecond is 3600 - 600 = 3000.
    const QJsonObject section { { src.markKey, src.markLast }, { QStringLiteral("endHour"), 24 },
        { QStringLiteral("periodEnd"), src.end }, { QStringLiteral("periodStart"), src.start },
        { QStringLiteral("price"), Money::fixed(src.price) },
        { QStringLiteral("sectionPrice"), Money::fixed(src.sectionPrice) }, { QStringLiteral("startHour"), 0 },
        { QStringLiteral("stopSecond"), src.stopSecond },
        { QStringLiteral("useSecond"), endSecs - RowSet::seconds(src.start) - src.stopSecond } };
    return { { QStringLiteral("0"), section } };
}

// A key of the chain venues' rows: (id, venue).
using VenueKey = QPair<qint64, qint64>;

// A times or term card's seconds as the share of its records in play needs them.
struct CardSeconds
{
    // surplus() acts on types 2 and 4 only.
    int type = 0;
    qint64 second = 0;
};

// The customers and cards of the entries, read once per kind for every record of the view:
// local customers, their cards, cards with their kind and level, how many records in play each
// card has; the same for the chain's customers and cards, keyed by the venue they belong to.
struct Customers
{
    QHash<qint64, QJsonObject> users; // by id, without the payment password
    QHash<qint64, QJsonObject> cards; // userMember rows with status 1, by id
    // Filled from the same read as cards, so a card whose status is not 1 has no seconds and gets
    // no share.
    QHash<qint64, CardSeconds> cardSeconds; // the first of those rows
    QHash<qint64, QJsonObject> members; // userMember with kind and level, by id
    // The divisor for the share in surplus(); a card without a record in play has no key here and
    // reads as 0.
    QHash<qint64, qint64> inPlay; // records in play by member card
    // The id alone does not identify a chain row, so lookups must pass the venue as well.
    QHash<VenueKey, QJsonObject> cloudUsers, cloudCards, cloudMembers;
    QHash<VenueKey, CardSeconds> cloudCardSeconds;
    QHash<VenueKey, qint64> cloudInPlay;
};

// Rows of one statement grouped by (id column, venue column), each group keyed "0", … in
// statement order; the first row of a group also gives its card seconds when asked.
// `users`: user rows, read without their payment password (RowSet::rowWithoutPassword).
template<typename Key, typename KeyOf>
QHash<Key, QJsonObject> groupedBy(
    const QString &sql, KeyOf keyOf, QHash<Key, CardSeconds> *seconds = nullptr, bool users = false)
{
    QHash<Key, QJsonObject> groups;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        // A failed statement is recorded and gives no groups. The entries are then built without
        // these rows and the view still appears.
        Database::recordError(sql, QStringLiteral("SessionEntries::readCustomers"), __LINE__);
        return groups;
    }
    // The column layout is the same for every row, so it is taken once before the loop.
    const QSqlRecord record = query.record();
    while (query.next()) {
        const Key key = keyOf(query);
        // Callers that ask for seconds must select the type and second columns. The check keeps
        // the group's first row.
        if (seconds && !seconds->contains(key))
            seconds->insert(key,
                { query.value(QStringLiteral("type")).toInt(), query.value(QStringLiteral("second")).toLongLong() });
        // groups[key] creates an empty set the first time a key is met, and append adds the row to
        // it.
        RowSet::append(groups[key], users ? RowSet::rowWithoutPassword(query, record) : RowSet::row(query, record));
    }
    return groups;
}

QString joinedSet(const QSet<qint64> &ids)
{
    // A QSet has no fixed order; sorting makes the same ids always give the same statement text.
    QList<qint64> list = ids.values();
    std::sort(list.begin(), list.end());
    return SqlQuote::integers(list);
}

Customers readCustomers(const QVector<QSqlRecord> &records)
{
    // The local and the chain halves are independent, and each is skipped when no record refers to
    // such a customer. An IN clause for the customers is therefore never built from an empty set.
    Customers c;
    QSet<qint64> users, members, cloudUsers, cloudMembers, venues;
    for (const QSqlRecord &rec : records) {
        const auto I = [&rec](const char *column) { return rec.value(QLatin1String(column)).toLongLong(); };
        if (I("user_id") != 0) {
            users << I("user_id");
            // member_id is added even when it is 0, a customer without a card. customers() checks
            // for 0 before it uses the card's details.
            members << I("member_id");
        }
        if (I("user_cloud_id") != 0) {
            cloudUsers << I("user_cloud_id");
            cloudMembers << I("user_member_cloud_id");
            // The venue is collected only with a cloud customer, since origin_stadium serves here
            // as part of that customer's key.
            venues << I("origin_stadium");
        }
    }
    const auto byId = [](const QSqlQuery &q) { return q.value(QStringLiteral("id")).toLongLong(); };
    const auto byVenue = [](const QSqlQuery &q) {
        return VenueKey(q.value(QStringLiteral("id")).toLongLong(), q.value(QStringLiteral("stadium_id")).toLongLong());
    };
    if (!users.isEmpty()) {
        // The last argument has the rows read without the payment password; these rows end up in
        // the entry under "user".
        c.users = groupedBy<qint64>(
            QStringLiteral("select * from user where id in (") + joinedSet(users) + QStringLiteral(") order by id"), byId,
            nullptr, true);
        const QString m = joinedSet(members);
        // Only cards with status 1 are listed here, while the members read below takes any status.
        // A card with another status still appears as "member" but not in the customer's "data".
        c.cards = groupedBy<qint64>(QStringLiteral("select * from userMember where status = 1 and id in (") + m
                + QStringLiteral(") order by id"),
            byId, &c.cardSeconds);
        // The join to memberCardType drops a card whose type is unknown; the left join keeps a
        // card whose level was deleted, with empty level columns.
        c.members = groupedBy<qint64>(
            QStringLiteral(
                "select userMember.*,memberCardType.name as typeName,userMemberLevel.name as "
                "levelName,userMemberLevel.play_discount,userMemberLevel.play_status,userMemberLevel.zero_play_discount,"
                "userMemberLevel.zero_play_status,userMemberLevel.serve_discount,userMemberLevel.zero_serve_status,"
                "userMemberLevel.zero_serve_discount,userMemberLevel.serve_status from userMember join memberCardType "
                "on memberCardType.id = userMember.type left join userMemberLevel on userMemberLevel.id = "
                "userMember.level_id where userMember.id in (")
                + m + QStringLiteral(") order by userMember.id"),
            byId);
        // The count covers every record in play on the card, not just those of this view, because
        // the card's seconds are shared among all of them.
        Database::forEachRow(QStringLiteral("select member_id,count(*) from billingRecord where type = 0 and member_id "
                                            "in (")
                + m + QStringLiteral(") group by member_id"),
            [&c](const QSqlQuery &q) { c.inPlay.insert(q.value(0).toLongLong(), q.value(1).toLongLong()); });
    }
    if (!cloudUsers.isEmpty()) {
        // Venues and ids are filtered separately, so extra pairs may be read: customers 5 at venue
        // 1 and 7 at venue 2 also fetch 5 at venue 2. Lookups use the exact pair, so such rows are
        // not picked.
        const QString v = joinedSet(venues);
        const QString m = joinedSet(cloudMembers);
        // Rows of one (id, venue) in the order they were stored, as the venue's index lists them.
        c.cloudUsers = groupedBy<VenueKey>(QStringLiteral("select * from userCloud where stadium_id in (") + v
                + QStringLiteral(") and id in (") + joinedSet(cloudUsers) + QStringLiteral(") order by ids"),
            byVenue, nullptr, true);
        // As with local cards, status 1 is required here and the seconds come from the first row
        // of each pair.
        c.cloudCards = groupedBy<VenueKey>(QStringLiteral("select * from userMemberCloud where status = 1 and "
                                                          "stadium_id in (")
                + v + QStringLiteral(") and id in (") + m + QStringLiteral(") order by ids"),
            byVenue, &c.cloudCardSeconds);
        // The level's venue belongs to the join: a card without a level is still listed.
        c.cloudMembers = groupedBy<VenueKey>(QStringLiteral("select userMemberCloud.*,")
                + QString::number(g_strIsChain.toInt())
                + QStringLiteral(
                    " as is_chain,memberCardType.name as typeName,userMemberLevelCloud.name as "
                    "levelName,userMemberLevelCloud.play_discount,userMemberLevelCloud.play_status,userMemberLevelCloud."
                    "zero_play_discount,userMemberLevelCloud.zero_play_status,userMemberLevelCloud.serve_discount,"
                    "userMemberLevelCloud.zero_serve_status,userMemberLevelCloud.zero_serve_discount,"
                    "userMemberLevelCloud.serve_status from userMemberCloud join memberCardType on memberCardType.id = "
                    "userMemberCloud.type left join userMemberLevelCloud on userMemberLevelCloud.id = "
                    "userMemberCloud.level_id and userMemberLevelCloud.stadium_id = userMemberCloud.stadium_id where "
                    "userMemberCloud.stadium_id in (")
                + v + QStringLiteral(") and userMemberCloud.id in (") + m
                + QStringLiteral(") order by userMemberCloud.ids, userMemberLevelCloud.ids"),
            byVenue);
        // Records of a chain member carry the member's venue in origin_stadium.
        Database::forEachRow(QStringLiteral("select user_member_cloud_id,origin_stadium,count(*) from billingRecord "
                                            "where type = 0 and origin_stadium in (")
                + v + QStringLiteral(") and user_member_cloud_id in (") + m
                + QStringLiteral(") group by user_member_cloud_id,origin_stadium"),
            [&c](const QSqlQuery &q) {
                // The columns come as card id, venue, count, and the first two must form the key
                // in the order of VenueKey.
                c.cloudInPlay.insert(VenueKey(q.value(0).toLongLong(), q.value(1).toLongLong()), q.value(2).toLongLong());
            });
    }
    return c;
}

// Everything the entries of one view need, read once for all its sessions.
struct SetReads
{
    QHash<qint64, QJsonObject> charge, rules; // by setting_id
    // All three come from assistantRecord: type 0 with number 0, type 0 with a number above 0, and
    // type 1.
    QHash<qint64, QJsonObject> assistants, supers, leases; // by billing_record_id
    // The commission type is 2 for assistants and 3 for super-assistants, as assistantLists asks
    // for them.
    QHash<QPair<qint64, int>, QStringList> workers; // (assistant row, commission type) → names
    StoredSections sections;
    QHash<qint64, QJsonObject> purchases; // by billing_record_id
    // The first commission row of each purchase; a purchase without one shows as not divided.
    QHash<qint64, QSqlRecord> purchaseDivide; // by purchase id
    QHash<qint64, QJsonObject> specifications, attributes; // by id
    QHash<qint64, QJsonObject> payments; // by billing_record_id
    // Completed means that completeCoupons has added the ticket name and the verification data.
    QHash<qint64, QJsonObject> coupons; // by billing_id, completed
    QHash<qint64, QSqlRecord> setMeals; // by id
    // The one part that build() replaces while it goes through the records.
    Customers customers;
};

void completeCoupons(QHash<qint64, QJsonObject> &coupons)
{
    // Works in place on the grouped rows: a first pass gathers the ids, two statements fetch the
    // extra data, and a second pass writes it into each row.
    QList<qint64> couponIds, rowIds;
    for (const QJsonObject &rows : qAsConst(coupons))
        for (const QJsonValue &v : rows) {
            couponIds << integer(v.toObject(), "coupon_id");
            rowIds << integer(v.toObject(), "id");
        }
    // Without coupons there is nothing to complete, and the statements below would get empty id
    // lists.
    if (rowIds.isEmpty())
        return;
    QHash<qint64, qint64> online;
    Database::forEachRow(QStringLiteral("select id,is_online from coupon where id in (") + SqlQuote::integers(couponIds)
            + QStringLiteral(")"),
        [&](const QSqlQuery &q) { online.insert(q.value(0).toLongLong(), q.value(1).toLongLong()); });
    // With several verifications for one coupon row, the one with the lowest id is used.
    const QHash<qint64, QSqlRecord> verified = firstRows(
        QStringLiteral("select * from antiVerifyCoupon where billingCouponRecordId in (") + SqlQuote::integers(rowIds)
            + QStringLiteral(") order by id"),
        QStringLiteral("billingCouponRecordId"));
    for (QJsonObject &rows : coupons)
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            QJsonObject row = it.value().toObject();
            // A coupon without a third-party ticket has no name from the join, so it gets the
            // label for a local coupon.
            if (integer(row, "ticket_id") == 0)
                row.insert(QStringLiteral("ticketName"), QStringLiteral("本地券"));
            const auto v = verified.constFind(integer(row, "id"));
            const bool has = v != verified.constEnd();
            // The three texts are set even without a verification, as empty strings, so readers
            // find the keys in every row.
            row.insert(QStringLiteral("receipt_code"), has ? v->value(QStringLiteral("receipt_code")).toString() : QString());
            row.insert(QStringLiteral("deal_id"), has ? v->value(QStringLiteral("deal_id")).toString() : QString());
            row.insert(QStringLiteral("timestamp"), has ? v->value(QStringLiteral("timestamp")).toString() : QString());
            // Each row stands alone: without its coupon row it is not online.
            row.insert(QStringLiteral("is_online"), has ? online.value(integer(row, "coupon_id"), 0) : 0);
            // row is a copy; this puts the completed one back into the set.
            it.value() = row;
        }
}

SetReads readAll(const QVector<QSqlRecord> &records)
{
    // The order of the steps matters: assistants, super-assistants and leases must be read before
    // the worker names and sections that need their ids, and purchases before their commissions
    // and specifications.
    SetReads r;
    QList<qint64> ids, settings, meals;
    for (const QSqlRecord &rec : records) {
        ids << rec.value(QStringLiteral("id")).toLongLong();
        settings << rec.value(QStringLiteral("setting_id")).toLongLong();
        // 0 means no set meal, so only real ids are collected.
        if (const qint64 m = rec.value(QStringLiteral("set_meal_in_out")).toLongLong())
            meals << m;
    }
    const QString in = SqlQuote::integers(ids);
    const char *fn = "SessionEntries::readAll";

    // Charge settings and rules are looked up by the record's setting_id in the copy tables, not
    // by charge_id in chargeSetting.
    r.charge = RowSet::grouped(QStringLiteral("select * from chargeSetting_copy1 where setting_id in (")
            + SqlQuote::integers(settings) + QStringLiteral(")"),
        QStringLiteral("setting_id"), fn);
    // The rules keep the order of setting_ids; entryOf also counts them to decide whether stored
    // sections apply.
    r.rules = RowSet::grouped(QStringLiteral("select * from chargeRule_copy1 where setting_id in (") + SqlQuote::integers(settings)
            + QStringLiteral(") order by setting_ids"),
        QStringLiteral("setting_id"), fn);

    r.assistants = RowSet::grouped(kAssistantColumns
            + QStringLiteral("assistantRecord.number = 0 and assistantRecord.status in (0,1,2,3) and "
                             "assistantRecord.billing_record_id in (")
            + in + QStringLiteral(") order by assistantRecord.id"),
        QStringLiteral("billing_record_id"), fn);
    // Cancelled super-assistant rows leave the list and the sums, as in the other lists.
    r.supers = RowSet::grouped(kAssistantColumns
            + QStringLiteral("assistantRecord.number > 0 and assistantRecord.status in (0,1,2,3) and "
                             "assistantRecord.billing_record_id in (")
            + in + QStringLiteral(") ORDER BY assistantRecord.add_time desc, assistantRecord.id"),
        QStringLiteral("billing_record_id"), fn);
    // Leases share the table and the status filter with assistants but have no coach, so they need
    // their own column list.
    r.leases = RowSet::grouped(
        QStringLiteral("select assistantRecord.*,assistantUser.head_pic,assistantUser.ossPath,chargeSetting.name from "
                       "assistantRecord join assistantUser on assistantUser.id = assistantRecord.assistant_user_id "
                       "LEFT JOIN chargeSetting on chargeSetting.id = assistantRecord.charge_id where "
                       "assistantRecord.set_meal_in_out = 0 and assistantRecord.status in (0,1,2,3) and "
                       "assistantRecord.type = 1 and assistantRecord.billing_record_id in (")
            + in + QStringLiteral(") order by assistantRecord.id"),
        QStringLiteral("billing_record_id"), fn);

    // sectionIds starts with the billing records' ids and takes on the assistant and lease ids
    // below, so one read covers all three kinds. The kind stored with each section keeps equal ids
    // apart.
    QList<qint64> assistantIds, sectionIds = ids;
    for (const auto *group : { &r.assistants, &r.supers, &r.leases })
        for (const QJsonObject &rows : *group)
            for (const QJsonValue &v : rows) {
                const qint64 id = integer(v.toObject(), "id");
                assistantIds << id;
                sectionIds << id;
            }
    if (!assistantIds.isEmpty())
        Database::forEachRow(QStringLiteral("select parent_id,type,worker_name from divideRecord where type in (2,3) "
                                            "and parent_id in (")
                + SqlQuote::integers(assistantIds) + QStringLiteral(") order by id"),
            [&](const QSqlQuery &q) {
                // Names are added in commission id order. A row with several workers collects them
                // all under the same key.
                r.workers[qMakePair(q.value(0).toLongLong(), q.value(1).toInt())] << q.value(2).toString();
            });
    r.sections = readSections(sectionIds);

    // Refunded purchases and those that belong to a set meal are left out, and so is a purchase
    // whose commodity no longer exists.
    r.purchases = RowSet::grouped(
        QStringLiteral("select userBuyRecord.*,commodity.head_pic,commodity.ossPath,commodity.units from userBuyRecord "
                       "join commodity on commodity.id = userBuyRecord.commodity_id where userBuyRecord.is_refund = 0 "
                       "and userBuyRecord.set_meal_in_out = 0 and userBuyRecord.billing_record_id in (")
            + in + QStringLiteral(") order by userBuyRecord.id"),
        QStringLiteral("billing_record_id"), fn);
    QList<qint64> purchaseIds, specIds, attrIds;
    for (const QJsonObject &rows : qAsConst(r.purchases))
        for (const QJsonValue &v : rows) {
            const QJsonObject p = v.toObject();
            purchaseIds << integer(p, "id");
            // Both lists must be filled. commodityRow uses the same test, so the two have to
            // change together or it would look up rows that were not fetched.
            if (!text(p, "specification").isEmpty() && !text(p, "attribute").isEmpty()) {
                specIds << idList(text(p, "specification"));
                attrIds << idList(text(p, "attribute"));
            }
        }
    if (!purchaseIds.isEmpty())
        r.purchaseDivide = firstRows(QStringLiteral("select * from divideRecord where type = 1 and parent_id in (")
                + SqlQuote::integers(purchaseIds) + QStringLiteral(") order by id"),
            QStringLiteral("parent_id"));
    // Reads rows by id and takes row "0" out of each group, giving a plain map from id to row. An
    // empty list returns before any statement is built.
    const auto byId = [fn](const QString &table, const QList<qint64> &list) {
        QHash<qint64, QJsonObject> rows;
        if (list.isEmpty())
            return rows;
        const QHash<qint64, QJsonObject> g = RowSet::grouped(
            QStringLiteral("select * from ") + table + QStringLiteral(" where id in (") + SqlQuote::integers(list)
                + QStringLiteral(")"),
            QStringLiteral("id"), fn);
        for (auto it = g.begin(); it != g.end(); ++it)
            rows.insert(it.key(), it.value().value(QLatin1String("0")).toObject());
        return rows;
    };
    r.specifications = byId(QStringLiteral("commoditySpecification"), specIds);
    r.attributes = byId(QStringLiteral("commoditySpecificationAttribute"), attrIds);

    r.payments = RowSet::grouped(QStringLiteral("select * from payRecord where type = 1 and billing_record_id in (")
            + in + QStringLiteral(") order by id"),
        QStringLiteral("billing_record_id"), fn);
    // Unlike EquipmentView, this reads local and online coupons together; completeCoupons then
    // sets is_online for each.
    r.coupons = RowSet::grouped(
        QStringLiteral("select billingCouponRecord.*,thirdPartyTicket.name as ticketName,coupon.minute from "
                       "billingCouponRecord left join thirdPartyTicket on thirdPartyTicket.id = "
                       "billingCouponRecord.ticket_id left join coupon on coupon.id = billingCouponRecord.coupon_id "
                       "where billing_id in (")
            + in + QStringLiteral(") order by billingCouponRecord.id"),
        QStringLiteral("billing_id"), fn);
    // Must run before the entries are built, since they take copies of these rows.
    completeCoupons(r.coupons);
    if (!meals.isEmpty())
        r.setMeals = firstRows(
            QStringLiteral("select * from setMeal where id in (") + SqlQuote::integers(meals) + QStringLiteral(")"),
            QStringLiteral("id"));
    // Kept in a function of its own so that build() can repeat just this read.
    r.customers = readCustomers(records);
    return r;
}

// A set of rows picked from a map by id, keyed "0", … in id order.
QJsonObject pickRows(const QHash<qint64, QJsonObject> &rows, QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    // std::unique removes only neighbouring repeats, so the sort must come first: 4,3,4 becomes
    // 3,4.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    QJsonObject out;
    // An id whose row was deleted is passed over without leaving a gap in the keys.
    for (qint64 id : ids)
        if (rows.contains(id))
            RowSet::append(out, rows.value(id));
    return out;
}

QJsonObject commodityRow(const QJsonObject &p, const SetReads &r)
{
    // Starts from an empty object, so a column of userBuyRecord reaches the screen only if it is
    // copied here.
    QJsonObject row;
    // Ids and counts go out as text, not as JSON numbers.
    const auto decimal = [&p](const char *key) { return QString::number(integer(p, key)); };
    row.insert(QStringLiteral("area_id"), decimal("area_id"));
    row.insert(QStringLiteral("id"), decimal("id"));
    row.insert(QStringLiteral("commodity_id"), decimal("commodity_id"));
    row.insert(QStringLiteral("commodity_name"), text(p, "commodity_name"));
    row.insert(QStringLiteral("number"), decimal("number"));
    row.insert(QStringLiteral("unit_price"), Money::shortText(number(p, "unit_price")));
    row.insert(QStringLiteral("total_price"), Money::shortText(number(p, "total_price")));
    row.insert(QStringLiteral("is_pay"), integer(p, "is_pay") != 0 ? QStringLiteral("已支付") : QStringLiteral("未支付"));
    row.insert(QStringLiteral("buy_time"), text(p, "buy_time"));
    row.insert(QStringLiteral("head_pic"), text(p, "head_pic"));
    row.insert(QStringLiteral("ossPath"), text(p, "ossPath"));
    // A commission row for this purchase is what makes it divided; the name and id of the worker
    // come from that row and are empty otherwise.
    const auto divide = r.purchaseDivide.constFind(integer(p, "id"));
    const bool divided = divide != r.purchaseDivide.constEnd();
    row.insert(QStringLiteral("is_divide"), divided ? 1 : 0);
    row.insert(QStringLiteral("divideName"), divided ? divide->value(QStringLiteral("worker_name")).toString() : QString());
    row.insert(QStringLiteral("worker_id"), divided ? divide->value(QStringLiteral("worker_id")).toString() : QString());
    // The unit's id is looked up by its text form in the loaded unit map; an unknown unit gives an
    // empty name.
    row.insert(QStringLiteral("unitsName"), g_jsonCommodityUnit.value(decimal("units")).toString());
    // The two keys are absent, not empty, when either list is missing.
    if (!text(p, "specification").isEmpty() && !text(p, "attribute").isEmpty()) {
        row.insert(QStringLiteral("specification"), pickRows(r.specifications, idList(text(p, "specification"))));
        row.insert(QStringLiteral("attribute"), pickRows(r.attributes, idList(text(p, "attribute"))));
    }
    return row;
}

// The share of a times or term card: its seconds over the records in play on it.
void surplus(QJsonObject &entry, const CardSeconds *card, qint64 inPlay)
{
    // No card row, or a card of another type, leaves the entry without a "surplus" key.
    if (!card || (card->type != 2 && card->type != 4))
        return;
    // 7200 seconds with 2 records in play give 3600 each. A count of 0 divides by 1, and the
    // integer division drops any remainder.
    entry.insert(QStringLiteral("surplus"), card->second / (inPlay == 0 ? 1 : inPlay));
}

template<typename Key, typename Value>
const Value *found(const QHash<Key, Value> &rows, const Key &key)
{
    // The pointer leads into the hash and stays valid only while the hash is unchanged, so callers
    // use it at once and do not keep it.
    const auto it = rows.constFind(key);
    return it == rows.constEnd() ? nullptr : &*it;
}

void addTimes(QJsonObject &rows)
{
    QJsonObject first = rows.value(QLatin1String("0")).toObject();
    const int type = integer(first, "type");
    // Only the first card counts, and only types 4 and 6 run by date; other cards keep the times
    // they were stored with.
    if (first.isEmpty() || (type != 4 && type != 6))
        return;
    // The stored times is replaced with the days left until end_time, so one key serves both kinds
    // of card.
    first.insert(QStringLiteral("times"), MemberCards::daysLeft(text(first, "end_time")));
    rows.insert(QStringLiteral("0"), first);
}

void completeMember(QJsonObject &member)
{
    addTimes(member);
    // Taken again after addTimes, which may have written a new row "0"; an older copy would lose
    // the days left.
    QJsonObject first = member.value(QLatin1String("0")).toObject();
    if (integer(first, "type") == 6) {
        // For type 6 the zero_play_discount is shown as the play discount. This happens before the
        // summary is made, so the summary starts from the same value.
        first.insert(QStringLiteral("play_discount"), number(first, "zero_play_discount"));
        member.insert(QStringLiteral("0"), first);
    }
}

// The entry's customers and cards: the local customer, then a cloud customer over it.
void customers(const QSqlRecord &rec, const Customers &c, QJsonObject &entry, QJsonObject &newMemberData)
{
    // The local part runs first and the cloud part second. When a record has both, the cloud
    // customer replaces "user", while "member" is replaced only if there is a cloud card.
    const qint64 userId = rec.value(QStringLiteral("user_id")).toLongLong();
    const qint64 memberId = rec.value(QStringLiteral("member_id")).toLongLong();
    if (userId != 0) {
        if (memberId != 0)
            surplus(entry, found(c.cardSeconds, memberId), c.inPlay.value(memberId));
        const QJsonObject userRows = c.users.value(userId);
        QJsonObject user = userRows.value(QLatin1String("0")).toObject();
        // With no card the lookup finds nothing and "data" becomes an empty object.
        QJsonObject cards = c.cards.value(memberId);
        addTimes(cards);
        user.insert(QStringLiteral("data"), cards);
        entry.insert(QStringLiteral("user"), user);
        if (memberId != 0) {
            QJsonObject member = c.members.value(memberId);
            completeMember(member);
            entry.insert(QStringLiteral("member"), member);
            // Written to the session and not to the entry, so the last record with a card decides
            // what the session shows. A record without a card leaves the earlier value alone.
            newMemberData = MemberCardSummary::rows(userRows, member);
        }
    }

    const qint64 cloudUser = rec.value(QStringLiteral("user_cloud_id")).toLongLong();
    if (cloudUser == 0)
        return;
    const qint64 venue = rec.value(QStringLiteral("origin_stadium")).toLongLong();
    // The record's origin_stadium is the venue of both the customer and the card, so the same
    // value completes both keys.
    const VenueKey cloudMember(rec.value(QStringLiteral("user_member_cloud_id")).toLongLong(), venue);
    if (cloudMember.first != 0)
        surplus(entry, found(c.cloudCardSeconds, cloudMember), c.cloudInPlay.value(cloudMember));
    const QJsonObject userRows = c.cloudUsers.value(VenueKey(cloudUser, venue));
    QJsonObject user = userRows.value(QLatin1String("0")).toObject();
    QJsonObject cards = c.cloudCards.value(cloudMember);
    addTimes(cards);
    user.insert(QStringLiteral("data"), cards);
    // Chain customers carry this flag inside "user"; local ones do not get the key.
    user.insert(QStringLiteral("is_chain"), g_strIsChain.toInt());
    entry.insert(QStringLiteral("user"), user);
    if (cloudMember.first != 0) {
        QJsonObject member = c.cloudMembers.value(cloudMember);
        completeMember(member);
        entry.insert(QStringLiteral("member"), member);
        newMemberData = MemberCardSummary::rows(userRows, member);
    }
}

// A split record's customer: the customer's row alone.
void splitCustomer(const QSqlRecord &rec, const Customers &c, QJsonObject &entry)
{
    // Called after customers(), it overwrites "user" with the bare row, which has no "data" key. A
    // record without a customer is left as it was.
    const qint64 userId = rec.value(QStringLiteral("user_id")).toLongLong();
    const qint64 cloudUser = rec.value(QStringLiteral("user_cloud_id")).toLongLong();
    if (userId != 0)
        entry.insert(QStringLiteral("user"), c.users.value(userId).value(QLatin1String("0")).toObject());
    // Not an else branch: with both ids set the cloud customer wins, as in customers().
    if (cloudUser != 0)
        entry.insert(QStringLiteral("user"),
            c.cloudUsers.value(VenueKey(cloudUser, rec.value(QStringLiteral("origin_stadium")).toLongLong()))
                .value(QLatin1String("0"))
                .toObject());
}

struct Assistants
{
    // Amounts to pay; entryOf adds all three to the record's total.
    double money[3] = { 0, 0, 0 }; // assistants, super-assistants, leases
    // The same groups before discount, shown for comparison and not part of the total.
    double origin[3] = { 0, 0, 0 };
    // Lines this record adds to the session's projectCount: one per section for assistants and
    // leases, one per row for super-assistants.
    int items = 0;
};

Assistants assistantLists(
    qint64 recordId, QJsonObject &entry, const SetReads &r, SessionEntries::View view, qint64 nowSecs)
{
    // Each of the three lists is completed row by row while its sums are taken, then stored in the
    // entry together with its sums.
    Assistants a;
    const QString nowText = SystemClock::now().toString(TimeText::kDateTime);
    const auto names = [&r](qint64 id, int type) { return r.workers.value(qMakePair(id, type)).join(QLatin1Char(',')); };
    // Describes one row to sectionList. The earlier stored sections get mark 2, and the last one
    // gets the row's own status.
    const auto section = [&r, nowSecs](const QJsonObject &row, int kind, qint64 stopSecond) {
        SectionSource src;
        src.markKey = QStringLiteral("status");
        src.markOthers = 2;
        src.markLast = static_cast<int>(integer(row, "status"));
        src.start = text(row, "start_time");
        src.end = text(row, "end_time");
        src.price = number(row, "assistant_money");
        src.sectionPrice = number(row, "assistant_origin_money");
        src.stopSecond = stopSecond;
        const qint64 id = integer(row, "id");
        // Here the presence of a stored text decides. Without one a single section is built from
        // the row, so a row does not end up with an empty list for lack of stored sections.
        const bool stored = r.sections.byKind[kind].contains(id);
        const QString storedText = r.sections.byKind[kind].value(id);
        return sectionList(stored, &storedText, src, nowSecs);
    };

    QJsonObject assistants = r.assistants.value(recordId);
    for (auto it = assistants.begin(); it != assistants.end(); ++it) {
        QJsonObject row = it.value().toObject();
        a.money[0] += rowMoney(row, "assistant_money");
        a.origin[0] += rowMoney(row, "assistant_origin_money");
        qint64 stop = integer(row, "stop_billing_second");
        if (integer(row, "status") == 3) {
            // Status 3 is a running pause that began at timer. Stored 60 seconds and a timer 30
            // seconds ago give 90.
            stop += nowSecs - RowSet::seconds(text(row, "timer"));
            row.insert(QStringLiteral("stop_billing_second"), stop);
            // The pause so far is now in stop_billing_second, so timer moves to the present; a
            // reader adding the time since timer would otherwise count it twice.
            row.insert(QStringLiteral("timer"), nowText);
        }
        row.insert(QStringLiteral("workerName"), names(integer(row, "id"), 2));
        // Built after the pause was added, so the running pause is not shown as time used.
        const QJsonObject sections = section(row, 1, stop);
        a.items += sections.size();
        row.insert(QStringLiteral("assistantSectionRecord"), sections);
        it.value() = row;
    }
    QJsonObject supers = r.supers.value(recordId);
    // Super-assistants have no section list, and their workers' names are added only for the
    // detail view.
    for (auto it = supers.begin(); it != supers.end(); ++it) {
        QJsonObject row = it.value().toObject();
        a.money[1] += rowMoney(row, "assistant_money");
        a.origin[1] += rowMoney(row, "assistant_origin_money");
        if (view == SessionEntries::View::Detail)
            row.insert(QStringLiteral("workerName"), names(integer(row, "id"), 3));
        it.value() = row;
    }
    a.items += supers.size();
    QJsonObject leases = r.leases.value(recordId);
    for (auto it = leases.begin(); it != leases.end(); ++it) {
        QJsonObject row = it.value().toObject();
        a.money[2] += rowMoney(row, "assistant_money");
        a.origin[2] += rowMoney(row, "assistant_origin_money");
        // Leases use the stored paused seconds as they are; no running pause is added for them.
        const QJsonObject sections = section(row, 2, integer(row, "stop_billing_second"));
        a.items += sections.size();
        row.insert(QStringLiteral("leaseSectionRecord"), sections);
        it.value() = row;
    }
    entry.insert(QStringLiteral("assistantRecord"), assistants);
    entry.insert(QStringLiteral("assistant_money"), Money::shortText(a.money[0]));
    entry.insert(QStringLiteral("assistant_origin_money"), Money::shortText(a.origin[0]));
    entry.insert(QStringLiteral("tableInsiteSuperRest"), supers);
    entry.insert(QStringLiteral("tableInsiteSuperRest_money"), Money::shortText(a.money[1]));
    entry.insert(QStringLiteral("tableInsiteSuperRest_origin_money"), Money::shortText(a.origin[1]));
    entry.insert(QStringLiteral("leaseRecord"), leases);
    entry.insert(QStringLiteral("lease_money"), Money::shortText(a.money[2]));
    entry.insert(QStringLiteral("lease_origin_money"), Money::shortText(a.origin[2]));
    return a;
}

QJsonObject entryOf(const QSqlRecord &rec, const SetReads &r, SessionEntries::Session &session,
    SessionEntries::View view, qint64 nowSecs, bool *priced)
{
    // Besides returning the entry, this adds to the session's totals and sets *priced when it had
    // the record priced. The caller must start with *priced false, as it is never cleared here.
    const auto I = [&rec](const char *c) { return rec.value(QLatin1String(c)).toLongLong(); };
    const auto D = [&rec](const char *c) { return rec.value(QLatin1String(c)).toDouble(); };
    const auto T = [&rec](const char *c) { return rec.value(QLatin1String(c)).toString(); };
    const qint64 id = I("id");
    const int type = static_cast<int>(I("type"));

    session.totalWaySecond += I("total_way_second");
    // Paid is what the record still holds: money given back from any door is no longer paid.
    const qint64 held = I("held_cents");
    // Summed in whole cents, which avoids the rounding drift of adding decimals.
    session.alreadyPayCents += held;

    QJsonObject entry;
    const QJsonObject charge = r.charge.value(I("setting_id"));
    const QJsonObject rules = r.rules.value(I("setting_id"));
    entry.insert(QStringLiteral("charge"), charge);
    entry.insert(QStringLiteral("rule"), rules);
    // Fills its keys in the entry now; the sums it returns are needed for the total further down.
    const Assistants assistants = assistantLists(id, entry, r, view, nowSecs);
    customers(rec, r.customers, entry, session.newMemberData);
    entry.insert(QStringLiteral("billingCouponRecord"), r.coupons.value(id));

    // Timing and pauses.
    qint64 waySecond = I("way_second");
    // The type shown may differ from the one read. The original stays in type, and the later steps
    // go by that.
    int shownType = type;
    if (I("way") != 0 && type == 0) {
        const QString timer = T("timer");
        const qint64 mark = timer.isEmpty() ? nowSecs : RowSet::seconds(timer);
        // Seconds left of a timed session: with timer at 1000, way_second 3600 and now at 2800,
        // 1000 + 3600 - 2800 = 1800 remain.
        waySecond = mark + I("way_second") - nowSecs;
        const qint64 wayType = I("way_type");
        // way_type 0 means that nothing happens at the end, so such a record runs on and its
        // remaining time goes below zero.
        if (waySecond <= 0 && wayType != 0) {
            // rec was read before this call and is not read again, so the entry keeps the amounts
            // as they were at that time.
            CostPassHook::calculateCost(id);
            *priced = true;
            // Of the actions that apply at the end, only 4 lets billing continue. For the others
            // the record is shown as paused at once.
            if (wayType != 4)
                shownType = 4;
        }
    }
    // Goes by the type as read, not shownType: for a record that has just run out, timer still
    // marks the timed start and not the start of a pause.
    qint64 stopSecond = I("stop_billing_second");
    if (type == 4)
        stopSecond += nowSecs - RowSet::seconds(T("timer"));

    entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("number"), I("number"));
    entry.insert(QStringLiteral("typeName"), g_jsonPoolTableTypeName.value(QString::number(I("number"))).toString());
    entry.insert(QStringLiteral("poolTableNumber"), I("poolNumber"));
    entry.insert(QStringLiteral("exchange_id"), I("exchange_id"));
    entry.insert(QStringLiteral("merge_id"), I("merge_id"));
    entry.insert(QStringLiteral("type"), shownType);
    entry.insert(QStringLiteral("start_admin_id"), T("start_admin_id"));
    entry.insert(QStringLiteral("end_admin_id"), T("end_admin_id"));
    entry.insert(QStringLiteral("start"), T("start"));
    entry.insert(QStringLiteral("end"), T("end"));
    entry.insert(QStringLiteral("site_use_fee"), D("site_use_fee"));
    // The shown buying fee includes comm, which is also given on its own below.
    entry.insert(QStringLiteral("buy_fee"), D("buy_fee") + D("comm"));
    entry.insert(QStringLiteral("origin_buy_fee"), D("origin_buy_fee") + D("origin_comm"));
    entry.insert(QStringLiteral("serve_price"), Money::shortText(D("serve_price")));
    entry.insert(QStringLiteral("origin_serve_price"), Money::shortText(D("origin_serve_price")));
    // 12345 cents become 123.45.
    entry.insert(QStringLiteral("already_pay_price"), double(held) / 100);
    entry.insert(QStringLiteral("user_id"), I("user_id"));
    entry.insert(QStringLiteral("member_id"), I("member_id"));
    entry.insert(QStringLiteral("member_type"), I("member_type"));
    entry.insert(QStringLiteral("way"), I("way"));
    entry.insert(QStringLiteral("way_second"), waySecond);
    entry.insert(QStringLiteral("order_id"), I("order_id"));
    entry.insert(QStringLiteral("way_type"), I("way_type"));
    entry.insert(QStringLiteral("timer"), T("timer"));
    entry.insert(QStringLiteral("stop_billing_second"), stopSecond);
    entry.insert(QStringLiteral("serve_second"), I("serve_second"));
    entry.insert(QStringLiteral("message"), T("message"));
    entry.insert(QStringLiteral("comm"), D("comm"));
    entry.insert(QStringLiteral("original_price"), D("original_price"));
    entry.insert(QStringLiteral("user_cloud_id"), I("user_cloud_id"));
    entry.insert(QStringLiteral("user_member_cloud_id"), I("user_member_cloud_id"));
    entry.insert(QStringLiteral("origin_stadium"), I("origin_stadium"));
    entry.insert(QStringLiteral("auto_entire_id"), I("auto_entire_id"));
    entry.insert(QStringLiteral("discount"), D("discount"));
    entry.insert(QStringLiteral("is_alias"), I("is_alias"));
    entry.insert(QStringLiteral("alias"), T("alias"));
    entry.insert(QStringLiteral("is_quota"), I("is_quota"));
    entry.insert(QStringLiteral("quota_pirce"), Money::fixed(D("quota_pirce")));
    entry.insert(QStringLiteral("set_meal_in_out"), I("set_meal_in_out"));
    entry.insert(QStringLiteral("interior_id"), I("interior_id"));

    // Set meal.
    QJsonObject chargeRows = charge;
    // The edited copy replaces the "charge" stored above, while charge itself stays as read for
    // the mode test below.
    if (const qint64 meal = I("set_meal_in_out")) {
        QJsonObject first = chargeRows.value(QLatin1String("0")).toObject();
        const auto row = r.setMeals.constFind(meal);
        // Only a set meal that was found and holds 0 forbids paying by member card; a deleted one
        // leaves it allowed, so member_card_deduct is 1.
        const bool forbids
            = row != r.setMeals.constEnd() && row->value(QStringLiteral("allow_mumber_card_pay")).toLongLong() == 0;
        first.insert(QStringLiteral("member_card_deduct"), forbids ? 0 : 1);
        if (row != r.setMeals.constEnd())
            first.insert(QStringLiteral("name"), row->value(QStringLiteral("name")).toString());
        chargeRows.insert(QStringLiteral("0"), first);
        entry.insert(QStringLiteral("charge"), chargeRows);
    }
    // Must come after customers(), because it replaces the "user" set there.
    if (view == SessionEntries::View::Detail && type == 6)
        splitCustomer(rec, r.customers, entry);

    // Table-time sections. A paused record's running pause is paused time, not time played.
    SectionSource src;
    src.markKey = QStringLiteral("type");
    src.markOthers = 7;
    // Types 2 and 3 show their last section with the same 7 as the earlier ones; any other type
    // passes through, so a running record ends in 0.
    src.markLast = (type == 2 || type == 3) ? 7 : type;
    src.start = T("start");
    src.end = T("end");
    src.price = D("site_use_fee");
    src.sectionPrice = D("original_price");
    src.stopSecond = stopSecond;
    // Stored sections apply only to mode 4 with more than one rule. Otherwise one section is built
    // from the record, even if sections are stored.
    const bool stored = integer(charge.value(QLatin1String("0")).toObject(), "mode_id") == 4 && rules.size() > 1;
    const QString storedText = r.sections.byKind[0].value(id);
    // The null pointer keeps "nothing stored" apart from a stored text; under mode 4 it leads to
    // an empty list.
    const QJsonObject sections
        = sectionList(stored, r.sections.byKind[0].contains(id) ? &storedText : nullptr, src, nowSecs);
    entry.insert(QStringLiteral("billingSectionRecord"), sections);

    // comm is added separately because the buy_fee column does not include it. Example: 30 table
    // time, 10 goods, 5 service, 2 comm and 20 assistants make 67.
    const double total = D("site_use_fee") + D("buy_fee") + D("serve_price") + D("comm") + assistants.money[0]
        + assistants.money[1] + assistants.money[2];
    entry.insert(QStringLiteral("price"), Money::cents(total, Money::Rounding::Binary));
    entry.insert(QStringLiteral("pricec"), Money::shortText(total));

    QJsonObject purchases;
    for (const QJsonValue &p : r.purchases.value(id))
        RowSet::append(purchases, commodityRow(p.toObject(), r));
    entry.insert(QStringLiteral("user_buy_record"), purchases);
    entry.insert(QStringLiteral("payRecrd"), r.payments.value(id));

    // Counts the lines the session shows, so a table time split into three sections counts as
    // three.
    session.projectCount += assistants.items + sections.size() + purchases.size();
    return entry;
}

} // namespace

QString SessionEntries::wayTypeName(int wayType)
{
    // A code outside 0 to 5 gives a null string, which also reads as empty.
    switch (wayType) {
    case 0:
        return QStringLiteral("无动作");
    case 1:
        return QStringLiteral("暂停计费关灯");
    case 2:
        return QStringLiteral("暂停计费弹出结账窗口");
    case 3:
        return QStringLiteral("暂停计费、自动结账");
    case 4:
        return QStringLiteral("继续计费、弹出结账窗口");
    case 5:
        return QStringLiteral("暂停计费、关灯、弹出结账窗口");
    default:
        return {};
    }
}

void SessionEntries::build(QVector<Session> &sessions, View view)
{
    // Maps each record id back to its session's index, since the records arrive in one list
    // ordered by type and not by session.
    QHash<qint64, int> sessionOf;
    QList<qint64> ids;
    for (int i = 0; i < sessions.size(); ++i)
        for (const QString &id : qAsConst(sessions[i].ids)) {
            // insert replaces an earlier value, so an id listed in two sessions gives its entry to
            // the later one.
            sessionOf.insert(id.toLongLong(), i);
            ids << id.toLongLong();
        }
    // With no ids the sessions are left as they came.
    if (ids.isEmpty())
        return;

    // All records are held in memory before the first entry is built, so the pricing that may run
    // in the loop cannot disturb an open query. The left join keeps a record whose table was
    // deleted.
    QVector<QSqlRecord> records;
    Database::forEachRow(QStringLiteral("select billingRecord.*,poolTable.is_alias,poolTable.alias,")
            + tables::billingRecord::heldCentsOf(QStringLiteral("billingRecord"))
            + QStringLiteral(" as held_cents from billingRecord left join poolTable on poolTable.id = "
                             "billingRecord.number where billingRecord.id in (")
            + SqlQuote::integers(ids) + QStringLiteral(")") + kOrderByType + QStringLiteral(";"),
        [&records](const QSqlQuery &q) { records.append(q.record()); });
    // Not const, because its customers part may be replaced in the loop.
    SetReads reads = readAll(records);
    // One moment serves all records, so durations in the same view agree with each other.
    const qint64 nowSecs = RowSet::seconds(SystemClock::now());

    for (int i = 0; i < records.size(); ++i) {
        const QSqlRecord &rec = records.at(i);
        // A reference, so the totals and entries are added to the caller's session and not to a
        // copy.
        Session &session = sessions[sessionOf.value(rec.value(QStringLiteral("id")).toLongLong())];
        bool priced = false;
        const QJsonObject entry = entryOf(rec, reads, session, view, nowSecs, &priced);
        // The entries keep the statement's order within each session, with records in play first.
        RowSet::append(session.entries, entry);
        // A timed session that ran out was priced just now and may have paused or settled:
        // the cards of the records still to come are read again as they now stand.
        if (priced && i + 1 < records.size())
            reads.customers = readCustomers(records.mid(i + 1));
    }
    // Done after the loop, as this list is independent of the order of the entries.
    for (Session &session : sessions) {
        // The session's coupon list, in record order of the statement over all its ids.
        QList<QJsonObject> rows;
        for (const QString &id : qAsConst(session.ids))
            for (const QJsonValue &v : reads.coupons.value(id.toLongLong())) {
                QJsonObject row = v.toObject();
                // Only the session's list loses minute; the coupons inside each entry keep it, as
                // row is a copy.
                row.remove(QStringLiteral("minute"));
                rows << row;
            }
        // Brings the coupons of different records into one id order. It also undoes the text order
        // of row keys, in which "10" comes before "2".
        std::sort(rows.begin(), rows.end(),
            [](const QJsonObject &a, const QJsonObject &b) { return integer(a, "id") < integer(b, "id"); });
        for (const QJsonObject &row : qAsConst(rows))
            RowSet::append(session.coupons, row);
    }
}
