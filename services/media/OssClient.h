#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The object-storage service's REST interface for whole objects: put, get and delete, each
// request signed with the account's key pair (HMAC-SHA1 over the verb, the content digest and
// type, the date, the "x-oss-" headers and the resource). Blocks the calling thread until the
// service answered or the program's HTTP time-out passed.
class OssClient
{
public:
    OssClient(const QString &endpoint, const QString &accessKeyId, const QString &accessKeySecret);

    struct Outcome
    {
        bool ok = false; // the service answered 2xx
        int httpStatus = 0; // 0 when no answer came
        QByteArray body;
    };

    Outcome PutObject(const QString &bucket, const QString &object, const QByteArray &content);
    Outcome GetObject(const QString &bucket, const QString &object);
    Outcome DeleteObject(const QString &bucket, const QString &object);

    // One object of a listing: its key, size in bytes and last change (ISO 8601 text).
    struct ObjectSummary
    {
        QString key;
        qint64 size = 0;
        QString lastModified;
    };
    // Every object whose key starts with `prefix`, page after page, in key order; with a
    // delimiter, the keys that hold it again after the prefix are left out (they are folders).
    // False when a page could not be had; `objects` then holds what came before.
    bool ListObjects(const QString &bucket, const QString &prefix, const QString &delimiter,
                     QList<ObjectSummary> *objects);

    // The text the signature covers; ossHeaders are the "x-oss-" headers, names in lower case.
    static QByteArray stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
        const QByteArray &contentType, const QByteArray &date, const QMap<QByteArray, QByteArray> &ossHeaders,
        const QString &bucket, const QString &object);
    // Base64 of HMAC-SHA1 of the text under the secret.
    static QByteArray signature(const QByteArray &secret, const QByteArray &text);

    // Where the object lives: path style (endpoint/bucket/object) for an address or localhost,
    // else the bucket's own host name.
    QString objectUrl(const QString &bucket, const QString &object) const;

private:
    Outcome send(const QByteArray &verb, const QString &bucket, const QString &object,
        const QByteArray &content, const QByteArray &contentType, const QString &query = QString());

    QString m_endpoint;
    QByteArray m_accessKeyId;
    QByteArray m_accessKeySecret;
};
