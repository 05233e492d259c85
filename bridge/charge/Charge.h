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

    // Assistant and lease levels with their commission rates.
    QJsonObject assistantLevelList(QJsonObject value);
    QJsonObject assistantLevelShow(int id);
    QJsonObject assistantLevelUpdate(QJsonObject value);
    QJsonObject assistantLevelInsert(QJsonObject value);
    QJsonObject assistantLevelDelete(int id);
    // Native callers only: one commission rate of one level.
    void assistantLevelDivide(QJsonObject value);

    // Set meals.
    QJsonObject setMeal();
    QJsonObject setMealShow(int id);
    QJsonObject setMealUpdate(QJsonObject value);
    QJsonObject setMealInsert(QJsonObject value);
    QJsonObject setMealDelete(int id);
};
