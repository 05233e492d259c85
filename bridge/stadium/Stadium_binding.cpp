/*
 * Serves store binding, the official QR codes and the Meituan tokens. Binding requests go to
 * StoreBindMgr, whose entries in the reply object are the answer, with no status added here. The
 * QR code slot only reads a table. The token slot commits the venue row first and sets the globals
 * afterwards, so a failed write leaves the program on its old tokens.
 */
#include "bridge/stadium/Stadium.h"

#include "app/state/globals.h"
#include "billing/admin/StoreBindMgr.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>

QJsonObject Stadium::bindStore(QJsonObject _oReqData)
{
    QJsonObject reply;
    StoreBindMgr::GetInstance().BindStore(_oReqData, reply);
    return reply;
}

QJsonObject Stadium::getCanBindStoreInfo(QJsonObject _oReqData)
{
    QJsonObject reply;
    StoreBindMgr::GetInstance().GetCanBindStoreInfo(_oReqData, reply);
    return reply;
}

QJsonObject Stadium::updateAccountInfo(QJsonObject _oReqData)
{
    StoreBindMgr::GetInstance().UpdateAccountInfo(_oReqData);
    // The answer is an empty object whatever the update did, so a caller finds no status in it.
    return QJsonObject();
}

QJsonObject Stadium::officialQRCode(QJsonObject _oReqData)
{
    Q_UNUSED(_oReqData);
    // An empty table is still answered with ok; the page gets the rows in ascending `sort` order.
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"),
        Database::selectList(QStringLiteral("select * from official_qr_code order by sort asc")));
    qDebug() << reply << "oResData" << "Stadium::officialQRCode" << __LINE__;
    return reply;
}

QJsonObject Stadium::refreshMeituanToken(QJsonObject _oReqData)
{
    const QString token = JsonRead::textOr(_oReqData.value(QStringLiteral("token")));
    const QString bid = JsonRead::textOr(_oReqData.value(QStringLiteral("bid")));
    const QString refreshToken = JsonRead::textOr(_oReqData.value(QStringLiteral("refresh_token")));
    const QString timeoutDate = JsonRead::textOr(_oReqData.value(QStringLiteral("timeoutDate")));
    const QJsonValue count = _oReqData.value(QStringLiteral("remain_refresh_count"));
    // The count may arrive as a number or as text: 5 and "5" are both bound as the text "5".
    const QString remain = count.isDouble() ? QString::number(JsonRead::sentAsIntegerOr(count, 0)) : JsonRead::textOr(count);
    // The tokens come from the cloud, which keeps them: bound, so that neither an error row nor
    // the mirror queue holds them.
    TransactionScope tx("Stadium::refreshMeituanToken");
    // The commit is tried only when the update ran; a failure of either gives the same refusal.
    const bool stored = Write::run({ QStringLiteral("update stadium set token = ?,bid = ?,refresh_token = ?,"
                                                    "remain_refresh_count = ?,timeoutDate = ? where id!=0"),
                                       { token, bid, refreshToken, remain, timeoutDate } },
                                   Mirror::None, "Stadium::refreshMeituanToken", __LINE__)
        && tx.commit();
    if (!stored)
        return BridgeReply::fail(QStringLiteral("设置失败"));
    // The program uses the new tokens only once they are stored.
    g_strMeituanToken = token;
    g_strMeituanBid = bid;
    g_strMeituanRefreshToken = refreshToken;
    g_strMeituanTimeoutDate = timeoutDate;
    return BridgeReply::ok(QStringLiteral("设置成功"));
}
