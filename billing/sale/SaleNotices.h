#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

// What a sale of commodities tells people about itself: the cashier hears of a remote terminal's
// request at once; a paid counter sale is summed up aloud; a member whose card paid gets a WeChat
// notice; and the remote terminals get the commodity list, whose available counts changed.
//
// Apart from the announcement, which comes before anything is checked, these go out only once
// the sale is stored: the sale hands its figures to send() after its commit (or registers it with
// TransactionScope::afterCommit). Amounts are spoken and sent in cents without trailing zeros,
// never cut to six significant digits.
namespace SaleNotices {

// ---- The announcement of a remote request ----

// "收到小程序端的购买商品请求" (server 2), "收到APP端的购买商品请求" (3), "收到智慧屏端的购买商品请求" (4);
// else empty.
QString requestText(int server);
// Announces a request of `request`'s "server" whose "is_alone" is below 1: spoken as the venue
// allows, a desktop notice, and for a table's purchase a message row. A command the websocket
// dispatcher serves is announced by the dispatcher itself, so it is not announced twice here.
void announceRequest(const QJsonObject &request);

// ---- The WeChat notice of a card consumption ----

struct CardConsumption
{
    QString tel; // the member's user's phone number; no notice without one
    double charged = 0; // the whole charged amount of the sale
    QString saleTime; // "yyyy-MM-dd hh:mm:ss"
    double balance = 0; // the member's balance after the deduction
    int cardType = 0; // MemberCardType
    QString memberName;
    qint64 orderId = 0;
    qint64 userId = 0; // the local user, or the cloud member's user
};

// "储值卡", "次卡", "小时卡", "期限卡", "台费卡" for types 1 to 5; "未知" for any other.
QString cardTypeName(int type);
// The notice as the cloud's card-consumption path takes it.
QJsonObject wechatNotice(const CardConsumption &consumption);

// ---- The spoken summary of a paid counter sale ----

// "会员卡扣除<deducted>元，会员卡剩余<balance>元"
QString memberText(double deducted, double balance);
// "商品一共<charged>元，" the payments of the order ("现金支付28元，" …), "抹零<erase>元，" when
// there is an erase, "全部免单" for a gift, then the member text.
QString summaryText(qint64 orderId, double charged, double erase, bool gift, const QString &member);

// ---- After the commit ----

struct Sale
{
    bool paidCounterSale = false; // a counter sale paid at once (or given away)
    qint64 orderId = 0;
    double charged = 0; // card amount after the level discount plus the other amount
    double erase = 0;
    bool gift = false;
    QString member; // memberText() of the card that paid, or empty
    QList<CardConsumption> wechat; // one per card that paid (local, cloud)
};

// Speaks the summary of a paid counter sale when the venue voices payments, sends the WeChat
// notices of members with a phone number, and pushes the commodity list. Every sale that was
// stored calls it once; a refused sale does not.
void send(const Sale &sale);

// The commodity list pushed to the remote terminals (channel "commodity", "commodityLists").
void pushCommodityList();

} // namespace SaleNotices
