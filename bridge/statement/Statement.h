#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page; its operations are public slots.
class Statement : public QObject
{
    Q_OBJECT

public:
    explicit Statement(QObject *parent = nullptr);

public slots:
    // The business-day window of a statement period: {"sqlStartTime", "sqlEndTime"}.
    QJsonObject getSelectTime(QJsonObject value);
};
