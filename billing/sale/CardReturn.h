#pragma once

#include <QJsonObject>

// Taking value off a member's card at the counter (money, uses, hours or days, in the unit of the
// card's own kind), with or without money paid back: the return order, the card-use row, the
// `memberReturn` row, the refund lines (owned by the `memberReturn` row) and the lowered card.
//
// Runs inside the caller's transaction scope and checks everything before it writes: the card is
// active and of the member named, the amount is no more than the card holds, and the refund is
// exactly the refund lines and no more than the card's sale and refills brought in less what was
// paid back before. Any reply but a success means the caller rolls back (CommittedReply). The
// voice and the member's WeChat notices follow the commit.
namespace CardReturn {

QJsonObject returnMember(const QJsonObject &value);

} // namespace CardReturn
