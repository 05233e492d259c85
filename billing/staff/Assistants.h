#pragma once

#include "services/media/StoredPhotos.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The venue's assistants (type 0) and lease items (type 1), rows of table assistantUser, with
// their photo and videos kept by the photo store (local copy under "/system_photo" and an
// object-storage copy).
//
// A write goes in three steps, because files cannot take part in a transaction and the store's
// uploads wait for the network, which no open transaction may do: insert(), update() or remove()
// check the request and store its new files (before any transaction; a refusal is the Change's
// reply), write() runs the prepared statement inside the caller's transaction scope, and
// settle() ends it once the transaction ended: the files the row named before are removed only
// after its change was committed, and the new ones are removed again when it was not.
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
using StoredFile = StoredPhotos::StoredFile;

struct Change
{
    // Set once known: a refusal of the checks, or the write's reply after its transaction.
    QJsonObject reply;
    qint64 id = 0;
    // The prepared write: an INSERT of a new row, or an UPDATE of row `id`.
    QString statement;
    bool inserts = false;
    const char *function = "";
    QString doneMessage;
    QString failMessage;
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

    bool ready() const { return reply.isEmpty(); }
};

Change insert(const QJsonObject &request);
// Changes the request's columns of row "id"; "head_pic" and "video_path" name files to store.
Change update(QJsonObject request);
// Flags the row deleted, unless a customer has not yet paid for its service.
Change remove(qint64 id);

// Runs a ready change: status 200 only when its statements ran and were queued for the cloud
// mirror; any other answer means the caller must roll back.
QJsonObject write(Change &change);

// Ends a change once its transaction ended, change.reply holding the outcome (a success only when
// committed): settles the files, the leave timer, the assistant count and the log line. Returns
// the reply.
QJsonObject settle(const Change &change);

// Removes the stored videos (paths and URLs joined by ",", entry by entry) that `kept` no longer
// names, local file and object-storage copy.
void cleanVideos(const QString &oldVideoPath, const QString &oldVideoOssPath, const QJsonArray &kept);

// g_dAssistantCount: the live rows of type 0.
void refreshCount();

} // namespace Assistants
