#pragma once

#include <QJsonObject>

#include <optional>

// The rights a settlement needs, checked natively for whoever acts (RemoteCaller): the page's
// own checks are a convenience. A customer's terminal (the mini-program, the smart screen, or
// a request marked with their "server") settles only what needs no right and no claimed money:
// a bill its bound cards cover; online payments count once the payment service confirms them.
namespace MoneyRights {

struct Settlement
{
    bool free = false; // is_free 1
    bool park = false; // credit 1
    double erase = 0; // erase_price asked for
    double discount = 1; // entire_discount
    qint64 discountId = 0; // entire_id: a listed whole-bill discount
    QJsonObject pay; // the pay lines
    int server = 0; // the request's own "server"
};

// The refusal (400 and the system's text) for the acting account, or nothing.
std::optional<QJsonObject> checkSettlement(const Settlement &settlement);

// A settlement as the table close and the parked-bill payment read it from their request.
Settlement fromRequest(const QJsonObject &request);

// A payment the table's smart screen took itself ("source" not 0) is that screen's own word: only
// its sender, as the dispatcher marked the command, claims one, and the smart screen pays nothing
// else: its own payment through the payment service (aggregate lines, type 5), with nothing
// waived, given, parked or charged to a card. The refusal for anyone else (the counter, the app,
// a relay) and for anything else from the smart screen, or nothing. Its table (the dispatcher's
// CustomerTables) and its transaction (the payment service) are checked apart.
std::optional<QJsonObject> checkScreenPayment(const QJsonObject &request);
// The request is the smart screen's own payment, sent by the smart screen.
bool screenPays(const QJsonObject &request);

// A member card sold or refilled for less than its price: given away (nothing paid, the price
// waived) needs the right of a free bill, a part waived the right of an erase and stays within the
// login's erase limit, as at a table's checkout and the counter. What was paid is the request's
// "price", or without one the sum of its pay lines "data" (the payment of a pending order). The
// refusal, or nothing.
std::optional<QJsonObject> checkCardSale(const QJsonObject &request);

// A member card or member named by a customer's terminal: who the customer is there is the
// cloud's word (`user_id`, a chain member's `user_cloud_id`), so a card is spent only when the
// request names that member and the card (this venue's `member_id`, or a chain card's
// `user_member_cloud_id` at `origin_stadium`) exists and is theirs; a card named without its
// member is refused. A card payment password ("pay_pwd", kept only hashed on the member's row)
// the terminal sends is checked, guesses counted per member over every remote door. The refusal
// (400, the card not bound and why), or nothing; staff requests pass unchecked here.
std::optional<QJsonObject> checkCardProof(const QJsonObject &request, int server);

// True when the request comes from a customer's terminal: the command being served, or a
// request the page relays with their "server".
bool fromCustomer(int server);

} // namespace MoneyRights
