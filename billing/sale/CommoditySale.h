#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A sale of commodities: hung on a running table session (its billing record carries the
// purchase until the table's checkout) or sold over the counter with an order of its own, paid at
// once (cash lines, member card, erase, gift) or parked as a pending order. Every item becomes a
// purchase line and lowers the commodity's running count `repertory` (but for a customer's
// terminal's own unpaid order, which takes its units when it is paid); a paid counter sale also
// takes its units out of the area's stock batches at once. Every sale is checked against the
// count of the area: the units in its batches less those every open line holds; a customer's
// terminal's, less what the other terminals hold besides (CustomerTables::unitsHeldFromCaller).
//
// The checks read only, so an operation may run them and ask the cashier about the table's
// quota before its transaction opens; buyRecord runs them again inside the transaction and
// then writes everything or, with any reply but status 200, leaves the caller to roll back.
namespace CommoditySale {

// One item of the request's "data".
struct Item
{
    bool hasArea = false;
    bool hasCommodity = false;
    bool hasName = false;
    bool hasNumber = false;
    bool hasUnitPrice = false;
    qint64 areaId = 0;
    qint64 commodityId = 0;
    qint64 number = 0;
    qint64 lineId = 0; // an existing purchase line whose quantity the item changes
    QString name;
    QString specification;
    QString attribute;
    QString divedePerson;
    double unitPrice = 0;
    double memberPrice = 0;
    double interiorPrice = 0;
    bool hasMemberPrice = false; // the request names a member price
    bool hasInteriorPrice = false; // the request names a staff price

    // Worked out by the checks.
    double retailPrice = 0; // org_unit_price
    double listPrice = 0; // unit_price of the line
    double chargedPrice = 0; // buy_unit_price of the line
    bool cardPays = false; // the commodity allows payment by member card
    bool known = false; // the commodity has a row
    bool priceReplaced = false; // a member or staff price stands for the retail price
};

// The member card that pays a paid counter sale.
struct Card
{
    bool cloud = false;
    qint64 memberId = 0; // userMember.id, or userMemberCloud.id
    qint64 originStadium = 0;
    int type = 1; // MemberCardType
    double balance = 0;
    double levelDiscount = 1; // the level's commodity discount, for lines at their retail price
};

// A request as read, and what the checks work out. Amounts are in yuan, normalised to cents.
struct Sale
{
    int isAlone = 0;
    int server = 0;
    int isTemporary = 0;
    int isFree = 0;
    int isBack = 0;
    int isPay = 0;
    int setMealInOut = 0;
    qint64 billingRecordId = 0;
    qint64 memberId = 0;
    qint64 userCloudId = 0;
    qint64 userMemberCloudId = 0;
    qint64 originStadium = 0;
    qint64 interiorId = 0;
    qint64 userId = 0;
    double erase = 0;
    QString remark;
    QString tradeNo; // the request's "order_id" text
    QJsonObject pay;
    QList<Item> items;

    double levelDiscount = 1; // d: the buyer's level discount on member prices
    bool memberPrices = false;
    bool staffPrices = false;
    qint64 recordOrderId = 0; // a table sale's order
    bool pricesChanged = false; // a new line asks a price other than the catalogue's
    std::optional<Card> card; // a paid counter sale's paying card

    // Charged amounts of the lines: C (card-payable), O (other) and R (retail).
    double cardAmount = 0;
    double otherAmount = 0;
    double retailAmount = 0;
    double payments = 0; // what the pay lines "0" to "3" book

    bool tableSale() const { return billingRecordId != 0; }
    bool counterSale() const { return billingRecordId == 0; }
    bool paidCounterSale() const { return counterSale() && isPay != 0; }
    // C after the card's level discount: what the card is asked for.
    double cardCharge() const;
    // What the sale charges: the card part after the level discount plus the other part.
    double charged() const { return cardCharge() + otherAmount; }
};

// The sale's checks in their order, reading only. The refusal (status 400, or 200 for nothing
// to do) or nothing, with `*sale` filled in.
std::optional<QJsonObject> check(const QJsonObject &value, Sale *sale);

// What a table sale adds to its bill, for the quota question: the new lines' charge and the
// units added to lines already bought, at those lines' prices.
double quotaAmount(const Sale &sale);

// Records the sale inside the caller's transaction. Any reply but status 200 leaves the caller
// to roll back; work that follows the sale (the re-pricing of the table, the notices, the
// balance pushed to the page) waits for the commit. `*refused` tells a refusal of the checks,
// which wrote nothing, from a write that failed.
QJsonObject buyRecord(const QJsonObject &value, bool *refused = nullptr);

// Adds goods {"id": the order, "data": items as a sale sends them} to an unpaid parked commodity
// order, inside the caller's transaction: the items checked as a counter sale's (area, stock of
// the area with every item of one commodity counted together), written as its lines are, and the
// order's card-payable and other amounts raised by their charges. 200 "添加成功", or the refusal
// (nothing written) or 400 "添加失败" for a write that failed (the caller rolls back).
QJsonObject keep(const QJsonObject &value);

} // namespace CommoditySale
