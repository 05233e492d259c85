#include "bridge/user/User.h"

#include "billing/members/MemberList.h"

User::User(QObject *parent)
    : QObject(parent)
{
}

QJsonObject User::select(QJsonObject value)
{
    return MemberList::select(value);
}
