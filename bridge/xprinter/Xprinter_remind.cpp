/*
 * Stores, edits, lists and deletes reminders in mesRemind and keeps ReminderScheduler in step with
 * the table. Each change is written to the database first, and the scheduler is armed or cancelled
 * only once that has succeeded, so a failed write leaves the timers as they were. The paging
 * helper pagedRows also serves the message list.
 */
#include "bridge/xprinter/Xprinter.h"

#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/ReminderScheduler.h"

#include <QtDebug>

namespace {

qint64 integerOf(const QJsonObject &data, const char *key)
{
    return JsonRead::integerOr(data.value(QLatin1String(key)), 0);
}

} // namespace

// Runs base twice, once cut to the page and once inside a count, so the total covers all matching
// rows and not just the page. Base is spliced in as it stands: it has to be a complete select
// without a limit of its own, its values already quoted by the caller.
QJsonObject Xprinter::pagedRows(const QString &base, qint64 page, qint64 limit, const char *function)
{
    // Pages count from 1: page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows.
    const QJsonObject rows = Database::selectList(base + QStringLiteral(" limit ") + SqlQuote::integer(limit)
                                                  + QStringLiteral(" OFFSET (") + SqlQuote::integer(page - 1)
                                                  + QStringLiteral(") * (") + SqlQuote::integer(limit) + ')');
    bool counted = false;
    const int total = Database::selectValue(QStringLiteral("select count(*) as total_count FROM (") + base + ')',
                                            QStringLiteral("total_count"))
                          .toInt(&counted);
    if (!counted)
        qDebug() << "Query execution failed: " << function;
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), rows);
    // A failed count is only logged: the reply is still a success, with a total of 0.
    reply.insert(QStringLiteral("total"), counted ? total : 0);
    qDebug() << function << reply.value(QStringLiteral("total"));
    return reply;
}

QJsonObject Xprinter::insertmesRemind(QJsonObject data)
{
    const int type = int(integerOf(data, "remindType"));
    const QString time = data.value(QStringLiteral("remindTime")).toString();
    const QString text = data.value(QStringLiteral("remindText")).toString();
    // A reminder that could never go off on time is not stored.
    if (!ReminderScheduler::readable(type, time))
        return BridgeReply::fail(QStringLiteral("新增失败，提醒时间格式不正确"));
    const auto id = Write::insert(
        { QStringLiteral("insert into mesRemind(remindType,remindTime,remindText,dateTime,status) values(?,?,?,?,0)"),
          { type, time, text, SystemClock::now().toString(TimeText::kDateTime) } },
        Mirror::None, "Xprinter::insertmesRemind", __LINE__);
    if (!id)
        return BridgeReply::fail(QStringLiteral("新增失败"));
    // Arming needs the id the insert has just given, so it cannot come earlier. The row itself
    // starts with status 0.
    ReminderScheduler::instance().arm(int(*id), type, time, text);
    return BridgeReply::ok(QStringLiteral("新增成功"));
}

QJsonObject Xprinter::updatemesRemind(QJsonObject data)
{
    const int id = int(integerOf(data, "id"));
    const int type = int(integerOf(data, "remindType"));
    const QString time = data.value(QStringLiteral("remindTime")).toString();
    const QString text = data.value(QStringLiteral("remindText")).toString();
    if (!ReminderScheduler::readable(type, time))
        return BridgeReply::fail(QStringLiteral("修改失败，提醒时间格式不正确"));
    // An empty result is a failed write; a count of 0 means no row has this id, which is still
    // answered as a success. Renewing dateTime moves an edited reminder to the top of
    // selectmesRemind, which sorts by it, newest first.
    const auto changed = Write::runCounted(
        { QStringLiteral("update mesRemind set remindType=?,remindTime=?,remindText=?,dateTime=?,status=? where id=?"),
          { type, time, text, SystemClock::now().toString(TimeText::kDateTime), integerOf(data, "status"), id } },
        Mirror::None, "Xprinter::updatemesRemind", __LINE__);
    if (!changed)
        return BridgeReply::fail(QStringLiteral("修改失败"));
    // The reminder goes off at its new time only; an id with no row arms nothing.
    if (*changed > 0)
        ReminderScheduler::instance().arm(id, type, time, text);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject Xprinter::selectmesRemind(QJsonObject data)
{
    qDebug() << data << "Xprinter::selectmesRemind";
    const qint64 status = integerOf(data, "status");
    const QString base = status == 2 ? QStringLiteral("select * from mesRemind order by dateTime desc")
                                     : QStringLiteral("select * from mesRemind where status = ")
                                           + SqlQuote::integer(status) + QStringLiteral(" order by dateTime desc");
    const QJsonObject page = data.value(QStringLiteral("page")).toObject();
    // Unlike selectmessage there is no default page: without one, page and limit are both 0, and
    // the reply holds no rows, only the total.
    return pagedRows(base, integerOf(page, "page"), integerOf(page, "limit"), "Xprinter::selectmesRemind");
}

QJsonObject Xprinter::deletemesRemind(int id)
{
    if (!Write::run({ QStringLiteral("delete from mesRemind where id = ?"), { id } }, Mirror::None,
                    "Xprinter::deletemesRemind", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    // Comes after the delete so that a failed one leaves the row and its timer both in place.
    ReminderScheduler::instance().cancel(id);
    return BridgeReply::ok(QStringLiteral("删除成功"));
}
