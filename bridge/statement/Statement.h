#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page for the statements; its page and remote operations are public slots.
class Statement : public QObject
{
    Q_OBJECT

public:
    explicit Statement(QObject *parent = nullptr);

    // Scalar readers of the reports: column "count" or "price" of the first row, or the number of
    // rows; 0 when nothing is found or the statement fails. They run statement text as given, so
    // they are no slots: neither the page nor a remote terminal can reach them.
    static int getCount(const QString &sql);
    static int getCountX(const QString &sql);
    static double getPrice(const QString &sql);

public slots:
    // The business-day window of a statement period: {"sqlStartTime", "sqlEndTime"}.
    QJsonObject getSelectTime(QJsonObject value);
};
