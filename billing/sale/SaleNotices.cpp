/*
 * Builds and sends the messages around a commodity sale. announceRequest() works from the raw
 * request, while send() works from figures the sale has already computed: it speaks the summary,
 * then sends the card notices, then pushes the commodity list. The text builders change nothing,
 * but summaryText() asks CheckoutMgr for the order's payments, so the order id must be known by
 * then. Venue name, venue id and the voice switch come from global state.
 */
#include "billing/sale/SaleNotices.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "services/JsonRead.h"
#include "services/jobs/Construct.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/RemoteCaller.h"

#include <QDebug>

namespace {

// The card-consumption kind of the cloud's WeChat notices.
constexpr int kCardConsumption = 1;

} // namespace

QString SaleNotices::requestText(int server)
{
    switch (server) {
    case 2:
        return QStringLiteral("收到小程序端的购买商品请求");
    case 3:
        return QStringLiteral("收到APP端的购买商品请求");
    case 4:
        return QStringLiteral("收到智慧屏端的购买商品请求");
    default:
        return QString();
    }
}

void SaleNotices::announceRequest(const QJsonObject &request)
{
    // A missing or unreadable `server` counts as 0, which is a request that is not announced.
    const qint64 server = JsonRead::integerOr(request.value(QStringLiteral("server")), 0);
    const qint64 isAlone = JsonRead::integerOr(request.value(QStringLiteral("is_alone")), 0);
    if (server == 0 || isAlone >= 1)
        return;
    // The dispatcher announces the terminals' purchase commands it serves.
    const int caller = RemoteCaller::kind();
    if (caller == RemoteCaller::kMiniProgram || caller == RemoteCaller::kApp
        || caller == RemoteCaller::kSmartScreen)
        return;
    Database::multiportTtsAndNotification(static_cast<int>(server), requestText(static_cast<int>(server)),
        QStringLiteral("buyRecords"), request, QJsonObject());
}

QString SaleNotices::cardTypeName(int type)
{
    // The range check keeps types outside 1 to 5 away from cardKindName().
    return type >= 1 && type <= 5 ? CheckoutMgr::cardKindName(type) : QStringLiteral("未知");
}

QJsonObject SaleNotices::wechatNotice(const CardConsumption &c)
{
    // `order_id` and `user_id` travel as strings but `cardType` as a number. `keyword6` joins card
    // kind and member name with a hyphen, as in "次卡-" followed by the name.
    return QJsonObject { { QStringLiteral("tel"), c.tel }, { QStringLiteral("keyword1"), g_strStadiumName },
        { QStringLiteral("keyword2"), Money::centsText(c.charged) },
        { QStringLiteral("keyword3"), QStringLiteral("0") }, { QStringLiteral("keyword4"), c.saleTime },
        { QStringLiteral("keyword5"), Money::centsText(c.balance) },
        { QStringLiteral("keyword6"), cardTypeName(c.cardType) + QLatin1Char('-') + c.memberName },
        { QStringLiteral("order_id"), QString::number(c.orderId) },
        { QStringLiteral("venue_id"), g_strStadiumId },
        { QStringLiteral("user_id"), QString::number(c.userId) },
        { QStringLiteral("cardType"), c.cardType } };
}

QString SaleNotices::memberText(double deducted, double balance)
{
    return QStringLiteral("会员卡扣除") + Money::centsText(deducted) + QStringLiteral("元，会员卡剩余")
        + Money::centsText(balance) + QStringLiteral("元");
}

QString SaleNotices::summaryText(
    qint64 orderId, double charged, double erase, bool gift, const QString &member)
{
    QString text = QStringLiteral("商品一共") + Money::centsText(charged) + QStringLiteral("元，");
    text += CheckoutMgr::spokenPayments(orderId, 2);
    // Tested at cent precision, so an erase that is zero in cents adds no "抹零0元".
    if (!Money::isZero(erase, Money::Precision::Cents))
        text += QStringLiteral("抹零") + Money::centsText(erase) + QStringLiteral("元，");
    if (gift)
        text += QStringLiteral("全部免单");
    return text + member;
}

void SaleNotices::send(const Sale &sale)
{
    // Only the speech depends on this condition; the notices and the list below go out for table
    // sales too.
    if (sale.paidCounterSale && g_nPayVoice != 0) {
        const QString spoken = summaryText(sale.orderId, sale.charged, sale.erase, sale.gift, sale.member);
        qDebug().noquote() << spoken << "ttsString+ttsPay+ttsMember";
        TTsMessageClass::instance()->speak(spoken);
    }
    for (const CardConsumption &c : sale.wechat) {
        // A card without a phone number is passed over, and the remaining cards still get their
        // notices.
        if (!c.tel.isEmpty())
            Construct::runMessageNotification(kCardConsumption, wechatNotice(c));
    }
    // Outside both conditions, because stock counts change even when nothing is spoken or sent.
    pushCommodityList();
}

void SaleNotices::pushCommodityList()
{
    CommodityCatalogue::pushToTerminals();
}
