#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/LocalChanges.h"
#include "db/ReadWorker.h"
#include "db/SqlQuote.h"
#include "db/StatementDay.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>
#include <QtConcurrent>

#include <memory>

using namespace MigrationSql;

namespace {

// The business day of a statement row, as the statements read it.
struct Span
{
    QString start;
    QString end;
};

Span businessDay(const QString &date)
{
    const QJsonObject window = StatementPeriod::window({ { QStringLiteral("type"), 0 },
        { QStringLiteral("startTime"), date }, { QStringLiteral("endTime"), date } });
    return { window.value(QLatin1String("sqlStartTime")).toString(),
        window.value(QLatin1String("sqlEndTime")).toString() };
}

QString between(const Span &span)
{
    return QStringLiteral(" BETWEEN ") + SqlQuote::text(span.start) + QStringLiteral(" and ")
        + SqlQuote::text(span.end);
}

// The figures of the statement rebuild that come from elsewhere or are kept as they are.
const char *const kNotRecomputed[]
    = { "date", "id", "usageRates", "poolTablePrice", "commodityPrice", "memberPrice",
          "usePoolTableFrequency", "eraseServer", "eraseAssistant", "eraseSuperAssistant", "eraseLease" };

// The erase figures the daily statement row keeps as they are written (its recomputation
// passes them by): this step sums them from the erase rows, with what assistant orders waived.
const char *const kKeptErase[] = { "eraseServer", "eraseAssistant", "eraseSuperAssistant", "eraseLease" };
// The erase and income figures the daily statement row recomputes itself.
const QStringList kRecomputed { QStringLiteral("eraseSite"), QStringLiteral("eraseComm"),
    QStringLiteral("paySite"), QStringLiteral("payComm"), QStringLiteral("payServer"),
    QStringLiteral("payAssistant"), QStringLiteral("paySuperAssistant"), QStringLiteral("payLease") };

bool keptEraseFigures(const Span &span, QStringList &assignments)
{
    QStringList sums;
    for (const char *column : kKeptErase)
        sums << QStringLiteral("sum(%1)").arg(QLatin1String(column));
    const auto read = rows(QStringLiteral("select ") + sums.join(QLatin1Char(','))
        + QStringLiteral(" from erase where time") + between(span));
    if (!read)
        return false;
    for (int i = 0; i < 4; ++i) {
        double figure = read->isEmpty() ? 0 : read->first().value(i).toDouble();
        if (i == 2)
            figure
                += Database::selectPrice(QStringLiteral("select sum(erase_price) as price from orders where "
                                                        "type = 6 and status = 1 and pay_time")
                    + between(span));
        assignments << QLatin1String(kKeptErase[i]) + QLatin1Char('=') + SqlQuote::money(figure);
    }
    return true;
}

// The stored day rows rebuilt after the start-up, a few at a time. Their figures are read on a
// reader (db/ReadWorker) while the window serves the cashier; only their writes hold the window,
// and each write comes on a turn of its own.
struct RebuildJob
{
    QList<QPair<qint64, QString>> days; // id and date, newest first
    QStringList columns;
    // The newest days whose erase and income figures the start-up's own step wrote after this
    // one: those figures stay as it wrote them.
    int ownFigures = 0;
    int next = 0;
    int reads = 0; // of the days at `next`, read again after a write came between
    QString flag; // set once every day is rebuilt
    QString file; // the database the days were read from
};

// The job of the latest start; an older one stops.
std::shared_ptr<RebuildJob> s_rebuild;

// How long a reader goes on reading days before their rows are written.
constexpr int kReadMs = 12;
// After this many reads spoilt by writes meanwhile, the days are read and written at one go.
constexpr int kReadsBeforeInPlace = 3;

QStringList columnsOf(const RebuildJob &job, int index)
{
    QStringList columns = job.columns;
    if (index < job.ownFigures)
        for (const QString &kept : kRecomputed)
            columns.removeAll(kept);
    return columns;
}

bool current(const std::shared_ptr<RebuildJob> &job)
{
    // Another start's job, or another file, ends this one.
    return s_rebuild == job && g_dbLocal.isOpen() && g_dbLocal.databaseName() == job->file;
}

void rebuildSlice(const std::shared_ptr<RebuildJob> &job)
{
    if (!current(job))
        return;
    // Inside work of the cashier's that waits (a nested event loop) the write would join that
    // transaction: it comes again a little later.
    if (TransactionScope::depth(g_dbLocal.connectionName()) != 0) {
        QTimer::singleShot(50, [job] { rebuildSlice(job); });
        return;
    }
    const int from = job->next;
    QVector<QJsonObject> rows;
    const qint64 before = LocalChanges::count();
    const bool inPlace = job->reads >= kReadsBeforeInPlace;
    const auto read = [&] {
        rows.clear();
        QElapsedTimer clock;
        clock.start();
        for (int i = from; i < job->days.size() && (i == from || clock.elapsed() < kReadMs); ++i)
            rows << StatementDay::figures(job->days.at(i).second, job->days.at(i).first, columnsOf(*job, i));
    };
    bool apart = false;
    if (inPlace)
        read();
    else
        apart = ReadWorker::run([&](const ReadWorker::Report &) { read(); });
    if (!current(job))
        return;
    // Read on the GUI thread, what the reading wrote itself (a repair) is part of what it read.
    const qint64 moment = apart ? before : LocalChanges::count();
    if (TransactionScope::depth(g_dbLocal.connectionName()) != 0 || LocalChanges::count() != moment) {
        // Written meanwhile: the figures may show the file before the write.
        ++job->reads;
        QTimer::singleShot(0, [job] { rebuildSlice(job); });
        return;
    }
    // The writes on a turn of their own after the reading.
    const auto write = [job, rows, moment] {
        if (!current(job))
            return;
        if (TransactionScope::depth(g_dbLocal.connectionName()) != 0 || LocalChanges::count() != moment) {
            ++job->reads;
            rebuildSlice(job);
            return;
        }
        {
            TransactionScope scope("Migrations::statementRebuild");
            bool stored = scope.isActive();
            for (int i = 0; stored && i < rows.size(); ++i)
                stored = StatementDay::store(rows.at(i));
            if (!stored || !scope.commit()) {
                // The flag stays unset: the next start rebuilds again.
                qWarning() << "statement rows not rebuilt, tried again at the next start";
                s_rebuild.reset();
                return;
            }
        }
        job->next += rows.size();
        job->reads = 0;
        if (job->next < job->days.size()) {
            QTimer::singleShot(0, [job] { rebuildSlice(job); });
            return;
        }
        s_rebuild.reset();
        // The settings' write waits on the disk twice (their lock file, then the file): up to 600 ms
        // on a busy disk, the window held. Nothing waits for the flag; lost, the next start rebuilds
        // again.
        QtConcurrent::run([flag = job->flag] {
            // Written through, nothing else saved.
            Ini::EasyIni(Ini::EasyIni::configPath(), 0).setValue(QStringLiteral("sync"), flag, 1);
        });
        qInfo() << "statement rows rebuilt:" << job->days.size() << "days";
    };
    if (inPlace)
        write();
    else
        QTimer::singleShot(0, write);
}

} // namespace

namespace Migrations {

Outcome statementRebuild(const Start &start)
{
    Ini::EasyIni &ini = *start.ini;
    const QString section = QStringLiteral("sync");
    const bool first = ini.value(section, QStringLiteral("statement")).toInt() == 0;
    if (!first && ini.value(section, QStringLiteral("resetStatement")).toInt() != 0)
        return Outcome::NotRun;

    const auto table = rows(QStringLiteral("PRAGMA table_info(statement);"));
    const auto days = rows(QStringLiteral("select id, date from statement order by date desc;"));
    if (!table || !days)
        return Outcome::Failed;
    auto job = std::make_shared<RebuildJob>();
    for (const QSqlRecord &column : *table) {
        const QString name = column.value(QStringLiteral("name")).toString();
        if (std::find_if(std::begin(kNotRecomputed), std::end(kNotRecomputed),
                [&name](const char *kept) { return name == QLatin1String(kept); })
            == std::end(kNotRecomputed))
            job->columns << name;
    }
    for (const QSqlRecord &day : *days)
        job->days.append({ day.value(0).toLongLong(), day.value(1).toString() });
    // The erase and income step recomputes every day at its first run, the newest two after.
    job->ownFigures = ini.value(QStringLiteral("SURPLUS"), QStringLiteral("eraseAndincome")).toInt() == 0
        ? job->days.size()
        : 2;
    // A new installation rebuilds on its first two starts.
    job->flag = first ? QStringLiteral("statement") : QStringLiteral("resetStatement");
    job->file = g_dbLocal.databaseName();
    // Years of day rows take minutes: they are rebuilt a few at a time once the start-up is
    // stored and the window runs, the newest first.
    TransactionScope::afterCommit([job] {
        s_rebuild = job;
        QTimer::singleShot(0, [job] { rebuildSlice(job); });
    });
    return Outcome::Done;
}

Outcome eraseAndincome(const Start &start)
{
    const auto days = rows(start.flag == 0
            ? QStringLiteral("select id, date from statement")
            : QStringLiteral("select id, date from statement order by date desc limit 0,2"));
    if (!days)
        return Outcome::Failed;
    for (const QSqlRecord &day : *days) {
        const QString date = day.value(1).toString();
        const qint64 id = day.value(0).toLongLong();
        // The figures the statement row recomputes come from its own code, as a new day's row
        // brings the day before up to date: a restart leaves them as they are.
        if (!StatementDay::refresh(date, id, kRecomputed))
            return Outcome::Failed;
        QStringList assignments;
        if (!keptEraseFigures(businessDay(date), assignments))
            return Outcome::Failed;
        update(QStringLiteral("update statement set ") + assignments.join(QLatin1Char(','))
                + QStringLiteral(" where id = ") + SqlQuote::integer(id),
            __LINE__);
    }
    return Outcome::Done;
}

Outcome usePoolTableFrequency(const Start &)
{
    // Only days written before the counters existed: a day whose openings counted themselves keeps
    // its figure (sessions purged since, or moved, are no longer there to count again). Such a
    // day is counted as the openings count, a virtual table's sessions apart.
    const auto days
        = rows(QStringLiteral("select id, date from statement where coalesce(usePoolTableFrequency, "
                              "0) = 0 and coalesce(usePoolTableFrequencyVirtual, 0) = 0"));
    if (!days)
        return Outcome::Failed;
    for (const QSqlRecord &day : *days) {
        const Span span = businessDay(day.value(1).toString());
        const int sessions = Database::selectCount(
            QStringLiteral(
                "select count(*) as count from billingRecord left join poolTable on poolTable.id = "
                "billingRecord.number where coalesce(poolTable.is_virtual, 0) != 1 and "
                "billingRecord.start")
            + between(span));
        if (sessions > 0)
            update(QStringLiteral("update statement set usePoolTableFrequency = ") + QString::number(sessions)
                    + QStringLiteral(" where id = ") + SqlQuote::integer(day.value(0).toLongLong()),
                __LINE__);
    }
    return Outcome::Done;
}

} // namespace Migrations
