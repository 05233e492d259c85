/*
 * Keeps a queue of planned level changes in assistantUpgradeLevel and writes them to assistantUser
 * when they fall due. schedule() and change() touch only the queue; arm() reads it, gives each
 * future row a timer and hands overdue rows to execute(). A timer that fires runs execute() and
 * then arm() again, so timers follow the table. The set of armed ids lives only in memory and the
 * table is the lasting record, so a stored change has no timer until arm() runs.
 */
#include "billing/staff/AssistantLevelChanges.h"

#include "app/state/globals.h"
#include "billing/charge/RequestSql.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/TimerMgr.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

const char *const kSchedule = "Charge::assistantTimerTransferLevel";
const char *const kChange = "Charge::updataAssistantTimerTransferLevel";
const char *const kExecute = "Charge::execAssistantTimerTransferLevel";

// Changes due this far ahead count as due, so that a timer firing a little early still applies.
constexpr int kEarlySeconds = 3;

// The ids that arm() gave a timer. An id stays here after its timer fired, until the next arming
// replaces or drops it.
std::set<qint64> &armedIds()
{
    static std::set<qint64> ids;
    return ids;
}

// The name is derived from the row id alone, so a row's timer can be found, replaced or stopped
// without keeping a handle to it.
std::string timerName(qint64 id)
{
    return "AssistantTransferLevel" + std::to_string(id);
}

// Stops the row's old timer first, so that a changed time replaces it. A delay of 30 days,
// 2,592,000,000 ms, is cut to 2,147,483,647; when that timer fires the row is not yet due, and the
// arming that follows sets the remaining 444,516,353 ms.
void arm(qint64 id, qint64 delay)
{
    // A timer counts at most about 24.8 days; a far change is re-armed when that one fires.
    const int interval = int(std::min<qint64>(delay, std::numeric_limits<int>::max()));
    TimerMgr &timers = TimerMgr::GetInstance();
    timers.stopTimer(timerName(id));
    timers.addOnceTimer(timerName(id), interval,
        [](const TimerParams &) {
            qDebug() << "singleShot";
            AssistantLevelChanges::execute();
            qDebug() << "singleShot";
            // Re-arming replaces or drops this timer; it must not remove itself by name after.
            AssistantLevelChanges::arm();
            return false;
        },
        {});
    timers.startTimer(timerName(id));
    armedIds().insert(id);
}

void disarm(qint64 id)
{
    TimerMgr::GetInstance().stopTimer(timerName(id));
    armedIds().erase(id);
}

// Goes through QVariant because that reads a number sent as text as well as a JSON number; a null
// or unreadable value gives 0.
qint64 whole(const QJsonValue &value)
{
    return value.toVariant().toLongLong();
}

} // namespace

QJsonObject AssistantLevelChanges::list(QJsonObject request)
{
    const QJsonObject paging = request.take(QStringLiteral("page")).toObject();
    QString condition;
    if (request.value(QStringLiteral("type")).toInt() != 0) {
        const QString ids = Database::selectListId(
            QStringLiteral("select assistant_id as id from assistantUpgradeLevel where status = 0"));
        // With nothing pending the filter becomes "in (0)" and still holds, instead of vanishing
        // and listing all assistants.
        condition
            = QStringLiteral(" id in (") + (ids.isEmpty() ? QStringLiteral("0") : ids) + QLatin1Char(')');
    }
    // From here on "type" is the column value 0 and no longer the caller's switch, so the switch
    // has to be read before this line.
    request.insert(QStringLiteral("is_del"), 0);
    request.insert(QStringLiteral("type"), 0);
    const QString name = JsonRead::textOr(request.take(QStringLiteral("name")));
    if (!name.isEmpty())
        condition = QStringLiteral("name like ") + SqlQuote::text(QLatin1Char('%') + name + QLatin1Char('%'))
            + (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);

    const QJsonObject page
        = Database::selectPage(QStringLiteral("assistantUser"), request, {}, paging, {}, condition);
    QJsonObject rows = Database::selectList(page.value(QStringLiteral("sql")).toString());
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue; // the failure text of a statement that did not run
        QJsonObject row = it->toObject();
        const QJsonObject level
            = Database::selectListOne(QStringLiteral("select * from assistantLevel where id = ")
                + SqlQuote::integer(whole(row.value(QStringLiteral("assistant_level_id")))));
        // A level that is not found gives an empty name and zeros, so each row carries the same
        // fields.
        row.insert(QStringLiteral("levelName"),
            level.isEmpty() ? QString() : level.value(QStringLiteral("name")).toString());
        row.insert(QStringLiteral("charge_id"),
            level.isEmpty() ? QJsonValue(0) : level.value(QStringLiteral("charge_id")));
        row.insert(QStringLiteral("single_assistant_price"),
            level.isEmpty() ? QJsonValue(0) : level.value(QStringLiteral("single_assistant_price")));

        // The inner join leaves out a pending change whose target level no longer exists; its
        // assistant is then shown as having none.
        const QJsonObject pending = Database::selectListOne(
            QStringLiteral(
                "select assistantUpgradeLevel.*,assistantLevel.name from assistantUpgradeLevel join "
                "assistantLevel on assistantLevel.id = assistantUpgradeLevel.now_level_id where "
                "assistantUpgradeLevel.status = 0 and assistantUpgradeLevel.assistant_id = ")
            + SqlQuote::integer(whole(row.value(QStringLiteral("id")))));
        const bool has = !pending.isEmpty();
        row.insert(QStringLiteral("now_level_id"),
            has ? pending.value(QStringLiteral("now_level_id")) : QJsonValue(0));
        row.insert(QStringLiteral("transfer_id"), has ? pending.value(QStringLiteral("id")) : QJsonValue(0));
        row.insert(QStringLiteral("transferLevelName"),
            has ? pending.value(QStringLiteral("name")).toString() : QStringLiteral("-"));
        row.insert(QStringLiteral("transfer"), has ? QStringLiteral("有") : QStringLiteral("无"));
        row.insert(QStringLiteral("transferTime"),
            has ? pending.value(QStringLiteral("time")).toString() : QStringLiteral("-"));
        *it = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")));
    reply.insert(QStringLiteral("runPath"), g_strAppDirPath);
    return reply;
}

QJsonObject AssistantLevelChanges::schedule(const QJsonObject &request)
{
    const int assistantId = request.value(QStringLiteral("assistant_id")).toInt();
    const int levelId = request.value(QStringLiteral("now_level_id")).toInt();
    QString time = request.value(QStringLiteral("time")).toString();
    // A time without seconds, such as yyyy-MM-dd HH:mm, has 16 characters. It is completed to 19
    // because execute() compares times as text and needs both sides in the same form.
    if (time.size() == 16)
        time += QStringLiteral(":00");
    // toInt() gives 0 for a value that is missing or is not a whole JSON number, so an id sent as
    // text is refused here as well.
    if (assistantId == 0 || levelId == 0)
        return BridgeReply::fail(QStringLiteral("添加失败，参数错误请退出后重试。"));
    // One pending change per assistant: list() shows a single one, and two that fall due together
    // would be applied in whatever order the select returns them.
    if (Database::selectExists(
            QStringLiteral("select * from assistantUpgradeLevel where status = 0 and assistant_id = ")
            + SqlQuote::integer(assistantId)))
        return BridgeReply::fail(QStringLiteral("添加失败，此助教已经存在未执行的定时调级。"));
    if (!Database::selectExists(QStringLiteral("select * from assistantLevel where type = 0 and id = ")
            + SqlQuote::integer(levelId)))
        return BridgeReply::fail(QStringLiteral("添加失败，未查询到此等级。"));
    // The whole row is read because the assistant's present level is stored beside the new one, as
    // original_level_id.
    const QJsonObject assistant = Database::selectListOne(
        QStringLiteral("select * from assistantUser where id = ") + SqlQuote::integer(assistantId));
    if (assistant.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败，未查询到此助教。"));

    const QString sql
        = QStringLiteral(
              "insert into assistantUpgradeLevel (assistant_id,original_level_id,now_level_id,time,add_time,"
              "status) values(")
        + SqlQuote::integer(assistantId) + QLatin1Char(',')
        + SqlQuote::integer(whole(assistant.value(QStringLiteral("assistant_level_id")))) + QLatin1Char(',')
        + SqlQuote::integer(levelId) + QLatin1Char(',') + SqlQuote::text(time) + QLatin1Char(',')
        + SqlQuote::text(SystemClock::now().toString(TimeText::kDateTime)) + QStringLiteral(",0)");
    if (!Write::insert(sql, QStringLiteral("assistantUpgradeLevel"), kSchedule, __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject AssistantLevelChanges::change(QJsonObject request)
{
    const int id = request.value(QStringLiteral("transfer_id")).toInt();
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("修改失败,传参错误请退出后重试"));
    const QJsonObject row = Database::selectListOne(
        QStringLiteral("select * from assistantUpgradeLevel where id = ") + SqlQuote::integer(id));
    if (row.isEmpty())
        return BridgeReply::fail(QStringLiteral("修改失败，未查询到相关数据"));
    // An applied or cancelled row is closed. Setting its status back to 0 would let execute()
    // apply it again.
    if (row.value(QStringLiteral("status")).toInt() != 0)
        return BridgeReply::fail(QStringLiteral("修改失败，当前状态不允许修改"));

    // What is left in the request becomes the columns of the update, so the key that only names
    // the row has to go first.
    request.remove(QStringLiteral("transfer_id"));
    const QString sql = RequestSql::update(QStringLiteral("assistantUpgradeLevel"), request, id);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kChange, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败！"));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

void AssistantLevelChanges::execute()
{
    // Taken before the transaction opens and, being declared first, released after it has ended.
    // With the two lines swapped another holder of the mutex could start while the savepoint is
    // still open.
    QMutexLocker lock(&g_mutexSql);
    TransactionScope tx(kExecute, TransactionScope::Savepoint);
    // With three seconds of allowance a change set for 10:00:00 is applied from 09:59:57 on.
    const QString due = SystemClock::now().addSecs(kEarlySeconds).toString(TimeText::kDateTime);

    struct Due
    {
        QString id;
        QString assistantId;
        QString levelId;
    };
    // The due rows are copied out first, so the select is finished before the updates change the
    // status it filters on.
    std::vector<Due> rows;
    QSqlQuery q(g_dbLocal);
    // Times are compared as text, which orders them rightly only while both sides have the same
    // fixed-width form with the year first.
    q.prepare(QStringLiteral(
        "select id,assistant_id,now_level_id from assistantUpgradeLevel where status = 0 and time <= ?"));
    q.addBindValue(due);
    if (q.exec())
        while (q.next())
            rows.push_back({ SqlQuote::integer(q.value(0).toLongLong()),
                SqlQuote::integer(q.value(1).toLongLong()), SqlQuote::integer(q.value(2).toLongLong()) });
    q.finish();

    for (const Due &row : rows) {
        const QString move = QStringLiteral("update assistantUser set assistant_level_id = ") + row.levelId
            + QStringLiteral(" where id = ") + row.assistantId;
        qDebug() << move;
        // A move that fails stays pending and is tried again by the next execution.
        if (!Write::run(move, Mirror::Update, kExecute, __LINE__))
            continue;
        // Reached only when the move ran, so a row is not marked as applied while its assistant
        // still has the old level.
        const QString mark
            = QStringLiteral("update assistantUpgradeLevel set status = 1 where id = ") + row.id;
        qDebug() << mark;
        Write::run(mark, Mirror::Update, kExecute, __LINE__);
    }
    tx.commit();
}

// Can be called at any time to bring the timers into line with the table. It reads the pending
// rows, sets a timer for each future one, drops the timers that no longer belong to such a row,
// and applies what is overdue last.
void AssistantLevelChanges::arm()
{
    const QDateTime now = SystemClock::now();
    std::vector<std::pair<qint64, QString>> pending;
    Database::forEachRow(QStringLiteral("select id,time from assistantUpgradeLevel where status = 0"),
        [&pending](
            const QSqlQuery &q) { pending.emplace_back(q.value(0).toLongLong(), q.value(1).toString()); });

    bool overdue = false;
    std::set<qint64> waiting;
    for (const auto &[id, time] : pending) {
        const QDateTime at = TimeText::parse(time);
        // A time that cannot be parsed gets delay 0 and therefore no timer; it is left to the text
        // comparison in execute().
        const qint64 delay = at.isValid() ? now.msecsTo(at) : 0;
        qDebug() << "millisecondsToTarget" << delay;
        if (delay <= 0) {
            overdue = true;
            continue;
        }
        ::arm(id, delay);
        waiting.insert(id);
    }
    // Applied, cancelled and overdue changes keep no timer.
    const std::set<qint64> before = armedIds();
    // Walks a copy, because disarm() erases from the live set while the loop runs.
    for (const qint64 id : before)
        if (!waiting.count(id))
            disarm(id);
    // One call covers all overdue rows. It may also apply a row due within three seconds that has
    // just been given a timer; that timer then finds nothing to do, and the next arming drops it.
    // execute() does not arm, so the two do not call each other in a circle.
    if (overdue)
        execute();
}

QList<qint64> AssistantLevelChanges::armed()
{
    QList<qint64> ids;
    for (const qint64 id : armedIds())
        ids << id;
    return ids;
}
