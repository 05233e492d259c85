#include "bridge/membercard/MemberCard.h"

MemberCard::MemberCard(QObject *parent)
    : QObject(parent)
{
}
