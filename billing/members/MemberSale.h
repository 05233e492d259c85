#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// Selling a member card of a card plan to an existing member: the card, its payment, the sale
// order, the refill record, the points, the commission and the day's counters. Runs inside the
// caller's transaction scope; any reply other than a success dooms nothing by itself, so the
// caller answers through CommittedReply, which rolls a refusal or a failed write back.
namespace MemberSale {

QJsonObject issue(QJsonObject value);

// The trade number a sale or refill brings under "order_id" (a text or a whole number), through
// the one key reader: empty when none is sent (absent, null or ""; the sale makes one), nothing
// when it is no key (the request is refused). It keys the request: the order it produced answers
// a repeat, which writes nothing, and other money under the same number is refused.
std::optional<QString> tradeNumberOf(const QJsonObject &value);

// The order a keyed request produced, against the request as sent again. The same card (or
// member), kind, amounts and free flag answer `done` and write nothing; other money under the
// same trade number is refused. Nothing when the key is new.
struct KeyedRequest
{
    int orderType = 0;
    const char *holderColumn = "member_id"; // the card refilled, or the member a card was sold to
    qint64 holder = 0;
    const char *amountColumn = "pay_price";
    double amount = 0;
    double erase = 0; // the order's erase_price column
    bool isFree = false;
    // The gift its card record holds; when set, it stands in for erase_price, which older refills
    // used for the gift.
    std::optional<double> gift;
};
std::optional<QJsonObject> keyedRepeat(const QString &tradeNo, const KeyedRequest &request,
    const QString &done, const QString &failed, const char *function);

// The one-step sale of the app and the smart screen: the member found by telephone number or
// registered, then the card sold as at the counter, its price being what the payment entries
// "data" "0" to "3" bring in (each entry its own payment row; a fifth entry is refused). No
// spoken notice; the terminal's desktop notice once stored. A new member's id is under "id".
QJsonObject quickIssue(QJsonObject value);

// Adds value to a card: money, uses, hours or days, by the request's amounts or by its plan, with
// the payment lines, the refill order, the refill record and the points. Only what recorded
// payment lines cover is credited, except a gift (`giftIn` true), which the caller must have
// allowed. A success reply carries "billing_id", the running record to re-price afterwards.
// A refill by amount holds to the card's plan (`refillTermsRefusal`) unless `heldToPlan` is false:
// a prize credits the face value of the plan drawn, whatever the card's own plan gives.
QJsonObject refill(QJsonObject value, bool heldToPlan = true);
// The request credits a gift on top of its payments (a gift top-up or a refill with a gift).
bool giftIn(const QJsonObject &value);
// A refill of a stored-value card (kinds 1 and 5) holds to its plan's terms: money taken is at
// least the plan's least refill (`minRechargeAmount`), and a gift, with money or without (the
// card desk's gift top-up), at most its largest (`maxGiveAmount`); 0 sets no bound. The refusal,
// or nothing. A card of no plan is held to none.
std::optional<QJsonObject> refillTermsRefusal(const QJsonObject &card, double topUp, double gift);

// Shared with the two-step sale and refill (a pending order first, then its payment).

// The columns a new card of `kind` holds besides the common ones, for a quantity of the card's
// unit (`wholeQuantity` counts uses, hours and days) bought at `at` under `plan`.
enum class CardShape { Ok, UnknownKind, ReversedWindow };
CardShape kindColumns(int kind, const QJsonObject &plan, double quantity, qint64 wholeQuantity,
    const QDateTime &at, QStringList &columns, QStringList &values);
// Adds `credited` (money, uses, hours or days by the kind of the card row `card`) and `points` to
// the card. False for a kind outside 1 to 6 or a failed write (the caller's scope is doomed).
bool creditCard(
    const QJsonObject &card, double credited, qint64 points, const QDateTime &at, const char *function);
// One point per "top_up" of money paid, whole points only.
qint64 pointsFor(double paid);
// The card kind's name ("储值卡" …); empty outside 1 to 6.
QString kindName(int kind);
// The spoken name of a pay type; empty for the kinds not spoken.
QString spokenPayName(int payType);

} // namespace MemberSale
