#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class User : public QObject
{
    Q_OBJECT

public:
    explicit User(QObject *parent = nullptr);

public slots:
    // The member list and every member search of the page, each member with its active cards.
    QJsonObject select(QJsonObject value);
};
