#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots.
class Initialize : public QObject
{
    Q_OBJECT

public:
    explicit Initialize(QObject *parent = nullptr);

    // The program-wide object (not the one the shell makes); it starts no timers.
    static Initialize *instance();

signals:
    // Pushed to the page by the shell.
    void onlinePayNotice(QJsonObject _oData);
    void statementWindow(QJsonObject string);
    void interNet(bool type);
    void refreshTablePool(QJsonObject data);
    void mespop(QJsonObject data);
    void mespopInfo(QJsonObject data);
    void returnZKFingers(QString string);
    void attendance(QJsonObject data);
    void zkFingerLogin(QJsonObject data);
    void zkMemberSearchs(QString tel);
    void meituanChain(QJsonObject data);
};
