/*
 * Serves the page's requests on charging rules. Reads go straight to ChargeSettings, while insert,
 * update and delete first ask RolePermissions for the setUp right, then write inside a
 * TransactionScope and pass the result through CommittedReply. The reply that comes back from
 * there decides what follows: the wording of the operation log and, for insert and update, the
 * cache refresh. Update also reads the setting back through chargeShow, so that its log line can
 * set the current rule beside its snapshot.
 */
#include "bridge/charge/Charge.h"

#include "billing/charge/ChargeSettings.h"
#include "billing/kernel/ChargeDescription.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/CommittedReply.h"
#include "db/ChargeSnapshot.h"
#include "db/Database.h"
#include "db/TransactionScope.h"

#include <QDebug>

namespace {

// A reply without a numeric status counts as failed, because toInt() then yields 0.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

void logOperation(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

} // namespace

Charge::Charge(QObject *parent)
    : QObject(parent)
{
    // Arming sits in the constructor, so creating a second Charge arms the changes again.
    execTimerAssistantTimerTransferLevel();
}

QJsonObject Charge::chargeList()
{
    qDebug() << "接口开始" << "Charge::chargeList";
    const QJsonObject reply = ChargeSettings::list();
    qDebug() << "接口结束" << "Charge::chargeList";
    return reply;
}

QJsonObject Charge::chargeShow(int id)
{
    const QJsonObject reply = ChargeSettings::show(id);
    qDebug() << reply << "returnData" << "Charge::chargeShow";
    return reply;
}

QJsonObject Charge::chargeInsert(QJsonObject value)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    // The scope must open before ChargeSettings::insert(value) is evaluated as an argument below,
    // so that the insert runs inside the transaction.
    TransactionScope tx("Charge::chargeInsert");
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, ChargeSettings::insert(value), QStringLiteral("添加数据失败set！"));
    // Failures are logged as well, with the reply's message as the detail.
    logOperation(QStringLiteral("新增计费规则"), reply.value(QStringLiteral("message")).toString());
    if (succeeded(reply))
        ChargeSettings::refreshCaches();
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::chargeUpdate(QJsonObject value)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    TransactionScope tx("Charge::chargeUpdate");
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, ChargeSettings::update(value), QStringLiteral("修改数据失败set！"));
    // A failed update ends here with its message logged; the cache refresh and the read-back below
    // are for a stored change.
    if (!succeeded(reply)) {
        logOperation(QStringLiteral("修改计费规则"), reply.value(QStringLiteral("message")).toString());
        qDebug() << reply;
        return reply;
    }
    ChargeSettings::refreshCaches();
    // The setting as it now stands against its newest snapshot, the one this change just made.
    const QJsonObject readBack = chargeShow(value.value(QStringLiteral("id")).toInt());
    qDebug() << readBack;
    // The rows sit under the key "0" of data and oldData. A missing key gives an empty object, so
    // the description is still asked for.
    const QString now = chargeDescribe(readBack.value(QStringLiteral("data")).toObject().value(QStringLiteral("0")).toObject(),
                                       QStringLiteral("当前计费规则："));
    const QString before = chargeDescribe(
        readBack.value(QStringLiteral("oldData")).toObject().value(QStringLiteral("0")).toObject(),
        QStringLiteral("上一次计费规则："));
    qDebug() << now;
    qDebug() << before;
    logOperation(QStringLiteral("修改计费规则"), now + QStringLiteral("_______") + before);
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::chargeDelete(int id)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    TransactionScope tx("Charge::chargeDelete");
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, ChargeSettings::remove(id), QStringLiteral("删除数据失败set！"));
    // The log wording hangs on this text, so rewording the replies of ChargeSettings::remove
    // changes what is logged. A failure ending in 无法删除 is cut down to those four characters; other
    // failures are logged whole.
    const QString message = reply.value(QStringLiteral("message")).toString();
    // A setting still in use by a session is refused without a log line.
    if (!message.startsWith(QStringLiteral("此计费规则正在使用")))
        logOperation(QStringLiteral("删除计费规则"),
                     succeeded(reply) ? QStringLiteral("删除成功")
                     : message.endsWith(QStringLiteral("无法删除")) ? QStringLiteral("无法删除")
                                                                  : message);
    qDebug() << reply;
    return reply;
}

bool Charge::chargeCopy(int id)
{
    return ChargeSnapshot::copy(id);
}

bool Charge::chargeCopy(int id, int setting_id)
{
    return ChargeSnapshot::copy(id, setting_id);
}

QString Charge::chargeDescribe(const QJsonObject &setting, const QString &heading)
{
    const QString text = ChargeDescription::describe(setting, heading);
    qDebug() << text;
    return text;
}
