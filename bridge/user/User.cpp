#include "bridge/user/User.h"

#include "billing/members/MemberList.h"
#include "billing/members/MemberRecords.h"
#include "billing/members/MemberSale.h"
#include "billing/sale/PurchaseList.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/SubmitGuard.h"

User::User(QObject *parent)
    : QObject(parent)
{
}

QJsonObject User::addUser(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberRecords::addUser(value), QStringLiteral("添加失败"));
}

QJsonObject User::select(QJsonObject value)
{
    return MemberList::select(value);
}

QJsonObject User::delUser(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberRecords::delUser(id), QStringLiteral("删除失败"));
}

QJsonObject User::buy(int billing_record_id)
{
    return BridgeReply::ok(QStringLiteral("查询成功！"), PurchaseList::lines(billing_record_id, "User::buy"));
}

QJsonObject User::checkTelExist(QJsonObject value)
{
    return MemberRecords::checkTelExist(value);
}

QJsonObject User::addUserMember(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    return CommittedReply::commitOnSuccess(tx, MemberSale::quickIssue(value), QStringLiteral("添加失败"));
}
