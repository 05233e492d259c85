/*
 * Stores a fresh notice as a row of wxMessagePush, posts it from a thread of its own and keeps the
 * row until the job reports it done or it is refused too often. Results come back as queued
 * signals; a notice that is done or given up leaves a delete statement in g_listPendingSql, which
 * resendMessageNotifications() runs before it posts the remaining rows again. The set of running
 * ids, the count of fresh jobs and g_bMessageNotificationBusy keep a resend from overlapping them.
 * The set and the count have no lock, so these functions have to be called on one thread, where
 * the queued handlers run too.
 */
#include "services/jobs/Construct.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/TimeText.h"
#include "services/jobs/MessageNotification.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Push ids whose job is still running; a resend skips them so no notice is posted twice at once.
QSet<int> &inFlight()
{
    static QSet<int> ids;
    return ids;
}

int g_freshJobsRunning = 0;

void queueDelete(int pushId)
{
    const QString sql = QStringLiteral("delete from wxMessagePush where id = %1;").arg(pushId);
    {
        QMutexLocker lock(&g_mutexPendingSql);
        g_listPendingSql.append(sql);
    }
    qDebug() << sql;
}

void onFinished(int pushId)
{
    qDebug() << "thread finishedSql" << pushId;
    queueDelete(pushId);
}

void onError(int pushId)
{
    // Row and count stay untouched, so a later resend posts the notice again; only refusals count
    // towards the limit.
    qDebug() << "thread errorSql" << pushId;
}

void onRefused(int pushId)
{
    qDebug() << "thread errorSql" << pushId;
    if (pushId <= 0)
        return;
    QSqlQuery q(g_dbLocal);
    // Counted before it is read, so with kMaxRefusals at 5 the fifth refusal queues the delete.
    Write::run(QStringLiteral("update wxMessagePush set attempts = attempts + 1 where id = %1").arg(pushId), Mirror::None,
               "Construct::runMessageNotification", __LINE__);
    if (q.exec(QStringLiteral("select attempts from wxMessagePush where id = %1").arg(pushId)) && q.next()
        && q.value(0).toInt() >= Construct::kMaxRefusals) {
        QLOG_ERROR() << "Construct::runMessageNotification notice refused" << q.value(0).toInt()
                     << "times, dropped:" << pushId;
        queueDelete(pushId);
    }
}

void startJob(int type, const QJsonObject &data, int pushId, bool fresh)
{
    auto *job = new MessageNotification;
    QObject::connect(job, &MessageNotification::finishedSql, job, &onFinished, Qt::QueuedConnection);
    QObject::connect(job, &MessageNotification::refusedSql, job, &onRefused, Qt::QueuedConnection);
    QObject::connect(job, &MessageNotification::errorSql, job, &onError, Qt::QueuedConnection);
    // Id 0 stands for a notice that got no row; no resend can find it, so it needs no entry.
    if (pushId > 0)
        inFlight().insert(pushId);
    if (fresh)
        ++g_freshJobsRunning;
    // The result signals are queued before finished, so they are handled before the job goes.
    QObject::connect(job, &QThread::finished, job, [job, pushId, fresh]() {
        // Once the id is out, a resend may take the row; the delete of a notice that is done is in
        // the list by then and runs before the rows are read.
        inFlight().remove(pushId);
        if (fresh && --g_freshJobsRunning == 0)
            g_bMessageNotificationBusy = false;
        job->deleteLater();
    });
    job->setData(type, data, pushId);
    job->start(QThread::InheritPriority);
}

QString twoDecimals(double value)
{
    return Money::fixed(value);
}

QString rounded(double value)
{
    const double whole = Money::roundWhole(value, Money::RoundingMode::HalfAwayFromZero);
    return QString::number(static_cast<qint64>(whole));
}

} // namespace

void Construct::runMessageNotification(int type, QJsonObject data)
{
    g_bMessageNotificationBusy = true;
    if (data.isEmpty()) {
        // An earlier fresh job may still be running, and the end of the last one clears the flag.
        if (g_freshJobsRunning == 0)
            g_bMessageNotificationBusy = false;
        return;
    }
    // Added before the text is made, so the stored copy is complete for a resend, which adds
    // nothing.
    data.insert(QStringLiteral("stadium_id"), g_strStadiumId);

    const QString text = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Indented));
    const std::optional<qint64> id = Write::insert({QStringLiteral("insert into wxMessagePush (message,type) values(?,?);"), {text, type}},
                                                   Mirror::None, "Construct::runMessageNotification", __LINE__);
    // When the insert fails the notice is still posted once, but with id 0 there is no row to post
    // again.
    const int pushId = id ? int(*id) : 0;
    startJob(type, data, pushId, true);
}

void Construct::runMessageNotification(int type, const QJsonObject &data, int pushId)
{
    // Fresh notices go first: while one is running, resends are skipped and their rows wait for a
    // later cycle.
    if (g_bMessageNotificationBusy || inFlight().contains(pushId))
        return;
    startJob(type, data, pushId, false);
}

void Construct::resendMessageNotifications()
{
    QStringList pending;
    {
        QMutexLocker lock(&g_mutexPendingSql);
        // Swapping holds the lock only briefly; a statement appended later waits for the next
        // cycle.
        pending.swap(g_listPendingSql);
    }
    for (const QString &sql : pending)
        Write::run(sql, Mirror::None, "Construct::resendMessageNotifications", __LINE__);

    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select id, message, type from wxMessagePush order by id")))
        return;
    while (q.next()) {
        const QJsonObject data = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        runMessageNotification(q.value(2).toInt(), data, q.value(0).toInt());
    }
}

void Construct::sendMemberCardMessage(
    int type, int userId, int cardId, double paid, double credited, double gift)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select tel, name from user where id = %1").arg(userId)) || !q.next())
        return;
    const QString tel = q.value(0).toString();
    const QString userName = q.value(1).toString();
    if (tel.isEmpty())
        return;

    if (!q.exec(QStringLiteral(
            "select sum(balance) as balance, sum(give_balance) as give_balance,times,start_time,"
            "end_time,type,name from userMember where status = 1 and id = %1")
                    .arg(cardId))
        || !q.next())
        return;
    const double balance = q.value(0).toDouble();
    const double giveBalance = q.value(1).toDouble();
    // Six significant digits without trailing zeros: 10 gives "10", 2.5 gives "2.5"; a null gives
    // an empty text.
    const QString times = q.value(2).isNull() ? QString() : QString::number(q.value(2).toDouble(), 'g', 6);
    const QDateTime start = TimeText::parse(q.value(3).toString());
    const QDateTime end = TimeText::parse(q.value(4).toString());
    const int kind = q.value(5).toInt();
    const QString cardName = q.value(6).toString();

    const double added = credited + gift;
    // Counts both end days: 1 May to 31 May is 30 days apart and gives 31.
    const QString days = QString::number(start.daysTo(end) + 1) + QStringLiteral("天");
    QString keyword2 = QStringLiteral("未知");
    QString keyword3;
    QString keyword4;
    // The sum of credited and gift is money for kinds 1 and 5, but uses, hours or days for kinds
    // 2, 3, 4 and 6, where the amount paid stands before it. With credited 10, gift 2 and paid
    // 200, kind 2 shows 200 paid and 12 uses. Another kind keeps the unknown label and two empty
    // texts.
    switch (kind) {
    case 1:
    case 5:
        keyword2 = kind == 1 ? QStringLiteral("储值卡") : QStringLiteral("台费卡");
        keyword3 = twoDecimals(added) + QStringLiteral("元");
        keyword4 = twoDecimals(balance + giveBalance) + QStringLiteral("元");
        break;
    case 2:
        keyword2 = QStringLiteral("次卡");
        keyword3 = twoDecimals(paid) + QStringLiteral("元-") + rounded(added) + QStringLiteral("次");
        keyword4 = times + QStringLiteral("次");
        break;
    case 3:
        keyword2 = QStringLiteral("小时卡");
        keyword3 = twoDecimals(paid) + QStringLiteral("元-") + rounded(added) + QStringLiteral("小时");
        keyword4 = times + QStringLiteral("小时");
        break;
    case 4:
    case 6:
        keyword2 = kind == 4 ? QStringLiteral("期限卡") : QStringLiteral("折扣卡");
        keyword3 = twoDecimals(paid) + QStringLiteral("元-") + rounded(added) + QStringLiteral("天");
        keyword4 = days;
        break;
    default:
        break;
    }

    QJsonObject data;
    data.insert(QStringLiteral("tel"), tel);
    data.insert(QStringLiteral("username"), userName);
    data.insert(QStringLiteral("keyword1"), g_strStadiumName);
    data.insert(QStringLiteral("keyword2"), keyword2);
    data.insert(QStringLiteral("keyword3"), keyword3);
    data.insert(QStringLiteral("keyword4"), keyword4);
    data.insert(QStringLiteral("keyword5"), SystemClock::now().toString(TimeText::kDateTime));
    data.insert(QStringLiteral("keyword6"), keyword2 + QLatin1Char('-') + cardName);
    data.insert(QStringLiteral("cardType"), QString::number(kind));
    // Two arguments pick the overload that stores the notice before posting it.
    runMessageNotification(type, data);
}
