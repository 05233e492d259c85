#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots.
class Commodity : public QObject
{
    Q_OBJECT

public:
    explicit Commodity(QObject *parent = nullptr);

public slots:
    QJsonObject listArea(QString id);
    QJsonObject updateArea(QJsonObject value);
};
