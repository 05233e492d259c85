/*
 * Answers two paged reports: paid sessions with a service charge, and temporary lights. Both
 * resolve the period first, then build one from-and-where text that serves the page as well as the
 * totals, so these cover the same selection. Page rows are completed in memory before the frame
 * makes the reply, which turns a failed read into a refusal. charges goes in stages, from charged
 * sessions to their whole bills, then filter and page, then order and alias lookups for just the
 * rows of that page.
 */
#include "billing/statements/ServiceChargeStatement.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/statements/BillDetail.h"
#include "billing/statements/ReportFrame.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/RowSet.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>

#include <cmath>

using Form = ReportFrame::Form;

namespace {

// Empty parts are skipped, so an empty text gives an empty list; a part that is not a number
// becomes 0.
QList<qint64> ids(const QString &list)
{
    QList<qint64> values;
    for (const QString &id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << id.toLongLong();
    return values;
}

} // namespace

QJsonObject ServiceChargeStatement::charges(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QList<qint64> charged;
    // Charge, payment and period are tested just for these starting sessions. The ones added from
    // their bills are later selected by id alone, so they may carry no charge of their own.
    frame.forEachRow(QStringLiteral("select id from billingRecord where serve_price > 0 and is_pay = 1 and ")
            + frame.within(QStringLiteral("pay_time")) + QStringLiteral(" order by id"),
        [&charged](const QSqlQuery &q) { charged << q.value(0).toLongLong(); });

    // Each charged session with its bill's other sessions, each once.
    const Database::BillingLinks links = Database::readBillingLinks(charged);
    QList<qint64> listed;
    QSet<qint64> seen;
    for (qint64 id : charged) {
        // With sessions 10 and 11 both charged and on one bill, each brings in 10 and 11, and
        // `seen` lets them into the list once. Otherwise the same id would stand twice in the
        // statement.
        for (qint64 related : ids(Database::relatedBillingIds(QString::number(id), links))) {
            if (!seen.contains(related)) {
                seen.insert(related);
                listed << related;
            }
        }
    }
    QJsonObject figures;
    // Ends here because the statements below need a non-empty id list. The answer still goes
    // through frame.reply: a failed first read also leaves the list empty, and must not pass for a
    // period without charges.
    if (listed.isEmpty()) {
        figures.insert(QStringLiteral("data"), QJsonObject());
        figures.insert(QStringLiteral("total"), 0);
        figures.insert(QStringLiteral("price"), 0);
        return frame.reply(QStringLiteral("查询成功！"), figures);
    }

    const QString name = request.value(QLatin1String("name")).toString();
    QString selection = QStringLiteral(" from billingRecord where id in (") + BillDetail::idList(listed) + QStringLiteral(")");
    QVariantList values;
    // The ids are numbers and go into the text directly, but the name comes from the request and
    // is bound. The statements built on `selection` must therefore be given `values`, which is
    // empty when there is no name.
    if (!name.isEmpty()) {
        selection += QStringLiteral(" and end_admin_id = ?");
        values << name;
    }
    // Sums the whole selection, not the page, and gives 0 when the name matches no session.
    const double price = frame.price(QStringLiteral("select sum(serve_price) as price") + selection, values);
    ReportFrame::put(
        figures, "total", frame.price(QStringLiteral("select count(*) as price") + selection, values), Form::Count);
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // Sessions of one bill can share a pay_time; the id as second key gives them a fixed order, so
    // that none is repeated or skipped between pages.
    QJsonObject rows = frame.rows(QStringLiteral("select *") + selection
            + QStringLiteral(" order by pay_time desc, id desc limit ") + QString::number(window.start)
            + QLatin1Char(',') + QString::number(window.size),
        values);

    // The order of a session kept without one: that of its bill's first session that has one.
    QHash<qint64, QList<qint64>> billOf;
    QList<qint64> related, tables;
    // Gathers what the two lookups below need: the table of each row, and the bill's sessions for
    // rows without an order.
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        tables << RowSet::integer(row, "number");
        if (RowSet::integer(row, "order_id") != 0)
            continue;
        const qint64 id = RowSet::integer(row, "id");
        billOf.insert(id, ids(Database::relatedBillingIds(QString::number(id), links)));
        related += billOf.value(id);
    }
    QMap<qint64, qint64> orderOf;
    if (!related.isEmpty()) {
        // Holds just sessions that have an order, so the mere presence of a key answers whether a
        // session can lend its order.
        frame.forEachRow(QStringLiteral("select id, order_id from billingRecord where order_id != 0 and id in (")
                + BillDetail::idList(related) + QStringLiteral(")"),
            [&orderOf](const QSqlQuery &q) { orderOf.insert(q.value(0).toLongLong(), q.value(1).toLongLong()); });
    }
    QHash<qint64, std::pair<qint64, QString>> aliases;
    if (!tables.isEmpty()) {
        frame.forEachRow(QStringLiteral("select id, is_alias, alias from poolTable where id in (")
                + BillDetail::idList(tables) + QStringLiteral(")"),
            [&aliases](const QSqlQuery &q) {
                aliases.insert(q.value(0).toLongLong(), { q.value(1).toLongLong(), q.value(2).toString() });
            });
    }
    RowSet::change(rows, [&](QJsonObject &row) {
        const qint64 id = RowSet::integer(row, "id");
        if (RowSet::integer(row, "order_id") == 0) {
            qint64 order = 0;
            qint64 first = 0;
            // The lowest session id with an order wins, whatever the order of the list. If 12 has
            // none, 15 has order 70 and 18 has order 81, row 12 gets 70. When no session of the
            // bill has one, order_id stays 0.
            for (qint64 session : billOf.value(id)) {
                if (orderOf.contains(session) && (first == 0 || session < first)) {
                    first = session;
                    order = orderOf.value(session);
                }
            }
            row.insert(QStringLiteral("order_id"), double(order));
        }
        // A table not found yields the default pair, so the row gets is_alias 0 and an empty alias
        // and still has both keys.
        const auto table = aliases.value(RowSet::integer(row, "number"));
        row.insert(QStringLiteral("is_alias"), double(table.first));
        row.insert(QStringLiteral("alias"), table.second);
    });
    figures.insert(QStringLiteral("data"), rows);
    // A number, as the list shows it, to the cent.
    figures.insert(QStringLiteral("price"), std::round(price * 100) / 100);
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), figures);
    // Logs the status and the period, but neither the rows nor the name searched for.
    qDebug() << "Statement::serviceChargeBusines" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}

QJsonObject ServiceChargeStatement::temporaryLights(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Works on a copy of the paging object: "size" overwrites "limit" before the window is
    // computed, so size 10 with limit 50 pages by 10.
    QJsonObject paging = request.value(QLatin1String("page")).toObject();
    if (paging.contains(QLatin1String("size")))
        paging.insert(QStringLiteral("limit"), paging.value(QLatin1String("size")));
    // The lights that ended in the period, through the index of their end.
    const QString lights = QStringLiteral(" from ")
        + StatementPeriod::byDate(QStringLiteral("temporaryLight"), QStringLiteral("end"))
        + QStringLiteral(" where type = 1 and ") + frame.within(QStringLiteral("\"end\""));
    const Database::PageWindow window = Database::pageWindow(paging);
    QJsonObject rows
        = frame.rows(QStringLiteral("select *") + lights + QStringLiteral(" order by id desc limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));
    // Covers the whole period instead of the page, with one row per table; pool_id settles ties
    // between equal sums.
    QJsonObject desc = frame.rows(QStringLiteral("select sum(second) as second, pool_id") + lights
        + QStringLiteral(" group by pool_id order by second desc, pool_id"));
    // Serves both lists, as both carry pool_id. The number goes through a QVariant so that it
    // reads whether it is held as a JSON number or as text.
    const auto named = [](QJsonObject &row) {
        const QString table = QString::number(RowSet::integer(row, "pool_id"));
        row.insert(QStringLiteral("poolNumber"),
            double(ReaderCopy::of(g_jsonPoolTableNumber).value(table).toVariant().toLongLong()));
        row.insert(QStringLiteral("poolAlias"), ReaderCopy::of(g_jsonPoolTableAlias).value(table).toString());
    };
    RowSet::change(rows, named);
    RowSet::change(desc, named);
    QJsonObject figures { { QStringLiteral("data"), rows }, { QStringLiteral("desc"), desc } };
    // Counts the lights of the whole period, so the page can tell how many there are beyond its
    // own rows.
    ReportFrame::put(
        figures, "total", frame.price(QStringLiteral("select count(*) as price") + lights), Form::Count);
    return frame.reply(QStringLiteral("查询成功"), figures);
}
