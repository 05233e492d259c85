#pragma once

#include <QJsonObject>
#include <QObject>

// Bridge object of the page for the cashier's shifts: the open shift's report, the handover,
// past handovers and their receipts, the operation log. Its operations are public slots.
class JobLogging : public QObject
{
    Q_OBJECT

public:
    explicit JobLogging(QObject *parent = nullptr);

public slots:
    // Closes the open shift: {200, "交班成功"} once stored, {400, …} with nothing stored.
    QJsonObject handover(QJsonObject data);
    // Past handovers, newest first, paged and filtered by jobLogging columns.
    QJsonObject handoverList(QJsonObject data);
    // A handed-over shift's row with its figures recomputed from its records.
    QJsonObject handoverInfo(QJsonObject data);
    // The open shift's report.
    QJsonObject unHandoverList();
    // The operation log, filtered and paged, and the choices of its filters.
    QJsonObject loginfo(QJsonObject data);
    QJsonObject getLogTypeAndClassify();
    // Reprints a past handover's receipt with the figures it was handed over with.
    QJsonObject printHandoverInfo(QJsonObject data);
    // Prints a shift report as the handover receipt.
    void printHandover(QJsonObject data);
    // Queues the timing of a request for the cloud when the venue records it.
    QJsonObject requestTimeRecord(QJsonObject data);
};
