#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

// Statement batches the cloud pushes down the remote-command websocket to change the local data:
// {"0": {"sql", "notice_qt"}, "1": …, "sign": …}. The cloud signs each batch with the venue's
// key ([SYNC] pushKey of "/ini/pelk.ini"): "sign" is the HMAC-SHA256, in lower-case hex, of the
// batch without "sign" written as compact JSON with its keys in ascending order (UTF-8). A venue
// without a key takes no batch.
namespace PushedBatch {

struct Entry
{
    QString key;
    QString sql;
    QString notice; // "notice_qt": the follow-up the change needs
};

constexpr qint64 kWindowSeconds = 300;

QByteArray signature(const QJsonObject &batch, const QByteArray &key);
// Whether the batch carries the signature of the configured key.
bool signedByCloud(const QJsonObject &batch);

enum class Arrival {
    New,
    Stale, // no time, or one outside the window
    Repeated, // a batch id that ran already
    Unreadable, // no batch id, or the record of the batches that ran could not be read
};
Arrival arrival(const QJsonObject &batch);
// Records the batch id as run, inside the caller's scope (with the statements); older ids that
// the window refuses anyway go.
bool recordRun(const QJsonObject &batch, const char *function);

// The statements in the numeric order of their keys; nothing when a key is not a whole number
// or an entry has no statement text.
std::optional<QVector<Entry>> entries(const QJsonObject &batch);

// The table an INSERT, REPLACE, UPDATE or DELETE writes; empty for any other statement.
QString targetTable(const QString &sql);

// Why a pushed statement may not run, or nothing: one INSERT, UPDATE, DELETE or REPLACE of a
// table of the local database other than the sync queue.
std::optional<QString> refusal(const QString &sql);

} // namespace PushedBatch
