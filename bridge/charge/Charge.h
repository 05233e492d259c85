#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots.
class Charge : public QObject
{
    Q_OBJECT

public:
    // Every construction applies the level changes that fell due and arms the others.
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

    // Assistants and lease items with their photos and videos.
    QJsonObject assistantList(QJsonObject value);
    QJsonObject assistantShow(int id);
    QJsonObject assistantVideoList();
    QJsonObject assistantUpdate(QJsonObject value);
    // Native callers only: removes the stored videos that videoPathList no longer names.
    void CleanVideoHandler(QString oldVideoPath, QString oldVideoOssPath, QJsonArray &videoPathList);
    QJsonObject assistantInsert(QJsonObject value);
    QJsonObject assistantDelete(int id);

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

    // The cashier picks a photo or video file on this computer.
    QJsonObject choosePath();

    // Scheduled level changes of assistants.
    QJsonObject assistantTimerTransferLevelList(QJsonObject value);
    QJsonObject assistantTimerTransferLevel(QJsonObject value);
    QJsonObject updataAssistantTimerTransferLevel(QJsonObject value);
    // Native callers only: applies the changes due now; arms a timer for each one not yet due.
    void execAssistantTimerTransferLevel();
    void execTimerAssistantTimerTransferLevel();
};
