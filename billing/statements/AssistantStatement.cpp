#include "billing/statements/AssistantStatement.h"

#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QStringList>

namespace {

using Form = ReportFrame::Form;

// " and assistant_user_id = N" when the request names one assistant.
QString assistantFilter(const QJsonObject &request)
{
    if (!request.contains(QLatin1String("assistant_user_id")))
        return QString();
    return QStringLiteral(" and assistant_user_id = ")
        + SqlQuote::integer(JsonRead::integerOr(request.value(QLatin1String("assistant_user_id")), 0));
}

// Service seconds of the period's paid assistant records, super-assistant records included.
double duration(ReportFrame &frame, const QString &filter)
{
    return frame.price(
        QStringLiteral("select sum(strftime('%s',end_time)) - sum(strftime('%s',start_time)) - "
                       "sum(stop_billing_second) as price from assistantRecord where status = 1 and type = 0 and ")
        + frame.within(QStringLiteral("pay_time")) + QStringLiteral(" and order_id = 0") + filter);
}

// "assistantPrice", "stadiumPrice", "assistantMoney": the sums over the records `where` selects.
void putTotals(ReportFrame &frame, QJsonObject &reply, const QString &where)
{
    double commission = 0, cut = 0, money = 0;
    frame.forEachRow(QStringLiteral("select sum(assistant_pirce), sum(stadium_price), sum(assistant_money) "
                                    "from assistantRecord where ")
            + where,
        [&](const QSqlQuery &query) {
            commission = query.value(0).toDouble();
            cut = query.value(1).toDouble();
            money = query.value(2).toDouble();
        });
    ReportFrame::put(reply, "assistantPrice", commission, Form::Money);
    ReportFrame::put(reply, "stadiumPrice", cut, Form::Money);
    ReportFrame::put(reply, "assistantMoney", money, Form::Money);
}

// Service seconds of one record: end minus start minus the paused seconds; 0 when a time is
// missing or unreadable.
qint64 serviceSeconds(const QJsonObject &record)
{
    const qint64 start = RowSet::seconds(RowSet::text(record, "start_time"));
    const qint64 end = RowSet::seconds(RowSet::text(record, "end_time"));
    if (start == 0 || end == 0)
        return 0;
    return end - start - RowSet::integer(record, "stop_billing_second");
}

} // namespace

QJsonObject AssistantStatement::ranking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);

    // Without a limit every assistant is ranked; a limit of 0 still shows the first twenty.
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    const qint64 rows = window.size > 0 ? qint64(window.size) : window.start + 20;
    const QString limit
        = QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',') + QString::number(rows);

    const QString ranked = QStringLiteral("type = 0 and status = 1 and order_id = 0 and number = 0 and ")
        + frame.within(QStringLiteral("pay_time")) + filter;

    QJsonObject data;
    // Current names of the assistants, read once for the four rankings.
    QHash<qint64, QString> names;
    frame.forEachRow(QStringLiteral("select id, name from assistantUser"),
        [&names](const QSqlQuery &query) { names.insert(query.value(0).toLongLong(), query.value(1).toString()); });
    const std::pair<const char *, const char *> rankings[] = { { "durationDesc", "temps" },
        { "expenseDesc", "assistant_moneys" }, { "assistantDesc", "assistantPirce" },
        { "stadiumDesc", "stadiumPirce" } };
    for (const auto &[key, orderBy] : rankings) {
        QJsonObject entries = frame.rows(
            QStringLiteral(
                "select *, sum(billing_second) as billingSecond, sum(assistant_pirce) as assistantPirce, "
                "sum(stadium_price) as stadiumPirce, sum(strftime('%s',end_time) - strftime('%s',start_time) - "
                "stop_billing_second) as temps, sum(stop_billing_second) as stop_billing_second, "
                "sum(assistant_origin_money) as assistant_origin_moneys, sum(assistant_money) as "
                "assistant_moneys from assistantRecord where ")
            + ranked + QStringLiteral(" group by assistant_user_id order by ") + QLatin1String(orderBy)
            + QStringLiteral(" desc, assistant_user_id") + limit);
        RowSet::change(entries, [&names](QJsonObject &entry) {
            const auto name = names.constFind(RowSet::integer(entry, "assistant_user_id"));
            if (name != names.constEnd())
                entry.insert(QStringLiteral("assistant_user_name"), *name);
        });
        data.insert(QLatin1String(key), entries);
    }
    // Every assistant on record who served in the period, whatever the state of the record.
    data.insert(QStringLiteral("assistant"),
        frame.rows(QStringLiteral("select assistant_user_id, assistantUser.name as assistant_user_name from "
                                  "assistantRecord join assistantUser on assistantRecord.assistant_user_id = "
                                  "assistantUser.id where assistantRecord.type = 0 and ")
            + frame.within(QStringLiteral("assistantRecord.pay_time"))
            + QStringLiteral(" and assistantRecord.order_id = 0 group by assistantRecord.assistant_user_id "
                             "order by max(assistantRecord.id) desc")));

    QJsonObject reply { { QStringLiteral("data"), data } };
    ReportFrame::put(reply, "total",
        frame.price(QStringLiteral("select count(*) as price from (select assistant_user_id from assistantRecord "
                                   "where ")
            + ranked + QStringLiteral(" group by assistant_user_id)")),
        Form::Count);
    ReportFrame::put(reply, "count",
        frame.price(QStringLiteral("select count(*) as price from assistantRecord where status in (0,1,2,3) and "
                                   "type = 0 and order_id = 0 and number = 0 and ")
            + frame.within(QStringLiteral("pay_time")) + filter),
        Form::Count);
    ReportFrame::put(reply, "duration", duration(frame, filter), Form::Seconds);
    putTotals(frame, reply, ranked);

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功"), reply);
    qDebug() << "Statement::assistant" << answer.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return answer;
}

QJsonObject AssistantStatement::journal(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();

    // The remaining keys are equality filters on the record's own columns; the journal shows
    // paid assistant service records of table sessions only.
    for (const char *key : { "page", "startTime", "endTime" })
        request.remove(QLatin1String(key));
    request.insert(QStringLiteral("status"), 1);
    request.insert(QStringLiteral("type"), 0);
    request.insert(QStringLiteral("order_id"), 0);
    request.insert(QStringLiteral("number"), 0);
    const std::optional<QStringList> conditions = Database::pageConditions(QStringLiteral("assistantRecord"),
        request,
        QJsonObject { { "column", "pay_time" }, { "start_time", frame.start() }, { "end_time", frame.end() } });
    // A key that names no column matches no record.
    const QString where = conditions ? conditions->join(QStringLiteral(" and ")) : QStringLiteral("0");

    const Database::PageWindow window = Database::pageWindow(paging);
    QJsonObject page = frame.rows(QStringLiteral("select * from assistantRecord where ") + where
        + QStringLiteral(" order by end_time desc, id desc limit ") + QString::number(window.start)
        + QLatin1Char(',') + QString::number(window.size));

    // The table and order of every session on the page, read in one statement.
    QStringList sessions;
    RowSet::change(page, [&sessions](QJsonObject &entry) {
        sessions << QString::number(RowSet::integer(entry, "billing_record_id"));
    });
    QHash<qint64, QJsonObject> tables;
    if (!sessions.isEmpty()) {
        frame.forEachRow(QStringLiteral("select billingRecord.id, billingRecord.poolNumber, poolTable.alias, "
                                        "poolTable.is_alias, billingRecord.order_id from billingRecord join "
                                        "poolTable on poolTable.id = billingRecord.number where billingRecord.id in (")
                + sessions.join(QLatin1Char(',')) + QLatin1Char(')'),
            [&tables](const QSqlQuery &query) {
                tables.insert(query.value(0).toLongLong(),
                    QJsonObject { { "poolNumber", query.value(1).toLongLong() },
                        { "alias", query.value(2).toString() }, { "is_alias", query.value(3).toLongLong() },
                        { "order_id", query.value(4).toLongLong() } });
            });
    }
    RowSet::change(page, [&tables](QJsonObject &entry) {
        entry.insert(QStringLiteral("temps"), serviceSeconds(entry));
        entry.insert(QStringLiteral("assistantDouble"),
            ReportFrame::figure(RowSet::number(entry, "assistant_pirce"), Form::Money));
        entry.insert(QStringLiteral("stadiumDouble"),
            ReportFrame::figure(RowSet::number(entry, "stadium_price"), Form::Money));
        const auto table = tables.constFind(RowSet::integer(entry, "billing_record_id"));
        if (table == tables.constEnd()) {
            entry.insert(QStringLiteral("poolNumber"), QStringLiteral("未知"));
            entry.insert(QStringLiteral("alias"), QString());
            entry.insert(QStringLiteral("is_alias"), 0);
            return;
        }
        for (auto it = table->begin(); it != table->end(); ++it)
            entry.insert(it.key(), it.value());
    });

    QJsonObject reply { { QStringLiteral("data"), page },
        { QStringLiteral("assistant"),
            frame.rows(QStringLiteral("select assistant_user_name, assistant_user_id from assistantRecord where ")
                + where + QStringLiteral(" group by assistant_user_id order by max(end_time) desc")) } };
    ReportFrame::put(reply, "total",
        frame.price(QStringLiteral("select count(*) as price from assistantRecord where ") + where), Form::Count);
    ReportFrame::put(reply, "count", page.size(), Form::Count);
    putTotals(frame, reply, where);
    ReportFrame::put(reply, "duration", duration(frame, filter), Form::Seconds);
    ReportFrame::put(reply, "payAssistant",
        frame.price(QStringLiteral("select sum(payAssistant) as price from income where ")
            + frame.within(QStringLiteral("time"))),
        Form::Money);
    ReportFrame::put(reply, "eraseAssistant",
        frame.price(QStringLiteral("select sum(origin_billing_price - assistant_money) as price from assistantRecord "
                                   "where type = 0 and status = 1 and number = 0 and ")
            + frame.within(QStringLiteral("pay_time")))
            + frame.price(QStringLiteral("select sum(eraseAssistant) as price from erase where ")
                + frame.within(QStringLiteral("time"))),
        Form::Money);

    const QJsonObject answer = frame.reply(QStringLiteral("查询成功！"), reply);
    qDebug() << "Statement::assistantBusines" << answer.value(QLatin1String("status")).toInt()
             << page.size() << frame.start() << frame.end();
    return answer;
}
