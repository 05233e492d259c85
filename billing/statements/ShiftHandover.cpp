/*
 * Closes the open shift and serves the lists around it. A handover takes its figures from
 * ShiftReport::open(), writes them as a jobLogging row, stamps the records still marked 0 with the
 * new row's id and keeps the whole report as JSON for reprints. That order matters: stamping takes
 * records out of the open shift, so the figures must be read first, and the stamps and the stored
 * report both need the id the insert returns. The list and log functions below turn request values
 * into statements and wrap the rows in a reply.
 */
#include "billing/statements/ShiftHandover.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/ShiftReport.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/jobLogging.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

const char *const kFunction = "JobLogging::handover";

// ShiftReport writes its money figures as text, so they are turned back into numbers here; one
// that is missing or no amount counts as 0.
double figure(const QJsonObject &report, const char *key)
{
    return JsonRead::moneyOr(report.value(QLatin1String(key)), 0);
}

// A shift without payments has "-" for both payment ids in the report, which falls back to 0 here.
// The row then stores 0, and ShiftReport::handedOver() turns that 0 back into "-".
qint64 paymentId(const QJsonObject &report, const char *key)
{
    return JsonRead::integerOr(report.value(QLatin1String(key)), 0);
}

// An amount the cashier typed: absent is 0, anything that is no amount is refused.
bool typedAmount(const QJsonObject &request, const char *key, double *out)
{
    const QJsonValue value = request.value(QLatin1String(key));
    *out = 0;
    // A field left blank, even one holding only spaces, counts as absent: the amount is 0 and the
    // check passes. Other values go to the parser, whose refusal ends the handover.
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().trimmed().isEmpty()))
        return true;
    return JsonRead::money(value, out);
}

} // namespace

// Each early return leaves `out` with a failure reply, id 0 and an empty report, and lets `tx` go
// out of scope without a commit, which undoes what was written so far. A new step that can fail
// must return the same way, before the commit.
ShiftHandover::Outcome ShiftHandover::handover(const QJsonObject &request)
{
    qDebug().noquote() << QJsonDocument(request).toJson(QJsonDocument::Compact);
    Outcome out;
    // The failure is set up first, so a return from any step below reports it; only a successful
    // commit replaces it with a success.
    out.reply = BridgeReply::fail(QStringLiteral("交班失败"));

    const QString current = JsonRead::textOr(request.value(QLatin1String("current")));
    const QString accept = JsonRead::textOr(request.value(QLatin1String("accept")));
    const QString remark = JsonRead::textOr(request.value(QLatin1String("remark")));
    QString start = JsonRead::textOr(request.value(QLatin1String("start_time")));
    QString end = JsonRead::textOr(request.value(QLatin1String("end_time")));
    double handIn = 0, extant = 0;
    // Checked before the transaction opens, so a mistyped amount is refused without touching the
    // database.
    if (!typedAmount(request, "hand_in_money", &handIn)
        || !typedAmount(request, "be_extant_money", &extant)) {
        out.reply = BridgeReply::fail(QStringLiteral("交班失败：金额格式错误"));
        return out;
    }

    TransactionScope tx(Q_FUNC_INFO);
    if (!tx.isActive())
        return out;

    // The figures the row keeps are the ones stamped: read inside the same transaction.
    QJsonObject report = ShiftReport::open();
    // The request names the shift it was made for by its start. Another terminal may have handed
    // that shift over meanwhile: its figures and the cash counted for it are gone.
    if (!start.isEmpty() && start != RowSet::text(report, "start_time")) {
        // The two starts are compared as text, so a request must send back the report's start_time
        // exactly as it was given; the same moment in another format is refused here too.
        out.reply = BridgeReply::fail(QStringLiteral("交班失败：本班已交班，请刷新后重试"));
        return out;
    }
    // Without a start the handover is of the open shift: it begins where the last one ended (the
    // venue's registration for the first), never earlier, so no money is handed over twice.
    if (start.isEmpty())
        start = RowSet::text(report, "start_time");
    // One clock reading serves both the default end time and the handover number, so the two
    // cannot fall in different seconds when the request gives no end.
    const QDateTime now = SystemClock::now();
    if (end.isEmpty())
        end = now.toString(TimeText::kDateTime);
    const QString number
        = QStringLiteral("WORK_") + now.toString(TimeText::kDigits) + QStringLiteral("VX147");
    const double proceeds = figure(report, "practical_proceeds");
    const double discounts = figure(report, "discounts_total");
    const double balance = figure(report, "balance");
    const qint64 payStart = paymentId(report, "pay_start_id");
    const qint64 payEnd = paymentId(report, "pay_end_id");

    // Built here from the same values the row gets, but written to the operation log only after
    // the row, the stamps and the report are stored.
    const QString logText = QStringLiteral("当前员工") + current + QStringLiteral("于") + start
        + QStringLiteral("开始 于") + end + QStringLiteral("结束 交接于") + accept + QStringLiteral(" 实收")
        + Money::shortText(proceeds) + QStringLiteral(" 优惠总额 ") + Money::shortText(discounts)
        + QStringLiteral(" 上缴金额 ") + Money::shortText(handIn) + QStringLiteral(" 预留金额 ")
        + Money::shortText(extant) + QStringLiteral(" 备注 ") + remark;

    // The thirteen values below must stay in the order of the thirteen columns: pay_end_id comes
    // before pay_start_id, and a swap would still be a valid statement.
    const QString insert
        = QStringLiteral(
              "insert into jobLogging (balance,pay_end_id,pay_start_id,`current`,accept,start_time,"
              "end_time,number_as,practical_proceeds,discounts_total,hand_in_money,"
              "be_extant_money,remark) values(")
        + QStringList { SqlQuote::money(balance), SqlQuote::integer(payEnd), SqlQuote::integer(payStart),
              SqlQuote::text(current), SqlQuote::text(accept), SqlQuote::text(start), SqlQuote::text(end),
              SqlQuote::text(number), SqlQuote::money(proceeds), SqlQuote::money(discounts),
              SqlQuote::money(handIn), SqlQuote::money(extant), SqlQuote::text(remark) }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    qDebug().noquote() << insert;
    const std::optional<qint64> id
        = Write::insert(insert, QStringLiteral("jobLogging"), QStringLiteral("id"), kFunction, __LINE__);
    if (!id)
        return out;

    const QString n = SqlQuote::integer(*id);
    // A 0 in the stamp column marks a record of the open shift, which is what ShiftReport selects
    // on. Setting the new id moves the record into the closed shift and leaves the next one to
    // start empty.
    for (const tables::jobLogging::Stamp &stamp : tables::jobLogging::kStamps) {
        const QString column = QLatin1String(stamp.column);
        QString sql = QStringLiteral("update ") + QLatin1String(stamp.table) + QStringLiteral(" set ")
            + column + QStringLiteral(" = ") + n + QStringLiteral(" where ") + column + QStringLiteral(" = 0")
            + QLatin1String(stamp.rows);
        // Only payments the figures counted may join this shift. If the last one counted was 480,
        // payment 481 keeps its 0 and falls to the next shift; with no payments the bound is 0 and
        // no positive id matches.
        if (qstrcmp(stamp.table, "payRecord") == 0)
            sql += QStringLiteral(" and id <= ") + SqlQuote::integer(payEnd);
        // The local tables (a reversal's records) stay out of the mirror.
        const Mirror mirror
            = SyncQueue::isMirrored(QLatin1String(stamp.table)) ? Mirror::Update : Mirror::None;
        if (!Write::run(sql + QLatin1Char(';'), mirror, kFunction, __LINE__))
            return out; // the scope rolls everything back
    }

    // What the receipt prints now and on every reprint: the figures as they were handed over.
    report.insert(QStringLiteral("id"), *id);
    // The report names the logged-in operator when the request gave no name, while the jobLogging
    // row keeps the text as it was sent.
    report.insert(QStringLiteral("current"), current.isEmpty() ? g_strOperatorName : current);
    report.insert(QStringLiteral("accept"), accept);
    report.insert(QStringLiteral("start_time"), start);
    report.insert(QStringLiteral("end_time"), end);
    report.insert(QStringLiteral("number_as"), number);
    report.insert(QStringLiteral("remark"), remark);
    report.insert(QStringLiteral("hand_in_money"), handIn);
    // The erase rows carry no shift: the last one taken bounds this shift's and the next one's.
    report.insert(QStringLiteral("erase_end_id"),
        Database::selectCount(QStringLiteral("select ifnull(max(id), 0) as count from erase")));
    report.insert(QStringLiteral("be_extant_money"), extant);
    // Must follow the last insert into `report`, so that the stored copy equals the one returned.
    // ShiftReport reads this JSON again: erase_end_id bounds the next shift's erase rows, and the
    // stock figures are shown as they stood at the handover.
    if (!Write::run(
            Write::Statement(QStringLiteral("insert into jobLoggingReport (job_id, report) values (?, ?)"),
                { *id, QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)) }),
            Mirror::None, kFunction, __LINE__))
        return out;

    // The log entry and the logout come before the commit, so they belong to the same unit of work
    // as the handover itself.
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("交班"), logText);
    Database::adminLoginLog(0);
    if (!tx.commit())
        return out;

    out.reply = BridgeReply::ok(QStringLiteral("交班成功"));
    out.id = *id;
    out.report = report;
    return out;
}

QJsonObject ShiftHandover::storedReport(qint64 id)
{
    return tables::jobLogging::storedReport(id);
}

// The request is taken by value because it is cut down on the way: the page and time keys are
// removed, and what remains is passed on as column filters.
QJsonObject ShiftHandover::handoverList(QJsonObject request)
{
    const QJsonObject order { { QStringLiteral("column"), QStringLiteral("id") },
        { QStringLiteral("type"), QStringLiteral("desc") } };
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    QJsonObject range;
    // Either key alone is enough to set a range; the other bound is then passed as empty text.
    // Both bounds refer to the start_time column, so a shift is picked by when it began.
    if (request.contains(QLatin1String("start_time")) || request.contains(QLatin1String("end_time"))) {
        range = { { QStringLiteral("column"), QStringLiteral("start_time") },
            { QStringLiteral("start_time"), JsonRead::textOr(request.value(QLatin1String("start_time"))) },
            { QStringLiteral("end_time"), JsonRead::textOr(request.value(QLatin1String("end_time"))) } };
        // Left in, the two keys would also reach selectPage as ordinary filters.
        request.remove(QStringLiteral("start_time"));
        request.remove(QStringLiteral("end_time"));
    }
    request.remove(QStringLiteral("page"));
    // Filter keys name jobLogging columns; any other key matches no row.
    const QJsonObject page
        = Database::selectPage(QStringLiteral("jobLogging"), request, order, paging, range);
    // selectPage returns the statement and the total; the rows themselves are read by running that
    // statement here.
    const QString sql = page.value(QLatin1String("sql")).toString();
    qDebug().noquote() << sql;
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(sql));
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    qDebug().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact);
    return reply;
}

namespace {

// Reads the first column of the first row. A failed query is logged and also gives 0, so a caller
// cannot tell it from an empty result.
int countOf(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        qDebug() << "Query execution failed: " << sql;
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

} // namespace

QJsonObject ShiftHandover::loginfo(const QJsonObject &request)
{
    qDebug().noquote() << QJsonDocument(request).toJson(QJsonDocument::Compact);
    const QJsonObject filters = request.value(QLatin1String("log")).toObject();
    const QJsonObject time = request.value(QLatin1String("time")).toObject();
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();

    // The always-true condition lets each filter below be appended with AND, whichever of them are
    // present.
    QString filtered = QStringLiteral("SELECT * FROM log WHERE 1=1");
    // Column names come from this fixed list and only the values from the request, each quoted. A
    // filter matches the whole value, not a part of it.
    for (const char *column : { "log_level", "log_type", "description", "operator" }) {
        const QString value = JsonRead::textOr(filters.value(QLatin1String(column)));
        if (!value.isEmpty())
            filtered += QStringLiteral(" AND ") + QLatin1String(column) + QStringLiteral(" = ")
                + SqlQuote::text(value);
    }
    // The start time switches the range on; an endtime without it adds no condition.
    const QString starttime = JsonRead::textOr(time.value(QLatin1String("starttime")));
    if (!starttime.isEmpty())
        filtered += QStringLiteral(" AND time BETWEEN  ") + SqlQuote::text(starttime)
            + QStringLiteral(" AND ")
            + SqlQuote::text(JsonRead::textOr(time.value(QLatin1String("endtime"))));

    const qint64 page = JsonRead::integerOr(paging.value(QLatin1String("page")), 0);
    // SQLite reads a negative LIMIT as no limit at all, so a negative value is raised to 0 and
    // gives no rows.
    const qint64 limit = qMax<qint64>(0, JsonRead::integerOr(paging.value(QLatin1String("limit")), 0));
    // Pages count from 1: page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. A negative page
    // skips none.
    const QString rows = page != 0
        ? filtered + QStringLiteral(" ORDER BY time desc LIMIT ") + QString::number(limit)
            + QStringLiteral(" OFFSET ") + QString::number(qMax<qint64>(0, page - 1) * limit)
        : QStringLiteral("select * from log");

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(rows));
    // Counts the rows the filters match before LIMIT is applied, so totalPages holds a number of
    // rows.
    reply.insert(QStringLiteral("totalPages"),
        countOf(QStringLiteral("SELECT COUNT(*) as total_count FROM (") + filtered + QLatin1Char(')')));
    return reply;
}

QJsonObject ShiftHandover::logChoices()
{
    const int total = countOf(QStringLiteral("SELECT COUNT(*) as total_count FROM log"));
    const QJsonObject lists {
        { QStringLiteral("moudletypes"),
            Database::selectList(QStringLiteral("select * from logtypes where module_id is not null")) },
        { QStringLiteral("logmoudles"), Database::selectList(QStringLiteral("select * from logmodule ")) },
        { QStringLiteral("loglevels"),
            Database::selectList(QStringLiteral("select log_level from loglevel")) },
        { QStringLiteral("operatornames"), Database::selectList(QStringLiteral("select name from admin ")) }
    };
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), lists);
    // The lists go out twice: as passed to ok(), and again under "Data" with totalPages added. The
    // copy keeps the total out of the first set.
    QJsonObject withTotal = lists;
    withTotal.insert(QStringLiteral("totalPages"), total);
    reply.insert(QStringLiteral("Data"), withTotal);
    return reply;
}

QJsonObject ShiftHandover::requestTimeRecord(const QJsonObject &request)
{
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp) << "接口开始";
    qDebug().noquote() << QJsonDocument(request).toJson(QJsonDocument::Compact);
    // With the switch at 0 nothing is built or queued, and the caller gets a failure reply.
    if (g_nRequestTimeRecord == 0)
        return BridgeReply::fail(QStringLiteral("记录未开启"));

    // Keys come sorted; every value becomes text, so nothing of the request reaches the
    // statement but one quoted literal.
    QString message;
    // Each pair becomes key_value followed by a semicolon: {"name": "Li", "vip": true} gives
    // "name_Li;vip_true;".
    for (auto it = request.constBegin(); it != request.constEnd(); ++it) {
        const QJsonValue value = it.value();
        const QString text = value.isBool()
            ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
            : JsonRead::textOr(value);
        message += it.key() + QLatin1Char('_') + text + QLatin1Char(';');
    }
    // The text is handed to queueStatement and not run here, so the reply tells only whether that
    // call accepted it. A stadium id that is no number becomes 0.
    const QString statement
        = QStringLiteral("insert into mirt_sync_request_time_record(message,stadium_id) value(")
        + SqlQuote::text(message) + QLatin1Char(',') + SqlQuote::integer(g_strStadiumId.toLongLong())
        + QStringLiteral(");");
    qDebug().noquote() << statement;
    QJsonObject reply = Database::queueStatement(statement) ? BridgeReply::ok(QStringLiteral("执行成功"))
                                                            : BridgeReply::fail(QStringLiteral("执行失败"));
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp) << "接口结束";
    return reply;
}
