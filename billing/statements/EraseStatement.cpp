/*
 * Builds the list of amounts waived by hand on orders: one line per erase booked in a period, each
 * with its order's bill, payments, card uses and customer. The report first selects a page of
 * erase lines, then lays the values a reversal kept over the order's current ones, and only then
 * reads the details in sets, so the number of queries does not grow with the page. Lines that a
 * reversal stored whole replace the freshly read ones at the end. The same detail steps also
 * produce a single order's line on its own. Beside the report stand the list of operator names and
 * a repair that writes missing assistant order prices in one transaction.
 */
#include "billing/statements/EraseStatement.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/BillDetail.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/income.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <utility>

using BillDetail::billRows;
using BillDetail::grouped;
using BillDetail::idList;
using BillDetail::putRows;

namespace {

using Groups = QHash<qint64, QList<QJsonObject>>;

// The order a line was booked on first: the part of `orders_id` before its first comma.
void addFirstOrder(QJsonObject &rows)
{
    // An `orders_id` of "12,15" gives 12, a single "12" gives 12, and an empty text gives 0.
    RowSet::change(rows, [](QJsonObject &row) {
        const QString ids = RowSet::text(row, "orders_id");
        row.insert(QStringLiteral("beforOrderId"), ids.section(QLatin1Char(','), 0, 0).toLongLong());
    });
}

// Sum of `valueColumn` per `keyColumn` over the statement's rows.
QHash<qint64, double> sums(ReportFrame &frame, const QString &sql)
{
    // The query must group by its key, since a second row with the same key would replace the
    // first instead of adding to it. Keys without rows are absent, and reading them with value()
    // gives 0.
    QHash<qint64, double> values;
    frame.forEachRow(sql, [&values](const QSqlQuery &q) { values.insert(q.value(0).toLongLong(), q.value(1).toDouble()); });
    return values;
}

// The chain's flag as the rows carry it.
QJsonValue chainFlag()
{
    // A flag that reads as a whole number goes out as a JSON number, anything else as the text it
    // is.
    bool number = false;
    const qint64 flag = ReaderCopy::of(g_strIsChain).toLongLong(&number);
    return number ? QJsonValue(double(flag)) : QJsonValue(ReaderCopy::of(g_strIsChain));
}

// A term (4) or discount (6) card of another store shows its days; a discount card the discount
// its level gives without a balance.
void adjustCloudCard(QJsonObject &card)
{
    const qint64 type = RowSet::integer(card, "type");
    if (type != 4 && type != 6)
        return;
    // Only the dates count. The time of day is dropped, so a card ending at 00:00:00 still has its
    // last day counted.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDate from = QDateTime::fromString(RowSet::text(card, "start_time"), format).date();
    const QDate to = QDateTime::fromString(RowSet::text(card, "end_time"), format).date();
    // Both ends count: from 1 March to 31 March daysTo gives 30, and the card shows 31. If either
    // time does not parse, daysTo gives 0 and the card shows 1.
    card.insert(QStringLiteral("times"), double(from.daysTo(to) + 1));
    if (type == 6)
        card.insert(QStringLiteral("play_discount"), card.value(QLatin1String("zero_play_discount")));
}

// Commodity (2) and assistant (6) orders of the page, read in sets.
void addOrderDetail(ReportFrame &frame, QJsonObject &page)
{
    // The ids are gathered over the whole page first, so that each kind of row is read with one
    // query and handed out per order afterwards. The cloud ids are gathered from assistant orders
    // alone, the only ones that use them below.
    QList<qint64> sales, assistantOrders, users, members, cloudUsers, cloudMembers;
    for (auto it = page.begin(); it != page.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        const qint64 type = RowSet::integer(row, "type");
        if (type != 2 && type != 6)
            continue;
        (type == 2 ? sales : assistantOrders) << RowSet::integer(row, "id");
        users << RowSet::integer(row, "user_id");
        members << RowSet::integer(row, "member_id");
        if (type == 6) {
            cloudUsers << RowSet::integer(row, "user_cloud_id");
            cloudMembers << RowSet::integer(row, "user_member_cloud_id");
        }
    }
    // A page without orders of these two types costs no query here.
    if (sales.isEmpty() && assistantOrders.isEmpty())
        return;
    const Groups userRows = grouped(frame, QStringLiteral("select * from user where id in (") + idList(users) + ")", "id");
    // Commodity orders show the member only while the card's status is 1, assistant orders show it
    // in any status. That is why the same ids are read twice.
    const Groups activeMembers = grouped(frame,
        BillDetail::membersWithLevel(QStringLiteral("userMember.status = 1 and userMember.id in (") + idList(members) + ")"),
        "id");
    const Groups anyMembers = grouped(
        frame, BillDetail::membersWithLevel(QStringLiteral("userMember.id in (") + idList(members) + ")"), "id");

    // The rows of one kind's orders; none are read when the page holds none of that kind, since an
    // empty list walks the history.
    const auto groupedFor = [&frame](const QList<qint64> &orders, const QString &sql, const char *key) {
        // An order with no entry in the groups simply gets no rows, so an empty result stands in
        // for the query that was not run.
        return orders.isEmpty() ? Groups() : grouped(frame, sql, key);
    };
    const QString saleIds = idList(sales);
    // The order id is matched together with the payment's type, 2 here and 6 for assistant orders
    // below. Dropping the type would mix in payments whose `billing_record_id` belongs to another
    // kind of bill.
    const Groups salePayments = groupedFor(sales,
        BillDetail::paymentsWithNames(
            QStringLiteral("payRecord.type = 2 and payRecord.billing_record_id in (") + saleIds + ")"),
        "billing_record_id");
    // A refunded order lists what was refunded; a paid one what was kept; an open one (0) with
    // the prices the counter needs to take it on.
    const Groups purchases = groupedFor(sales,
        QStringLiteral(
            "select userBuyRecord.*,commodity.member_price,commodity.interior_price,"
            "commodity.allow_mumber_card_pay from userBuyRecord join orders on orders.id = "
            "userBuyRecord.order_id left join commodity on commodity.id = userBuyRecord.commodity_id "
            "where userBuyRecord.order_id in (")
            + saleIds
            + QStringLiteral(
                ") and ((orders.status = 4 and userBuyRecord.is_refund = 1) or (orders.status = 5 and "
                "userBuyRecord.is_refund = 1 and userBuyRecord.is_pay = 1) or (orders.status not in "
                "(4,5) and userBuyRecord.is_refund = 0)) order by userBuyRecord.id"),
        "order_id");
    // Card uses carry their own code for the kind of order: status 2 for commodity orders, status
    // 4 for assistant orders. These are not the order's type numbers.
    const Groups saleCardUses = groupedFor(sales,
        QStringLiteral(
            "select * from memberCardUseRecord where is_our = 1 and status = 2 and billing_id in (")
            + saleIds + ") order by id",
        "billing_id");

    const QString assistantIds = idList(assistantOrders);
    const Groups assistantPayments = groupedFor(assistantOrders,
        BillDetail::paymentsWithNames(
            QStringLiteral("payRecord.type = 6 and payRecord.billing_record_id in (") + assistantIds
            + ") order by id"),
        "billing_record_id");
    const Groups assistantCardUses = groupedFor(assistantOrders,
        QStringLiteral(
            "select * from memberCardUseRecord where is_our = 1 and status = 4 and billing_id in (")
            + assistantIds + ") order by id",
        "billing_id");
    const Groups cloudCardUses = groupedFor(assistantOrders,
        QStringLiteral("select * from memberCardUseRecordCloud where status = 4 and billing_id in (")
            + assistantIds + ") order by id",
        "billing_id");
    // These three stay empty when the page has no assistant order, and the pass over the page
    // below then never asks for them.
    Groups bookings;
    QHash<qint64, double> paid, deducted;
    if (!assistantOrders.isEmpty()) {
        frame.forEachRow(
            QStringLiteral("select assistantRecord.*,coach.name as coachName,coach.tel as coachTel,"
                           "coach.gender as coachGender,assistantLevel.single_assistant_price from "
                           "assistantRecord left join coach on coach.id = assistantRecord.coach_id left join "
                           "assistantLevel on assistantLevel.id = assistantRecord.assistant_level_id where "
                           "assistantRecord.order_id in (")
                + assistantIds + QStringLiteral(") order by assistantRecord.id desc"),
            [&bookings](const QSqlQuery &q) {
                // Rows are appended as the query delivers them, so each order keeps its bookings
                // with the highest id first.
                bookings[q.value(QStringLiteral("order_id")).toLongLong()].append(RowSet::row(q, q.record()));
            });
        // The two sums serve only orders stored with a price of 0, whose price is rebuilt from
        // them below.
        paid = sums(frame,
            QStringLiteral("select billing_record_id, sum(money) from payRecord where type = 6 and "
                           "billing_record_id in (")
                + assistantIds + ") group by billing_record_id");
        // All card uses of status 4 count, without the `is_our` condition of the list above.
        // repairAssistantOrderPrices sums them the same way, so the price shown and the price
        // stored agree.
        deducted = sums(frame,
            QStringLiteral(
                "select billing_id, sum(value) from memberCardUseRecord where status = 4 and billing_id in (")
                + assistantIds + ") group by billing_id");
    }
    const Groups cloudUserRows = grouped(
        frame, QStringLiteral("select * from userCloud where id in (") + idList(cloudUsers) + ")", "id");
    // A level is matched by id and stadium together, because an id alone does not tell whose level
    // it is. The inner join drops a card without such a level, and the order then keeps the member
    // read from the local tables.
    const Groups cloudMemberRows = grouped(frame,
        QStringLiteral("select userMemberCloud.*,userMemberLevelCloud.play_discount,userMemberLevelCloud.zero_play_discount,"
                       "userMemberLevelCloud.play_status,userMemberLevelCloud.name as levelName from userMemberCloud "
                       "join userMemberLevelCloud on userMemberLevelCloud.id = userMemberCloud.level_id and "
                       "userMemberLevelCloud.stadium_id = userMemberCloud.stadium_id where userMemberCloud.status = 1 "
                       "and userMemberCloud.id in (")
            + idList(cloudMembers) + ")",
        "id");

    // Rows of another store: only those of the order's own store.
    const auto ofStore = [](const QList<QJsonObject> &rows, const char *column, qint64 store) {
        // The cloud queries select by id alone, so rows of other stadiums that share the id arrive
        // too and are left out here.
        QJsonObject set;
        for (QJsonObject row : rows) {
            if (RowSet::integer(row, column) != store)
                continue;
            row.insert(QStringLiteral("is_chain"), chainFlag());
            RowSet::append(set, row);
        }
        // An empty set tells the callers below to leave the order's local rows in place.
        return set;
    };

    // The details are written into each order in place. Orders of other types pass through
    // unchanged.
    RowSet::change(page, [&](QJsonObject &order) {
        const qint64 type = RowSet::integer(order, "type");
        const qint64 id = RowSet::integer(order, "id");
        const qint64 user = RowSet::integer(order, "user_id");
        const qint64 member = RowSet::integer(order, "member_id");
        if (type == 2) {
            putRows(order, "payRecord", billRows(salePayments, { id }));
            QJsonObject lines = billRows(purchases, { id });
            // Only an open order, status 0, keeps the three price columns joined from the goods
            // table. They are removed from all others.
            if (RowSet::integer(order, "status") != 0) {
                RowSet::change(lines, [](QJsonObject &line) {
                    for (const char *key : { "member_price", "interior_price", "allow_mumber_card_pay" })
                        line.remove(QLatin1String(key));
                });
            }
            addFirstOrder(lines);
            putRows(order, "commodity", lines);
            putRows(order, "user", RowSet::withoutPassword(billRows(userRows, { user })));
            putRows(order, "member", billRows(activeMembers, { member }));
            putRows(order, "memberCardUseRecord", billRows(saleCardUses, { id }));
            return;
        }
        if (type != 6)
            return;
        // An assistant order first receives its local user, member and card uses. Rows from the
        // cloud tables replace them afterwards, and only where some exist for the order's
        // `origin_stadium`, so this order of steps must stay.
        const qint64 store = RowSet::integer(order, "origin_stadium");
        const qint64 cloudUser = RowSet::integer(order, "user_cloud_id");
        const qint64 cloudMember = RowSet::integer(order, "user_member_cloud_id");
        putRows(order, "user", RowSet::withoutPassword(billRows(userRows, { user })));
        putRows(order, "member", billRows(anyMembers, { member }));
        putRows(order, "payRecord", billRows(assistantPayments, { id }));
        putRows(order, "memberCardUseRecord", billRows(assistantCardUses, { id }));
        if (cloudMember != 0) {
            const QJsonObject uses = ofStore(cloudCardUses.value(id), "origin_stadium", store);
            // The card uses lose the `is_chain` mark that ofStore puts on every row. The user and
            // member rows keep it.
            if (!uses.isEmpty()) {
                QJsonObject plain = uses;
                RowSet::change(plain, [](QJsonObject &row) { row.remove(QStringLiteral("is_chain")); });
                order.insert(QStringLiteral("memberCardUseRecord"), plain);
            }
        }
        QJsonObject booked;
        for (const QJsonObject &row : bookings.value(id))
            RowSet::append(booked, row);
        addFirstOrder(booked);
        // A price of 0 is shown as card deductions plus payments plus erase: 30 from a card, 50
        // paid and 5 erased show 85. In the report `erase_price` already holds the line's own
        // erase at this point, in lineOf the one stored on the order.
        putRows(order, "assistantRecord", booked);
        // Shown, not stored: the stored price is repaired once at start-up.
        if (RowSet::number(order, "order_price") == 0)
            order.insert(QStringLiteral("order_price"),
                deducted.value(id) + paid.value(id) + RowSet::number(order, "erase_price"));
        if (cloudUser != 0) {
            const QJsonObject rows = ofStore(cloudUserRows.value(cloudUser), "stadium_id", store);
            if (!rows.isEmpty())
                order.insert(QStringLiteral("user"), RowSet::withoutPassword(rows));
        }
        if (cloudMember != 0) {
            QJsonObject rows = ofStore(cloudMemberRows.value(cloudMember), "stadium_id", store);
            if (!rows.isEmpty()) {
                // The value taken out of the set is a copy, so the adjusted card has to be put
                // back under "0". Only this first row is adjusted.
                QJsonObject first = rows.value(QLatin1String("0")).toObject();
                adjustCloudCard(first);
                rows.insert(QStringLiteral("0"), first);
                order.insert(QStringLiteral("member"), rows);
            }
        }
    });
}

} // namespace

// The page, the count and the sum share one selection text and one list of bound values, so they
// always speak of the same lines.
QJsonObject EraseStatement::report(QJsonObject request)
{
    // The frame takes the period from the request before its keys are removed below.
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString name = request.value(QLatin1String("name")).toString();
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // The request's own "type" is not a filter on orders; the order type arrives as "orderType"
    // and takes its place. Without "orderType" orders of every type are listed.
    request.remove(QStringLiteral("type"));
    if (request.contains(QLatin1String("orderType")))
        request.insert(QStringLiteral("type"), JsonRead::integerOr(request.value(QLatin1String("orderType")), 0));
    // What is left in the request becomes a condition on a column of `orders`. A key that is not
    // such a column would make the whole report empty, so every key with another meaning has to be
    // removed here.
    for (const char *key : { "page", "startTime", "endTime", "orderType", "between", "name" })
        request.remove(QLatin1String(key));

    const std::optional<QStringList> filters
        = Database::pageConditions(QStringLiteral("orders"), request, QJsonObject());
    // A filter on something orders do not have matches nothing.
    QStringList conditions = filters ? *filters : QStringList { QStringLiteral("0") };
    // A filter reads an order reversed since as its line shows it: as the reversal kept it.
    for (QString &condition : conditions)
        for (const auto &[column, asKept] : { std::pair { "member_id", "kept.member_id" },
                 std::pair { "status", "1" }, std::pair { "order_price", "kept.order_price" },
                 std::pair { "pay_price", "kept.pay_price" }, std::pair { "pay_time", "kept.paid_time" },
                 std::pair { "job_id", "kept.paid_job" } }) {
            // The text must match how the conditions spell a column, or the filter silently reads
            // the current order. With it, orders.`status` becomes (case when kept.id is null then
            // orders.`status` else 1 end). The columns listed here must be the ones laid over the
            // rows further down, otherwise a line could be found by one value and show another.
            const QString named = QStringLiteral("orders.`") + QLatin1String(column) + QLatin1Char('`');
            condition.replace(named,
                QStringLiteral("(case when kept.id is null then ") + named + QStringLiteral(" else ")
                    + QLatin1String(asKept) + QStringLiteral(" end)"));
        }
    // The name is bound rather than written into the text, so each query built on the selection
    // must be given these values. Its condition is added after the rewriting and reads the order's
    // current `admin_name`.
    QVariantList values;
    if (!name.isEmpty()) {
        conditions << QStringLiteral("orders.admin_name = ?");
        values << name;
    }
    // One line per erase booked in the period: a table bill reversed on a later day stays on the
    // day it was paid and shows its negative erase on the day of the reversal. Only what was
    // waived by hand: a refill's gift is given, not erased.
    const QString between
        = SqlQuote::text(frame.start()) + QStringLiteral(" and ") + SqlQuote::text(frame.end());
    // Each line shows its order as that payment left it: one reversed since as its reversal kept
    // it (the payment's own, or the one the reversal's negative line takes back), not as it
    // stands now, paid again or waiting.
    const QString selection = QStringLiteral(" from (") + tables::income::erasures(between)
        + QStringLiteral(
            ") erased join orders on orders.id = erased.order_id left join orderReversal kept on kept.id = "
            "(select r.id from orderReversal r indexed by idx_orderReversal_order_id where r.order_id = "
            "erased.order_id and (r.paid_time = erased.time or r.time = erased.time) order by r.id limit 1)")
        + (conditions.isEmpty() ? QString()
                                : QStringLiteral(" where ") + conditions.join(QStringLiteral(" and ")));
    const Database::PageWindow window = Database::pageWindow(paging, true);

    QJsonObject figures;
    // The kept values come under names of their own because orders.* already brings columns called
    // `status`, `member_id` and so on. Sorting by order first keeps the lines of one order
    // together, the later erase above the earlier one.
    QJsonObject page = frame.rows(QStringLiteral("select orders.*, erased.price as erasedHere, kept.id as "
                                                 "keptId, kept.member_id as keptMember, kept.order_price as "
                                                 "keptOrderPrice, kept.pay_price as keptPayPrice, kept.paid_time "
                                                 "as keptPayTime, kept.paid_job as keptJob, kept.erase_row as "
                                                 "keptLine")
            + selection
            + QStringLiteral(" order by orders.id desc, erased.time desc limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size),
        values);
    // The order's stored erase gives way to the one this line books, which is negative on a
    // reversal's line. Without a matching reversal `keptId` is null, and the other columns stay as
    // the order has them now.
    RowSet::change(page, [](QJsonObject &row) {
        row.insert(QStringLiteral("erase_price"), row.value(QLatin1String("erasedHere")));
        if (RowSet::integer(row, "keptId") != 0) {
            row.insert(QStringLiteral("status"), 1);
            row.insert(QStringLiteral("member_id"), row.value(QLatin1String("keptMember")));
            row.insert(QStringLiteral("order_price"), row.value(QLatin1String("keptOrderPrice")));
            row.insert(QStringLiteral("pay_price"), row.value(QLatin1String("keptPayPrice")));
            row.insert(QStringLiteral("pay_time"), row.value(QLatin1String("keptPayTime")));
            row.insert(QStringLiteral("job_id"), row.value(QLatin1String("keptJob")));
        }
        // The helper columns must not reach the reply. `keptLine` is not among them, since the
        // next step still needs it.
        for (const char *helper :
            { "erasedHere", "keptId", "keptMember", "keptOrderPrice", "keptPayPrice", "keptPayTime", "keptJob" })
            row.remove(QLatin1String(helper));
    });
    // The lines of an order kept as its reversal found it: its own detail read then, with the
    // erase the line books; the others with their detail as it stands.
    QList<QJsonObject> keptLines;
    // The stored line is set aside and the row carries its position in the list instead, 0 for the
    // first and 1 for the second. The row itself stays on the page through the detail steps, which
    // need its ordinary order columns.
    RowSet::change(page, [&keptLines](QJsonObject &row) {
        QJsonObject line = QJsonDocument::fromJson(RowSet::text(row, "keptLine").toUtf8()).object();
        row.remove(QStringLiteral("keptLine"));
        // An empty text, or one that is not a JSON object, gives an empty line. Such a row has no
        // position to look up and keeps the detail read now.
        if (line.isEmpty())
            return;
        line.insert(QStringLiteral("erase_price"), row.value(QLatin1String("erase_price")));
        row.insert(QStringLiteral("keptLine"), keptLines.size());
        keptLines << line;
    });
    // Both steps run over the whole page, including rows about to be replaced by their stored
    // line. The replacement has to come after them, or they would overwrite the stored detail with
    // the current one.
    BillDetail::addTableBills(frame, page, BillDetail::Form::Erase);
    addOrderDetail(frame, page);
    RowSet::change(page, [&keptLines](QJsonObject &row) {
        // Presence of the key decides, not its value, because position 0 is a valid one.
        if (row.contains(QLatin1String("keptLine")))
            row = keptLines.value(int(RowSet::integer(row, "keptLine")));
    });
    figures.insert(QStringLiteral("data"), page);
    // Count and sum cover the whole selection, not just the page. If the period holds an erase of
    // 5 and the reversal that takes it back, they add 2 to the total and 0 to the price.
    ReportFrame::put(figures, "total", frame.price(QStringLiteral("select count(*) as price") + selection, values),
        ReportFrame::Form::Count);
    ReportFrame::put(figures, "price",
        frame.price(QStringLiteral("select sum(erased.price) as price") + selection, values),
        ReportFrame::Form::Money);
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), figures);
    qDebug() << "Statement::eraseBusines" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}

// One order's line with the detail the report would read for it now, from the values stored on the
// order and without any reversal laid over them. An empty object means a frame that did not
// resolve, a failed read or an unknown id; the caller cannot tell these apart.
QJsonObject EraseStatement::lineOf(qint64 orderId)
{
    ReportFrame frame(QJsonObject { { QStringLiteral("type"), 9 } });
    if (!frame.resolved())
        return {};
    QJsonObject page
        = frame.rows(QStringLiteral("select orders.* from orders where orders.id = ?"), { orderId });
    BillDetail::addTableBills(frame, page, BillDetail::Form::Erase);
    addOrderDetail(frame, page);
    // Checked after the detail steps because they read through the same frame. A line with part of
    // its detail missing is thus never returned.
    if (frame.failed())
        return {};
    return page.value(QStringLiteral("0")).toObject();
}

// The names come from all orders, whatever the period or erase. They are keyed "1", "2" and so on
// in the order the query gives them, and a null name appears as an empty text.
QJsonObject EraseStatement::operatorNames()
{
    QJsonObject names;
    bool ran = true;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("SELECT DISTINCT admin_name FROM orders"))) {
        ran = false;
        Database::recordError(query.lastError().text(), QStringLiteral("Statement::getNamesByEraseBusines"), __LINE__);
    }
    // The size is taken before the insert, so the first name gets key "1".
    while (ran && query.next())
        names.insert(QString::number(names.size() + 1), query.value(0).toString());
    if (!ran)
        return BridgeReply::fail(QStringLiteral("查询失败"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"));
    reply.insert(QStringLiteral("data"), names);
    return reply;
}

// Gives the number of orders repaired, 0 when there was nothing to do, and no value when reading,
// writing or committing failed. Running it again is harmless to repaired orders: their price is no
// longer 0, so the query passes them by.
std::optional<int> EraseStatement::repairAssistantOrderPrices()
{
    QList<std::pair<qint64, double>> prices;
    bool read = true;
    {
        // All rows are collected and the query is closed with this block before the transaction
        // starts, so no open cursor reads the orders while they are updated. Each sum needs its
        // ifnull, because a sum over no rows is null and would make the whole price null.
        QSqlQuery query(g_dbLocal);
        read = query.exec(QStringLiteral(
            "select orders.id, orders.erase_price + ifnull((select sum(money) from payRecord where payRecord.type = 6 "
            "and payRecord.billing_record_id = orders.id), 0) + ifnull((select sum(value) from memberCardUseRecord "
            "where memberCardUseRecord.status = 4 and memberCardUseRecord.billing_id = orders.id), 0) from orders "
            "where orders.type = 6 and orders.order_price = 0 and orders.erase_price > 0 order by orders.id"));
        if (!read)
            Database::recordError(query.lastError().text(), QStringLiteral("EraseStatement::repairAssistantOrderPrices"),
                __LINE__);
        while (read && query.next())
            prices.append({ query.value(0).toLongLong(), query.value(1).toDouble() });
    }
    if (!read)
        return std::nullopt;
    if (prices.isEmpty())
        return 0;
    // All of it or nothing: a half-repaired set would be repaired again from its rest.
    TransactionScope scope(Q_FUNC_INFO);
    if (!scope.isActive())
        return std::nullopt;
    int repaired = 0;
    for (const auto &[id, price] : prices) {
        // A price that is not positive at cent precision is left unwritten and not counted.
        if (!Money::isPositive(price, Money::Precision::Cents))
            continue;
        // The fixed format with two decimals writes 85 as 85.00 and keeps exponents out of the
        // statement.
        if (!Write::run(QStringLiteral("update orders set order_price = ") + QString::number(price, 'f', 2)
                    + QStringLiteral(" where id = ") + QString::number(id),
                Mirror::Update, "EraseStatement::repairAssistantOrderPrices", __LINE__)) {
            // One failed update takes back all earlier ones, so the count reached so far is
            // dropped as well.
            scope.rollback();
            return std::nullopt;
        }
        ++repaired;
    }
    if (!scope.commit())
        return std::nullopt;
    return repaired;
}
