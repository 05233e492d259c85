/*
 * Forwards the set meal operations to SetMeals and writes the replies to the debug output. The
 * writes run in a transaction, and what is logged and returned is the reply after the commit step.
 */
#include "bridge/charge/Charge.h"

#include "billing/charge/SetMeals.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

#include <QDebug>

QJsonObject Charge::setMeal()
{
    const QJsonObject reply = SetMeals::list();
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::setMealShow(int id)
{
    const QJsonObject reply = SetMeals::show(id);
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::setMealUpdate(QJsonObject value)
{
    // The request is logged before the transaction opens, so it shows up even when the update
    // fails.
    qDebug() << value;
    TransactionScope tx(Q_FUNC_INFO);
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, SetMeals::update(value), QStringLiteral("修改失败"));
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::setMealInsert(QJsonObject value)
{
    qDebug() << value;
    TransactionScope tx(Q_FUNC_INFO);
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, SetMeals::insert(value), QStringLiteral("添加数据失败"));
    qDebug() << reply;
    return reply;
}

QJsonObject Charge::setMealDelete(int id)
{
    // The scope lives until the method returns, so the debug line below still runs within its
    // lifetime.
    TransactionScope tx(Q_FUNC_INFO);
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, SetMeals::remove(id), QStringLiteral("删除失败"));
    qDebug() << reply;
    return reply;
}
