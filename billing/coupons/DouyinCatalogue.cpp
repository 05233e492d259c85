#include "billing/coupons/DouyinCatalogue.h"

#include "app/state/globals.h"
#include "billing/coupons/PlatformVouchers.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/PlatformRequest.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

constexpr int kProductPage = 50;

QJsonObject noClientToken()
{
    return QJsonObject { { "message", QStringLiteral("网络请求超时，请检查网络") }, { "status", 408 } };
}

HttpTextMap productHeaders(const QString &token)
{
    return { { "Content-Type", "application/x-www-form-urlencoded" },
        { "access-token", token.toStdString() } };
}

struct Product
{
    QString skuId;
    QString name;
    double price = 0;
    double payPrice = 0;
};

Product readProduct(const QJsonObject &item)
{
    const QJsonObject sku = item.value(QStringLiteral("sku")).toObject();
    Product product;
    product.skuId = sku.value(QStringLiteral("sku_id")).toString();
    product.name = filterSpecialChars(sku.value(QStringLiteral("sku_name")).toString());
    product.price = JsonRead::moneyOr(sku.value(QStringLiteral("origin_amount")), 0) / 100;
    product.payPrice = JsonRead::moneyOr(sku.value(QStringLiteral("actual_amount")), 0) / 100;
    return product;
}

bool sameCents(const QJsonValue &stored, double amount)
{
    return Money::wholeCents(JsonRead::moneyOr(stored, 0), Money::Rounding::Binary)
        == Money::wholeCents(amount, Money::Rounding::Binary);
}

void storeProduct(const Product &product)
{
    const QJsonObject row
        = Database::selectListOne(QStringLiteral("select * from coupon where ticket_id = 1001 and sku_id = ")
            + SqlQuote::text(product.skuId));
    if (row.contains(QStringLiteral("id"))) {
        if (row.value(QStringLiteral("name")).toString() == product.name
            && sameCents(row.value(QStringLiteral("pay_price")), product.payPrice)
            && sameCents(row.value(QStringLiteral("price")), product.price))
            return;
        Write::run(QStringLiteral("update coupon set name = ") + SqlQuote::text(product.name)
                + QStringLiteral(",price = ") + Money::fixed(product.price)
                + QStringLiteral(",ticket_id=1001,pay_price= ") + Money::fixed(product.payPrice)
                + QStringLiteral(",minute = -1,is_online=1 where id = ")
                + SqlQuote::integer(JsonRead::integerOr(row.value(QStringLiteral("id")), 0)),
            Mirror::Update, "Orders::getdouyinAccountId", __LINE__);
        return;
    }
    const std::optional<qint64> id = Write::insert(
        QStringLiteral(
            "insert into coupon(name,price,page,ticket_id,pay_price,is_online,minute,sku_id) values(")
            + SqlQuote::text(product.name) + QStringLiteral(",") + Money::fixed(product.price)
            + QStringLiteral(",99999,1001,") + Money::fixed(product.payPrice) + QStringLiteral(",1,-1,")
            + SqlQuote::text(product.skuId) + QStringLiteral(")"),
        QStringLiteral("coupon"), "Orders::getdouyinAccountId", __LINE__);
    if (!id)
        return;
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), QStringLiteral("新增优惠券"),
        QStringLiteral("自动拉取在线抖音优惠券id：") + QString::number(*id) + QStringLiteral(";名称：")
            + product.name + QStringLiteral(";时长：-1;张数：99999;购买价格：")
            + Money::centsText(product.payPrice) + QStringLiteral(";抵扣价格：")
            + Money::centsText(product.price) + QStringLiteral(";三方券类型：在线抖音 "));
}

// The records of the page's products at the venue's shop: {sku_id, position}.
QList<QStringList> onlineRecords(const QJsonArray &products)
{
    QList<QStringList> records;
    for (int i = 0; i < products.size(); ++i) {
        const QJsonObject product = products.at(i).toObject();
        const QJsonArray pois
            = product.value(QStringLiteral("product")).toObject().value(QStringLiteral("pois")).toArray();
        const QString skuId
            = product.value(QStringLiteral("sku")).toObject().value(QStringLiteral("sku_id")).toString();
        const int compared = pois.size() < 2 ? 1 : pois.size();
        for (int p = 0; p < compared; ++p)
            if (pois.at(p).toObject().value(QStringLiteral("poi_id")).toString() == g_strDouyinPoiId)
                records << QStringList { skuId, QString::number(i) };
    }
    return records;
}

QList<QStringList> localRecords()
{
    QList<QStringList> records;
    QSqlQuery query(g_dbLocal);
    if (query.exec(
            QStringLiteral("select sku_id from coupon where is_online = 1 and ticket_id =1001 and page!=0")))
        while (query.next())
            records << QStringList { query.value(0).toString() };
    return records;
}

// One page in its own transaction; false when the ticket kind could not be made.
bool storePage(const QJsonArray &products, QSet<QString> &seen)
{
    TransactionScope scope("Orders::getdouyinAccountId");
    const SkuReconciliation plan = reconcileSkuLists(onlineRecords(products), localRecords());
    if (!thirdPartyTicketExists(1001)
        && !Write::insert(
            QStringLiteral(
                "insert into thirdPartyTicket(id,name,is_record_cost,type) values(1001,'线上抖音',1,2)"),
            QStringLiteral("thirdPartyTicket"), "Orders::getdouyinAccountId", __LINE__)) {
        scope.commit();
        return false;
    }
    for (int position : plan.toProcess) {
        const Product product = readProduct(products.at(position).toObject());
        seen.insert(product.skuId);
        storeProduct(product);
    }
    return scope.commit();
}

void deleteUnseen(const QSet<QString> &seen)
{
    QStringList gone;
    QSet<QString> listed;
    QSqlQuery query(g_dbLocal);
    if (query.exec(QStringLiteral("select sku_id from coupon where ticket_id = 1001")))
        while (query.next()) {
            const QString skuId = query.value(0).toString();
            if (!seen.contains(skuId) && !listed.contains(skuId)) {
                listed.insert(skuId);
                gone << SqlQuote::text(skuId);
            }
        }
    if (gone.isEmpty())
        return;
    Write::run(
        QStringLiteral(
            "delete from coupon where is_online = 1 and is_union=0 and ticket_id = 1001 and sku_id in (")
            + gone.join(QLatin1Char(',')) + QStringLiteral(") and ") + notOnAnUnpaidBill(),
        Mirror::Delete, "Orders::getdouyinAccountId", __LINE__);
}

} // namespace

namespace {

PlatformCall clientTokenCall()
{
    HttpTextMap form;
    form["client_key"] = g_strDouyinClientKey.toStdString();
    form["client_secret"] = g_strDouyinClientSecret.toStdString();
    form["grant_type"] = "client_credential";
    PlatformCall call;
    call.url = PlatformRegistration::douyinApiUrl() + QStringLiteral("/oauth/client_token/");
    call.headers = PlatformHeaders::form();
    call.body = HttpMgr::FormBody(form);
    call.timeoutOnProcessLog = true;
    call.operation = QStringLiteral("getProduct");
    call.line = __LINE__;
    return call;
}

QString clientTokenOf(const PlatformOutcome &outcome)
{
    if (!outcome.parsed()
        || outcome.reply.value(QStringLiteral("message")).toString() != QLatin1String("success"))
        return QStringLiteral("-1");
    const QString token = outcome.reply.value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("access_token"))
                              .toString();
    return token.isEmpty() ? QStringLiteral("-1") : token;
}

} // namespace

QString getProduct()
{
    return clientTokenOf(blockingRequest(clientTokenCall()));
}

PeerAsk clientTokenAsk(std::function<PeerAsk(const QString &token)> next)
{
    return PeerAsk::platform(
        clientTokenCall(), [next](const PlatformOutcome &outcome) { return next(clientTokenOf(outcome)); });
}

QString douyinAuthPageUrl(const QString &key)
{
    QMap<QString, QString> params;
    params.insert(QStringLiteral("client_key"), g_strDouyinClientKey);
    params.insert(QStringLiteral("timestamp"), QString::number(SystemClock::currentSecsSinceEpoch() - 1));
    params.insert(QStringLiteral("solution_key"), QStringLiteral("4"));
    params.insert(QStringLiteral("permission_keys"), QStringLiteral("1,16,12,15,10"));
    params.insert(QStringLiteral("charset"), QStringLiteral("UTF-8"));
    params.insert(QStringLiteral("out_shop_id"), key);
    const QString sign = douyinAuthSign(params, g_strDouyinClientSecret);
    QUrlQuery query;
    for (const char *name :
        { "client_key", "timestamp", "solution_key", "permission_keys", "charset", "out_shop_id" })
        query.addQueryItem(
            QLatin1String(name), QString(QUrl::toPercentEncoding(params.value(QLatin1String(name)))));
    query.addQueryItem(QStringLiteral("sign"), sign);
    QUrl url(PlatformRegistration::douyinAuthUrl() + QStringLiteral("/auth-isv/"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString douyinRelayUrl(const QString &key)
{
    return g_strWebUrl + QStringLiteral("/api/douyinlife/get_callback_data?key=")
        + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

QJsonObject selectDouyinShops(const QString &accountId)
{
    Write::run(QStringLiteral("update stadium set account_id = ") + SqlQuote::text(accountId)
            + QStringLiteral(" where id!=0"),
        Mirror::Update, "Orders::selectShop", __LINE__);
    g_strDouyinAccountId = accountId;
    const QString token = getProduct();
    if (token == QLatin1String("-1"))
        return noClientToken();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("account_id"), QString(QUrl::toPercentEncoding(accountId)));
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("100"));
    PlatformCall call;
    call.post = false;
    call.url = PlatformRegistration::douyinApiUrl() + QStringLiteral("/goodlife/v1/shop/poi/query/?")
        + query.toString(QUrl::FullyEncoded);
    call.headers = PlatformHeaders::douyin(token);
    call.failureForm = FailureForm::Message;
    call.timeoutOnProcessLog = true;
    call.operation = QStringLiteral("Orders::selectShop");
    call.line = __LINE__;
    const PlatformOutcome outcome = blockingRequest(call);
    if (!outcome.parsed())
        return outcome.reply;
    const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
    if (data.value(QStringLiteral("description")).toString() != QLatin1String("success"))
        return BridgeReply::fail(QStringLiteral("查找店铺列表失败"));
    return QJsonObject { { "message", QStringLiteral("查找店铺列表成功") }, { "status", 200 },
        { "data", data.value(QStringLiteral("pois")) } };
}

SkuReconciliation reconcileSkuLists(const QList<QStringList> &online, const QList<QStringList> &local)
{
    SkuReconciliation result;
    QSet<QString> onlineKeys;
    for (const QStringList &record : online) {
        if (record.size() < 2) {
            qDebug() << "Invalid record in onlineList: " << record;
            continue;
        }
        bool ok = false;
        const int position = record.at(1).toInt(&ok);
        if (ok)
            result.toProcess << position;
        else
            qDebug() << "Invalid integer conversion for record: " << record.at(1);
        onlineKeys.insert(record.at(0));
    }
    for (const QStringList &record : local) {
        if (record.isEmpty()) {
            qDebug() << "Invalid record in offlineList: " << record;
            continue;
        }
        if (!onlineKeys.contains(record.at(0)))
            result.missingOnline << record.at(0);
    }
    return result;
}

namespace {

// The pages of the product list read so far, stored in the reply's work.
struct ProductPages
{
    QList<QJsonArray> pages;
    QSet<qint64> cursorsAsked;
    QJsonObject failure; // the reply of the page that did not come
    bool whole = false; // the list was read to its end
};

// Pages already read are stored; nothing is deleted after a list that was not read whole.
QJsonObject storePages(const ProductPages &read)
{
    QSet<QString> seen;
    for (const QJsonArray &page : read.pages)
        if (!storePage(page, seen))
            return BridgeReply::fail(QStringLiteral("创建线上抖音类型失败"));
    if (!read.failure.isEmpty())
        return read.failure;
    if (read.whole)
        deleteUnseen(seen);
    return QJsonObject();
}

PeerAsk askProductPage(const QString &accountId, const QString &token, qint64 cursor,
    const std::shared_ptr<ProductPages> &read, const std::function<QJsonObject(const QJsonObject &)> &then)
{
    read->cursorsAsked.insert(cursor);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("account_id"), QString(QUrl::toPercentEncoding(accountId)));
    query.addQueryItem(QStringLiteral("goods_creator_type"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("status"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("count"), QString::number(kProductPage));
    if (cursor != 0)
        query.addQueryItem(QStringLiteral("cursor"), QString::number(cursor));
    query.addQueryItem(QStringLiteral("poi_ids"), QString(QUrl::toPercentEncoding(g_strDouyinPoiId)));
    PlatformCall call;
    call.post = false;
    call.url = PlatformRegistration::douyinApiUrl()
        + QStringLiteral("/goodlife/v1/goods/product/online/query/?") + query.toString(QUrl::FullyEncoded);
    call.headers = productHeaders(token);
    call.timeoutOnProcessLog = true;
    call.operation = QStringLiteral("Orders::getdouyinAccountId");
    call.line = __LINE__;
    return PeerAsk::platform(call, [accountId, token, read, then](const PlatformOutcome &outcome) {
        const auto stored
            = [read, then] { return PeerAsk::done([read, then] { return then(storePages(*read)); }); };
        if (!outcome.parsed()) {
            read->failure = outcome.reply;
            return stored();
        }
        const QJsonObject data = outcome.reply.value(QStringLiteral("data")).toObject();
        const QJsonArray products = data.value(QStringLiteral("products")).toArray();
        qDebug() << "jsonObject"
                 << "Orders::getdouyinAccountId" << products.size();
        read->pages << products;
        if (products.size() != kProductPage) {
            read->whole = true;
            return stored();
        }
        bool ok = false;
        const qint64 next = data.value(QStringLiteral("next_cursor")).toString().toLongLong(&ok);
        // A cursor that does not move on would ask for the same pages for ever.
        if (!ok || read->cursorsAsked.contains(next)) {
            QLOG_ERROR() << "product list cursor repeats " << next << " Orders::getdouyinAccountId";
            return stored();
        }
        return askProductPage(accountId, token, next, read, then);
    });
}

} // namespace

PeerAsk pullDouyinProducts(
    const QString &accountId, std::function<QJsonObject(const QJsonObject &pulled)> then)
{
    return clientTokenAsk([accountId, then](const QString &token) {
        if (token == QLatin1String("-1"))
            return PeerAsk::done([then] { return then(noClientToken()); });
        return askProductPage(accountId, token, 0, std::make_shared<ProductPages>(), then);
    });
}

QJsonObject syncDouyinProducts(const QString &accountId)
{
    return pullDouyinProducts(accountId, [](const QJsonObject &pulled) { return pulled; }).wait();
}
