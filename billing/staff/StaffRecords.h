#pragma once

#include <QJsonObject>

// The venue's small staff tables: workers credited with commissions (`worker`), coaches
// (`coach`) and assistant groups with their leader (`assistantGroup`). Rows are retired with
// `is_del` 1, never removed.
//
// The writers run inside the caller's transaction scope and answer {"status": 200, …} only when
// the write ran and was queued for the cloud mirror; any other answer means the caller must
// roll back.
namespace StaffRecords {

// Workers (all, or of one "is_del"), optionally only those of commission scenario "type", each
// with its role name and "组长" when it leads a group.
QJsonObject showWorker(const QJsonObject &request);
QJsonObject createWorker(const QJsonObject &request);
QJsonObject updateWorker(QJsonObject request);
QJsonObject deleteWorker(qint64 id);

// Live coaches by the request's filter, newest first, a page at a time.
QJsonObject coachList(const QJsonObject &request);
QJsonObject coachShow(qint64 id);
QJsonObject createCoach(const QJsonObject &request);
QJsonObject updateCoach(QJsonObject request);
QJsonObject deleteCoach(qint64 id);

// Live groups as coaches are listed, each with its live assistants under "assistantGroup".
QJsonObject groupList(const QJsonObject &request);
QJsonObject groupShow(qint64 id);
QJsonObject createGroup(const QJsonObject &request);
QJsonObject updateGroup(QJsonObject request);
// Refused while it is the last live group or still has live assistants.
QJsonObject deleteGroup(qint64 id);

} // namespace StaffRecords
