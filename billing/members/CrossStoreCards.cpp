#include "billing/members/CrossStoreCards.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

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

// The use row an earlier deduction under this venue's key wrote, if any.
QJsonObject keyedUse(const QString &key, qint64 venue)
{
    return Database::selectListOne(
        QStringLiteral(
            "select member_id,value,balance from memberCardUseRecord where is_our = 0 and request_key = ")
        + SqlQuote::text(key) + QStringLiteral(" and gone_stadium = ") + SqlQuote::integer(venue)
        + QStringLiteral(" limit 1"));
}

} // namespace

QJsonObject CrossStoreCards::balance(const QJsonObject &value)
{
    const QJsonObject card = activeCard(value);
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("查询失败，未查询到当前会员卡"));
    return withBalance(BridgeReply::ok(QStringLiteral("查询成功")), balanceCents(card));
}

QJsonObject CrossStoreCards::deduct(const QJsonObject &value, qint64 askingVenue)
{
    const QJsonValue sent = value.value(QStringLiteral("subBalance"));
    QLOG_ERROR() << sent.toVariant().toString() << "subBalance1" << kDeduct;
    double amount = 0;
    // Some money in whole cents: nothing is given back through a deduction, and an amount beyond
    // the cent is refused, never rounded.
    JsonRead::Amount bounds;
    bounds.zero = false;
    if (!JsonRead::amount(sent, bounds, &amount))
        return BridgeReply::fail(QStringLiteral("卡扣失败，扣除金额错误"));
    const qint64 cents = Money::wholeCents(amount, Money::Rounding::Decimal);
    QLOG_ERROR() << cents << "subBalance" << kDeduct;
    // The key the asking venue gives its deduction: short printable text, or none at all.
    QString key;
    if (!JsonRead::requestKey(value.value(QStringLiteral("request_key")), &key))
        return BridgeReply::fail(QStringLiteral("卡扣失败，请求编号错误"));
    const qint64 asked = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    if (!key.isEmpty()) {
        // A repeat (a lost reply, a retry) answers what the first request did; the key names
        // one deduction, so other money under it is refused.
        const QJsonObject first = keyedUse(key, askingVenue);
        if (!first.isEmpty()) {
            const bool same = first.value(QStringLiteral("member_id")).toVariant().toLongLong() == asked
                && Money::wholeCents(
                       first.value(QStringLiteral("value")).toVariant().toDouble(), Money::Rounding::Decimal)
                    == cents;
            if (!same)
                return BridgeReply::fail(QStringLiteral("卡扣失败，请求编号已用于其他扣款"));
            return withBalance(BridgeReply::ok(QStringLiteral("卡扣成功")), balanceCents(first));
        }
    }
    const QJsonObject card = activeCard(value);
    if (card.isEmpty())
        return BridgeReply::fail(QStringLiteral("查询失败，未查询到当前会员卡"));
    const qint64 before = balanceCents(card);
    QLOG_ERROR() << before << "subBalance2" << kDeduct;
    if (cents > before)
        return BridgeReply::fail(QStringLiteral("扣除失败，余额不足"));

    const qint64 cardId = card.value(QStringLiteral("id")).toVariant().toLongLong();
    const double left = static_cast<double>(before - cents) / 100;
    // Commands run one after another on this thread, so the balance read is the one replaced.
    if (!Write::run(QStringLiteral("update userMember set balance=") + SqlQuote::money(left)
                + QStringLiteral(" where id = ") + SqlQuote::integer(cardId),
            Mirror::Update, kDeduct, __LINE__))
        return BridgeReply::fail(QStringLiteral("卡扣失败，原店执行失败"));
    // The card's journal follows its balance: a use at the asking venue, money, with the key. Its
    // status stays 0 until the card-use import brings that venue's record of it, which then
    // names this row instead of adding a second one.
    if (!Write::insert(
            Write::Statement(
                QStringLiteral("insert into memberCardUseRecord (member_id,value,date,type,status,"
                               "balance,is_our,gone_stadium,request_key) values (?,?,?,1,0,?,0,?,?)"),
                { cardId, static_cast<double>(cents) / 100, SystemClock::now().toString(TimeText::kDateTime),
                    left, askingVenue, key }),
            QStringLiteral("memberCardUseRecord"), kDeduct, __LINE__))
        return BridgeReply::fail(QStringLiteral("卡扣失败，原店执行失败"));
    const QJsonObject reply = withBalance(BridgeReply::ok(QStringLiteral("卡扣成功")), before - cents);
    QLOG_ERROR() << reply << "returnData" << kDeduct;
    return reply;
}
