/*
 * Lists, adds and changes price bands by handing each call to IntervalPrices and returning its
 * reply as JSON; the list is a plain read, while the two writes open a TransactionScope first.
 */
#include "bridge/timeinterval/TimeInterval.h"
#include "bridge/CommittedReply.h"

#include "billing/staff/IntervalPrices.h"
#include "db/TransactionScope.h"

TimeInterval::TimeInterval(QObject *parent)
    : QObject(parent)
{
}

QJsonObject TimeInterval::timeIntervalList(int pool_table_type_id)
{
    return IntervalPrices::list(pool_table_type_id);
}

QJsonObject TimeInterval::addTimeInterval(
    int pool_table_type_id, int start_time, int end_time, double price, QString name)
{
    // IntervalPrices::add runs while the arguments below are evaluated, so tx must already be
    // open.
    TransactionScope tx("TimeInterval::addTimeInterval");
    return CommittedReply::commitOnSuccess(tx,
        IntervalPrices::add(pool_table_type_id, start_time, end_time, price, name),
        QStringLiteral("添加失败"));
}

QJsonObject TimeInterval::updateTimeInterval(QJsonObject data)
{
    TransactionScope tx("TimeInterval::updateTimeInterval");
    return CommittedReply::commitOnSuccess(tx, IntervalPrices::update(data), QStringLiteral("修改失败"));
}
