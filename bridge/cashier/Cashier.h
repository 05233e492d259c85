#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page and of remote terminals for the staff settings: cashier accounts,
// workers, roles and permissions, the venue settings, coaches and assistant groups. Its
// operations are public slots; each runs in one transaction and answers after the commit.
class Cashier : public QObject
{
    Q_OBJECT

public:
    explicit Cashier(QObject *parent = nullptr);

public slots:
    QJsonObject showAdmin(QJsonObject value);
    QJsonObject createAdmin(QJsonObject value);
    QJsonObject updatePwd(QString account, QString oldPwd, QString newPwd, QString repPwd);
    QJsonObject updateAdmin(QJsonObject value);
    QJsonObject deleteAdmin(int id);

    QJsonObject showWorker(QJsonObject value);
    QJsonObject createWorker(QJsonObject value);
    QJsonObject updateWorker(QJsonObject value);
    QJsonObject deleteWorker(int id);

    QJsonObject role();
    QJsonObject showRole(int id);
    QJsonObject createRole(QJsonObject value);
    QJsonObject updateRole(QJsonObject value);
    QJsonObject deleteRole(int id);
    QJsonObject showPermission();
    QJsonObject getPermission(QJsonObject value);
    QJsonObject adminPermission(int id);
    QJsonObject updateAdminPermission(QJsonObject value);

    QJsonObject stadium();
    QJsonObject upStadium(QJsonObject value);

    QJsonObject coachList(QJsonObject value);
    QJsonObject coachShow(int id);
    QJsonObject createCoach(QJsonObject value);
    QJsonObject updateCoach(QJsonObject value);
    QJsonObject deleteCoach(int id);

    QJsonObject groupList(QJsonObject value);
    QJsonObject groupShow(int id);
    QJsonObject createGroup(QJsonObject value);
    QJsonObject updateGroup(QJsonObject value);
    QJsonObject deleteGroup(int id);
};
