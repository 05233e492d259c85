#include "billing/staff/StaffRecords.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace {

using Write::Statement;

QString text(const QJsonObject &request, const char *key)
{
    return JsonRead::textOr(request.value(QLatin1String(key)));
}

qint64 whole(const QJsonValue &value)
{
    return JsonRead::integerOr(value, 0);
}

bool liveRowExists(const QString &table, const QString &tel)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id from ") + table + QStringLiteral(" where is_del = 0 and tel = ?"));
    q.addBindValue(tel);
    return q.exec() && q.next();
}

// An edited row as a list shows it: the keys the list adds are no columns and go.
QJsonObject update(
    const QString &table, QJsonObject request, const QStringList &listKeys, const char *function)
{
    for (const QString &key : listKeys)
        request.remove(key);
    qint64 id = 0;
    if (!request.contains(QStringLiteral("id"))
        || !JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    const QString sql = Database::buildUpdateSql(table, request);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject retire(const QString &table, qint64 id, const QString &failure, const char *function)
{
    if (!Write::run(QStringLiteral("update ") + table + QStringLiteral(" set is_del = 1 where id = ")
                + SqlQuote::integer(id) + QLatin1Char(';'),
            Mirror::Update, function, __LINE__))
        return BridgeReply::fail(failure);
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

QJsonObject created(const std::optional<qint64> &id, const QString &failure)
{
    return id ? BridgeReply::ok(QStringLiteral("添加成功")) : BridgeReply::fail(failure);
}

// The live assistants of a group with their level's name; one whose level is missing is left out.
QJsonObject groupMembers(qint64 groupId)
{
    return Database::selectList(
        QStringLiteral(
            "select assistantUser.*,assistantLevel.name as assistant_level_name from assistantUser join "
            "assistantLevel on assistantLevel.id = assistantUser.assistant_level_id where "
            "assistantUser.is_del = 0 and assistantUser.group_id = ")
        + SqlQuote::integer(groupId));
}

QJsonObject withMembers(QJsonObject rows)
{
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        row.insert(QStringLiteral("assistantGroup"), groupMembers(whole(row.value(QStringLiteral("id")))));
        it.value() = row;
    }
    return rows;
}

// Live rows of a table filtered by the request's other members, newest first, one page.
QJsonObject livePage(const QString &table, QJsonObject request)
{
    QJsonObject paging = request.value(QStringLiteral("page")).toObject();
    if (paging.contains(QStringLiteral("size")))
        paging.insert(QStringLiteral("limit"), paging.value(QStringLiteral("size")));
    request.insert(QStringLiteral("is_del"), 0);
    request.remove(QStringLiteral("page"));
    const QJsonObject page = Database::selectPage(
        table, request, QJsonObject { { "column", "id" }, { "type", "desc" } }, paging, {});
    const QString sql = page.value(QStringLiteral("sql")).toString();
    QJsonObject rows;
    if (!sql.isEmpty())
        rows = Database::selectList(sql);
    rows.remove(QStringLiteral("message"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")));
    return reply;
}

QJsonObject rowsById(const QString &table, qint64 id)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from ") + table + QStringLiteral(" where id = ") + SqlQuote::integer(id));
    rows.remove(QStringLiteral("message"));
    return rows;
}

} // namespace

// ---- Workers ----

QJsonObject StaffRecords::showWorker(const QJsonObject &request)
{
    QString sql = QStringLiteral("select * from worker");
    if (request.contains(QStringLiteral("is_del")))
        sql += QStringLiteral(" where is_del = ")
            + SqlQuote::integer(whole(request.value(QStringLiteral("is_del"))));
    QJsonObject rows = Database::selectList(sql);
    rows.remove(QStringLiteral("message"));

    // Only the workers credited in one commission scenario, when one is asked for.
    const qint64 type = whole(request.value(QStringLiteral("type")));
    if (type != 0) {
        QJsonObject kept;
        for (int k = 0; k < rows.size(); ++k) {
            const QJsonObject row = rows.value(QString::number(k)).toObject();
            if (row.value(QStringLiteral("divideType"))
                    .toString()
                    .split(QLatin1Char(','))
                    .contains(QString::number(type)))
                kept.insert(QString::number(kept.size()), row);
        }
        rows = kept;
    }

    QHash<QString, QString> roleNames { { QStringLiteral("0"), QStringLiteral("分销员") } };
    Database::forEachRow(
        QStringLiteral("select admin.id,role.name from admin join role on role.id = admin.role_id"),
        [&](const QSqlQuery &q) { roleNames.insert(q.value(0).toString(), q.value(1).toString()); });
    QHash<QString, QString> leaders;
    Database::forEachRow(QStringLiteral("select worker_id from assistantGroup"),
        [&](const QSqlQuery &q) { leaders.insert(q.value(0).toString(), QStringLiteral("组长")); });

    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        row.insert(QStringLiteral("roleName"),
            roleNames.value(QString::number(whole(row.value(QStringLiteral("is_admin"))))));
        row.insert(QStringLiteral("groupName"),
            leaders.value(QString::number(whole(row.value(QStringLiteral("id"))))));
        it.value() = row;
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    qDebug() << reply;
    return reply;
}

QJsonObject StaffRecords::createWorker(const QJsonObject &request)
{
    const QString tel = text(request, "tel");
    if (liveRowExists(QStringLiteral("worker"), tel))
        return BridgeReply::fail(QStringLiteral("添加失败，手机号已存在"));
    return created(
        Write::insert(Statement(QStringLiteral("insert into worker (name,tel,divideType) values (?,?,?);"),
                          { text(request, "name"), tel, text(request, "divideType") }),
            QStringLiteral("worker"), "Cashier::createWorker", __LINE__),
        QStringLiteral("添加失败，程序错误"));
}

QJsonObject StaffRecords::updateWorker(QJsonObject request)
{
    return update(QStringLiteral("worker"), request,
        { QStringLiteral("groupName"), QStringLiteral("roleName") }, "Cashier::updateWorker");
}

QJsonObject StaffRecords::deleteWorker(qint64 id)
{
    return retire(
        QStringLiteral("worker"), id, QStringLiteral("删除失败，程序错误"), "Cashier::deleteWorker");
}

// ---- Coaches ----

QJsonObject StaffRecords::coachList(const QJsonObject &request)
{
    return livePage(QStringLiteral("coach"), request);
}

QJsonObject StaffRecords::coachShow(qint64 id)
{
    return BridgeReply::ok(QStringLiteral("查询成功"), rowsById(QStringLiteral("coach"), id));
}

QJsonObject StaffRecords::createCoach(const QJsonObject &request)
{
    const QString tel = text(request, "tel");
    if (liveRowExists(QStringLiteral("coach"), tel))
        return BridgeReply::fail(QStringLiteral("手机号已存在"));
    return created(
        Write::insert(
            Statement(
                QStringLiteral("insert into coach (name,tel,openid,gender,add_time) values (?,?,?,?,?);"),
                { text(request, "name"), tel, text(request, "openid"),
                    whole(request.value(QStringLiteral("gender"))),
                    SystemClock::now().toString(TimeText::kDateTime) }),
            QStringLiteral("coach"), "Cashier::createCoach", __LINE__),
        QStringLiteral("添加失败"));
}

QJsonObject StaffRecords::updateCoach(QJsonObject request)
{
    return update(QStringLiteral("coach"), request, {}, "Cashier::updateCoach");
}

QJsonObject StaffRecords::deleteCoach(qint64 id)
{
    return retire(QStringLiteral("coach"), id, QStringLiteral("删除失败"), "Cashier::deleteCoach");
}

// ---- Assistant groups ----

QJsonObject StaffRecords::groupList(const QJsonObject &request)
{
    QJsonObject reply = livePage(QStringLiteral("assistantGroup"), request);
    reply.insert(QStringLiteral("data"), withMembers(reply.value(QStringLiteral("data")).toObject()));
    return reply;
}

QJsonObject StaffRecords::groupShow(qint64 id)
{
    return BridgeReply::ok(
        QStringLiteral("查询成功"), withMembers(rowsById(QStringLiteral("assistantGroup"), id)));
}

QJsonObject StaffRecords::createGroup(const QJsonObject &request)
{
    // The members the form sends along join through their own records, not here.
    return created(
        Write::insert(Statement(QStringLiteral("insert into assistantGroup (name,worker_id) values (?,?);"),
                          { text(request, "name"), whole(request.value(QStringLiteral("worker_id"))) }),
            QStringLiteral("assistantGroup"), "Cashier::createGroup", __LINE__),
        QStringLiteral("添加失败"));
}

QJsonObject StaffRecords::updateGroup(QJsonObject request)
{
    return update(QStringLiteral("assistantGroup"), request, { QStringLiteral("assistantGroup") },
        "Cashier::updateGroup");
}

QJsonObject StaffRecords::deleteGroup(qint64 id)
{
    if (Database::selectCount(QStringLiteral("select count() as count from assistantGroup where is_del = 0;"))
        == 1)
        return BridgeReply::fail(QStringLiteral("助教分组至少保留一个，删除失败"));
    if (Database::selectCount(
            QStringLiteral("select count() as count from assistantUser where is_del = 0 and group_id = ")
            + SqlQuote::integer(id))
        > 0)
        return BridgeReply::fail(QStringLiteral("组内还有助教，禁止删除"));
    return retire(QStringLiteral("assistantGroup"), id, QStringLiteral("删除失败"), "Cashier::deleteGroup");
}
