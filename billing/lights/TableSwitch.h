#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Opening a table ("开台") and the steps that opening and closing share: the table, its charge
// setting, the set meal and the member card of the request are checked before anything is
// written, and the cashier's questions are asked before the transaction begins, so that a
// refusal or a cancelled question leaves the database as it was.
//
//     TableSwitch::Switch s = TableSwitch::read(request);    // the request, coupons, announcement
//     if (auto reply = TableSwitch::check(s, Asking::Ask)) … // checks and questions, no writes
//     TransactionScope tx(…);
//     if (auto reply = TableSwitch::check(s, Asking::Replay)) … // again on the state now stored
//     reply = TableSwitch::writeOpening(s);
//     … commit, then TableSwitch::afterOpening(s)
namespace TableSwitch {

// A question whose answer must be given before the transaction: asked (Ask), or answered with
// the answer given when asked before (Replay); a question that was not asked before is refused.
enum class Asking { Ask, Replay };

struct Switch
{
    QJsonObject received; // the request exactly as it came
    QJsonObject request; // as the steps leave it (free closes lose their payments …)
    qint64 table = 0;
    int kind = 0; // 1 open, 0 close
    int server = 0; // 0 the cashier; 2 mini-program, 3 app, 4 smart screen
    QString now;
    qint64 chargeId = 0;
    qint64 openRecordId = 0;
    qint64 openOrderId = 0;
    QString message;
    // The table's row.
    int number = 0;
    int isVirtual = 0;
    int isTemporaryOpen = 0;
    int isRechargeableOpen = 0;
    qint64 tableType = 0;
    qint64 memberId = 0;
    // What the opening works out: the set meal's length, the card units, the term card's seconds
    // to store.
    QJsonObject setMeal;
    qint64 setMealId = 0;
    int way = 0;
    int wayType = 0;
    int setMealSecond = 0;
    int memberTime = 0;
    std::optional<qint64> cardSeconds;
    // The cashier's answers, kept for the check on the stored state.
    std::optional<bool> setMealConfirmed;
    std::optional<bool> cardConfirmed;
    qint64 billingId = 0;
};

// The reply of a step that ends the operation; nothing when it goes on.
using Reply = std::optional<QJsonObject>;

// Steps before any transaction: the request read, the remote request announced, the table id
// and the coupons checked.
Reply read(const QJsonObject &value, Switch &s);

// The checks of the common steps and, for an opening, of the set meal, its contents and the
// member card. Reads only, except the error row of a charge setting the table does not allow.
Reply check(Switch &s, Asking asking);

// Inside the caller's transaction: the term card's seconds, the session (Bill::Billing::Begin,
// whose pricing joins the transaction), the table marked in use, the operation log. The reply;
// status 200 only when everything was written, so the caller may commit. What the opening
// leaves for after the commit (notices of the set meal's assistants) waits with the transaction.
QJsonObject writeOpening(Switch &s);

// After the commit: the light on and the table board pushed to the remote terminals.
void afterOpening(const Switch &s);

// The opening of a read and checked request (kind 1) in a transaction of its own, the checks
// repeated on the stored state; after the commit, the light and the pushes. The reply.
QJsonObject open(Switch &s);

// The whole opening of a table for the request {"id", "number", "type": 1, …}, as the light
// switch runs it, the cashier's questions included; the reply.
QJsonObject openTable(const QJsonObject &request);

// The table board pushed to the cloud and the venue's remote terminals once the request at hand
// has been answered.
void pushTableBoard();

// The coupon check at opening: the reply for one coupon {"id", "table_id"}; the coupon's
// usage windows and table types (CouponConditions::verify) unless another is connected. Without
// a check an opening that brings coupons is refused.
using CouponCheck = std::function<QJsonObject(const QJsonObject &)>;
void connectCouponCheck(CouponCheck check);

} // namespace TableSwitch
