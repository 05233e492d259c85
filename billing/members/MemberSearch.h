#pragma once

#include <QJsonObject>
#include <QString>

// The terminals' search for one member's active cards, each with its level's discounts, its
// kind in words and what is left on it. Reads the local tables only: the chain's members are
// fetched into the chain copies beforehand by the caller.
namespace MemberSearch {

enum class Where { Here = 1, Chain = 2, Both = 3 };

// "text", "searchType" (Here: 1 phone, 2 name, any part) and "page" of the request. Answer:
// {"status": 200, "message": "查询成功", "total", "data"} or a refusal.
QJsonObject search(const QJsonObject &value, Where where);

// The active member here with that number: their own number as stored; empty when none.
QString boundTel(const QString &tel);

} // namespace MemberSearch
