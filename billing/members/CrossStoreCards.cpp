#include "billing/members/CrossStoreCards.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"


namespace {

const char *const kDeduct = "User::multipleShopSubtractMemberBalance";

QJsonObject activeCard(const QJsonObject &value)
{
    return Database::selectListOne(QStringLiteral("select * from userMember where status = 1 and id = ")
        + SqlQuote::integer(JsonRead::integerOr(value.value(QStringLiteral("id")), 0)));
}

qint64 balanceCents(const QJsonObject &card)
{
    return Money::wholeCents(card.value(QStringLiteral("balance")).toVariant().toDouble(), Money::Rounding::Decimal);
}

QJsonObject withBalance(QJsonObject reply, qint64 cents)
{
    reply.insert(QStringLiteral("balance"), static_cast<double>(cents) / 100);
    return reply;
}

} // namespace

QJsonObject CrossStoreCards::balance(const QJsonObject &value)
{
    const QJsonObject card = activeCard(value);
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("查询失败，未查询到当前会员卡"));
    return withBalance(BridgeReply::ok(QStringLiteral("查询成功")), balanceCents(card));
}

QJsonObject CrossStoreCards::deduct(const QJsonObject &value)
{
    const QJsonValue sent = value.value(QStringLiteral("subBalance"));
    QLOG_ERROR() << sent.toVariant().toString() << "subBalance1" << kDeduct;
    double amount = 0;
    // Nothing is given back through a deduction, and an amount of no cent takes nothing.
    if (!JsonRead::money(sent, &amount) || !Money::isValid(amount)
        || Money::wholeCents(amount, Money::Rounding::Decimal) <= 0)
        return BridgeReply::fail(QStringLiteral("卡扣失败，扣除金额错误"));
    const qint64 cents = Money::wholeCents(amount, Money::Rounding::Decimal);
    QLOG_ERROR() << cents << "subBalance" << kDeduct;
    const QJsonObject card = activeCard(value);
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("查询失败，未查询到当前会员卡"));
    const qint64 before = balanceCents(card);
    QLOG_ERROR() << before << "subBalance2" << kDeduct;
    if (cents > before)
        return BridgeReply::fail(QStringLiteral("扣除失败，余额不足"));

    const qint64 cardId = card.value(QStringLiteral("id")).toVariant().toLongLong();
    const QString left = SqlQuote::money(static_cast<double>(before - cents) / 100);
    // Commands run one after another on this thread, so the balance read is the one replaced.
    // No use row here: the venue that took the payment records the use, and the card-use import
    // brings it back; a row of our own as well would count the use twice.
    if (!Write::run(QStringLiteral("update userMember set balance=") + left + QStringLiteral(" where id = ")
                + SqlQuote::integer(cardId),
            Mirror::Update, kDeduct, __LINE__))
        return BridgeReply::fail(QStringLiteral("卡扣失败，原店执行失败"));
    const QJsonObject reply = withBalance(BridgeReply::ok(QStringLiteral("卡扣成功")), before - cents);
    QLOG_ERROR() << reply << "returnData" << kDeduct;
    return reply;
}
