/*
 * Maintains card plans, card kinds, member levels and the local copies of chain members. Lists go
 * straight to MemberPlans or MemberLevels, while changes run there inside a transaction that
 * commitOnSuccess settles by their reply. Two slots settle it themselves: memberDivide, which has
 * no reply to judge by, and memberCloud, which must talk to the cloud before it opens one.
 */
#include "bridge/membercard/MemberCard.h"

#include "billing/members/ChainMembers.h"
#include "billing/members/MemberLevels.h"
#include "billing/members/MemberPlans.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

// Called before the transaction is opened, so a request stays in the log even when its change is
// not kept.
void logRequest(const char *slot, const QJsonObject &value)
{
    qDebug() << slot << QJsonDocument(value).toJson(QJsonDocument::Compact);
}

} // namespace

// The two overloads differ only in their argument, a bare type number or a request object, and
// both end in the matching MemberPlans::list.
QJsonObject MemberCard::selCard(int type)
{
    return MemberPlans::list(type);
}

QJsonObject MemberCard::selCard(QJsonObject value)
{
    return MemberPlans::list(value);
}

QJsonObject MemberCard::addCard(QJsonObject value)
{
    logRequest("MemberCard::addCard", value);
    // Opened ahead of the insert, which runs while the arguments of the next call are evaluated.
    // Moving this line below it would leave the new plan outside the transaction.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::insert(value), QStringLiteral("添加失败"));
}

QJsonObject MemberCard::upCard(QJsonObject value)
{
    logRequest("MemberCard::upCard", value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::update(value), QStringLiteral("修改失败"));
}

QJsonObject MemberCard::deCard(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::remove(id), QStringLiteral("删除失败"));
}

QJsonObject MemberCard::selCardType()
{
    return MemberPlans::types();
}

QJsonObject MemberCard::addCardType(QJsonObject value)
{
    logRequest("MemberCard::addCardType", value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::insertType(value), QStringLiteral("添加失败"));
}

QJsonObject MemberCard::upCardType(QJsonObject value)
{
    logRequest("MemberCard::upCardType", value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::updateType(value), QStringLiteral("修改失败"));
}

QJsonObject MemberCard::deCardType(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberPlans::removeType(id), QStringLiteral("删除失败"));
}

void MemberCard::memberDivide(QJsonObject value)
{
    logRequest("MemberCard::memberDivide", value);
    TransactionScope tx(Q_FUNC_INFO);
    // divide answers only whether it worked, so the commit is decided here. On false the scope
    // ends without a commit and the caller gets no sign of it, the slot being void.
    if (MemberPlans::divide(value))
        tx.commit();
}

QJsonObject MemberCard::selUserMemberLevel()
{
    return MemberLevels::list();
}

QJsonObject MemberCard::selUserMemberLevel(QJsonObject value)
{
    return MemberLevels::list(value);
}

QJsonObject MemberCard::addUserMemberLevel(QJsonObject value)
{
    logRequest("MemberCard::addUserMemberLevel", value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberLevels::insert(value), QStringLiteral("添加失败"));
}

QJsonObject MemberCard::upUserMemberLevel(QJsonObject value)
{
    logRequest("MemberCard::upUserMemberLevel", value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberLevels::update(value), QStringLiteral("修改失败"));
}

QJsonObject MemberCard::deUserMemberLevel(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberLevels::remove(value), QStringLiteral("删除失败"));
}

QJsonObject MemberCard::memberCloud(QJsonObject value)
{
    Q_UNUSED(value);
    qDebug() << "接口开始" << "MemberCard::memberCloud";
    // Fetched before the transaction is opened, so no transaction stays open on the database while
    // the cloud is answering.
    const QJsonObject reply = ChainMembers::fetch(QString());
    // A failed request or a reply without rows keeps the copies as they are.
    if (!ChainMembers::storable(reply)) {
        // One message covers both cases, a failed request and a reply without rows; the page
        // cannot tell them apart.
        const QJsonObject refusal = BridgeReply::fail(QStringLiteral("未查询到连锁会员"));
        qDebug() << "returnData" << refusal;
        return refusal;
    }
    TransactionScope tx(Q_FUNC_INFO);
    // Replace starts the copies afresh, so the step has to be all or nothing: if storing fails
    // partway, the rollback brings back the members held before.
    if (!ChainMembers::store(reply.value(QStringLiteral("data")).toObject(), ChainMembers::Store::Replace)) {
        tx.rollback();
        return BridgeReply::fail(QStringLiteral("执行失败"));
    }
    // Storing can succeed and the commit still fail, so success is reported only after this line;
    // until then the new copies are not final.
    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("执行失败"));
    const QJsonObject answer { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("执行成功") } };
    qDebug() << "returnData" << answer;
    return answer;
}
