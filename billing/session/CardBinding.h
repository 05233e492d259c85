#pragma once

#include <QJsonObject>
#include <QString>

// Binding member cards to an order: one card of a customer to a running session (bindingMember),
// or one or several cards to any order (bindingMoreMember). Each card kind is checked by its own
// rule; the session gets the member columns and the seconds the card covers, the order its
// binding rows, the purchases member prices, and the session is priced again.
//
// A card with a daily usage window needs the cashier's confirmation. It is asked before any
// work begins: question() tells whether a request needs it (reading only), then bind() runs
// inside the caller's transaction scope with the answer. A reply other than status 200 means the
// caller rolls back; nothing of a refused binding stays.
namespace CardBinding {

enum class Kind {
    One, // bindingMember
    Several, // bindingMoreMember
};

// The rich-text warning to confirm before `value` can bind; empty when the request needs none
// (also when it would be refused: bind() answers the refusal).
QString question(Kind kind, const QJsonObject &value);

// Binds as `value` asks. `confirmed`: the cashier accepted the warning question() gave; a
// request that needs it without that answer is refused with "取消绑定会员卡".
QJsonObject bind(Kind kind, const QJsonObject &value, bool confirmed);

} // namespace CardBinding
