#include "billing/sale/CommoditySale.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/rights/MoneyRights.h"
#include "billing/rights/RolePermissions.h"
#include "billing/sale/PurchaseCommissions.h"
#include "billing/sale/PurchaseRefund.h"
#include "billing/sale/SaleNotices.h"
#include "billing/stock/StockDeduction.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "db/tables/onlinePayOrderRecord.h"
#include "db/tables/payRecord.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kFunction = "Commodity::buyRecord";

QJsonObject refuse(const QString &message)
{
    return BridgeReply::fail(message);
}

// A write that failed: the caller rolls the sale back.
QJsonObject failed()
{
    return refuse(QStringLiteral("添加失败"));
}

qint64 integer(const QJsonObject &o, const char *key)
{
    return JsonRead::integerOr(o.value(QLatin1String(key)), 0);
}

QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// A price of the item as typed, read as every amount is (finite, whole cents, within the column,
// no sign); absent is 0. False when it is there but no amount.
bool price(const QJsonObject &o, const char *key, double *out, bool *present = nullptr)
{
    const QJsonValue v = o.value(QLatin1String(key));
    *out = 0;
    if (present)
        *present = !v.isUndefined() && !v.isNull();
    if (v.isUndefined() || v.isNull())
        return true;
    return JsonRead::amount(v, out);
}

double cents(double amount)
{
    return Money::cents(amount, Money::Rounding::Binary);
}

qint64 wholeCents(double amount)
{
    return Money::wholeCents(amount, Money::Rounding::Binary);
}

// A new line's total at its charged price, in cents: the sale's amounts are sums of these, so
// that the order, the card and the day's goods show what the lines show.
double lineTotal(const CommoditySale::Item &item)
{
    return cents(double(item.number) * item.chargedPrice);
}

// ---- Reading the request ----

// The goods under "0" up to the number of keys (a gap reads an empty item). False when an item's
// unit price is there but no amount: it would be charged, or compared with the catalogue's.
bool readItems(const QJsonObject &data, QList<CommoditySale::Item> *items)
{
    for (int i = 0; i < data.size(); ++i) {
        const QJsonObject o = data.value(QString::number(i)).toObject();
        CommoditySale::Item item;
        item.hasArea = o.contains(QStringLiteral("area_id"));
        item.hasCommodity = o.contains(QStringLiteral("commodity_id"));
        item.hasName = o.contains(QStringLiteral("commodity_name"));
        item.hasNumber = o.contains(QStringLiteral("number"));
        item.areaId = integer(o, "area_id");
        item.commodityId = integer(o, "commodity_id");
        item.number = integer(o, "number");
        item.lineId = integer(o, "id");
        item.name = text(o, "commodity_name");
        item.specification = text(o, "specification");
        item.attribute = text(o, "attribute");
        item.divedePerson = text(o, "divedePerson");
        if (!price(o, "unit_price", &item.unitPrice, &item.hasUnitPrice))
            return false;
        // A member or staff price that is no amount counts as none.
        if (!price(o, "member_price", &item.memberPrice, &item.hasMemberPrice))
            item.memberPrice = 0;
        if (!price(o, "interior_price", &item.interiorPrice, &item.hasInteriorPrice))
            item.interiorPrice = 0;
        items->append(item);
    }
    return true;
}

// `*itemsRead`: readItems' answer.
CommoditySale::Sale readSale(const QJsonObject &value, bool *itemsRead)
{
    CommoditySale::Sale s;
    s.isAlone = int(integer(value, "is_alone"));
    s.server = int(integer(value, "server"));
    s.isTemporary = int(integer(value, "is_temporary"));
    s.isFree = int(integer(value, "is_free"));
    s.isBack = int(integer(value, "is_back"));
    s.isPay = int(integer(value, "is_pay"));
    s.setMealInOut = int(integer(value, "set_meal_in_out"));
    s.billingRecordId = integer(value, "billing_record_id");
    s.memberId = integer(value, "member_id");
    s.userCloudId = integer(value, "user_cloud_id");
    s.userMemberCloudId = integer(value, "user_member_cloud_id");
    s.originStadium = integer(value, "origin_stadium");
    s.interiorId = integer(value, "interior_id");
    s.userId = integer(value, "user_id");
    s.remark = text(value, "remark");
    s.tradeNo = text(value, "order_id");
    s.pay = value.value(QStringLiteral("pay")).toObject();
    // A gift is charged nothing: pay lines sent with it would book money for it.
    if (s.isFree != 0)
        s.pay = QJsonObject();
    *itemsRead = readItems(value.value(QStringLiteral("data")).toObject(), &s.items);
    return s;
}

// The pay lines "0" to "3" and the erase, through the one amount reader: every line of money
// names a known pay type (online money reaches goods only through the order payment, never in a
// sale's own lines), and amounts are whole cents within the column. False for anything else.
bool readPayments(const QJsonObject &value, CommoditySale::Sale *s)
{
    const QJsonValue erase = value.value(QStringLiteral("erase_price"));
    if (!erase.isUndefined() && !erase.isNull() && !JsonRead::amount(erase, &s->erase))
        return false;
    // A gift's lines were dropped unread: they would book money for it.
    const QJsonValue pay = s->isFree != 0 ? QJsonValue() : value.value(QStringLiteral("pay"));
    qint64 paid = 0;
    if (!tables::payRecord::readPayLines(pay, tables::payRecord::LineRules { false, false }, &paid))
        return false;
    s->payments = double(paid) / 100.0;
    return true;
}

// A customer's terminal (the mini-program, the smart screen) only hangs unpaid items: nothing
// paid, given, waived, at the staff price or as a set meal's contents (which no bill charges),
// and no line already bought changed (a return or an addition is the staff's, and the line may
// be another table's).
bool customerOverreaches(const CommoditySale::Sale &s)
{
    if (!MoneyRights::fromCustomer(s.server))
        return false;
    for (const CommoditySale::Item &item : s.items)
        if (item.lineId != 0)
            return true;
    bool claims = false;
    for (auto it = s.pay.begin(); it != s.pay.end(); ++it)
        if (!Money::isZero(JsonRead::moneyOr(it.value().toObject().value(QStringLiteral("money")), 0),
                Money::Precision::Cents))
            claims = true;
    return s.isPay != 0 || s.isFree != 0 || claims || !Money::isZero(s.erase, Money::Precision::Cents)
        || s.interiorId != 0 || s.setMealInOut != 0;
}

// ---- The checks ----

// d: the commodity discount of the buyer's member level when member prices are on.
double levelDiscount(const CommoditySale::Sale &s)
{
    if ((s.memberId == 0 && s.userMemberCloudId == 0) || g_nCommMember == 0)
        return 1;
    const bool cloud = s.userMemberCloudId != 0 && s.originStadium != 0;
    const auto member = cloud
        ? firstRow(
            QStringLiteral("select level_id,balance from userMemberCloud where status = 1 and id = ? and "
                           "stadium_id = ?"),
            { s.userMemberCloudId, s.originStadium }, kFunction)
        : firstRow(QStringLiteral("select level_id,balance from userMember where status = 1 and id = ?"),
            { s.memberId }, kFunction);
    if (!member)
        return 1;
    const auto level = firstRow(cloud ? QStringLiteral("select * from userMemberLevelCloud where id = ?")
                                      : QStringLiteral("select * from userMemberLevel where id = ?"),
        { member->value(0) }, kFunction);
    if (!level)
        return 1;
    if (Money::isPositive(member->value(1).toDouble(), Money::Precision::Intermediate))
        return level->value(QStringLiteral("comm_status")).toInt() != 0
            ? level->value(QStringLiteral("comm_discount")).toDouble()
            : 1;
    return level->value(QStringLiteral("zero_comm_status")).toInt() != 0
        ? level->value(QStringLiteral("zero_comm_discount")).toDouble()
        : 1;
}

// Units asked per commodity and area, over all items.
QHash<QPair<qint64, qint64>, qint64> unitsAsked(const QList<CommoditySale::Item> &items)
{
    QHash<QPair<qint64, qint64>, qint64> asked;
    for (const CommoditySale::Item &item : items)
        if (item.lineId == 0)
            asked[qMakePair(item.commodityId, item.areaId)] += item.number;
    return asked;
}

std::optional<QJsonObject> checkItem(const CommoditySale::Sale &s, const CommoditySale::Item &item,
    const QHash<QPair<qint64, qint64>, qint64> &asked)
{
    if (!item.hasArea)
        return refuse(QStringLiteral("添加失败，数据中缺少区域id"));
    if (s.counterSale()) {
        const QJsonValue alone = g_jsonCommodityAreaAlone.value(QString::number(item.areaId));
        if (alone.isUndefined() || JsonRead::integerOr(alone, 0) == 0)
            return refuse(QStringLiteral("此商品区域下不允许单卖"));
    }
    if (!item.hasCommodity)
        return refuse(QStringLiteral("添加失败，数据中缺少商品id"));
    if (!item.hasName)
        return refuse(QStringLiteral("添加失败，数据中缺少商品名称"));
    // A quantity below one would put units back into stock as a sale.
    if (!item.hasNumber || item.number < 1)
        return refuse(QStringLiteral("添加失败，数据中缺少商品数量"));
    // All new items of one commodity and area together, against the area's available count; an
    // item that changes a line already bought is that line's return or addition, which checks
    // the stock it adds itself.
    if (item.lineId != 0)
        return !item.hasUnitPrice && s.setMealInOut == 0
            ? std::optional<QJsonObject>(refuse(QStringLiteral("添加失败，数据中缺少商品单价")))
            : std::nullopt;
    // The stock less what paid orders and table lines need; a customer's terminal meets the other
    // terminals' holds besides (none for the staff).
    const auto counts
        = tables::commodityInventoryRecord::counts(item.commodityId, item.areaId, kFunction, __LINE__);
    const auto held = CustomerTables::unitsHeldFromCaller(item.commodityId, item.areaId, s.billingRecordId);
    if (!counts || !held)
        return refuse(QStringLiteral("添加失败"));
    if (counts->available() - *held - asked.value(qMakePair(item.commodityId, item.areaId)) < 0)
        return refuse(StockDeduction::notEnoughText(item.name));
    if (!item.hasUnitPrice && s.setMealInOut == 0)
        return refuse(QStringLiteral("添加失败，数据中缺少商品单价"));
    return std::nullopt;
}

// A table sale's billing record: its members and price flags stand for the request's.
std::optional<QJsonObject> checkRecord(CommoditySale::Sale *s)
{
    const auto record = firstRow(QStringLiteral("select type,order_id,member_id,user_member_cloud_id,"
                                                "origin_stadium,interior_id from billingRecord where id = ?"),
        { s->billingRecordId }, kFunction);
    // Lines of an unknown record would belong to no bill and never be paid.
    if (!record)
        return refuse(QStringLiteral("添加失败，未查询到当前台子的账单"));
    if (record->value(0).toInt() == 1)
        return refuse(QStringLiteral("台子已结账添加失败，请单独购买！"));
    s->recordOrderId = record->value(1).toLongLong();
    s->memberId = record->value(2).toLongLong();
    s->userMemberCloudId = record->value(3).toLongLong();
    s->originStadium = record->value(4).toLongLong();
    s->memberPrices = (s->memberId != 0 || s->userMemberCloudId != 0) && g_nCommMember != 0;
    s->staffPrices = record->value(5).toLongLong() != 0 && g_nCommInterior != 0;
    return std::nullopt;
}

// A prepaid table must have been paid more than it will then cost.
std::optional<QJsonObject> checkPrepaid(const CommoditySale::Sale &s)
{
    Bill::Billing billing;
    if (!billing.isPrepaid(QString::number(s.billingRecordId)))
        return std::nullopt;
    const QJsonObject totals = billing.relatedBillTotals(QString::number(s.billingRecordId));
    const double already = JsonRead::moneyOr(totals.value(QStringLiteral("already_pay_price")), 0);
    const double total = JsonRead::moneyOr(totals.value(QStringLiteral("total")), 0);
    if (!Money::exceeds(already, total + s.charged(), Money::Precision::Cents))
        return refuse(QStringLiteral("预付款不足，无法下单"));
    return std::nullopt;
}

struct CatalogueRow
{
    double price = 0;
    bool cardPays = false;
    double memberPrice = 0;
    double interiorPrice = 0;
};

// A price the request names against the stored one (a member or staff price of 0 asks for none).
bool priceDiffers(double asked, double stored)
{
    return !Money::equal(asked, stored, Money::Precision::Cents);
}

// Takes a new line's prices from the catalogue. True when the request asks other prices than the
// stored ones (or names a commodity the catalogue does not hold): then its own prices stand, for
// an account with the right to change prices.
bool fromCatalogue(const CommoditySale::Sale &s, CommoditySale::Item *item, const CatalogueRow *row)
{
    if (item->lineId != 0 || s.setMealInOut != 0)
        return false;
    if (!row)
        return true;
    // A stored price of 0 is a price too: another one typed needs the right as any other.
    const bool storedPrice = Money::isPositive(row->price, Money::Precision::TenthOfCent);
    const bool differs = priceDiffers(item->unitPrice, storedPrice ? row->price : 0)
        || (s.memberPrices && item->hasMemberPrice && priceDiffers(item->memberPrice, row->memberPrice))
        || (s.staffPrices && item->hasInteriorPrice && priceDiffers(item->interiorPrice, row->interiorPrice));
    if (differs)
        return true;
    if (storedPrice)
        item->unitPrice = row->price;
    item->memberPrice
        = Money::isNegative(row->memberPrice, Money::Precision::TenthOfCent) ? 0 : row->memberPrice;
    item->interiorPrice
        = Money::isNegative(row->interiorPrice, Money::Precision::TenthOfCent) ? 0 : row->interiorPrice;
    return false;
}

// The lines' prices, from the catalogue: the retail price kept, the list and the charged price by
// the member and staff prices; the charged amounts split by whether a member card may pay.
void priceItems(CommoditySale::Sale *s)
{
    QStringList ids;
    for (const CommoditySale::Item &item : s->items)
        ids << QString::number(item.commodityId);
    QHash<qint64, CatalogueRow> rows;
    eachRow(QStringLiteral("select id,price,allow_mumber_card_pay,member_price,interior_price from commodity "
                           "where id in (%1)")
                .arg(ids.join(QLatin1Char(','))),
        {}, kFunction, [&rows](const QSqlQuery &q) {
            rows.insert(q.value(0).toLongLong(),
                { q.value(1).toDouble(), q.value(2).toInt() != 0, q.value(3).toDouble(),
                    q.value(4).toDouble() });
        });
    double card = 0;
    double other = 0;
    double retail = 0;
    s->pricesChanged = false;
    for (CommoditySale::Item &item : s->items) {
        const auto row = rows.constFind(item.commodityId);
        item.known = row != rows.constEnd();
        if (fromCatalogue(*s, &item, item.known ? &*row : nullptr))
            s->pricesChanged = true;
        item.retailPrice = item.known ? row->price : 0;
        if (!Money::isPositive(item.retailPrice, Money::Precision::TenthOfCent))
            item.retailPrice = item.unitPrice;
        item.cardPays = item.known && row->cardPays;
        item.listPrice = item.unitPrice;
        item.chargedPrice = item.unitPrice;
        // A member or staff price of 0 is no such price: the retail price stands.
        if (s->memberPrices && !Money::isZero(item.memberPrice, Money::Precision::TenthOfCent)) {
            item.listPrice = item.memberPrice;
            item.chargedPrice = Money::roundScaled(s->levelDiscount * item.memberPrice, Money::kIntermediate);
            item.priceReplaced = true;
        }
        if (s->staffPrices && !Money::isZero(item.interiorPrice, Money::Precision::TenthOfCent)) {
            item.listPrice = item.interiorPrice;
            item.chargedPrice = item.interiorPrice;
            item.priceReplaced = true;
        }
        // A line already bought brings its own amounts when its quantity changes.
        if (item.lineId != 0)
            continue;
        const double amount = lineTotal(item);
        if (item.known)
            (item.cardPays ? card : other) += amount;
        retail += double(item.number) * item.retailPrice;
    }
    s->cardAmount = cents(card);
    s->otherAmount = cents(other);
    s->retailAmount = cents(retail);
}

// A price other than the catalogue's is the right of whoever may set the catalogue's prices;
// never a customer's terminal's, also when the page relays it.
std::optional<QJsonObject> checkPriceChange(const CommoditySale::Sale &s)
{
    if (!s.pricesChanged)
        return std::nullopt;
    if (MoneyRights::fromCustomer(s.server))
        return refuse(NoRight::text());
    return RolePermissions::requireActing(QStringLiteral("commodity"));
}

// The card a counter sale names, active; its level's commodity discount.
std::optional<CommoditySale::Card> readCard(const CommoditySale::Sale &s)
{
    CommoditySale::Card card;
    std::optional<QSqlRecord> row;
    if (s.memberId != 0) {
        card.memberId = s.memberId;
        row = firstRow(
            QStringLiteral("select m.type,m.balance,l.comm_status,l.comm_discount from userMember m "
                           "left join userMemberLevel l on l.id = m.level_id where m.status = 1 and "
                           "m.id = ?"),
            { s.memberId }, kFunction);
    } else {
        card.cloud = true;
        card.memberId = s.userMemberCloudId;
        card.originStadium = s.originStadium;
        row = firstRow(
            QStringLiteral("select m.type,m.balance,l.comm_status,l.comm_discount from userMemberCloud m "
                           "left join userMemberLevelCloud l on l.id = m.level_id and l.stadium_id = "
                           "m.stadium_id where m.status = 1 and m.stadium_id = ? and m.id = ?"),
            { s.originStadium, s.userMemberCloudId }, kFunction);
    }
    if (!row)
        return std::nullopt;
    card.type = row->value(0).toInt();
    card.balance = row->value(1).toDouble();
    if (row->value(2).toInt() != 0)
        card.levelDiscount = row->value(3).toDouble();
    return card;
}

// A paid counter sale's payments balance what it charges, to the cent: with a card, the card
// pays its part after the level discount up to its balance and the pay lines and the erase the
// rest; a table-fee card pays no commodities.
std::optional<QJsonObject> checkPayments(const CommoditySale::Sale &s)
{
    const qint64 paid = wholeCents(s.payments);
    const qint64 erase = wholeCents(s.erase);
    const qint64 other = wholeCents(s.otherAmount);
    if (!s.card) {
        const qint64 due = wholeCents(s.charged()) - erase;
        // Money short of the sale is the cashier's to take: the message says how much is missing.
        if (paid < due && paid >= 0)
            return refuse(QStringLiteral("（商品单卖）收款不足：应收%1元，已收%2元，还差%3元")
                              .arg(Money::fixed(due / 100.0), Money::fixed(paid / 100.0),
                                  Money::fixed((due - paid) / 100.0)));
        if (paid != due)
            return refuse(QStringLiteral("（商品单卖）数据异常，请刷新重试"));
        return std::nullopt;
    }
    const CommoditySale::Card &card = *s.card;
    const qint64 cardPart = wholeCents(s.cardCharge());
    const qint64 balance = wholeCents(card.balance);
    if (card.type == 5) {
        if (paid + erase != cardPart + other)
            return refuse(card.cloud ? QStringLiteral("（商品单卖云会员余额充足）数据异常，请刷新重试3")
                                     : QStringLiteral("（商品单卖会员余额充足）数据异常，请刷新重试3"));
        return std::nullopt;
    }
    if (cardPart <= balance) {
        if (paid == 0 && erase > 0)
            return refuse(card.cloud
                    ? QStringLiteral("会员卡余额充足，不允许抹零")
                    : QStringLiteral("会员卡余额充足，不允许抹零，如需抹零先取消抹零支付再赠送"));
        if (paid + erase != other)
            return refuse(card.cloud ? QStringLiteral("（商品单卖云会员余额不足）数据异常，请刷新重试1")
                                     : QStringLiteral("数据异常，请刷新重试1"));
        return std::nullopt;
    }
    if (paid + erase != cardPart - balance + other)
        return refuse(card.cloud ? QStringLiteral("（商品单卖云会员余额不足）数据异常，请刷新重试2")
                                 : QStringLiteral("（商品单卖会员余额不足）数据异常，请刷新重试2"));
    return std::nullopt;
}

// ---- Writing ----

struct Written
{
    qint64 orderId = 0;
    QString tradeNo;
    double paid = 0;
    double cardPaid = 0;
    QString remainingBalance = QStringLiteral("0");
};

// The counter sale's order, paid or pending; its figures follow once the lines are written.
bool insertOrder(const CommoditySale::Sale &s, const QDateTime &at, Written *w)
{
    w->tradeNo = s.tradeNo.isEmpty() ? Database::createOrderNumber(2) : s.tradeNo;
    const QString time = at.toString(TimeText::kDateTime);
    std::optional<qint64> id;
    if (s.isPay != 0)
        id = Write::insert(
            Write::Statement(
                QStringLiteral(
                    "insert into orders (update_time,is_back,is_free,origin_stadium,user_member_cloud_id,"
                    "user_cloud_id,user_id,member_id,type,status,order_time,pay_time,payTime,pay_price,"
                    "trade_no,admin_name,remark,erase_price,interior_id,source) "
                    "values(?,?,?,?,?,?,?,?,2,1,?,?,?,0,?,?,?,?,?,?)"),
                { time, s.isBack, s.isFree, s.originStadium, s.userMemberCloudId, s.userCloudId, s.userId,
                    s.memberId, time, time, at.toSecsSinceEpoch(), w->tradeNo, g_strOperatorName, s.remark,
                    cents(s.erase), s.interiorId, s.isAlone }),
            QStringLiteral("orders"), kFunction, __LINE__);
    else
        id = Write::insert(
            Write::Statement(
                QStringLiteral("insert into orders (update_time,is_temporary,is_back,origin_stadium,"
                               "user_member_cloud_id,user_cloud_id,pending,user_id,member_id,type,status,"
                               "order_time,pay_price,trade_no,admin_name,remark,source,interior_id) "
                               "values(?,?,?,?,?,?,1,?,?,2,0,?,0,?,?,?,?,?)"),
                // The staff member stays on the parked order: its payment prices the lines by it.
                { time, s.isTemporary, s.isBack, s.originStadium, s.userMemberCloudId, s.userCloudId,
                    s.userId, s.memberId, time, w->tradeNo, g_strOperatorName, s.remark, s.isAlone,
                    s.interiorId }),
            QStringLiteral("orders"), kFunction, __LINE__);
    if (!id)
        return false;
    w->orderId = *id;
    return true;
}

// An item naming a line already bought brings that line to the item's quantity by a return or
// an addition of the difference. The refusal, or nothing.
std::optional<QJsonObject> changeLine(const CommoditySale::Item &item)
{
    const auto line = firstRow(
        QStringLiteral("select number from userBuyRecord where id = ?"), { item.lineId }, kFunction);
    const qint64 bought = line ? line->value(0).toLongLong() : 0;
    const qint64 difference = item.number - bought;
    if (line && difference == 0)
        return std::nullopt;
    const PurchaseRefund::Outcome outcome
        = PurchaseRefund::change(item.lineId, int(qAbs(difference)), difference >= 0 ? 1 : 0);
    if (outcome.reply.value(QStringLiteral("status")).toInt() != 200)
        return outcome.reply;
    return std::nullopt;
}

// One purchase line per new item, each lowering the commodity's running count; items of lines
// already bought change those lines. The refusal, or nothing.
std::optional<QJsonObject> insertLines(const CommoditySale::Sale &s, qint64 orderId, const QDateTime &at)
{
    const QString time = at.toString(TimeText::kDateTime);
    const bool paidNow = s.paidCounterSale();
    for (const CommoditySale::Item &item : s.items) {
        if (item.lineId != 0) {
            if (auto refusal = changeLine(item))
                return refusal;
            continue;
        }
        const double total = s.setMealInOut != 0 ? 0 : lineTotal(item);
        const std::optional<qint64> line = Write::insert(
            Write::Statement(
                QStringLiteral("insert into userBuyRecord (specification,attribute,area_id,billing_record_id,"
                               "commodity_id,commodity_name,number,unit_price,total_price,is_pay,buy_time,"
                               "buyTime,order_id,pay_time,payTime,set_meal_in_out,org_unit_price,"
                               "buy_unit_price) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                { item.specification, item.attribute, item.areaId, s.billingRecordId, item.commodityId,
                    item.name, item.number, item.listPrice, total, s.isPay, time, at.toSecsSinceEpoch(),
                    orderId, paidNow ? time : QString(), paidNow ? at.toSecsSinceEpoch() : 0, s.setMealInOut,
                    item.retailPrice, item.chargedPrice }),
            QStringLiteral("userBuyRecord"), kFunction, __LINE__);
        if (!line)
            return failed();
        if (!Write::run(QStringLiteral("update commodity set repertory = repertory - %1 where id = %2")
                            .arg(item.number)
                            .arg(item.commodityId),
                Mirror::Update, kFunction, __LINE__))
            return failed();
        if (!item.divedePerson.isEmpty()
            && !PurchaseCommissions::write(
                QJsonObject { { QStringLiteral("order_id"), QString::number(orderId) },
                    { QStringLiteral("is_pay"), s.isPay }, { QStringLiteral("is_free"), s.isFree },
                    { QStringLiteral("id"), *line }, { QStringLiteral("number"), item.number },
                    { QStringLiteral("divedePerson"), item.divedePerson } }))
            return failed();
    }
    return std::nullopt;
}

bool raiseRecord(const CommoditySale::Sale &s)
{
    const QString paidPart = s.isPay != 0
        ? QStringLiteral(",already_pay_price = already_pay_price + %1").arg(Money::fixed(s.cardAmount))
        : QString();
    return Write::run(
        QStringLiteral("update billingRecord set price = price + %1,comm = comm + %2%3,"
                       "buy_fee = buy_fee + %1,origin_buy_fee = origin_buy_fee + %4 where id = %5")
            .arg(Money::fixed(s.cardAmount), Money::fixed(s.otherAmount), paidPart,
                Money::fixed(s.retailAmount))
            .arg(s.billingRecordId),
        Mirror::Update, kFunction, __LINE__);
}

// The card's part of a paid counter sale: the smaller of what it is asked and its balance, with
// the points a local member earns on it. The card's one deduction records the use (goods, status
// 2) and the points row (type 2).
bool chargeCard(const CommoditySale::Sale &s, Written *w)
{
    const CommoditySale::Card &card = *s.card;
    if (card.type == 5)
        return true;
    const double amount = cents(qMin(s.cardCharge(), card.balance));
    if (!Money::isPositive(amount, Money::Precision::Cents))
        return true;
    const int perPoint = g_jsonIntegralSetting.value(QStringLiteral("commodity")).toVariant().toInt();
    const int points = !card.cloud && perPoint > 0 ? int(amount / perPoint) : 0;
    QString spoken;
    if (!MemberCardMgr::GetInstance().updateMemberCardBalance(int(w->orderId), int(card.memberId), amount, 0,
            points, spoken, card.cloud ? int(card.originStadium) : 0, 2, 2, 0))
        return false;
    w->cardPaid = amount;
    const auto left = card.cloud
        ? firstRow(QStringLiteral("select balance from userMemberCloud where id = ? and stadium_id = ?"),
            { card.memberId, card.originStadium }, kFunction)
        : firstRow(
            QStringLiteral("select balance from userMember where id = ?"), { card.memberId }, kFunction);
    if (left)
        w->remainingBalance = Money::fixed(left->value(0).toDouble());
    return true;
}

// Units of a paid counter sale leave the area's batches at the prices charged. The amount allotted
// to them is all the sale brought, the card's part with the pay lines: goods paid by card are no
// loss.
std::optional<QJsonObject> deductStock(const CommoditySale::Sale &s, const Written &w)
{
    QJsonObject items;
    for (const CommoditySale::Item &item : s.items)
        if (item.lineId == 0)
            items.insert(QString::number(items.size()),
                QJsonObject { { QStringLiteral("commodity_id"), item.commodityId },
                    { QStringLiteral("number"), item.number },
                    { QStringLiteral("buy_unit_price"), item.chargedPrice },
                    { QStringLiteral("area_id"), item.areaId } });
    const StockDeduction::Outcome outcome = StockDeduction::commodityInventoryRecordSurplus(
        items, int(w.orderId), 1, s.memberId != 0 ? 1 : 0, cents(w.paid + w.cardPaid));
    if (!outcome.stored)
        return refuse(QStringLiteral("添加失败"));
    if (!outcome.ok())
        return refuse(StockDeduction::shortfallMessage(outcome));
    return std::nullopt;
}

bool updateOrder(const CommoditySale::Sale &s, const Written &w)
{
    // Paid: what the pay lines brought and the charge less the erase. Pending: the card part,
    // as the payment of orders reads it.
    const double payPrice = s.isPay != 0 && s.isFree != 0 ? 0 : w.paid;
    const double orderPrice = s.isPay != 0 ? s.charged() - s.erase : s.cardCharge();
    return Write::run(
        QStringLiteral("update orders set pay_price = %1,order_price = %2,comm = comm + %3 where id = %4")
            .arg(Money::fixed(payPrice), Money::fixed(orderPrice), Money::fixed(s.otherAmount))
            .arg(w.orderId),
        Mirror::Update, kFunction, __LINE__);
}

// What the notices of a paid counter sale tell of its card: the holder's phone, balance, card
// type and name, read once the card has paid.
SaleNotices::Sale noticesOf(const CommoditySale::Sale &s, const Written &w, const QDateTime &at)
{
    SaleNotices::Sale notices;
    notices.paidCounterSale = s.paidCounterSale();
    notices.orderId = w.orderId;
    notices.charged = s.charged();
    notices.erase = s.erase;
    notices.gift = s.isFree != 0;
    if (!s.paidCounterSale() || s.isFree != 0 || !s.card)
        return notices;
    const CommoditySale::Card &card = *s.card;
    const qint64 userId = card.cloud ? s.userCloudId : s.userId;
    const auto user = firstRow(card.cloud ? QStringLiteral("select tel from userCloud where id = ?")
                                          : QStringLiteral("select tel from user where id = ?"),
        { userId }, kFunction);
    if (!user)
        return notices;
    const auto member = firstRow(card.cloud
            ? QStringLiteral("select sum(balance) as balance,type,name from userMemberCloud where id = ?")
            : QStringLiteral("select sum(balance) as balance,type,name from userMember where id = ?"),
        { card.memberId }, kFunction);
    SaleNotices::CardConsumption consumption;
    consumption.tel = user->value(0).toString();
    consumption.charged = s.charged();
    consumption.saleTime = at.toString(TimeText::kDateTime);
    consumption.balance = member ? member->value(0).toDouble() : 0;
    consumption.cardType = member ? member->value(1).toInt() : card.type;
    consumption.memberName = member ? member->value(2).toString() : QString();
    consumption.orderId = w.orderId;
    consumption.userId = userId;
    notices.member = SaleNotices::memberText(w.cardPaid, consumption.balance);
    notices.wechat.append(consumption);
    return notices;
}

} // namespace

double CommoditySale::Sale::cardCharge() const
{
    // A table-fee card pays no commodities, so its level gives them no discount either: the pay
    // lines cover the whole total.
    if (!card || card->type == 5 || Money::equal(card->levelDiscount, 1, Money::Precision::Intermediate))
        return cardAmount;
    // The level discount goes once onto each line: a line at a member or staff price carries its
    // discount already.
    double discounted = 0;
    double plain = 0;
    for (const Item &item : items)
        if (item.known && item.cardPays && item.lineId == 0)
            (item.priceReplaced ? discounted : plain) += lineTotal(item);
    return Money::cents(discounted + plain * card->levelDiscount, Money::Rounding::Binary);
}

std::optional<QJsonObject> CommoditySale::check(const QJsonObject &value, Sale *sale)
{
    Sale &s = *sale;
    bool itemsRead = false;
    s = readSale(value, &itemsRead);
    if (s.items.isEmpty() && itemsRead)
        return refuse(QStringLiteral("添加失败，没有商品信息"));
    if (!itemsRead || !readPayments(value, &s))
        return refuse(QStringLiteral("（商品单卖）数据异常，请刷新重试"));
    if (customerOverreaches(s))
        return refuse(NoRight::text());
    // A member's prices and card for a customer's terminal: its member's own card.
    if (auto refusal = MoneyRights::checkCardProof(value, s.server))
        return refusal;
    // Giving goods away and erasing take the same rights as on a table's bill.
    MoneyRights::Settlement money;
    money.free = s.isFree != 0;
    money.erase = s.erase;
    money.server = s.server;
    if (auto refusal = MoneyRights::checkSettlement(money))
        return refusal;
    // The login's erase limit holds here as at a table's checkout.
    if (Money::exceeds(s.erase, RolePermissions::actingEraseLimit(), Money::Precision::Cents))
        return refuse(QStringLiteral("抹零金额超出最大抹零额度"));
    s.levelDiscount = levelDiscount(s);
    const auto asked = unitsAsked(s.items);
    for (const Item &item : s.items)
        if (auto refusal = checkItem(s, item, asked))
            return refusal;
    if (s.counterSale()) {
        s.memberPrices = (s.memberId != 0 || s.userMemberCloudId != 0) && g_nCommMember != 0;
        s.staffPrices = s.interiorId != 0 && g_nCommInterior != 0;
    }
    if (s.tableSale()) {
        if (auto refusal = checkRecord(&s))
            return refusal;
    }
    priceItems(&s);
    if (auto refusal = checkPriceChange(s))
        return refusal;
    if (s.tableSale())
        return checkPrepaid(s);
    if (s.isFree == 0 && (s.memberId != 0 || s.userMemberCloudId != 0)) {
        s.card = readCard(s);
        // A paid sale names a card that pays: a missing or inactive one is no card.
        if (!s.card && s.isPay != 0)
            return refuse(QStringLiteral("会员卡不可用，请刷新重试"));
    }
    if (s.isPay != 0 && s.isFree == 0)
        return checkPayments(s);
    return std::nullopt;
}

double CommoditySale::quotaAmount(const Sale &s)
{
    double amount = s.charged();
    for (const Item &item : s.items) {
        if (item.lineId == 0)
            continue;
        const auto line
            = firstRow(QStringLiteral("select number from userBuyRecord where is_refund = 0 and id = ?"),
                { item.lineId }, kFunction);
        const qint64 added = line ? item.number - line->value(0).toLongLong() : 0;
        if (added <= 0)
            continue;
        if (const auto addition = PurchaseRefund::tableAddition(item.lineId, int(added), 1))
            amount += addition->amount;
    }
    return cents(amount);
}

QJsonObject CommoditySale::buyRecord(const QJsonObject &value, bool *refused)
{
    Sale s;
    const auto refusal = check(value, &s);
    if (refused)
        *refused = refusal.has_value();
    if (refusal)
        return *refusal;
    const QDateTime at = SystemClock::now();
    Written w;
    if (s.counterSale() && s.isPay == 0)
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("商品"), QStringLiteral("商品挂单"),
            QStringLiteral("挂单成功"));
    if (s.counterSale() && !insertOrder(s, at, &w))
        return failed();
    const qint64 orderId = s.counterSale() ? w.orderId : s.recordOrderId;
    if (auto refusal = insertLines(s, orderId, at))
        return *refusal;
    // A customer's terminal's own order never holds units the staff sell from: it takes them when
    // it is paid, and holds them only against the other terminals, as its tie tells.
    if (s.counterSale() && s.isPay == 0 && RemoteCaller::fromCustomer()
        && (!CustomerTables::tieGoodsOrder(value, orderId)
            || !tables::userBuyRecord::releaseCopy(orderId, kFunction, __LINE__)))
        return failed();

    tables::payRecord::Line base;
    base.ownerId = orderId;
    base.kind = 2;
    base.isPay = true;
    base.userId = s.userId;
    base.stamp(at);
    if (!tables::payRecord::insertPayLines(s.pay, base, kFunction, __LINE__, &w.paid))
        return failed();

    if (s.tableSale()) {
        if (!raiseRecord(s))
            return failed();
    } else {
        if (s.isPay != 0 && s.card && !chargeCard(s, &w))
            return failed();
        if (s.isPay != 0) {
            const QString time = at.toString(TimeText::kDateTime);
            if (!Money::isZero(s.charged(), Money::Precision::Cents)
                && !Database::statement(time,
                    QStringLiteral(
                        "update statement set commodityPrice = commodityPrice + %1,omitLooseChange = "
                        "omitLooseChange + %2 where date = '%3';")
                        .arg(Money::fixed(s.charged()), Money::fixed(s.erase), time.left(10))))
                return failed();
            if (auto refusal = deductStock(s, w))
                return *refusal;
        }
        if (!updateOrder(s, w))
            return failed();
    }

    QJsonObject reply = BridgeReply::ok(s.isFree != 0 ? QStringLiteral("赠送成功")
            : s.isPay != 0                            ? QStringLiteral("购买成功")
                                                      : QStringLiteral("添加成功"));
    if (s.counterSale()) {
        reply.insert(QStringLiteral("order_id"), w.orderId);
        reply.insert(QStringLiteral("trade_no"), w.tradeNo);
    }

    const SaleNotices::Sale notices = noticesOf(s, w, at);
    const qint64 recordId = s.billingRecordId;
    TransactionScope::afterCommit([notices, recordId, s, w] {
        if (recordId != 0)
            BillingMgr::GetInstance().CalculateCostHander(int(recordId), 0);
        Database::memberBalanceChanged(
            int(s.memberId), int(s.userMemberCloudId), w.remainingBalance, int(s.originStadium));
        SaleNotices::send(notices);
    });
    return reply;
}

QJsonObject CommoditySale::keep(const QJsonObject &value)
{
    const char *const function = "Orders::commodityKeepPendingOrder";
    const qint64 orderId = integer(value, "id");
    // Only an unpaid parked order takes goods: a paid one would never charge them, and one being
    // paid by code would be paid for less than it holds.
    const auto order
        = firstRow(QStringLiteral("select member_id,interior_id,user_member_cloud_id from orders "
                                  "where id = ? and type = 2 and status = 0 and pending = 1 and "
                                  "is_temporary = 0"),
            { orderId }, function);
    const tables::onlinePayOrderRecord::Outstanding online
        = tables::onlinePayOrderRecord::outstanding(orderId, function);
    if (!order || !online.read || online.inProgress || !online.paidTransactions.isEmpty())
        return refuse(QStringLiteral("添加失败，当前订单不可添加"));

    Sale s;
    s.memberId = order->value(0).toLongLong();
    s.interiorId = order->value(1).toLongLong();
    s.userMemberCloudId = order->value(2).toLongLong();
    const bool itemsRead = readItems(value.value(QStringLiteral("data")).toObject(), &s.items);
    if (!itemsRead)
        return refuse(QStringLiteral("（商品单卖）数据异常，请刷新重试"));
    if (s.items.isEmpty())
        return refuse(QStringLiteral("添加失败，没有商品信息"));
    // Items that name a line already bought belong to the table's purchase changes, not here.
    for (Item &item : s.items)
        item.lineId = 0;
    const auto asked = unitsAsked(s.items);
    for (const Item &item : s.items)
        if (auto refusal = checkItem(s, item, asked)) {
            logJsonObject(*refusal);
            return *refusal;
        }
    // The order's lines carry the retail price; its payment prices them by the member or staff
    // member the order names.
    priceItems(&s);
    if (auto refusal = checkPriceChange(s))
        return *refusal;
    if (auto refusal = insertLines(s, orderId, SystemClock::now()))
        return *refusal;
    if (!Write::run(
            QStringLiteral("update orders set order_price = order_price + %1,comm = comm + %2 where id = %3")
                .arg(Money::fixed(s.cardAmount), Money::fixed(s.otherAmount))
                .arg(orderId),
            Mirror::Update, function, __LINE__))
        return failed();
    return BridgeReply::ok(QStringLiteral("添加成功"));
}
