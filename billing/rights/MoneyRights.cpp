#include "billing/rights/MoneyRights.h"

#include "billing/kernel/Money.h"
#include "billing/rights/RolePermissions.h"
#include "db/FirstRow.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/remote/RemoteCaller.h"

#include <QVariant>

namespace {

QJsonObject noRight()
{
    return BridgeReply::fail(QStringLiteral("您无此操作权限"));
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
    if (s.free && !RolePermissions::actingHolds(QStringLiteral("unlimitedDiscounts")))
        return noRight();
    if (s.park && !RolePermissions::actingHolds(QStringLiteral("pooltableorder")))
        return noRight();
    if (erases && !RolePermissions::actingHolds(QStringLiteral("erasePrice")))
        return noRight();
    if (!discountAllowed(s.discount, s.discountId))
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
    if (Money::isPositive(
            JsonRead::moneyOr(request.value(QStringLiteral("price")), 0), Money::Precision::Cents))
        s.erase = erase;
    else
        s.free = true;
    return checkSettlement(s);
}
