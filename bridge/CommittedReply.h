#pragma once

#include "db/TransactionScope.h"

#include <QJsonObject>
#include <QString>

// A write operation's reply once its transaction has ended: a success reply (status 200) only
// when the commit stored the work, `failMessage` with status 400 when the commit failed. Any
// other reply rolls the work back and is answered as it is.
//
//     TransactionScope tx(Q_FUNC_INFO);
//     return CommittedReply::commitOnSuccess(tx, SetMeals::insert(value), QStringLiteral("添加数据失败"));
namespace CommittedReply {

QJsonObject commitOnSuccess(TransactionScope &tx, const QJsonObject &reply, const QString &failMessage);

} // namespace CommittedReply
