#include "bridge/user/User.h"

User::User(QObject *parent)
    : QObject(parent)
{
}
