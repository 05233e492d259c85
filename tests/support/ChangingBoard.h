#pragma once

#include <QJsonObject>
#include <QObject>

// The table board's two operations as the pushes run them, each board different from the one
// before (a board the same as the one last pushed is not pushed again), for tests that look for
// the pushes an operation makes.
class ChangingBoard : public QObject
{
    Q_OBJECT

public slots:
    QJsonObject selectPoolTableCloud() { return next(); }
    QJsonObject selectPoolTable(QJsonObject) { return next(); }

private:
    static QJsonObject next()
    {
        static int boards = 0;
        return { { "status", 200 }, { "board", ++boards } };
    }
};
