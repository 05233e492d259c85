#pragma once

#include "tools/devcloud/HttpStandIn.h"

#include <QString>

#include <mutex>
#include <string>

// An object-storage service on loopback: PUT, GET and DELETE of /<bucket>/<object> and the
// listing of a bucket (GET /<bucket>/ with prefix, delimiter and marker), objects kept as files
// under a folder. Every request must carry the signature of the configured key pair
// ("OSS <id>:<base64 HMAC-SHA1>") and a Content-MD5 that matches its body, else 403 or 400;
// only a GET without any Authorization header is served unsigned, as from a public-read bucket.
class ObjectStoreStandIn
{
public:
    ObjectStoreStandIn(const QString &folder, const QString &accessKeyId, const QString &accessKeySecret);
    ~ObjectStoreStandIn();

    // The key pair requests are checked against from now on.
    void setKeyPair(const QString &accessKeyId, const QString &accessKeySecret);

    bool start(int port = 0); // port 0 picks a free one
    void stop();
    int port() const { return m_http.port(); }
    QString endpoint() const; // "http://127.0.0.1:<port>"

    // Where an object's bytes are kept; the file is missing when the object is.
    QString objectFile(const QString &bucket, const QString &object) const;
    int refusedCount() const;
    // Keys per listing page (1000 unless set); how many listing pages were asked for.
    void setPageSize(int keys);
    int listingCount() const;
    // DELETE requests that passed the signature check.
    int deleteCount() const;

private:
    bool authorised(const void *request, std::string *why) const;

    HttpStandIn m_http;
    QString m_folder;
    mutable std::mutex m_mutex;
    QByteArray m_id;
    QByteArray m_secret;
    int m_refused = 0;
    int m_deletes = 0;
    int m_pageSize = 1000;
    int m_listings = 0;
};
