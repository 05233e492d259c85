#include "billing/statements/MemberStatement.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/statements/RecordPage.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

using Form = ReportFrame::Form;

namespace {

// Seconds a session was played: end less start less the pauses.
const QString kPlayed
    = QStringLiteral("strftime('%s',billingRecord.`end`) - strftime('%s',billingRecord.`start`) - "
                     "billingRecord.stop_billing_second");

// "select card, person, kind, session, seconds" of the sessions a bill reversed since had paid in
// the period `frame` reads, each with the card its order was paid with (`orderReversal`): each as
// paid (`session` the negative of its kept row's id, so that it never meets a standing session),
// and the negative of each a reversal in the period took back. The standing sessions are read
// apart: these are no longer paid, or paid again at another time.
QString keptSessions(ReportFrame &frame)
{
    return QStringLiteral(
               "select r.member_id as card, userMember.user_id as person, kept.member_type as kind, -kept.id "
               "as session, (")
        + kPlayed
        + QStringLiteral(
            ") * kept.sign as seconds from (select id, line_id, order_id, member_type, pay_time as at, 1 as "
            "sign from billingReversal indexed by idx_billingReversal_pay_time where ")
        + frame.within(QStringLiteral("pay_time"))
        + QStringLiteral(" union all select id, line_id, order_id, member_type, time, -1 from billingReversal "
                         "indexed by idx_billingReversal_time where ")
        + frame.within(QStringLiteral("time"))
        + QStringLiteral(
            ") as kept join billingRecord on billingRecord.id = kept.line_id join orderReversal r on r.id = "
            "(select id from orderReversal indexed by idx_orderReversal_order_id where order_id = kept.order_id "
            "and (case when kept.sign = 1 then paid_time else time end) = kept.at order by id limit 1) join "
            "userMember on userMember.id = r.member_id");
}

// What the member business ranking reads for its entries, each in one statement for every
// listed person: cards, their uses, and the paid sessions of orders bound to them.
struct People
{
    QHash<qint64, QList<qint64>> cardsOf; // person → cards
    QHash<qint64, QJsonObject> cardRows; // card → its row with the holder's name, add time, phone
    struct Uses
    {
        qint64 times = 0;
        double value = 0;
        std::optional<double> lowest;
    };
    QHash<qint64, Uses> usesOf; // card → this venue's uses in the period
    QHash<qint64, QHash<qint64, qint64>> sessionsOf; // card → paid session → seconds

    void read(ReportFrame &frame, const QList<qint64> &persons)
    {
        if (persons.isEmpty())
            return;
        QSqlRecord record;
        frame.forEachRow(
            QStringLiteral("select userMember.*,user.name as userName,user.add_time as add_time,user.tel "
                           "from userMember join user on user.id = userMember.user_id where "
                           "userMember.user_id in (")
                + SqlQuote::integers(persons) + QStringLiteral(") order by userMember.id"),
            [&](const QSqlQuery &q) {
                if (record.isEmpty())
                    record = q.record();
                const QJsonObject row = RowSet::row(q, record);
                const qint64 card = RowSet::integer(row, "id");
                cardRows.insert(card, row);
                cardsOf[RowSet::integer(row, "user_id")] << card;
            });
        // Cards whose holder is gone still count their own uses and sessions.
        frame.forEachRow(QStringLiteral("select id, user_id from userMember where user_id in (")
                + SqlQuote::integers(persons) + QStringLiteral(") and user_id not in (select id from user)"),
            [&](const QSqlQuery &q) { cardsOf[q.value(1).toLongLong()] << q.value(0).toLongLong(); });

        const QString cards = QStringLiteral("(select id from userMember where user_id in (")
            + SqlQuote::integers(persons) + QStringLiteral("))");
        frame.forEachRow(
            QStringLiteral("select member_id, count(*), sum(value), min(balance) from memberCardUseRecord "
                           "where is_our = 1 and member_id in ")
                + cards + QStringLiteral(" and ") + frame.within(QStringLiteral("date"))
                + QStringLiteral(" group by member_id"),
            [&](const QSqlQuery &q) {
                usesOf.insert(q.value(0).toLongLong(),
                    { q.value(1).toLongLong(), q.value(2).toDouble(), q.value(3).toDouble() });
            });
        frame.forEachRow(QStringLiteral("select distinct memberBindingOrder.member_id, billingRecord.id, ")
                + kPlayed
                + QStringLiteral(
                    " from billingRecord join memberBindingOrder on memberBindingOrder.order_id = "
                    "billingRecord.order_id where billingRecord.is_pay = 1 and memberBindingOrder.member_id "
                    "in ")
                + cards + QStringLiteral(" and ") + frame.within(QStringLiteral("billingRecord.pay_time")),
            [&](const QSqlQuery &q) {
                sessionsOf[q.value(0).toLongLong()].insert(q.value(1).toLongLong(), q.value(2).toLongLong());
            });
        // A bill reversed since counts on the day paid with the card it was paid with.
        frame.forEachRow(QStringLiteral("select card, session, seconds from (") + keptSessions(frame)
                + QStringLiteral(") where card in ") + cards,
            [&](const QSqlQuery &q) {
                sessionsOf[q.value(0).toLongLong()].insert(q.value(1).toLongLong(), q.value(2).toLongLong());
            });
    }

    // The figures of cards `cards` written into `entry`; "duration" only when asked.
    void fill(QJsonObject &entry, const QList<qint64> &cards, bool duration) const
    {
        qint64 times = 0;
        double value = 0;
        std::optional<double> lowest;
        QHash<qint64, qint64> sessions;
        QJsonObject member;
        for (qint64 card : cards) {
            const auto uses = usesOf.constFind(card);
            if (uses != usesOf.constEnd()) {
                times += uses->times;
                value += uses->value;
                if (uses->lowest && (!lowest || *uses->lowest < *lowest))
                    lowest = uses->lowest;
            }
            const auto played = sessionsOf.constFind(card);
            if (played != sessionsOf.constEnd())
                for (auto s = played->begin(); s != played->end(); ++s)
                    sessions.insert(s.key(), s.value());
            const auto row = cardRows.constFind(card);
            if (row != cardRows.constEnd())
                RowSet::append(member, *row);
        }
        if (duration) {
            qint64 seconds = 0;
            for (qint64 s : sessions)
                seconds += s;
            ReportFrame::put(entry, "duration", double(seconds), Form::Seconds);
        } else {
            ReportFrame::put(entry, "expense", value, Form::Money);
        }
        ReportFrame::put(entry, "times", double(times), Form::Count);
        ReportFrame::put(entry, "balance", lowest.value_or(0), Form::Money);
        entry.insert(QStringLiteral("member"), member);
    }
};

} // namespace

QJsonObject MemberStatement::business(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const qint64 kind = JsonRead::integerOr(request.value(QLatin1String("membercardType")), 0);

    // Spending: every use of the period counts, wherever the card was used. The entry shows the
    // person's latest use of the period.
    struct Spending
    {
        qint64 person, lastUse;
        double expense;
    };
    QList<Spending> spending;
    frame.forEachRow(
        QStringLiteral("select userMember.user_id, sum(memberCardUseRecord.value) as expense, "
                       "max(memberCardUseRecord.id) from memberCardUseRecord join userMember on "
                       "userMember.id = memberCardUseRecord.member_id join user on userMember.user_id = "
                       "user.id where ")
            + frame.within(QStringLiteral("memberCardUseRecord.date"))
            + (kind != 0 ? QStringLiteral(" and userMember.status = 1 and userMember.type = ")
                        + SqlQuote::integer(kind)
                         : QString())
            + QStringLiteral(" group by userMember.user_id order by expense desc, userMember.user_id"),
        [&spending](const QSqlQuery &q) {
            spending << Spending { q.value(0).toLongLong(), q.value(2).toLongLong(), q.value(1).toDouble() };
        });

    // Play time: sessions paid in the period on orders bound here (each order's first binding).
    struct Played
    {
        qint64 person, seconds;
    };
    QList<Played> played;
    // The period's sessions by their payment time, each order's first binding looked up by its
    // order: the bindings of the whole history are never read.
    // A bill reversed since counts on the day paid with the card it was paid with.
    frame.forEachRow(QStringLiteral("select person, sum(seconds) as duration from (select "
                                    "memberBindingOrder.user_id as person, ")
            + kPlayed
            + QStringLiteral(
                " as seconds, 1 as standing from billingRecord indexed by idx_billingRecord_pay_time "
                "join memberBindingOrder on memberBindingOrder.id = (select min(earliest.id) from "
                "memberBindingOrder earliest indexed by idx_mbo_order where earliest.order_id = "
                "billingRecord.order_id")
            + (kind != 0 ? QStringLiteral(" and earliest.member_type = ") + SqlQuote::integer(kind)
                         : QString())
            + QStringLiteral(") where memberBindingOrder.origin_stadium = 0 and ")
            + frame.within(QStringLiteral("billingRecord.pay_time"))
            + QStringLiteral(" union all select person, seconds, 0 from (") + keptSessions(frame)
            + QStringLiteral(")")
            + (kind != 0 ? QStringLiteral(" where kind = ") + SqlQuote::integer(kind) : QString())
            // A person whose kept payments net to nothing in the period (paid and reversed in it) is
            // not listed, as before.
            + QStringLiteral(
                ") group by person having max(standing) = 1 or duration <> 0 order by duration desc, person"),
        [&played](const QSqlQuery &q) {
            played << Played { q.value(0).toLongLong(), q.value(1).toLongLong() };
        });

    QList<qint64> persons;
    QList<qint64> lastUses;
    for (const Spending &s : spending) {
        persons << s.person;
        lastUses << s.lastUse;
    }
    for (const Played &p : played)
        persons << p.person;
    People people;
    people.read(frame, persons);
    QHash<qint64, QJsonObject> uses;
    if (!lastUses.isEmpty()) {
        QSqlRecord record;
        frame.forEachRow(QStringLiteral("select * from memberCardUseRecord where id in (")
                + SqlQuote::integers(lastUses) + QLatin1Char(')'),
            [&](const QSqlQuery &q) {
                if (record.isEmpty())
                    record = q.record();
                uses.insert(q.value(QStringLiteral("id")).toLongLong(), RowSet::row(q, record));
            });
    }

    QJsonObject expenseDesc;
    for (const Spending &s : spending) {
        QJsonObject entry = uses.value(s.lastUse);
        entry.insert(QStringLiteral("user_id"), s.person);
        // With a card kind, the figures are those of the card the entry shows.
        const QList<qint64> cards = kind != 0 ? QList<qint64> { RowSet::integer(entry, "member_id") }
                                              : people.cardsOf.value(s.person);
        people.fill(entry, cards, true);
        ReportFrame::put(entry, "expense", s.expense, Form::Money);
        RowSet::append(expenseDesc, entry);
    }
    QJsonObject durationDesc;
    for (const Played &p : played) {
        QJsonObject entry { { "user_id", p.person } };
        ReportFrame::put(entry, "duration", double(p.seconds), Form::Seconds);
        people.fill(entry, people.cardsOf.value(p.person), false);
        RowSet::append(durationDesc, entry);
    }
    return frame.loggedReply("Statement::memberBusines", QStringLiteral("查询成功"),
        { { "data", QJsonObject { { "durationDesc", durationDesc }, { "expenseDesc", expenseDesc } } } });
}

QJsonObject MemberStatement::activity(const QJsonObject &request, bool everyRow)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString groups = QStringLiteral(" from user join userMember on user.id = userMember.user_id join "
                                          "memberCardUseRecord on userMember.id = "
                                          "memberCardUseRecord.member_id where ")
        + frame.within(QStringLiteral("memberCardUseRecord.date")) + QStringLiteral(" group by user.id");
    const Database::PageWindow window = everyRow
        ? Database::PageWindow { 0, -1 }
        : RecordPage::everyRowWithoutLimit(request.value(QLatin1String("page")).toObject());
    QJsonObject reply { { "data",
        frame.rows(
            QStringLiteral("select user.id, user.name, user.tel, min(memberCardUseRecord.member_id) as "
                           "member_id, count(*) as id_count")
            + groups + QStringLiteral(" order by id_count desc, user.id limit ")
            + QString::number(window.size) + QStringLiteral(" offset ") + QString::number(window.start)) } };
    ReportFrame::put(reply, "total",
        frame.price(
            QStringLiteral("select count(*) as price from (select user.id") + groups + QLatin1Char(')')),
        Form::Count);
    return frame.loggedReply("Statement::memberActivityStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberStatement::purchases(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const qint64 card = JsonRead::integerOr(request.value(QLatin1String("member_id")), 0);
    QJsonObject filters = RecordPage::filtersOf(request);
    filters.remove(QStringLiteral("member_id"));
    filters.insert(QStringLiteral("is_pay"), 1);
    filters.insert(QStringLiteral("is_refund"), 0);
    RecordPage list(frame, QStringLiteral("userBuyRecord"), QStringLiteral("pay_time"), filters,
        { "is_pay", "is_refund", "commodity_id", "commodity_name", "area_id", "billing_record_id",
            "set_meal_in_out" },
        QStringLiteral("userBuyRecord.order_id in (select id from orders where member_id = ")
            + SqlQuote::integer(card) + QLatin1Char(')'));
    list.readByDate();
    const Database::PageWindow window
        = Database::pageWindow(request.value(QLatin1String("page")).toObject(), true);
    // The lines of the card's bills and sales paid in the period and given back since, each as it
    // was paid (`goodsReversal.paid_row`) when its order was paid with the card then
    // (`orderReversal`): the day they were paid lists them as it did.
    QList<QJsonObject> kept;
    {
        QString narrowing;
        QVariantList values;
        for (auto it = filters.begin(); it != filters.end(); ++it) {
            const QString key = it.key();
            if (key == QLatin1String("is_pay") || key == QLatin1String("is_refund"))
                continue;
            if (key != QLatin1String("commodity_id") && key != QLatin1String("commodity_name")
                && key != QLatin1String("area_id") && key != QLatin1String("billing_record_id")
                && key != QLatin1String("set_meal_in_out")) {
                narrowing = QStringLiteral(" and 0");
                break;
            }
            narrowing += QStringLiteral(" and g.") + key + QStringLiteral(" = ?");
            values << it.value().toVariant();
        }
        frame.forEachRow(QStringLiteral("select g.paid_row from goodsReversal g indexed by "
                                        "idx_goodsReversal_paid_time where ")
                + frame.within(QStringLiteral("g.paid_time"))
                // The card its order was paid with: as the reversal kept the order, or, given back
                // by a return (which keeps no order), the order's own.
                + QStringLiteral(" and g.paid_row is not null and case when exists (select 1 from "
                                 "orderReversal r indexed by idx_orderReversal_order_id where r.order_id = "
                                 "g.order_id and r.paid_time = g.paid_time) then exists (select 1 from "
                                 "orderReversal r indexed by idx_orderReversal_order_id where r.order_id = "
                                 "g.order_id and r.paid_time = g.paid_time and r.member_id = %1) else exists "
                                 "(select 1 from orders where orders.id = g.order_id and orders.member_id = %1) "
                                 "end")
                      .arg(SqlQuote::integer(card))
                + narrowing,
            values, [&kept](const QSqlQuery &q) {
                const QJsonObject row = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                if (!row.isEmpty())
                    kept << row;
            });
    }
    QJsonObject rows = list.rows(
        QStringLiteral("id desc"), kept.isEmpty() ? window : Database::PageWindow { 0, -1 });
    qint64 total = list.total();
    if (!kept.isEmpty()) {
        QList<QJsonObject> all = kept;
        for (int i = 0; i < rows.size(); ++i)
            all << rows.value(QString::number(i)).toObject();
        std::stable_sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return RowSet::integer(a, "id") > RowSet::integer(b, "id");
        });
        rows = {};
        for (qint64 i = window.start; i < all.size() && (window.size < 0 || i < window.start + window.size); ++i)
            rows.insert(QString::number(rows.size()), all.at(int(i)));
        total += kept.size();
    }
    RowSet::change(rows, [](QJsonObject &row) {
        row.insert(QStringLiteral("areaName"),
            ReaderCopy::of(g_jsonCommodityArea)
                .value(QString::number(RowSet::integer(row, "area_id")))
                .toString());
    });
    QJsonObject reply { { "data", rows } };
    ReportFrame::put(reply, "total", double(total), Form::Count);
    return frame.loggedReply("Statement::userBuyRecordStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberStatement::attendance(const QJsonObject &request, bool everyRow)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const bool byTime = JsonRead::integerOr(request.value(QLatin1String("sortType")), 0) == 1;
    RecordPage list(
        frame, QStringLiteral("attendance"), byTime ? QStringLiteral("attendanceTime") : QString(), {}, {});
    const Database::PageWindow window = everyRow
        ? Database::PageWindow { 0, -1 }
        : RecordPage::everyRowWithoutLimit(request.value(QLatin1String("page")).toObject());
    QJsonObject reply { { "data",
        list.rows(byTime ? (everyRow ? QStringLiteral("id") : QStringLiteral("attendanceTime desc, id desc"))
                         : QStringLiteral("name asc, id asc"),
            window) } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    return frame.loggedReply("Statement::attendanceStatement", QStringLiteral("查询成功"), reply);
}
