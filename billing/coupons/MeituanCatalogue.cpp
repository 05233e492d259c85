#include "billing/coupons/MeituanCatalogue.h"

#include "app/state/globals.h"
#include "billing/coupons/PlatformVouchers.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>

namespace {

constexpr int kPageSize = 100;
// A shop lists a few hundred deals; a platform that never ends its list must not hold the
// counter for ever.
constexpr int kMaxPages = 100;

struct Deal
{
    qint64 dealId = 0;
    qint64 dealGroupId = 0;
    QString title;
    double price = 0;
    double marketPrice = 0;
    QDateTime receiptEnd;
};

Deal readDeal(const QJsonObject &item)
{
    Deal deal;
    deal.dealId = JsonRead::integerOr(item.value(QStringLiteral("dealId")), 0);
    deal.dealGroupId = JsonRead::integerOr(item.value(QStringLiteral("dealGroupId")), 0);
    deal.title = filterSpecialChars(item.value(QStringLiteral("title")).toString());
    deal.price = JsonRead::moneyOr(item.value(QStringLiteral("price")), 0);
    deal.marketPrice = JsonRead::moneyOr(item.value(QStringLiteral("marketPrice")), 0);
    deal.receiptEnd
        = QDateTime::fromString(item.value(QStringLiteral("receiptEndDate")).toString(), TimeText::kDateTime);
    return deal;
}

using Pulled = std::function<QJsonObject(const QJsonObject &pulled)>;
QJsonObject storeDeals(const QJsonArray &result);

// The pages of the shop's deals from `page` on; the deals are stored only once every page came.
PeerAsk askDealPage(const QString &token, int page, const QJsonArray &deals, const Pulled &then)
{
    const QJsonObject biz { { "offset", page * kPageSize + 1 }, { "limit", kPageSize }, { "source", 1 } };
    const PlatformCall call = MeituanApiRequest::make(token, biz)
                                  .call(QStringLiteral("/ddzh/tuangou/deal/queryshopdeal"),
                                      RequestTimeout::Program, QStringLiteral("getShopdealgou"), __LINE__);
    return PeerAsk::platform(call, [token, page, deals, then](const PlatformOutcome &outcome) {
        const auto failed = [then](const QJsonObject &failure) {
            return PeerAsk::done([then, failure] { return then(failure); });
        };
        if (!outcome.parsed())
            return failed(outcome.reply);
        if (outcome.reply.value(QStringLiteral("code")).toString() != QLatin1String("OP_SUCCESS"))
            return failed(BridgeReply::fail(QStringLiteral("获取Shopdealgou失败")));
        const QJsonArray result = outcome.reply.value(QStringLiteral("data"))
                                      .toObject()
                                      .value(QStringLiteral("result"))
                                      .toArray();
        QJsonArray read = deals;
        for (const QJsonValue &deal : result)
            read.append(deal);
        if (result.size() < kPageSize)
            return PeerAsk::done([then, read] { return then(storeDeals(read)); });
        if (page + 1 >= kMaxPages) {
            QLOG_ERROR() << "deal list longer than" << kMaxPages * kPageSize << "getShopdealgou";
            return failed(BridgeReply::fail(QStringLiteral("获取Shopdealgou失败")));
        }
        return askDealPage(token, page + 1, read, then);
    });
}

QList<DealPair> localPairs()
{
    QList<DealPair> pairs;
    QSqlQuery query(g_dbLocal);
    // A coupon made by hand (is_union 1) is never deleted, so it is no candidate either.
    if (query.exec(
            QStringLiteral("select deal_id, dealgroup_id from coupon where is_online = 1 and ticket_id =1000 "
                           "and page!=0 and is_union=0")))
        while (query.next())
            pairs << DealPair(query.value(0).toLongLong(), query.value(1).toLongLong());
    return pairs;
}

QString amount(double value)
{
    return Money::fixed(value);
}

void storeDeal(const Deal &deal)
{
    const QJsonObject row
        = Database::selectListOne(QStringLiteral("select * from coupon where ticket_id = 1000 and deal_id = ")
            + SqlQuote::integer(deal.dealId));
    if (row.contains(QStringLiteral("id"))) {
        const bool same = row.value(QStringLiteral("name")).toString() == deal.title
            && Money::wholeCents(
                   JsonRead::moneyOr(row.value(QStringLiteral("pay_price")), 0), Money::Rounding::Binary)
                == Money::wholeCents(deal.price, Money::Rounding::Binary)
            && Money::wholeCents(
                   JsonRead::moneyOr(row.value(QStringLiteral("price")), 0), Money::Rounding::Binary)
                == Money::wholeCents(deal.marketPrice, Money::Rounding::Binary);
        if (same)
            return;
        Write::run(QStringLiteral("update coupon set name = ") + SqlQuote::text(deal.title)
                + QStringLiteral(",price = ") + amount(deal.marketPrice)
                + QStringLiteral(",ticket_id=1000,pay_price= ") + amount(deal.price)
                + QStringLiteral(",minute = -1,is_online=1,dealgroup_id=")
                + SqlQuote::integer(deal.dealGroupId) + QStringLiteral(" where id = ")
                + SqlQuote::integer(JsonRead::integerOr(row.value(QStringLiteral("id")), 0)),
            Mirror::Update, "getShopdealgou", __LINE__);
        return;
    }
    Write::insert(QStringLiteral("insert into coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,"
                                 "dealgroup_id,minute) values(")
            + SqlQuote::text(deal.title) + QStringLiteral(",") + amount(deal.marketPrice)
            + QStringLiteral(",99999,1000,") + amount(deal.price) + QStringLiteral(",1,")
            + SqlQuote::integer(deal.dealId) + QStringLiteral(",") + SqlQuote::integer(deal.dealGroupId)
            + QStringLiteral(",-1)"),
        QStringLiteral("coupon"), "getShopdealgou", __LINE__);
}

} // namespace

DealReconciliation reconcileDealLists(const QList<DealPair> &online, const QList<DealPair> &local)
{
    DealReconciliation result;
    QSet<DealPair> onlineSet;
    for (int i = 0; i < online.size(); ++i) {
        result.toProcess << i;
        onlineSet.insert(online.at(i));
    }
    for (const DealPair &pair : local)
        if (!onlineSet.contains(pair))
            result.missingOnline << pair;
    return result;
}

PeerAsk pullMeituanDeals(const QString &token, std::function<QJsonObject(const QJsonObject &pulled)> then)
{
    // Every page is read before anything changes: a deal on a page that did not come must not
    // lose its coupon.
    return askDealPage(token, 0, QJsonArray(), then);
}

QJsonObject getShopdealgou(const QString &token, const QString &openShopUuid)
{
    Q_UNUSED(openShopUuid)
    return pullMeituanDeals(token, [](const QJsonObject &pulled) { return pulled; }).wait();
}

namespace {

QJsonObject storeDeals(const QJsonArray &result)
{
    const QDateTime now = SystemClock::now();
    TransactionScope scope("getShopdealgou");
    QList<Deal> deals;
    QList<DealPair> online;
    for (const QJsonValue &item : result) {
        deals << readDeal(item.toObject());
        online << DealPair(deals.last().dealId, deals.last().dealGroupId);
    }
    const DealReconciliation plan = reconcileDealLists(online, localPairs());
    qDebug() << plan.missingOnline.size() << "notInOnlinePairs";

    if (!thirdPartyTicketExists(1000)
        && !Write::insert(
            QStringLiteral(
                "insert into thirdPartyTicket(id,name,is_record_cost,type) values(1000,'线上美团',1,1)"),
            QStringLiteral("thirdPartyTicket"), "getShopdealgou", __LINE__)) {
        scope.rollback();
        return BridgeReply::fail(QStringLiteral("创建线上美团类型失败"));
    }
    for (int index : plan.toProcess) {
        const Deal &deal = deals.at(index);
        if (!deal.receiptEnd.isValid() || deal.receiptEnd.toSecsSinceEpoch() < now.toSecsSinceEpoch())
            continue;
        storeDeal(deal);
    }
    for (const DealPair &pair : plan.missingOnline) {
        const QString sql
            = QStringLiteral("delete from coupon where ticket_id = 1000 and is_union=0 and deal_id =")
            + SqlQuote::integer(pair.first) + QStringLiteral(" and dealgroup_id =")
            + SqlQuote::integer(pair.second) + QStringLiteral(" and ") + notOnAnUnpaidBill();
        qDebug() << sql;
        Write::run(sql, Mirror::Delete, "getShopdealgou", __LINE__);
    }
    if (!scope.commit())
        return BridgeReply::fail(QStringLiteral("获取Shopdealgou失败"));
    return BridgeReply::ok(QStringLiteral("获取Shopdealgou成功"));
}

} // namespace
