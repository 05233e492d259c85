/*
 * Hands the page's WeChat binding calls straight to WechatBinding and returns its replies
 * unchanged; no state is kept and no argument is checked here, so the rules for scenes, openids
 * and bindings belong in that class.
 */
#include "bridge/wechat/Wechat.h"

#include "billing/members/WechatBinding.h"

Wechat::Wechat(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Wechat::wxQrCode(QString telphone)
{
    return WechatBinding::qrCode(telphone);
}

QJsonObject Wechat::wxScanCode(QJsonObject value)
{
    return WechatBinding::scanCode(value);
}

QJsonObject Wechat::bindingStadium(QJsonObject value)
{
    return WechatBinding::bindStadium(value);
}

QJsonObject Wechat::relieveWechat(QJsonObject value)
{
    return WechatBinding::relieve(value);
}

QJsonObject Wechat::wxScanCodeCallBack(QString str)
{
    return WechatBinding::scanCodeCallBack(str);
}

QJsonObject Wechat::bindingStadiumCallBack(QString str)
{
    return WechatBinding::bindStadiumCallBack(str);
}
