#include "bridge/pooltable/PoolTable.h"
#include "bridge/CommittedReply.h"
#include "bridge/statement/Statement.h"

#include "app/state/globals.h"
#include "billing/board/EquipmentView.h"
#include "billing/board/TableStatus.h"
#include "billing/tables/TableServices.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/NoRight.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QPointer>

QJsonObject PoolTable::selectPoolTableCloud()
{
    return TableStatus::cloud();
}

QJsonObject PoolTable::equipmentShowPoolTable(int id)
{
    return EquipmentView::show(id);
}

QJsonObject PoolTable::multiportPoolParticulars(QJsonObject value)
{
    return TableStatus::particulars(value);
}

QJsonObject PoolTable::poolTableDesc(QJsonObject value)
{
    Statement statement;
    return TableStatus::ranking(value, statement.getSelectTime(value));
}

QJsonObject PoolTable::syncData(QJsonObject data)
{
    // A terminal is asking: from now on the dispatcher serves the terminals.
    g_bHasRemoteClient = true;
    // The request is not logged: a relayed login carries its password.
    const QJsonObject body = data.value(QLatin1String("body")).toObject();
    const QString method = data.value(QLatin1String("method")).toString();
    const QStringList parts = method.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        QJsonObject reply = BridgeReply::fail(QStringLiteral("参数错误"));
        reply.insert(QStringLiteral("method"), method);
        return reply;
    }
    qDebug() << "relayed request:" << parts.at(0) << parts.at(1);
    // The request is another terminal's: it runs as that terminal, under the same authority as
    // over the websocket, never as the counter's account.
    const std::optional<WebsocketC::RelaySender> sender
        = WebsocketC::relaySender(data.value(QLatin1String("extra")).toObject());
    if (!sender) {
        qWarning() << "relayed request without its sender refused:" << method;
        QJsonObject reply = BridgeReply::fail(NoRight::text());
        reply.insert(QStringLiteral("method"), method);
        return reply;
    }
    WebsocketC *client = WebsocketC::ensureConnected(WebsocketC::instance());
    // The page matches a later reply with its request by the number it was given at once.
    static qint64 laterAnswers = 0;
    const qint64 ticket = ++laterAnswers;
    const QPointer<PoolTable> self(this);
    const std::optional<QJsonObject> reply = client->relay(
        parts.at(0), parts.at(1), body, sender->kind, sender->clientId, [self, ticket](QJsonObject later) {
            later.insert(QStringLiteral("answerOf"), ticket);
            if (self)
                emit self->relayAnswered(later);
        });
    if (reply)
        return *reply;
    return QJsonObject { { QStringLiteral("answerLater"), ticket } };
}

QJsonObject PoolTable::getSn(QJsonObject)
{
    return TableServices::controllers();
}

QJsonObject PoolTable::upTemporaryLight(QJsonObject value)
{
    TransactionScope tx("PoolTable::upTemporaryLight");
    return CommittedReply::commitOnSuccess(
        tx, TableServices::temporaryLightRemark(value), QStringLiteral("修改失败"));
}

QJsonObject PoolTable::downLoadQRCode(QJsonObject value)
{
    return TableServices::saveQrCode(value, tr("请选择保存路径"));
}
