#include "services/remote/CustomerTables.h"

#include "db/FirstRow.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/LaterWrite.h"
#include "services/remote/RemoteCaller.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>

namespace CustomerTables {

namespace {

const char *const kFunction = "CustomerTables::refusal";

// A mini-program's tables: the one it scanned last (a read-only tie) and the sessions it opened.
// They are kept apart: scans anyone can send by the thousand only ever push out other scans.
struct Scan
{
    qint64 table = 0;
    quint64 turn = 0; // when it was made, in scans
};

struct Ties
{
    QHash<QString, Scan> scanned;
    QHash<QString, QVector<qint64>> opened; // billing record ids, the oldest first
    // A terminal's goods orders of no session: those it made itself, the oldest first.
    QHash<QString, QVector<qint64>> goodsOrders;
    quint64 scans = 0;
    int openedAfterSweep = 0;
    qint64 storedTurn = 0; // the newest tie on file
};

// Kinds of ties kept on file (table customerTie).
enum StoredKind { OpenedSession = 1, GoodsOrder = 2 };

Ties &ties()
{
    static Ties t;
    return t;
}

qint64 member(const QJsonObject &data, const char *key)
{
    return JsonRead::integerOr(data.value(QLatin1String(key)), 0);
}

// What a command names: the table it acts on and, when known, the session.
struct Named
{
    qint64 table = 0; // 0: what it names is no table's (or does not exist)
    qint64 record = 0;
    bool readOnly = false; // it only shows the table's bill
    qint64 order = 0; // a goods order of no session it pays
};

Named reading(Named n)
{
    n.readOnly = true;
    return n;
}

Named byRecord(qint64 recordId)
{
    const std::optional<QSqlRecord> row = recordId == 0
        ? std::nullopt
        : firstRow(QStringLiteral("select number from billingRecord where id = ?"), { recordId }, kFunction);
    return row ? Named { row->value(0).toLongLong(), recordId } : Named();
}

Named byOrder(qint64 orderId)
{
    const std::optional<QSqlRecord> row = orderId == 0
        ? std::nullopt
        : firstRow(QStringLiteral("select number,id from billingRecord where order_id = ? order by id desc limit 1"),
            { orderId }, kFunction);
    return row ? Named { row->value(0).toLongLong(), row->value(1).toLongLong() } : Named();
}

// A table, with its session open now (the newest unpaid one, as the checkout takes it).
Named byTable(qint64 tableId)
{
    const std::optional<QSqlRecord> row = tableId == 0
        ? std::nullopt
        : firstRow(QStringLiteral("select id from billingRecord where number = ? and type in (0,4,7) and is_pay = 0 "
                                  "order by id desc limit 1"),
            { tableId }, kFunction);
    return Named { tableId, row ? row->value(0).toLongLong() : 0 };
}

// The table and session a command acts on; nothing for a command that names none.
std::optional<Named> named(const QString &channel, const QString &signal, const QJsonObject &data)
{
    const QString command = channel + QLatin1Char('.') + signal;
    if (command == QLatin1String("serialPort.switchLights"))
        return byTable(member(data, "id"));
    if (command == QLatin1String("commodity.buyRecords")) {
        // Goods of no session (a sale alone) are nobody else's.
        const qint64 id = member(data, "billing_record_id");
        return id == 0 ? std::nullopt : std::optional<Named>(byRecord(id));
    }
    if (command == QLatin1String("poolTable.addAssistants") || command == QLatin1String("poolTable.tableInsiteSuperRests"))
        return byRecord(member(data, "billing_record_id"));
    // A parked assistant order names the table it is ordered from.
    if (command == QLatin1String("billingRecord.singleAssistantPendings")) {
        const qint64 record = member(data, "billing_record_id");
        return record != 0 ? byRecord(record) : byTable(member(data, "pool_id"));
    }
    // The close's calculation reprices the bill and keeps the coupons' shares: it acts on it.
    if (command == QLatin1String("billingRecord.endComputationals"))
        return byRecord(member(data, "id"));
    if (command == QLatin1String("orders.calculateOrderPrices")) {
        const Named n = byOrder(member(data, "id"));
        return n.table == 0 ? std::nullopt : std::optional<Named>(n);
    }
    // Reads of a session's bill, goods and remaining time.
    if (command == QLatin1String("billingRecord.billingRecordPayShows"))
        return reading(byRecord(member(data, "id")));
    if (command == QLatin1String("billingRecord.userBuyRecords")
        || command == QLatin1String("commodity.buyLists") || command == QLatin1String("poolTable.countDownss")
        || command == QLatin1String("initialize.countDownss"))
        return reading(byRecord(member(data, "0")));
    if (command == QLatin1String("billingRecord.poolBillingFinishs")) {
        const qint64 id = member(data, "id");
        return id != 0 ? byRecord(id) : byOrder(member(data, "order_id"));
    }
    if (command == QLatin1String("orders.equipmentApplys")) {
        if (member(data, "is_alone") > 0 && member(data, "order_id") > 0)
            return byTable(member(data, "pool_id"));
        return byRecord(member(data, "billing_id"));
    }
    if (command == QLatin1String("orders.equipmentUpdataApplys") || command == QLatin1String("orders.equipmentCancelApplys")) {
        const std::optional<QSqlRecord> row = firstRow(
            QStringLiteral("select pooId,billing_id from requestForOrder where id = ?"), { member(data, "id") }, kFunction);
        return row ? Named { row->value(0).toLongLong(), row->value(1).toLongLong() } : Named();
    }
    // The smart screen's own payments: money in advance on a session, a goods order bought on a
    // session or made by the terminal itself; the cloud's payment of an order names it the same
    // way. A goods order of no table is its maker's alone; whatever else names no table is
    // nobody's to pay.
    if (command == QLatin1String("billingRecord.payBalances"))
        return byRecord(member(data, "id"));
    if (command == QLatin1String("orders.payTheBills") || command == QLatin1String("orders.onlinePays")) {
        const qint64 order = member(data, "id");
        Named n = byOrder(order);
        if (n.table == 0) {
            const std::optional<QSqlRecord> line = order == 0
                ? std::nullopt
                : firstRow(QStringLiteral("select billing_record_id from userBuyRecord where order_id = ? "
                                          "and billing_record_id > 0 limit 1"),
                    { order }, kFunction);
            n = line ? byRecord(line->value(0).toLongLong()) : Named();
        }
        n.order = order;
        return n;
    }
    return std::nullopt;
}

bool screenOwns(const QString &clientId, const Named &n)
{
    const QString screen = RemoteCaller::terminalId(clientId);
    if (n.table == 0 && n.order != 0 && !clientId.isEmpty()) {
        return ties().goodsOrders.value(clientId).contains(n.order);
    }
    if (screen.isEmpty() || n.table == 0)
        return false;
    const std::optional<QSqlRecord> row
        = firstRow(QStringLiteral("select equipmentId from poolTable where id = ?"), { n.table }, kFunction);
    return row && row->value(0).toString() == screen;
}

// A scan lets the mini-program read the table it scanned; it acts only on the sessions it opened.
bool miniProgramOwns(const QString &clientId, const Named &n)
{
    if (n.table == 0 && n.order != 0 && !clientId.isEmpty())
        return ties().goodsOrders.value(clientId).contains(n.order);
    if (n.table == 0 || clientId.isEmpty())
        return false;
    if (n.record != 0 && ties().opened.value(clientId).contains(n.record))
        return true;
    return n.readOnly && ties().scanned.value(clientId).table == n.table;
}

void storeTie(const QString &clientId, StoredKind kind, qint64 owner)
{
    LaterWrite::run(
        Write::Statement(QStringLiteral("insert or replace into customerTie (client_id,kind,owner_id,turn) "
                                        "values (?,?,?,?)"),
            { clientId, int(kind), owner, ++ties().storedTurn }),
        "CustomerTables::storeTie", __LINE__);
}

void dropTie(const QString &clientId, StoredKind kind, qint64 owner)
{
    LaterWrite::run(
        Write::Statement(
            QStringLiteral("delete from customerTie where client_id = ? and kind = ? and owner_id = ?"),
            { clientId, int(kind), owner }),
        "CustomerTables::dropTie", __LINE__);
}

// Ties on file to sessions paid (or gone) go, as they do in memory.
void dropPaidOnFile()
{
    LaterWrite::run(
        Write::Statement(QStringLiteral("delete from customerTie where kind = 1 and owner_id not in "
                                        "(select id from billingRecord where is_pay = 0)")),
        "CustomerTables::dropPaid", __LINE__);
}

// A full table of scans lets go of its older half.
void noteScan(const QString &clientId, qint64 table)
{
    Ties &t = ties();
    if (!t.scanned.contains(clientId) && t.scanned.size() >= kMaxScans) {
        QVector<quint64> turns;
        turns.reserve(t.scanned.size());
        for (const Scan &scan : qAsConst(t.scanned))
            turns << scan.turn;
        const auto middle = turns.begin() + turns.size() / 2;
        std::nth_element(turns.begin(), middle, turns.end());
        const quint64 oldestKept = *middle;
        for (auto it = t.scanned.begin(); it != t.scanned.end();)
            it = it->turn >= oldestKept ? std::next(it) : t.scanned.erase(it);
    }
    t.scanned.insert(clientId, Scan { table, ++t.scans });
}

// Sessions paid (or gone) need no tie: looked over whenever the clients holding one doubled
// since the last time. A session still open keeps its tie, however many there are.
void sweepOpened()
{
    Ties &t = ties();
    if (t.opened.size() < std::max(kMaxScans, 2 * t.openedAfterSweep))
        return;
    QStringList ids;
    for (const QVector<qint64> &records : qAsConst(t.opened))
        for (const qint64 record : records)
            ids << QString::number(record);
    QSet<qint64> open;
    if (!eachRow(
            QStringLiteral("select id from billingRecord where is_pay = 0 and id in (") + ids.join(',') + ')',
            {}, "CustomerTables::noteAnswered",
            [&](const QSqlQuery &q) { open.insert(q.value(0).toLongLong()); }))
        return;
    for (auto it = t.opened.begin(); it != t.opened.end();) {
        it->erase(
            std::remove_if(it->begin(), it->end(), [&](qint64 r) { return !open.contains(r); }), it->end());
        it = it->isEmpty() ? t.opened.erase(it) : std::next(it);
    }
    t.openedAfterSweep = t.opened.size();
    dropPaidOnFile();
}

void noteOpened(const QString &clientId, qint64 record)
{
    if (!ties().opened.contains(clientId))
        sweepOpened();
    QVector<qint64> &records = ties().opened[clientId];
    if (records.contains(record))
        return;
    // One client holds a few sessions at most: its oldest tie goes first.
    if (records.size() >= kMaxOpenedPerClient)
        dropTie(clientId, OpenedSession, records.takeFirst());
    records << record;
    storeTie(clientId, OpenedSession, record);
}

// The table a smart screen stands at (the first, should the staff have bound it to several), or 0.
qint64 screensTable(const QString &clientId)
{
    const QString screen = RemoteCaller::terminalId(clientId);
    if (screen.isEmpty())
        return 0;
    const std::optional<QSqlRecord> row = firstRow(
        QStringLiteral("select id from poolTable where equipmentId = ? order by id limit 1"), { screen },
        kFunction);
    return row ? row->value(0).toLongLong() : 0;
}

// The table session a terminal's goods order of its own is tied to, whose end lets the order go:
// the screen's table's, or the newest open session the mini-program opened; 0 for none. A scanned
// code is no tie: anyone may scan any running table.
qint64 tiedSession(int kind, const QString &clientId)
{
    if (kind == RemoteCaller::kSmartScreen)
        return byTable(screensTable(clientId)).record;
    const QVector<qint64> opened = ties().opened.value(clientId);
    if (opened.isEmpty())
        return 0;
    QStringList ids;
    for (const qint64 record : opened)
        ids << QString::number(record);
    const std::optional<QSqlRecord> row
        = firstRow(QStringLiteral("select id from billingRecord where is_pay = 0 and id in (") + ids.join(',')
                + QStringLiteral(") order by id desc limit 1"),
            {}, kFunction);
    return row ? row->value(0).toLongLong() : 0;
}

// Units the request asks for.
qint64 unitsAsked(const QJsonObject &data)
{
    qint64 units = 0;
    const QJsonObject items = data.value(QStringLiteral("data")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it)
        units += std::max<qint64>(
            0, JsonRead::integerOr(it.value().toObject().value(QStringLiteral("number")), 0));
    return units;
}

// Units that the terminals' goods orders of no session hold now, over the orders `where` picks
// (`t` the tie, `o` the order, `u` its lines): unpaid, made within the hold time, holding when
// made, their table session (if any) not yet paid. Time alone ends a hold: the count leaves a
// lapsed order out whether or not it has been let go yet.
std::optional<qint64> unitsHeld(const QString &where, const QVariantList &values)
{
    QVariantList bound { SystemClock::now().addSecs(-60 * kHoldMinutes).toString(TimeText::kDateTime) };
    bound << values;
    const std::optional<QSqlRecord> row = firstRow(
        QStringLiteral(
            "select coalesce(sum(u.number),0) from customerTie t join orders o on o.id = t.owner_id "
            "and o.status = 0 join userBuyRecord u on u.order_id = o.id and u.is_pay = 0 and "
            "u.is_refund = 0 and u.billing_record_id = 0 where t.kind = 2 and t.holds = 1 and "
            "o.order_time >= ? and (t.session_id = 0 or exists (select 1 from billingRecord b "
            "where b.id = t.session_id and b.is_pay = 0)) and ")
            + where,
        bound, kFunction);
    return row ? std::optional<qint64>(row->value(0).toLongLong()) : std::nullopt;
}

// A terminal's goods of no session: a smart screen orders them at the table it is bound to, a
// mini-program once it opened a session or scanned a table's code; the self-service store's order
// over the counter ("is_alone") comes from either.
std::optional<QString> goodsOrderRefusal(int kind, const QString &clientId, const QJsonObject &data)
{
    if (clientId.isEmpty())
        return NoRight::text();
    if (member(data, "is_alone") <= 0) {
        const bool tied = kind == RemoteCaller::kSmartScreen
            ? screensTable(clientId) != 0
            : !ties().opened.value(clientId).isEmpty() || ties().scanned.contains(clientId);
        if (!tied)
            return NoRight::text();
    }
    // The ties of earlier orders are on file before the sale counts what they hold.
    LaterWrite::flush();
    return std::nullopt;
}

} // namespace

std::optional<QString> refusal(
    int kind, const QString &clientId, const QString &channel, const QString &signal, const QJsonObject &data)
{
    if (!RemoteCaller::isCustomerKind(kind))
        return std::nullopt;
    if (channel == QLatin1String("commodity") && signal == QLatin1String("buyRecords")
        && member(data, "billing_record_id") == 0)
        return goodsOrderRefusal(kind, clientId, data);
    const std::optional<Named> what = named(channel, signal, data);
    if (!what)
        return std::nullopt;
    // A mini-program opens the table whose code it scanned: the opening is the scan.
    if (kind == RemoteCaller::kMiniProgram && channel == QLatin1String("serialPort")
        && member(data, "type") == 1)
        return std::nullopt;
    const bool owns = kind == RemoteCaller::kSmartScreen
        ? screenOwns(clientId, *what)
        : miniProgramOwns(clientId, *what);
    if (owns)
        return std::nullopt;
    return NoRight::text();
}

bool tieGoodsOrder(const QJsonObject &data, qint64 order)
{
    const int kind = RemoteCaller::kind();
    const QString clientId = RemoteCaller::clientId();
    if (!RemoteCaller::isCustomerKind(kind) || clientId.isEmpty())
        return true;
    const qint64 asked = unitsAsked(data);
    const qint64 session = tiedSession(kind, clientId);
    std::optional<qint64> held;
    if (session != 0) {
        held = unitsHeld(QStringLiteral("t.session_id = ?"), { session });
    } else if (member(data, "member_id") > 0 && member(data, "user_id") > 0) {
        // The member the cloud signed in, whose card the sale's checks found to be theirs.
        held = unitsHeld(QStringLiteral("t.session_id = 0 and o.member_id = ?"), { member(data, "member_id") });
    } else if (member(data, "user_member_cloud_id") > 0 && member(data, "user_cloud_id") > 0
        && member(data, "origin_stadium") > 0) {
        held = unitsHeld(QStringLiteral("t.session_id = 0 and o.user_member_cloud_id = ? and o.origin_stadium = ?"),
            { member(data, "user_member_cloud_id"), member(data, "origin_stadium") });
    }
    const bool holds = held && *held + asked <= kMaxHeldUnits;
    return Write::run(
        Write::Statement(QStringLiteral("insert or replace into customerTie (client_id,kind,owner_id,turn,"
                                        "session_id,holds) values (?,?,?,?,?,?)"),
            { clientId, int(GoodsOrder), order, ++ties().storedTurn, session, holds ? 1 : 0 }),
        Mirror::None, "CustomerTables::tieGoodsOrder", __LINE__);
}

std::optional<qint64> unitsHeldFromCaller(qint64 commodityId, qint64 areaId, qint64 billingRecordId)
{
    const QString clientId = RemoteCaller::clientId();
    if (!RemoteCaller::isCustomerKind(RemoteCaller::kind()))
        return 0;
    LaterWrite::flush();
    QString where = QStringLiteral("u.commodity_id = ? and u.area_id = ? and t.client_id <> ?");
    QVariantList values { commodityId, areaId, clientId };
    // A line on a table's bill meets only the holds of that table's own customers.
    if (billingRecordId != 0) {
        where += QStringLiteral(" and t.session_id = ?");
        values << billingRecordId;
    }
    return unitsHeld(where, values);
}

std::optional<qint64> unitsHeldNow(qint64 commodityId, qint64 areaId)
{
    return unitsHeld(QStringLiteral("u.commodity_id = ? and u.area_id = ?"), { commodityId, areaId });
}

void noteAnswered(int kind, const QString &clientId, const QString &channel, const QString &signal,
    const QJsonObject &data, const QJsonObject &reply)
{
    if (!RemoteCaller::isCustomerKind(kind) || clientId.isEmpty()
        || reply.value(QStringLiteral("status")).toInt() != 200)
        return;
    // Goods the terminal bought alone: an order of its own to pay, holding its units for a while.
    if (channel == QLatin1String("commodity") && signal == QLatin1String("buyRecords")
        && member(data, "billing_record_id") == 0) {
        if (const qint64 order = JsonRead::integerOr(reply.value(QStringLiteral("order_id")), 0)) {
            QVector<qint64> &orders = ties().goodsOrders[clientId];
            if (orders.contains(order))
                return;
            // Its oldest goes from memory; on file a tie stays until its order no longer holds units.
            if (orders.size() >= kMaxGoodsOrders)
                orders.removeFirst();
            // On file since the sale (tieGoodsOrder).
            orders << order;
        }
        return;
    }
    if (kind == RemoteCaller::kSmartScreen)
        return;
    if (channel == QLatin1String("poolTable") && signal == QLatin1String("showPoolTables")) {
        if (const qint64 t = member(data, "0"))
            noteScan(clientId, t);
    } else if (channel == QLatin1String("serialPort") && signal == QLatin1String("switchLights")
        && member(data, "type") == 1) {
        const qint64 record = JsonRead::integerOr(reply.value(QStringLiteral("billingId")), 0);
        if (record != 0)
            noteOpened(clientId, record);
    }
}

void load()
{
    Ties &t = ties();
    t = Ties();
    LaterWrite::flush();
    dropPaidOnFile();
    eachRow(
        QStringLiteral("select client_id,kind,owner_id,turn from customerTie where kind = 2 or owner_id in "
                       "(select id from billingRecord where is_pay = 0) order by turn"),
        {}, "CustomerTables::load", [&](const QSqlQuery &q) {
            const qint64 owner = q.value(2).toLongLong();
            QVector<qint64> &kept = q.value(1).toInt() == OpenedSession
                ? t.opened[q.value(0).toString()]
                : t.goodsOrders[q.value(0).toString()];
            kept << owner;
            t.storedTurn = std::max(t.storedTurn, q.value(3).toLongLong());
        });
    // Within the bounds, as in memory: the newest of each client.
    for (QVector<qint64> &records : t.opened)
        if (records.size() > kMaxOpenedPerClient)
            records.remove(0, records.size() - kMaxOpenedPerClient);
    for (QVector<qint64> &orders : t.goodsOrders)
        if (orders.size() > kMaxGoodsOrders)
            orders.remove(0, orders.size() - kMaxGoodsOrders);
    t.openedAfterSweep = t.opened.size();
}

void forgetGoodsOrders(const QList<qint64> &orders)
{
    if (orders.isEmpty())
        return;
    Ties &t = ties();
    for (auto it = t.goodsOrders.begin(); it != t.goodsOrders.end();) {
        it->erase(
            std::remove_if(it->begin(), it->end(), [&](qint64 o) { return orders.contains(o); }), it->end());
        it = it->isEmpty() ? t.goodsOrders.erase(it) : std::next(it);
    }
    for (const qint64 order : orders)
        LaterWrite::run(
            Write::Statement(
                QStringLiteral("delete from customerTie where kind = 2 and owner_id = ?"), { order }),
            "CustomerTables::forgetGoodsOrders", __LINE__);
}

void clear()
{
    ties() = Ties();
}

} // namespace CustomerTables
