#pragma once

#include <QJsonObject>

// Closing the open shift, and the lists around it: past handovers, the operation log and the
// timing record of member searches.
namespace ShiftHandover {

// What a handover stored, for its receipt after the commit.
struct Outcome
{
    QJsonObject reply; // {200, "交班成功"} or a 400 reply
    qint64 id = 0; // the new jobLogging id; 0 when nothing was stored
    QJsonObject report; // the closed shift's figures as stored, with the handover's own values
};

// Stores the jobLogging row, stamps the open shift's records in eleven tables with its id and
// logs the staff member out, all in one transaction: the figures the row keeps are read inside
// it, payments only up to the last one those figures counted, and any failure stores nothing.
// The reply is a success only once the commit stored the work.
Outcome handover(const QJsonObject &request);

// The stored figures of handover `id` with its end time, for a reprint; empty when the handover
// kept none.
QJsonObject storedReport(qint64 id);

QJsonObject handoverList(QJsonObject request);
QJsonObject loginfo(const QJsonObject &request);
QJsonObject logChoices();
QJsonObject requestTimeRecord(const QJsonObject &request);

} // namespace ShiftHandover
