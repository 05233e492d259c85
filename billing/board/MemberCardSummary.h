#pragma once

#include <QJsonObject>

// The member card of a session as one flat object for the board and the table detail: the card
// row with its owner's name and telephone, what is left on it with its unit, and the level's
// discounts with 1 where the level grants none. The payment password never leaves the program:
// "has_pay_password" says whether the owner has one.
namespace MemberCardSummary {

// userRows and cardRows are row sets (keys "0", …); only row "0" of each is used.
QJsonObject rows(QJsonObject userRows, QJsonObject cardRows);

} // namespace MemberCardSummary
