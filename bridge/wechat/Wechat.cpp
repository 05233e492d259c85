#include "bridge/wechat/Wechat.h"

Wechat::Wechat(QObject *parent)
    : QObject(parent)
{
}
