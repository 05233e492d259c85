/*
 * Keeps a single grant time in memory, which refuse() tests only after the caller's kind and right
 * have passed.
 */
#include "billing/rights/RootConsent.h"

#include "billing/rights/RolePermissions.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"

#include <QDateTime>

namespace {

QDateTime s_grantedAt;

} // namespace

void RootConsent::grant()
{
    s_grantedAt = SystemClock::now();
}

void RootConsent::clear()
{
    s_grantedAt = QDateTime();
}

std::optional<QJsonObject> RootConsent::refuse(const QString &permissionUrl)
{
    if (RemoteCaller::kind() != RemoteCaller::kNone)
        return BridgeReply::fail(QStringLiteral("该操作只能在收银台电脑上进行"));
    if (const auto refusal = RolePermissions::requireActing(permissionUrl))
        return refusal;
    // Taken before its age is tested, so an expired consent is spent too, while the refusals above
    // leave it waiting.
    const QDateTime granted = s_grantedAt;
    clear();
    const QDateTime now = SystemClock::now();
    // A grant later than now, after the clock went back, is refused; 120 seconds pass, 121 do not.
    if (!granted.isValid() || granted > now || granted.secsTo(now) > kLifeSeconds)
        return BridgeReply::fail(QStringLiteral("请先验证超级管理员密码"));
    return std::nullopt;
}
