#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page and of remote terminals for the hourly price bands of table types.
// Its operations are public slots; each runs in one transaction and answers after the commit.
class TimeInterval : public QObject
{
    Q_OBJECT

public:
    explicit TimeInterval(QObject *parent = nullptr);

public slots:
    QJsonObject timeIntervalList(int pool_table_type_id);
    QJsonObject addTimeInterval(
        int pool_table_type_id, int start_time, int end_time, double price, QString name);
    QJsonObject updateTimeInterval(QJsonObject data);
};
