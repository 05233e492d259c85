#pragma once

#include "services/Singleton.h"

#include <QObject>
#include <QString>

#include <limits>

// The two services a member card gives the rest of the engine: taking a bill's money from the
// card (checkout, assistant bills, the counter sale) and binding the card to an order (table
// sessions, goods and assistant orders). Both run inside the caller's transaction scope and open
// none of their own; a false answer means the caller rolls its work back, which also drops every
// statement queued for the cloud here, since the queues live on the same connection.
class MemberCardMgr : public QObject, public Singleton<MemberCardMgr>
{
    Q_OBJECT
    friend class Singleton<MemberCardMgr>;

public:
    // Takes `amount` from the card's balance and `giveAmount` from its gift balance and adds
    // `points` to its points (a card of this venue), or takes `amount` from a chain card
    // (`originStadium` > 0: `memberId` is the card's id at its home venue). A card of this venue
    // must be active and hold both amounts; a chain card must be active, and its home venue
    // settles what it holds, so its local copy may go below 0. The use is recorded with
    // `status` (1 table bill, 2 goods, 4 assistant order) and `times`, the points row with
    // `integralType`. `message` gets the notice: a chain card's is appended, a local card's
    // replaces what it held. False, with nothing written and the message untouched, when the card
    // is unknown, inactive, short of money, or a write failed.
    // `homeVenueDeducted`: the chain card's home venue has already taken the amount through the
    // cloud (a confirmed chain-store deduction), so only the local copy comes down.
    bool updateMemberCardBalance(int orderId, int memberId, double amount, double giveAmount, int points,
        QString &message, int originStadium, int status, int integralType, int times,
        bool homeVenueDeducted = false);

    // Before a card is bound to an order: refuses ids below 1 ("会员ID或订单ID无效") and a card
    // already bound to it ("该会员已绑定此订单，不能重复绑定"), then removes every card the order
    // had. False with the reason in `message`; a removal that failed leaves the caller's message.
    bool prepareMemberOrderBinding(int orderId, int memberId, QString &message);

    // Binds the card (`memberId`, held by `userId`; a chain card's ids when `originStadium` > 0)
    // to the order as `orderType` (1 table session, 2 goods, 6 assistant order), with the card's
    // kind; a card id below 1 removes the order's bindings instead. False when a write failed.
    bool bindMemberToOrder(int memberId, int userId, int orderId, int orderType, int originStadium);

    // One row of the points journal `userMemberIntegral` of card `memberId` (`kind` as the
    // journal numbers them, 7 points given by hand), queued for the mirror; false when it was
    // not written.
    static bool journalPoints(qint64 memberId, qint64 points, int kind, qint64 orderId, const QString &time,
        const char *function, int line);

    // An id of a request or a row as these take it; one beyond their range names nothing (0).
    static int idOf(qint64 id) { return id > 0 && id <= std::numeric_limits<int>::max() ? int(id) : 0; }

private:
    MemberCardMgr() = default;
};
