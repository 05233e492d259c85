/*
 * Turns a customer row and a card row into one flat card object for display. The customer's name,
 * telephone and password flag are added first, then discounts whose status flag is off become 1,
 * then the card's type decides the text and unit of what is left. Raw columns are removed last,
 * since the earlier steps read several of them.
 */
#include "billing/board/MemberCardSummary.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCards.h"

#include <QStringList>

namespace {

// Whole numbers pass and everything else counts as 0: 2 gives 2, while 1.5, a missing key or a
// text value gives 0.
int flag(const QJsonObject &row, const char *key)
{
    const double v = row.value(QLatin1String(key)).toDouble();
    return v == static_cast<int>(v) ? static_cast<int>(v) : 0;
}

} // namespace

QJsonObject MemberCardSummary::rows(QJsonObject userRows, QJsonObject cardRows)
{
    const QJsonObject user = userRows.value(QLatin1String("0")).toObject();
    // The parameters are copies, so the caller's row sets keep the columns removed below.
    QJsonObject card = cardRows.value(QLatin1String("0")).toObject();

    card.insert(QStringLiteral("userName"), user.value(QLatin1String("name")).toString());
    card.insert(QStringLiteral("tel"), user.value(QLatin1String("tel")).toString());
    // Rows that already lost the password carry the flag instead.
    const bool hasPassword = user.contains(QLatin1String("has_pay_password"))
        ? user.value(QLatin1String("has_pay_password")).toInt() != 0
        : !user.value(QLatin1String("pay_pwd")).toString().isEmpty();
    card.insert(QStringLiteral("has_pay_password"), hasPassword ? 1 : 0);

    const struct {
        const char *status;
        const char *discount;
    } pairs[] = { { "play_status", "play_discount" }, { "serve_status", "serve_discount" },
        { "zero_play_status", "zero_play_discount" }, { "zero_serve_status", "zero_serve_discount" } };
    // With serve_status 0 and serve_discount 0.9 the discount becomes 1; with serve_status 1 it
    // stays 0.9.
    for (const auto &p : pairs)
        if (flag(card, p.status) == 0)
            card.insert(QLatin1String(p.discount), 1);

    const auto kind = [&card](const char *name, const char *unit, const QString &residue) {
        card.insert(QStringLiteral("cardTypeName"), QString::fromUtf8(name));
        card.insert(QStringLiteral("residueTypeName"), QString::fromUtf8(unit));
        card.insert(QStringLiteral("residue"), residue);
    };
    const double balance = card.value(QLatin1String("balance")).toDouble();
    const QJsonValue times = card.value(QLatin1String("times"));
    // A type outside 1 to 5 gets none of the three keys cardTypeName, residueTypeName and residue.
    switch (flag(card, "type")) {
    case 1:
        kind("储值卡", "元", Money::fixed(balance));
        break;
    case 2:
        kind("次卡", "次", QString::number(flag(card, "times")));
        break;
    case 3:
        // Hours are kept with a fraction: 1.5 hours is "1.5".
        kind("小时卡", "小时", Money::shortText(times.toDouble()));
        break;
    case 4:
        kind("期限卡", "天",
            QString::number(MemberCards::daysLeft(card.value(QLatin1String("end_time")).toString())));
        break;
    case 5:
        kind("台费卡", "元", Money::fixed(balance));
        break;
    default:
        break;
    }

    // This must stay after the switch: balance, times and end_time feed the residue, and the
    // status flags feed the discounts.
    for (const char *key : { "zero_serve_status", "zero_play_status", "value", "balance", "times", "serve_status",
             "play_status", "pay_type", "ids", "hour", "buy_time", "card_id", "end_time", "start_time", "integral",
             "price", "remark", "second", "status", "key", "level_id", "start", "end", "is_del", "pay_pwd" })
        card.remove(QLatin1String(key));
    return card;
}
