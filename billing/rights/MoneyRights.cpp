#include "billing/rights/MoneyRights.h"

#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/rights/RolePermissions.h"
#include "db/FirstRow.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/PasswordHash.h"
#include "services/remote/PasswordAttempts.h"
#include "services/remote/RemoteCaller.h"

#include <QVariant>

namespace {

// A customer's terminal holds no right at all: there is nothing to ask for.
QJsonObject noRight()
{
    return BridgeReply::fail(NoRight::text());
}

// "source" not 0: the smart screen took the money itself.
bool claimsScreenPayment(const QJsonObject &request)
{
    const QJsonValue source = request.value(QStringLiteral("source"));
    return !source.isUndefined() && !source.isNull() && JsonRead::integerOr(source, 1) != 0;
}

bool claimsMoney(const QJsonObject &pay)
{
    for (auto it = pay.begin(); it != pay.end(); ++it)
        if (!Money::isZero(JsonRead::moneyOr(it.value().toObject().value(QStringLiteral("money")), 0),
                Money::Precision::Cents))
            return true;
    return false;
}

// Without the unlimited-discount right a role goes no lower than a whole-bill discount the
// venue listed (entire_id names it; its stored factor is the floor).
bool discountAllowed(double discount, qint64 listedId)
{
    if (discount >= 1 || RolePermissions::actingHolds(QStringLiteral("unlimitedDiscounts")))
        return true;
    if (listedId <= 0)
        return false;
    const auto row = firstRow(QStringLiteral("select discount from entireDiscount where id = ?"),
        { listedId }, "MoneyRights::checkSettlement");
    if (!row)
        return false;
    const double floor = row->value(0).toDouble();
    return !Money::exceeds(floor, discount, Money::Precision::Intermediate);
}

} // namespace

bool MoneyRights::fromCustomer(int server)
{
    return RemoteCaller::fromCustomer() || RemoteCaller::isCustomerKind(server);
}

MoneyRights::Settlement MoneyRights::fromRequest(const QJsonObject &r)
{
    Settlement s;
    s.free = JsonRead::integerOr(r.value(QStringLiteral("is_free")), 0) != 0;
    s.park = JsonRead::integerOr(r.value(QStringLiteral("credit")), 0) != 0;
    s.erase = JsonRead::moneyOr(r.value(QStringLiteral("erase_price")), 0);
    s.discount = JsonRead::moneyOr(r.value(QStringLiteral("entire_discount")), 1.0);
    s.discountId = JsonRead::integerOr(r.value(QStringLiteral("entire_id")), 0);
    s.pay = r.value(QStringLiteral("pay")).toObject();
    s.server = static_cast<int>(JsonRead::integerOr(r.value(QStringLiteral("server")), 0));
    return s;
}

std::optional<QJsonObject> MoneyRights::checkSettlement(const Settlement &s)
{
    const bool erases = Money::exceeds(s.erase, 0, Money::Precision::Cents);
    const bool special = s.free || s.park || erases || s.discount < 1;
    if (fromCustomer(s.server)) {
        // No payment service confirms anything yet: every claimed payment is refused.
        if (special || claimsMoney(s.pay))
            return noRight();
        return std::nullopt;
    }
    if (s.free)
        if (auto refusal = RolePermissions::requireActing(QStringLiteral("unlimitedDiscounts")))
            return refusal;
    if (s.park)
        if (auto refusal = RolePermissions::requireActing(QStringLiteral("pooltableorder")))
            return refusal;
    if (erases)
        if (auto refusal = RolePermissions::requireActing(QStringLiteral("erasePrice")))
            return refusal;
    if (!discountAllowed(s.discount, s.discountId))
        return RolePermissions::refusal(QStringLiteral("unlimitedDiscounts"));
    return std::nullopt;
}

bool MoneyRights::screenPays(const QJsonObject &request)
{
    return RemoteCaller::kind() == RemoteCaller::kSmartScreen && claimsScreenPayment(request);
}

std::optional<QJsonObject> MoneyRights::checkScreenPayment(const QJsonObject &request)
{
    const bool claimed = claimsScreenPayment(request);
    const bool screen = RemoteCaller::kind() == RemoteCaller::kSmartScreen;
    if (claimed != screen)
        return noRight();
    if (!screen)
        return std::nullopt;
    // The goods order's lines or the prepayment's own type: money of the payment service only.
    const Settlement s = fromRequest(request);
    const bool special = s.free || s.park || Money::exceeds(s.erase, 0, Money::Precision::Cents)
        || s.discount < 1 || !request.value(QStringLiteral("member")).toObject().isEmpty()
        || JsonRead::integerOr(request.value(QStringLiteral("is_return")), 0) != 0;
    // A prepayment names its money as "price" of its "type": money received, never given back.
    bool foreignMoney = request.contains(QStringLiteral("price"))
        && (JsonRead::integerOr(request.value(QStringLiteral("type")), 0) != PayType::Aggregate
            || !Money::isPositive(
                JsonRead::moneyOr(request.value(QStringLiteral("price")), 0), Money::Precision::Cents));
    for (auto it = s.pay.begin(); it != s.pay.end(); ++it) {
        const QJsonObject line = it.value().toObject();
        if (!Money::isZero(JsonRead::moneyOr(line.value(QStringLiteral("money")), 0), Money::Precision::Cents)
            && JsonRead::integerOr(line.value(QStringLiteral("type")), 0) != PayType::Aggregate)
            foreignMoney = true;
    }
    if (special || foreignMoney)
        return noRight();
    return std::nullopt;
}

std::optional<QJsonObject> MoneyRights::checkCardSale(const QJsonObject &request)
{
    // A free issue waives nothing: its plan costs nothing (the sale checks the plan's price).
    if (JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0) == 1)
        return std::nullopt;
    const double erase = JsonRead::moneyOr(request.value(QStringLiteral("erase_price")), 0);
    if (!Money::isPositive(erase, Money::Precision::Cents))
        return std::nullopt;
    Settlement s;
    s.server = static_cast<int>(JsonRead::integerOr(request.value(QStringLiteral("server")), 0));
    const bool paid = request.contains(QStringLiteral("price"))
        ? Money::isPositive(
            JsonRead::moneyOr(request.value(QStringLiteral("price")), 0), Money::Precision::Cents)
        : claimsMoney(request.value(QStringLiteral("data")).toObject());
    if (paid)
        s.erase = erase;
    else
        s.free = true;
    if (auto refusal = checkSettlement(s))
        return refusal;
    if (paid && Money::exceeds(erase, RolePermissions::actingEraseLimit(), Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("抹零金额超出最大抹零额度"));
    return std::nullopt;
}

std::optional<QJsonObject> MoneyRights::checkCardProof(const QJsonObject &request, int server)
{
    if (!fromCustomer(server))
        return std::nullopt;
    const auto notBound = [](const char *why) {
        return BridgeReply::fail(QStringLiteral("会员卡未绑定：") + QString::fromUtf8(why));
    };
    // Every field that names a member, a card or a venue, read as the operations read it (a
    // whole number or its digits; none, null and "" are 0). A field that reads as nothing else
    // could be taken for 0 here and for an id further on: it is no request of a terminal.
    qint64 memberId = 0, userId = 0, cloudMemberId = 0, cloudUserId = 0, venue = 0;
    const struct
    {
        const char *key;
        qint64 *out;
    } fields[]
        = { { "member_id", &memberId }, { "user_id", &userId }, { "user_member_cloud_id", &cloudMemberId },
              { "user_cloud_id", &cloudUserId }, { "origin_stadium", &venue } };
    for (const auto &f : fields) {
        const QJsonValue v = request.value(QLatin1String(f.key));
        const bool none = v.isUndefined() || v.isNull() || (v.isString() && v.toString().isEmpty());
        if (!none && !JsonRead::integer(v, f.out))
            return notBound("会员信息有误");
    }
    const char *const function = "MoneyRights::checkCardProof";
    // This venue's card (`member_id` is always one of ours) is spent only for the member the
    // cloud signed in at the terminal (`user_id`), and only when it is theirs; the chain's
    // fields beside it change nothing of that.
    if (memberId != 0) {
        if (userId == 0)
            return notBound("未指明会员");
        const auto card
            = firstRow(QStringLiteral("select user_id from userMember where id = ? and status = 1"),
                { memberId }, function);
        if (!card)
            return notBound("会员卡不存在");
        if (card->value(0).toLongLong() != userId)
            return notBound("会员与会员卡不符");
    }
    // A card of another venue of the chain: its copy here names its holder, who must be the
    // chain member named (`user_cloud_id`) at the card's home venue (`origin_stadium`).
    if (cloudMemberId != 0) {
        if (cloudUserId == 0 || venue == 0)
            return notBound("未指明会员");
        const auto card = firstRow(QStringLiteral("select user_id from userMemberCloud where stadium_id = ? "
                                                  "and id = ? and status = 1"),
            { venue, cloudMemberId }, function);
        if (!card)
            return notBound("会员卡不存在");
        if (card->value(0).toLongLong() != cloudUserId)
            return notBound("会员与会员卡不符");
    }
    // The card's payment password, where a terminal sends one, is checked: wrong guesses are
    // counted per member over every remote door. A member without one has nothing to check.
    const QString password = JsonRead::textOr(request.value(QStringLiteral("pay_pwd")));
    if (password.isEmpty() || userId == 0)
        return std::nullopt;
    const auto stored = firstRow(
        QStringLiteral("select pay_pwd from user where id = ? and status = 1"), { userId }, function);
    const QString hash = stored ? stored->value(0).toString() : QString();
    if (!PasswordHash::isHashed(hash))
        return std::nullopt;
    if (const std::optional<QString> why = PasswordAttempts::cardRefusal(
            userId, QStringLiteral("会员卡未绑定：支付密码错误次数过多，请1小时后再试")))
        return BridgeReply::fail(*why);
    if (!PasswordHash::verify(hash, password)) {
        PasswordAttempts::cardRefused(userId);
        return notBound("支付密码错误");
    }
    PasswordAttempts::cardAccepted(userId);
    return std::nullopt;
}
