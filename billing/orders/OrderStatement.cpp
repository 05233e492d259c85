/*
 * Turns paid orders and payment entries of a period into the rows and sums of two reports. The
 * journal makes one row per order and adds up the period's totals; the running tab lists payRecord
 * entries and sums them by type. Each report also carries figures of the other, so each calls the
 * other once, and the "runningTab" key in the request stops the second call from calling back.
 * Amounts are written into the replies as formatted text, and some totals are read back from that
 * text.
 */
#include "billing/orders/OrderStatement.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderJournal.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString money(double amount)
{
    return Money::fixed(amount);
}

double figure(const QJsonObject &o, const char *key)
{
    // Reads an amount back from a finished row, where it is stored as text. A missing key counts
    // as 0.
    return JsonRead::moneyOr(o.value(QLatin1String(key)), 0);
}

QList<QJsonObject> entries(const QJsonObject &row, const char *key)
{
    const QJsonObject set = row.value(QLatin1String(key)).toObject();
    QList<QJsonObject> list;
    // Counts by the size of the set, so the keys must run from "0" without gaps. Reading by number
    // also keeps row 10 behind row 2, which the object's own text order would not.
    for (int i = 0; i < set.size(); ++i)
        list << set.value(QString::number(i)).toObject();
    return list;
}

QString orderTypeName(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("台内");
    case 2:
        return QStringLiteral("商品");
    case 3:
        return QStringLiteral("开卡");
    case 4:
        return QStringLiteral("续费");
    case 5:
        return QStringLiteral("会员退费");
    case 6:
        return g_strSuperAssistantMessage;
    case 7:
        return QStringLiteral("抽奖");
    case 8:
        return QStringLiteral("来店续费");
    case 9:
        return QStringLiteral("离店续费");
    default:
        return QStringLiteral("未知");
    }
}

// The period totals of the journal, over every paid order of the period.
struct Totals
{
    // The first line feeds the sums of money, card value and erase. The second holds the actual
    // amounts by kind, that is, after discounts.
    double payPrice = 0, deduction = 0, erase = 0;
    double pool = 0, assistant = 0, super = 0, comm = 0, lease = 0, server = 0;
};

QJsonObject journalRow(const QJsonObject &order, bool withSub, Totals *totals)
{
    // The row is built in three stages: raw sums from the order's nested sets, then corrections
    // for free orders and for reversals, then the formatted figures. Totals are added last, so
    // they include the corrections. Pass totals only together with withSub, because the pool total
    // is read from the key that withSub adds.
    QJsonObject r;
    const qint64 type = RowSet::integer(order, "type");
    const bool free = RowSet::integer(order, "is_free") != 0;
    r.insert(QStringLiteral("remark"), RowSet::text(order, "remark"));
    r.insert(QStringLiteral("order_type"), orderTypeName(type));

    const QList<QJsonObject> sessions = entries(order, "poolTable");
    // Works in pairs: the plain name is the original amount, the one with "a" the amount actually
    // charged. Each discount further down is the difference of such a pair.
    double P = 0, Pa = 0, V = 0, Va = 0, C = 0;
    for (const QJsonObject &s : sessions) {
        P += RowSet::number(s, "original_price");
        Pa += RowSet::number(s, "site_use_fee");
        V += RowSet::number(s, "origin_serve_price");
        Va += RowSet::number(s, "serve_price");
        C += RowSet::number(s, "buy_fee") + RowSet::number(s, "comm");
    }
    // Goods on a table bill are already in the session fees added above; a type 2 order has its
    // goods as commodity lines instead.
    if (type == 2)
        for (const QJsonObject &c : entries(order, "commodity"))
            C += RowSet::number(c, "total_price");
    // Goods have no separate charged amount in these rows, so the pair starts equal and
    // commodity_discount is 0 unless the order is free.
    double Ca = C;
    double A = 0, Aa = 0, H = 0, Ha = 0, L = 0, La = 0;
    for (const QJsonObject &a : entries(order, "assistantRecord")) {
        // A nonzero number moves the record from the ordinary assistant figures to the holiday
        // ones, for both the original and the charged amount.
        const bool super = RowSet::integer(a, "number") != 0;
        (super ? H : A) += RowSet::number(a, "assistant_origin_money");
        (super ? Ha : Aa) += RowSet::number(a, "assistant_money");
    }
    for (const QJsonObject &l : entries(order, "leaseRecord")) {
        L += RowSet::number(l, "assistant_origin_money");
        La += RowSet::number(l, "assistant_money");
    }

    QString odd
        = order.contains(QLatin1String("req_id")) ? RowSet::text(order, "req_id") : QStringLiteral("  ");
    QString payTypes;
    double cash = 0, other = 0;
    // The other channels' entries as the payment stands: a bill paid again lists its earlier
    // payment and the money a reversal gave back of it, so a channel that gave money back is named
    // once while money of it stands, and not at all when none does; others by each entry.
    QList<qint64> channels;
    QHash<qint64, double> byChannel;
    QSet<qint64> wentBack;
    for (const QJsonObject &p : entries(order, "payRecord")) {
        odd += QString::number(RowSet::integer(p, "id")) + QStringLiteral("、");
        const qint64 payType = RowSet::integer(p, "pay_type");
        const double amount = RowSet::number(p, "money");
        // Cash goes into its own column and leaves the loop here, so it neither counts towards
        // "pay" nor appears among the named channels. Its entry id has already been added to
        // "odd".
        if (payType == 3) {
            cash += amount;
            continue;
        }
        other += amount;
        channels << payType;
        byChannel[payType] += amount;
        if (Money::isNegative(amount, Money::Precision::Cents))
            wentBack.insert(payType);
    }
    QSet<qint64> named;
    for (const qint64 payType : qAsConst(channels)) {
        // Pay type 1 with 50 and -20 is named once, since 30 still stands; with 50 and -50 it is
        // left out. Pay type 2 with 10 and 15 has no negative entry and is named twice, once per
        // entry. Zero is judged to the cent, so leftovers of floating-point sums do not keep a
        // channel alive.
        if (wentBack.contains(payType)
            && (named.contains(payType) || Money::isZero(byChannel.value(payType), Money::Precision::Cents)))
            continue;
        named.insert(payType);
        const bool known = payType == 1 || payType == 2 || payType == 4 || payType == 5 || payType == 6;
        payTypes += (known ? Database::payTypeName(int(payType)) : QStringLiteral("未知支付"))
            + QStringLiteral("、");
    }
    // Takes off the "、" left behind the last entry.
    odd.chop(1);
    payTypes.chop(1);
    double deduction = 0;
    for (const QJsonObject &d : entries(order, "memberCardUseRecord"))
        deduction += RowSet::number(d, "value");

    // An order with several table sessions shows the type and label of the first one only, though
    // the sums above cover all its sessions.
    const QJsonObject first = sessions.isEmpty() ? QJsonObject() : sessions.first();
    const QString tableType = RowSet::text(first, "pool_table_type");
    r.insert(QStringLiteral("id"), RowSet::integer(order, "id"));
    r.insert(QStringLiteral("trade_no"), RowSet::text(order, "trade_no"));
    r.insert(QStringLiteral("order_time"), RowSet::text(order, "order_time"));
    r.insert(QStringLiteral("pay_time"), RowSet::text(order, "pay_time"));
    r.insert(QStringLiteral("pool_type"), tableType.isEmpty() ? QStringLiteral(" ") : tableType);
    r.insert(QStringLiteral("number"),
        sessions.isEmpty()
            ? QString()
            : g_jsonPoolTableLabel.value(QString::number(RowSet::integer(first, "number"))).toString());
    // 手动优惠 is what was waived by hand: a refill's or a card's gift is given, never an erase.
    // A reversal's or return's row of the span takes back what it took back: the whole order as paid
    // (its fees, goods, assistants, card value and erase, each negative), or the goods a return gave
    // back (its price) and the card value it gave back (its own card rows).
    const QString givenBack = RowSet::text(order, "given_back");
    const bool whole = givenBack == QLatin1String("whole");
    const bool part = givenBack == QLatin1String("part");
    const double sign = whole ? -1 : 1;
    // For a whole reversal the two prices change sign before handErase sees them and its result is
    // turned back: an order_price of -100 goes in as 100, and an erase of 5 comes out as -5. A
    // partial return has no erase of its own.
    const double erase = part ? 0
                              : sign
            * tables::orders::handErase(type, sign * RowSet::number(order, "order_price"),
                sign * RowSet::number(order, "pay_price"), RowSet::number(order, "erase_price"));
    r.insert(QStringLiteral("erase_price"), money(erase));

    // A free order charges nothing, so its original amounts become discounts in full: a table fee
    // of 60 shows a pool_discount of 60. This has to run before the reversal branches, since the
    // partial one assigns the goods amounts anew.
    if (free)
        Pa = Va = Ca = Aa = Ha = La = 0;
    if (whole) {
        // Both halves of each pair are negated, so the discounts turn negative as well and cancel
        // those of the original order's row when the two are summed.
        for (double *f : { &P, &Pa, &V, &Va, &C, &Ca, &A, &Aa, &H, &Ha, &L, &La })
            *f = -*f;
        deduction = -deduction;
    } else if (part) {
        // Only goods are left in a partial return's row. Setting both halves to the same price
        // keeps its discount at 0, and the deduction stays as its own card rows gave it.
        P = Pa = V = Va = A = Aa = H = Ha = L = La = 0;
        C = Ca = RowSet::number(order, "order_price");
    }
    r.insert(QStringLiteral("original_pool_price"), money(P));
    r.insert(QStringLiteral("original_pool_price_new"), money(P));
    if (withSub)
        r.insert(QStringLiteral("original_pool_price_sub_coupon"), money(Pa));
    r.insert(QStringLiteral("original_assistant_price"), money(A));
    r.insert(QStringLiteral("original_assistant_holiday_price"), money(H));
    r.insert(QStringLiteral("original_commodity_price"), money(C));
    r.insert(QStringLiteral("original_lease_price"), money(L));
    r.insert(QStringLiteral("original_server_price"), money(V));
    r.insert(QStringLiteral("pool_discount"), money(P - Pa));
    r.insert(QStringLiteral("assistant_discount"), money(A - Aa));
    r.insert(QStringLiteral("assistant_holiday_discount"), money(H - Ha));
    r.insert(QStringLiteral("commodity_discount"), money(C - Ca));
    r.insert(QStringLiteral("lease_discount"), money(L - La));
    r.insert(QStringLiteral("server_discount"), money(V - Va));
    // Written as zero for each order so that the rows share the same columns; the card types below
    // overwrite the one that applies to them.
    for (const char *key : { "original_new_card_price", "original_renew_card_price", "new_card_discount",
             "renew_card_discount" })
        r.insert(QLatin1String(key), money(0));
    if (type == 3) {
        // A newly opened card shows the amount waived by hand when there is one, otherwise the
        // price paid.
        r.insert(QStringLiteral("original_new_card_price"),
            money(erase > 0 ? erase : RowSet::number(order, "pay_price")));
    } else if (type == 4) {
        const QList<QJsonObject> refills = entries(order, "memberCardRefillRecord");
        const QJsonObject refill = refills.isEmpty() ? QJsonObject() : refills.first();
        const double topUp = RowSet::number(refill, "top_up");
        const double give = RowSet::number(refill, "give");
        // A refill of 200 with a gift of 50 shows 200. A refill that is only a gift, 0 with 50,
        // shows the 50.
        r.insert(QStringLiteral("original_renew_card_price"), money(topUp <= 0 && give > 0 ? give : topUp));
    }
    r.insert(QStringLiteral("cash"), money(cash));
    r.insert(QStringLiteral("pay"), money(other));
    r.insert(QStringLiteral("member_deduct_balance"), money(deduction));
    r.insert(QStringLiteral("pay_type"), payTypes);
    r.insert(QStringLiteral("odd"), odd);

    if (totals) {
        // The actual amounts add the row figures as written.
        const auto written = [&r](const char *key) { return figure(r, key); };
        // Reading the text back makes a total equal the sum of the figures visible in the rows.
        // Adding the unrounded doubles could differ from that by a cent.
        totals->pool += written("original_pool_price_sub_coupon");
        totals->assistant += written("original_assistant_price") - written("assistant_discount");
        totals->super += written("original_assistant_holiday_price") - written("assistant_holiday_discount");
        totals->comm += written("original_commodity_price") - written("commodity_discount");
        totals->lease += written("original_lease_price") - written("lease_discount");
        totals->server += written("original_server_price") - written("server_discount");
        totals->erase += erase;
        // A card refund's row takes the card's value out as money: it paid for nothing.
        if (type != 5)
            totals->deduction += deduction;
        // Money for cards sold, refilled or refunded stays out of the paid total. Card value
        // enters the order total when it is spent, through the deduction, so counting the sale
        // here too would count it twice.
        if (type == 1 || type == 2 || type == 6)
            totals->payPrice += cash + other;
    }
    return r;
}

QJsonObject journalRows(const QJsonObject &reply, bool withSub, Totals *totals)
{
    QJsonObject rows;
    // Follows the order of the reply's rows. With totals null the rows are built without being
    // summed or logged.
    for (const QJsonObject &order : entries(reply, "data")) {
        const QJsonObject row = journalRow(order, withSub, totals);
        if (totals)
            qDebug().noquote() << QJsonDocument(row).toJson(QJsonDocument::Compact) << "orderInfo";
        RowSet::append(rows, row);
    }
    return rows;
}

// A period sum of payment entries between the period's bounds.
double paid(const QString &condition, const QString &start, const QString &end)
{
    // Both bounds are included. The condition is pasted in front of an "and", so one containing a
    // top-level "or" needs its own brackets, or the date limit would bind to its last part only.
    return Database::selectPrice(QStringLiteral("select sum(money) as price from payRecord where ")
        + condition + QStringLiteral(" and date between ") + SqlQuote::text(start) + QStringLiteral(" and ")
        + SqlQuote::text(end) + QLatin1Char(';'));
}

// The first row of a lookup, column by column; empty when there is none.
QVariantList lookup(const QString &sql, bool *ran = nullptr)
{
    // A failed query and one without rows both give an empty list; a caller that must tell them
    // apart passes `ran`. Values are reached by position, so the order of the selected columns
    // matters to callers.
    QSqlQuery q(g_dbLocal);
    const bool ok = q.exec(sql);
    if (ran)
        *ran = ok;
    QVariantList values;
    if (ok && q.next())
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i);
    return values;
}

} // namespace

QJsonObject OrderStatement::journal(QJsonObject value)
{
    qDebug() << "接口开始"
             << "Statement::orderStatement" << __LINE__;
    QJsonObject tab;
    // Without the marker the running tab is fetched first, with the marker set so that it does not
    // ask for a journal in turn. When the running tab is the caller, tab stays empty and its
    // figures go out as empty text.
    if (!value.contains(QLatin1String("runningTab"))) {
        const QJsonObject between = value.value(QLatin1String("between")).toObject();
        tab = runningTab({ { QStringLiteral("runningTab"), 1 },
            { QStringLiteral("type"), JsonRead::integerOr(value.value(QLatin1String("timeType")), 0) },
            { QStringLiteral("endTime"), JsonRead::textOr(between.value(QLatin1String("end_time"))) },
            { QStringLiteral("startTime"), JsonRead::textOr(between.value(QLatin1String("start_time"))) } });
        value.remove(QStringLiteral("endTime"));
        value.remove(QStringLiteral("startTime"));
    }
    value.remove(QStringLiteral("runningTab"));
    // Overrides whatever status the request brought.
    value.insert(QStringLiteral("status"), 1);
    const bool paged = value.contains(QLatin1String("page"));
    const QJsonValue page = value.value(QLatin1String("page"));
    // Set aside so that the first read covers the whole period. If the page stayed in, the totals
    // would be those of one page.
    value.remove(QStringLiteral("page"));

    QJsonObject reply = OrderJournal::orderList(value);
    Totals totals;
    QJsonObject rows = journalRows(reply, true, &totals);
    // The second read supplies the rows to show and the reply around them, while the totals from
    // the first read are kept. These rows pass no totals, as summing them again would count the
    // page twice.
    if (paged) {
        value.insert(QStringLiteral("page"), page);
        reply = OrderJournal::orderList(value);
        rows = journalRows(reply, false, nullptr);
    }
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("pay_price"), money(totals.payPrice));
    reply.insert(QStringLiteral("member_deduct_balance"), money(totals.deduction));
    reply.insert(QStringLiteral("orderPrice"), money(totals.payPrice + totals.deduction));
    reply.insert(QStringLiteral("erase_price"), money(totals.erase));
    reply.insert(QStringLiteral("poolActual"), money(totals.pool));
    reply.insert(QStringLiteral("assActual"), money(totals.assistant));
    reply.insert(QStringLiteral("superActual"), money(totals.super));
    reply.insert(QStringLiteral("commActual"), money(totals.comm));
    reply.insert(QStringLiteral("leaseActual"), money(totals.lease));
    reply.insert(QStringLiteral("serverActual"), money(totals.server));
    reply.insert(QStringLiteral("runningTabTotal"),
        JsonRead::integerOr(tab.value(QLatin1String("runningTabTotal")), 0));
    // Figures that come from payment entries rather than orders. Something that is not text,
    // including a missing key after a refused period, becomes empty text.
    for (const char *key : { "price", "pool", "comm", "member", "renew", "memberReturn", "superAssistant",
             "server", "lease", "assistant", "imprest" }) {
        const QJsonValue v = tab.value(QLatin1String(key));
        reply.insert(QLatin1String(key), v.isString() ? v.toString() : QString());
    }
    // Written back as a plain integer, 0 when missing, and repeated under the name the running tab
    // reads.
    const qint64 total = JsonRead::integerOr(reply.value(QLatin1String("total")), 0);
    reply.insert(QStringLiteral("total"), total);
    reply.insert(QStringLiteral("orderTotal"), total);
    if (paged)
        qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << "subData";
    return reply;
}

QJsonObject OrderStatement::runningTab(QJsonObject request)
{
    qDebug().noquote() << QJsonDocument(request).toJson(QJsonDocument::Compact) << "Statement::runningTab";
    QJsonObject orders;
    // The counterpart of the marker check in journal: a direct request fetches the order figures
    // first, and the marker passed along keeps journal from calling here again.
    if (!request.contains(QLatin1String("runningTab")))
        orders = journal({ { QStringLiteral("between"),
                               QJsonObject { { QStringLiteral("column"), QStringLiteral("pay_time") },
                                   { QStringLiteral("start_time"),
                                       JsonRead::textOr(request.value(QLatin1String("startTime"))) },
                                   { QStringLiteral("end_time"),
                                       JsonRead::textOr(request.value(QLatin1String("endTime"))) } } },
            { QStringLiteral("timeType"), JsonRead::integerOr(request.value(QLatin1String("type")), 0) },
            { QStringLiteral("runningTab"), 1 } });
    request.remove(QStringLiteral("runningTab"));

    // Must be set before the window is worked out, which takes its period from this request.
    if (!request.contains(QLatin1String("type")))
        request.insert(QStringLiteral("type"), 9);
    const QJsonObject window = StatementPeriod::window(request);
    // The refusal itself becomes the reply, and no payment entries are read.
    if (StatementPeriod::refusedTimes(window))
        return window;
    const QString S = window.value(QLatin1String("sqlStartTime")).toString();
    const QString E = window.value(QLatin1String("sqlEndTime")).toString();
    // Money taken in advance reads as it stood at the period's end, whenever its bill closed since.
    const QString asOf = E.isEmpty() ? QString() : SqlQuote::text(E);

    QJsonObject where;
    QString channel;
    // Narrows the listed entries and the "price" sum. The sums by type further down ignore it, so
    // with a pay type chosen they need not add up to "price".
    if (request.contains(QLatin1String("payType"))) {
        const qint64 payType = JsonRead::integerOr(request.value(QLatin1String("payType")), 0);
        where.insert(QStringLiteral("pay_type"), payType);
        channel = QStringLiteral(" and pay_type = ") + SqlQuote::integer(payType);
    }
    QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // The caller names the page length "size"; the paging helper is given it as "limit". Without a
    // size the paging passes through as it came.
    if (paging.contains(QLatin1String("size")))
        paging.insert(QStringLiteral("limit"), JsonRead::integerOr(paging.value(QLatin1String("size")), 0));
    const QJsonObject range { { QStringLiteral("column"), QStringLiteral("date") },
        { QStringLiteral("start_time"), S }, { QStringLiteral("end_time"), E } };
    const QJsonObject page = Database::selectPage(QStringLiteral("payRecord"), where,
        { { QStringLiteral("column"), QStringLiteral("id") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging, range);
    // selectPage supplies the statement for one page along with the total count; the rows
    // themselves are read here.
    QJsonObject rows = Database::selectList(page.value(QLatin1String("sql")).toString());
    // The sum of every entry the list holds, whatever the page.
    const double price = S.isEmpty() || E.isEmpty()
        ? Database::selectPrice(
            QStringLiteral("select sum(money) as price from payRecord where 1 = 1") + channel)
        : paid(QStringLiteral("1 = 1") + channel, S, E);

    for (auto it = rows.begin(); it != rows.end(); ++it) {
        // Passes over values that are not rows, such as the message of a failed read.
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        const qint64 type = RowSet::integer(row, "type");
        const qint64 paidFor = RowSet::integer(row, "billing_record_id");
        // Keeps the id as stored. The row's billing_record_id may be replaced by the order's id
        // below, but the search for change money still needs the original one.
        const QString B = SqlQuote::integer(paidFor);
        qint64 order = paidFor;
        bool ran = false;
        QVariantList found;
        // What billing_record_id points to depends on the type: a table session for 1, a member
        // for 3, a memberReturn row for 5, and the order itself otherwise. That is why the order
        // number starts out as that id and is replaced only when a lookup finds another.
        switch (type) {
        case 1:
            found = lookup(
                QStringLiteral(
                    " select billingRecord.order_id,orders.order_time from billingRecord left join orders on "
                    "orders.id = billingRecord.order_id where billingRecord.id = ")
                + B);
            break;
        case 3:
            found = lookup(
                QStringLiteral("select id,order_time from orders where type =3 and member_id =") + B);
            break;
        case 5:
            found = lookup(QStringLiteral("select order_id,time from memberReturn where id =") + B, &ran);
            // The entry's own date stands in only when the query ran and found no row. After a
            // failed query the order time stays unset.
            if (found.isEmpty() && ran)
                row.insert(QStringLiteral("order_time"), RowSet::text(row, "date"));
            break;
        default: {
            const QVariantList t = lookup(QStringLiteral("select order_time from orders where id =") + B);
            if (!t.isEmpty())
                row.insert(QStringLiteral("order_time"), t.first().toString());
            break;
        }
        }
        if (!found.isEmpty()) {
            order = found.at(0).toLongLong();
            row.insert(QStringLiteral("order_time"), found.at(1).toString());
            // A card refund's billing_record_id keeps naming its memberReturn row.
            if (type != 5)
                row.insert(QStringLiteral("billing_record_id"), order);
        }
        row.insert(QStringLiteral("order_id"), order);

        // The entry's own id is the default reference; an online payment may replace it further
        // down.
        row.insert(QStringLiteral("req_id"), QString::number(RowSet::integer(row, "id")));
        // A line a partial reversal left waiting for the next checkout stays money of its channel.
        const bool prepaid = type == 1
            && !lookup(QStringLiteral("select 1 from payRecord where id = ")
                + SqlQuote::integer(RowSet::integer(row, "id")) + QStringLiteral(" and ")
                + tables::payRecord::prepayment(asOf))
                    .isEmpty();
        // Changes the reply only; the stored entry keeps its value.
        if (prepaid)
            row.insert(QStringLiteral("is_pay"), 0);
        QString typeName;
        switch (type) {
        case 1:
            typeName = prepaid ? QStringLiteral("预付费") : QStringLiteral("台内");
            break;
        case 2:
            typeName = QStringLiteral("商品单卖");
            break;
        case 3:
            typeName = QStringLiteral("办卡");
            break;
        case 4:
            typeName = QStringLiteral("续卡");
            break;
        case 5:
            typeName = QStringLiteral("退卡");
            break;
        case 6:
            typeName = g_strSuperAssistantMessage + QStringLiteral("单卖");
            break;
        case 8:
            typeName = QStringLiteral("来店续费");
            break;
        case 9:
            typeName = QStringLiteral("离店续费");
            break;
        default:
            typeName = QStringLiteral("未知");
            break;
        }
        row.insert(QStringLiteral("typeName"), typeName);
        const qint64 payType = RowSet::integer(row, "pay_type");
        row.insert(QStringLiteral("payTypeName"), Database::payTypeName(int(payType)));
        // Searched by the order number found above, not by the stored billing_record_id, so it has
        // to come after that lookup.
        if (payType == 5) {
            const QVariantList online
                = lookup(QStringLiteral("select req_id from online_pay_order_record where orders_tb_id = ")
                    + SqlQuote::integer(order) + QStringLiteral(" and status = 8 limit 1"));
            if (!online.isEmpty())
                row.insert(QStringLiteral("req_id"), online.first().toString());
        }
        // The direction by the money's sign (a refill's line is settled at once, status 1, and is
        // money in): money out is change only where the same payment took money in at the same
        // moment, any other line out gives money back (a reversal, a refund, a payout).
        const qint64 status = RowSet::integer(row, "status");
        QString direction = QStringLiteral("未知");
        // An amount of 0 counts as money in. Cash of 100 and -20 on one bill at the same moment
        // makes the -20 change; the same -20 in another pay type, or at another time, is a refund.
        // A status other than 0 or 1 stays unknown.
        if ((status == 0 || status == 1) && RowSet::number(row, "money") >= 0)
            direction = QStringLiteral("收入");
        else if (status == 0 || status == 1)
            direction = payType == 3
                    && !lookup(QStringLiteral("select 1 from payRecord where money > 0 and billing_record_id = ")
                        + B + QStringLiteral(" and type = ") + SqlQuote::integer(type)
                        + QStringLiteral(" and date = ") + SqlQuote::text(RowSet::text(row, "date"))
                        + QStringLiteral(" limit 1"))
                            .isEmpty()
                ? QStringLiteral("找零")
                : QStringLiteral("退款");
        row.insert(QStringLiteral("statusName"), direction);
        // Done after the direction is settled, because from here on the amount is display text.
        row.insert(QStringLiteral("money"), Money::shortText(RowSet::number(row, "money")));
        // The row was a copy, so without this the added fields would be lost. Replacing the value
        // of an existing key leaves the loop's iterator valid.
        it.value() = row;
    }

    // Together with P0 this divides the type 1 money in two by one condition, so an entry falls
    // under table income or under advance payment but not both.
    const double P1 = paid(QStringLiteral("type = 1 and not ") + tables::payRecord::prepayment(asOf), S, E);
    const double P2 = paid(QStringLiteral("type = 2"), S, E);
    const double P3 = paid(QStringLiteral("type = 3"), S, E);
    // Includes type 9, which P9 sums once more on its own. "chain_renew" is therefore a part of
    // "renew" and must not be added to it.
    const double P4 = paid(QStringLiteral("type in (4,9)"), S, E);
    const double P5 = paid(QStringLiteral("type = 5"), S, E);
    const double P6 = paid(QStringLiteral("type = 6"), S, E);
    const double P9 = paid(QStringLiteral("type = 9"), S, E);
    const double P0 = paid(QStringLiteral("type = 1 and ") + tables::payRecord::prepayment(asOf), S, E);
    const QString between = SqlQuote::text(S) + QStringLiteral(" and ") + SqlQuote::text(E);
    // Splits the money of bills into its kinds, which the payment entries alone cannot do since
    // they know only an amount and a type.
    const QJsonObject income = Database::selectListOne(
        QStringLiteral("select sum(paySite) as paySite,sum(payComm) as payComm,sum(payServer) as payServer,"
                       "sum(payAssistant) as payAssistant,sum(paySuperAssistant) as paySuperAssistant,"
                       "sum(payLease) as payLease from income where time between ")
        + between + QLatin1Char(';'));
    const double rounded = Database::selectPrice(
        tables::income::roundingSql() + QStringLiteral("income.time BETWEEN ") + between);
    const bool split = !income.isEmpty();

    QJsonObject reply;
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("查询成功！"));
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    reply.insert(QStringLiteral("runningTabTotal"), page.value(QLatin1String("total")));
    reply.insert(QStringLiteral("price"), money(price));
    reply.insert(QStringLiteral("sqlStartTime"), S);
    reply.insert(QStringLiteral("sqlEndTime"), E);
    // The table share has the rounding taken off: 500 with a rounding of 2 gives 498. If no income
    // row came back, the plain sum of the table payments is used.
    reply.insert(QStringLiteral("pool"), money(split ? RowSet::number(income, "paySite") - rounded : P1));
    // Goods sold on bills come from income and goods sold alone from the type 2 payments;
    // superAssistant is put together the same way with type 6.
    reply.insert(QStringLiteral("comm"), money(RowSet::number(income, "payComm") + P2));
    reply.insert(QStringLiteral("member"), money(P3));
    reply.insert(QStringLiteral("renew"), money(P4));
    reply.insert(QStringLiteral("chain_renew"), money(P9));
    // Money paid out is negative in the entries, and the report shows its size: -300 reads 300.00.
    reply.insert(QStringLiteral("memberReturn"), money(qAbs(P5)));
    reply.insert(QStringLiteral("superAssistant"), money(RowSet::number(income, "paySuperAssistant") + P6));
    reply.insert(QStringLiteral("server"), money(RowSet::number(income, "payServer")));
    reply.insert(QStringLiteral("lease"), money(RowSet::number(income, "payLease")));
    reply.insert(QStringLiteral("assistant"), money(RowSet::number(income, "payAssistant")));
    reply.insert(QStringLiteral("imprest"), money(P0));
    reply.insert(QStringLiteral("startIncomeTime"), g_strIncomeTime);
    const auto text = [&orders](const char *key) {
        const QJsonValue v = orders.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    // Order figures taken over from the journal as finished text. They are empty when the journal
    // was the caller, which has its own and does not read these.
    for (const char *key : { "pay_price", "member_deduct_balance", "erase_price", "poolActual", "assActual",
             "superActual", "commActual", "leaseActual", "serverActual", "orderPrice" })
        reply.insert(QLatin1String(key), text(key));
    // The journal's order total: its "totalPrice" was never set, "orderPrice" is that figure.
    reply.insert(QStringLiteral("totalPrice"), text("orderPrice"));
    reply.insert(
        QStringLiteral("orderTotal"), JsonRead::integerOr(orders.value(QLatin1String("orderTotal")), 0));
    qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact) << "Statement::runningTab";
    return reply;
}
