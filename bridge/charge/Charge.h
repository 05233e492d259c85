#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots.
class Charge : public QObject
{
    Q_OBJECT

public:
    explicit Charge(QObject *parent = nullptr);

    // The one-line description of a setting for the operation log, also written to the debug output.
    static QString chargeDescribe(const QJsonObject &setting, const QString &heading);

public slots:
    QJsonObject chargeList();
    QJsonObject chargeShow(int id);
    QJsonObject chargeUpdate(QJsonObject value);
    QJsonObject chargeInsert(QJsonObject value);
    QJsonObject chargeDelete(int id);
    // Native callers only: a new snapshot of setting `id`, or one under a given snapshot id.
    bool chargeCopy(int id);
    bool chargeCopy(int id, int setting_id);
};
