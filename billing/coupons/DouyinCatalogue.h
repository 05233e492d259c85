#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The venue's Douyin account: the client token of the platform calls, the authorisation page,
// the account's shops, and its online products at the venue's shop mirrored as coupons of ticket
// kind 1001.

// A fresh client token, or "-1" when none could be had.
QString getProduct();
// The same asked as a step of an operation's reply (see PeerAsk): `next` gets the token or "-1".
PeerAsk clientTokenAsk(std::function<PeerAsk(const QString &token)> next);

// The signed Douyin authorisation page whose result the relay keeps under `key`.
QString douyinAuthPageUrl(const QString &key);
// The relay's poll address of the Douyin result for `key`.
QString douyinRelayUrl(const QString &key);

// The shops of the account `accountId` (stored as the venue's account first):
// {"status": 200, "message": "查找店铺列表成功", "data": the platform's list}, or a failure reply.
QJsonObject selectDouyinShops(const QString &accountId);

struct SkuReconciliation
{
    QList<int> toProcess; // positions of the page's products at the venue's shop, in order
    QStringList missingOnline; // local sku ids the page lacks
};
// Online records {sku_id, position as decimal text}, local records {sku_id}.
SkuReconciliation reconcileSkuLists(const QList<QStringList> &online, const QList<QStringList> &local);

// Reads the account's online products page by page (one transaction per page) and, after the
// last page, deletes the coupons of products no longer listed. An empty object when it went
// through; a failure reply otherwise (a page that failed deletes nothing).
QJsonObject syncDouyinProducts(const QString &accountId);
// The same as the last steps of an operation's reply: every page asked first, then, in the
// reply's work, stored as above and `then` makes the reply from the pull's result.
PeerAsk pullDouyinProducts(
    const QString &accountId, std::function<QJsonObject(const QJsonObject &pulled)> then);
