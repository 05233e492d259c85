#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The venue's Meituan group-buying deals mirrored as coupons of ticket kind 1000.

// A deal of the platform's list or of the local coupons: (deal id, deal group id).
using DealPair = QPair<qint64, qint64>;

struct DealReconciliation
{
    QList<int> toProcess; // every index of the online list, in its order
    QList<DealPair> missingOnline; // local pairs the online list lacks, in local order
};

// Which online deals to insert or update, and which local coupons lost their deal.
DealReconciliation reconcileDealLists(const QList<DealPair> &online, const QList<DealPair> &local);

// Reads every page of the shop's deals with `token`, then, in one transaction, inserts or
// updates a coupon per current deal and deletes the coupons of the deals no longer listed. A
// page that fails changes nothing. `openShopUuid` names the chain store asked for; the deal
// query does not carry it.
QJsonObject getShopdealgou(const QString &token, const QString &openShopUuid);
// The same as the last steps of an operation's reply (see PeerAsk): every page asked first, then,
// in the reply's work, stored as above and `then` makes the reply from the pull's result.
PeerAsk pullMeituanDeals(const QString &token, std::function<QJsonObject(const QJsonObject &pulled)> then);
