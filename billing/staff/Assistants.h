#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The venue's assistants (type 0) and lease items (type 1), rows of table assistantUser, with
// their photo and videos kept by the photo store (local copy under "/system_photo" and an
// object-storage copy).
//
// The writers run inside the caller's transaction scope. Files cannot take part in it, so a write
// answers a Change: the reply, and the files to settle once the transaction ended. New files are
// stored before the row is written; the files the row named before are removed only after the
// row's change was committed, and the new ones are removed again when it was not.
namespace Assistants {

// Live rows of the request's filter ("page", "name", "status" as a number or "0,1,2",
// "assistant_level_id", "websocket", any column), each with its worker, group and level names
// and the price text of its level's charge setting; "total" and "runPath" beside them.
QJsonObject list(QJsonObject request);
// The row with that id, deleted or not, enriched as in the list.
QJsonObject show(qint64 id);
// The live assistants whose status is one the remote terminals are shown.
QJsonObject videoList();
// Adds "mode_id", "price" and "unit" (the setting's price text, "0.75" and "分钟") to a row.
void priceUnit(QJsonObject &row, qint64 chargeId);

// A stored photo or video: its path relative to the application directory and its public URL.
struct StoredFile
{
    QString path;
    QString url;
};

struct Change
{
    QJsonObject reply;
    qint64 id = 0;
    // The operation-log line, given once the outcome is known; no title, no line.
    QString logModule;
    QString logTitle;
    QString logDone;
    QString logFailed;
    // Stored for this write: removed again when the write is undone.
    QVector<StoredFile> added;
    // The photo the row named before: removed once the write is stored.
    QVector<StoredFile> replaced;
    // The videos the row named before and the request's list of those that stay.
    bool videosChanged = false;
    QString oldVideoPath;
    QString oldVideoOssPath;
    QJsonArray keptVideos;
    // The assistant's timed leave ends with a status the cashier set.
    bool stopsLeave = false;
    // The assistant count changes with the write.
    bool recounts = false;
};

Change insert(const QJsonObject &request);
// Changes the request's columns of row "id"; "head_pic" and "video_path" name files to store.
Change update(QJsonObject request);
// Flags the row deleted, unless a customer has not yet paid for its service.
Change remove(qint64 id);

// Ends a write once its transaction ended with `reply` (a success only when committed): settles
// the files, the leave timer, the assistant count and the log line. Returns `reply`.
QJsonObject settle(const Change &change, const QJsonObject &reply);

// Removes the stored videos (paths and URLs joined by ",", entry by entry) that `kept` no longer
// names, local file and object-storage copy.
void cleanVideos(const QString &oldVideoPath, const QString &oldVideoOssPath, const QJsonArray &kept);

// g_dAssistantCount: the live rows of type 0.
void refreshCount();

} // namespace Assistants
