#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "billing/session/CardBinding.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>

namespace {

// The usage-window warning of a card, asked before the work begins so that nothing waits on the
// cashier inside a transaction. Empty when the binding may go on; else the refusal.
QJsonObject askCashier(CardBinding::Kind kind, const QJsonObject &value, bool *confirmed)
{
    *confirmed = false;
    const QString question = CardBinding::question(kind, value);
    if (question.isEmpty())
        return QJsonObject();
    // Only the cashier at this PC can answer it.
    if (WebsocketC::servingRemoteCommand())
        return BridgeReply::fail(WebsocketC::counterOnlyMessage());
    const QString ok = QStringLiteral("确定");
    if (CashierQuestion::ask(QStringLiteral("塔维计费系统"), question, { ok, QStringLiteral("取消") }) != ok)
        return BridgeReply::fail(QStringLiteral("取消绑定会员卡"));
    *confirmed = true;
    return QJsonObject();
}

QJsonObject bindCards(const char *owner, CardBinding::Kind kind, const QJsonObject &value)
{
    bool confirmed = false;
    const QJsonObject refused = askCashier(kind, value, &confirmed);
    if (!refused.isEmpty())
        return refused;
    // A timed end that the re-pricing carries out switches its light once the work is stored
    // (the scope runs its after-commit steps).
    TransactionScope tx(owner);
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, CardBinding::bind(kind, value, confirmed), QStringLiteral("添加会员卡失败"));
    qDebug() << reply << owner;
    return reply;
}

} // namespace

QJsonObject PoolTable::bindingMember(QJsonObject value)
{
    return bindCards("PoolTable::bindingMember", CardBinding::Kind::One, value);
}

QJsonObject PoolTable::bindingMoreMember(QJsonObject value)
{
    return bindCards("PoolTable::bindingMoreMember", CardBinding::Kind::Several, value);
}
