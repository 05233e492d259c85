#pragma once

#include <QJsonObject>
#include <QObject>

// Closing, restarting and logging out for the shell; the shell calls it directly.
class CloseExe : public QObject
{
    Q_OBJECT

public:
    explicit CloseExe(QObject *parent = nullptr);

public slots:
    // Asks the cashier; on "确定" records the logout, clears the login from the configuration
    // file and stops the background threads. True when the shell may quit.
    bool closeExeEvent();
    // Ends the program and starts it again, without the steps of a confirmed close.
    bool restartExe();
    QJsonObject logout();
};
