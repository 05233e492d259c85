/*
 * Turns poolTable rows into the JSON objects a view shows, keyed in row order. show() reads the
 * row of one table and hands it to tableObjects(), which first gathers the ids it needs, then
 * reads types, open records, temporary lights and record links in sets, and lastly walks the rows
 * again to put each object together. SessionEntries::build works on the collected sessions in
 * place between the two passes, so the index kept for each table must still point at the same
 * session afterwards. A table in use shows its session or, without an open record, its temporary
 * lights.
 */
#include "billing/board/TableDetail.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

namespace {

// A null column goes out as 0 or as an empty text, so its key is still present. The paid amount
// starts at "0.00" and is overwritten by tableObjects() for a table with a session.
QJsonObject ownKeys(const QSqlRecord &t)
{
    const auto I = [&t](const char *c) { return t.value(QLatin1String(c)).toLongLong(); };
    const auto T = [&t](const char *c) { return t.value(QLatin1String(c)).toString(); };
    QJsonObject keys { { QStringLiteral("id"), I("id") }, { QStringLiteral("number"), I("number") },
        { QStringLiteral("useType"), I("use_type") }, { QStringLiteral("status"), I("status") },
        { QStringLiteral("remark"), T("remark") }, { QStringLiteral("is_alias"), I("is_alias") },
        { QStringLiteral("alias"), T("alias") }, { QStringLiteral("comChannel"), I("comChannel") },
        { QStringLiteral("comNumber"), I("comNumber") }, { QStringLiteral("is_discount"), I("is_discount") },
        { QStringLiteral("discount"), t.value(QStringLiteral("discount")).toDouble() },
        { QStringLiteral("temporary_light_switch"), T("temporary_light_switch") },
        { QStringLiteral("pool_table_type_id"), I("pool_table_type_id") },
        { QStringLiteral("is_scan_QR_codes"), I("is_scan_QR_codes") }, { QStringLiteral("is_virtual"), I("is_virtual") },
        { QStringLiteral("master_hand_show_id"), T("master_hand_show_id") },
        { QStringLiteral("equipmentId"), T("equipmentId") },
        { QStringLiteral("is_temporary_open"), I("is_temporary_open") },
        { QStringLiteral("is_rechargeable_open"), I("is_rechargeable_open") },
        { QStringLiteral("already_pay_price"), QStringLiteral("0.00") } };
    // A smart screen's bound id is not for everyone who sees the board (RowSet::LeaveOut).
    if (!RowSet::shown(QStringLiteral("equipmentId")))
        keys.remove(QStringLiteral("equipmentId"));
    return keys;
}

// pool_type is a comma list and is compared item by item: type 1 matches "1,12" but not "11,12",
// which a substring search would take too. No match gives an empty text.
QString commodityAreas(const QJsonObject &areas, qint64 typeId)
{
    const QString type = QString::number(typeId);
    QStringList ids;
    for (const QJsonValue &v : areas) {
        const QJsonObject area = v.toObject();
        if (RowSet::text(area, "pool_type").split(QLatin1Char(',')).contains(type))
            ids << QString::number(RowSet::integer(area, "id"));
    }
    return ids.join(QLatin1Char(','));
}

// The way figures come from the first entry alone, while totalWaySecond belongs to the whole
// session and is therefore passed in.
QJsonObject timing(const QJsonObject &first, qint64 totalWaySecond)
{
    const int wayType = static_cast<int>(RowSet::integer(first, "way_type"));
    return { { QStringLiteral("way"), RowSet::integer(first, "way") },
        { QStringLiteral("way_second"), RowSet::integer(first, "way_second") },
        { QStringLiteral("way_type"), wayType },
        { QStringLiteral("way_type_name"), SessionEntries::wayTypeName(wayType) },
        { QStringLiteral("total_way_second"), totalWaySecond } };
}

} // namespace

// Detail adds the fee time and the order's member and user, the last two looked up order by order;
// in another view these keys are absent. With no rows the type, record and light statements are
// skipped, which keeps "in ()" out of them, and the result is an empty object.
QJsonObject TableDetail::tableObjects(const QVector<QSqlRecord> &tables, SessionEntries::View view)
{
    const bool detail = view == SessionEntries::View::Detail;
    const QJsonObject areas = Database::selectList(QStringLiteral(
        "select * from commodityArea where pool_type is not null and pool_type != '' and is_del = 0;"));

    QList<qint64> typeIds, inUse;
    for (const QSqlRecord &t : tables) {
        typeIds << t.value(QStringLiteral("pool_table_type_id")).toLongLong();
        if (t.value(QStringLiteral("use_type")).toLongLong() == 1)
            inUse << t.value(QStringLiteral("id")).toLongLong();
    }
    // The inner join drops a type whose default_set has no chargeSetting row; its tables then get
    // an empty pool_table_type.
    QHash<qint64, QJsonObject> types;
    if (!typeIds.isEmpty())
        types = RowSet::grouped(
            QStringLiteral("select poolTableType.*,chargeSetting.member_card_deduct,chargeSetting.member_card_discount "
                           "from poolTableType join chargeSetting on chargeSetting.id = poolTableType.default_set "
                           "where poolTableType.id in (")
                + SqlQuote::integers(typeIds) + QStringLiteral(")"),
            QStringLiteral("id"), "TableDetail::tableObjects");

    // The open record of each table in use: in play, paused or ended, not paid; the oldest first.
    QHash<qint64, QSqlRecord> open;
    QHash<qint64, QJsonObject> lights;
    if (!inUse.isEmpty()) {
        Database::forEachRow(tables::billingRecord::unpaidOnTables(inUse),
            [&open](const QSqlQuery &q) {
                // The first row of a table wins, so the order of the statement picks the open
                // record: if 7 comes before 9, 7 is kept and 9 passed over.
                const qint64 table = q.value(QStringLiteral("number")).toLongLong();
                if (!open.contains(table))
                    open.insert(table, q.record());
            });
        lights = RowSet::grouped(QStringLiteral("select * from temporaryLight where type = 0 and pool_id in (")
                + SqlQuote::integers(inUse) + QStringLiteral(") order by id"),
            QStringLiteral("pool_id"), "TableDetail::tableObjects");
    }

    // The merge and move links of every open record, read once for the whole view.
    QList<qint64> openIds;
    for (const QSqlRecord &rec : qAsConst(open))
        openIds << rec.value(QStringLiteral("id")).toLongLong();
    const Database::BillingLinks links = Database::readBillingLinks(openIds);

    QVector<SessionEntries::Session> sessions;
    QHash<qint64, int> sessionOfTable;
    for (qint64 table : qAsConst(inUse)) {
        const auto rec = open.constFind(table);
        if (rec == open.constEnd())
            continue;
        SessionEntries::Session s;
        s.ids = Database::relatedBillingIds(rec->value(QStringLiteral("id")).toString(), links)
                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The size before the append is the index the session is about to get, 0 for the first.
        // Reordering or shortening sessions later would give tables the wrong session.
        sessionOfTable.insert(table, sessions.size());
        sessions.append(s);
    }
    SessionEntries::build(sessions, view);

    // One moment for all countdowns of this call, so two tables with the same end show the same
    // seconds left.
    const qint64 nowSecs = RowSet::seconds(SystemClock::now());
    QJsonObject data;
    for (const QSqlRecord &t : tables) {
        const qint64 id = t.value(QStringLiteral("id")).toLongLong();
        QJsonObject table = ownKeys(t);
        if (detail) {
            const QString feeTime = t.value(QStringLiteral("fee_time")).toString();
            table.insert(QStringLiteral("fee_time"), feeTime);
            // Counts down and turns negative once fee_time has passed: 300 is five minutes ahead,
            // -60 one minute gone.
            if (!feeTime.isEmpty())
                table.insert(QStringLiteral("fee_second"), RowSet::seconds(feeTime) - nowSecs);
        }
        const qint64 typeId = t.value(QStringLiteral("pool_table_type_id")).toLongLong();
        table.insert(QStringLiteral("commodityArea"), commodityAreas(areas, typeId));
        table.insert(QStringLiteral("pool_table_type"), types.value(typeId));

        if (t.value(QStringLiteral("use_type")).toLongLong() == 1) {
            if (sessionOfTable.contains(id)) {
                const SessionEntries::Session &s = sessions.at(sessionOfTable.value(id));
                if (detail) {
                    const QString order = QString::number(open.value(id).value(QStringLiteral("order_id")).toLongLong());
                    const QJsonObject member = OrderMgr::GetInstance().GetOrderBindingMembers(order);
                    // The user's password is taken out before the object can enter the reply. Both
                    // keys appear only when something is bound to the order.
                    const QJsonObject user = RowSet::withoutPassword(OrderMgr::GetInstance().GetOrderBindingUser(order));
                    if (!member.isEmpty())
                        table.insert(QStringLiteral("member"), member);
                    if (!user.isEmpty())
                        table.insert(QStringLiteral("user"), user);
                }
                table.insert(QStringLiteral("billingCouponRecord"), s.coupons);
                table.insert(QStringLiteral("data"), s.entries);
                table.insert(QStringLiteral("way"),
                    timing(s.entries.value(QLatin1String("0")).toObject(), s.totalWaySecond));
                table.insert(QStringLiteral("projectCount"), s.projectCount);
                // Dividing as double keeps the cents: 1250 becomes 12.5, where integer division
                // would give 12.
                table.insert(
                    QStringLiteral("already_pay_price"), Money::fixed(double(s.alreadyPayCents) / 100));
                table.insert(QStringLiteral("newMemberData"), s.newMemberData);
            } else {
                // Both rows and row are copies, so a changed row has to be written back through
                // the iterator to reach the reply.
                QJsonObject rows = lights.value(id);
                for (auto it = rows.begin(); it != rows.end(); ++it) {
                    QJsonObject row = it.value().toObject();
                    const qint64 way = RowSet::integer(row, "way_second");
                    // A way_second of exactly 59999940 marks a long-term light; every other length
                    // is shown as temporary.
                    row.insert(QStringLiteral("way"), way == 59999940 ? QStringLiteral("长期") : QStringLiteral("临时"));
                    // Seconds left are length plus start less now: 600 seconds switched on 200
                    // seconds ago leave 400, and a light past its end gives a negative number.
                    row.insert(QStringLiteral("way_residue"),
                        way + RowSet::seconds(RowSet::text(row, "start")) - nowSecs);
                    it.value() = row;
                }
                table.insert(QStringLiteral("temporaryLight"), rows);
                table.insert(QStringLiteral("newMemberData"), QJsonObject());
            }
        }
        RowSet::append(data, table);
    }
    return data;
}

// An id without a table still answers with status 200, with an empty data object.
QJsonObject TableDetail::show(int id)
{
    qDebug() << "接口开始" << "PoolTable::showPoolTable";
    const QString sql = QStringLiteral("select * from poolTable where id = ") + QString::number(id);
    qDebug() << sql;
    QVector<QSqlRecord> tables;
    Database::forEachRow(sql, [&tables](const QSqlQuery &q) { tables.append(q.record()); });
    // "now" is the program's moment of the view: the page reckons a light's end and an assistant's
    // time left on it, so the venue's clock decides them, not the cashier's PC.
    QJsonObject reply { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("查询成功！") },
        { QStringLiteral("data"), tableObjects(tables, SessionEntries::View::Detail) },
        { QStringLiteral("com_type"), g_nComType },
        { QStringLiteral("now"), TimeText::text(SystemClock::now()) } };
    qDebug() << "接口结束" << "PoolTable::showPoolTable";
    return reply;
}
