#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots. Binds persons to the venue's WeChat
// official account (billing/members/WechatBinding).
class Wechat : public QObject
{
    Q_OBJECT

public:
    explicit Wechat(QObject *parent = nullptr);

public slots:
    // The QR code of the person's binding scene, as the cloud answers it.
    QJsonObject wxQrCode(QString telphone);
    // {"telphone", "type"}: whether the scene was scanned; the openid is stored once it was.
    QJsonObject wxScanCode(QJsonObject value);
    // {"telphone", "type"}: binds a follower of another venue to this one.
    QJsonObject bindingStadium(QJsonObject value);
    // {"type", "telphone"}: clears the stored openid and tells the cloud.
    QJsonObject relieveWechat(QJsonObject value);
    // The page's own cloud answers (JSON text with "telphone" and "type" added).
    QJsonObject wxScanCodeCallBack(QString str);
    QJsonObject bindingStadiumCallBack(QString str);
};
