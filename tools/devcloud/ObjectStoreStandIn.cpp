/*
 * Serves an object store over HTTP from a plain folder, one subfolder per bucket and one file per
 * object. Uploads, downloads and deletes pass a shared guard that checks the object name and then
 * the signature; listings check the signature themselves. The handlers run on the server's
 * threads, so the key pair, page size and counters they share with the caller are accessed under
 * m_mutex. Routes are registered in the constructor, before start() can open the port.
 */
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <map>

namespace {

// The object name must stay inside its bucket's folder.
bool safeName(const std::string &name)
{
    // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
    const QString text = QString::fromStdString(name);
    for (const QString &part : text.split(QLatin1Char('/')))
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return !text.isEmpty();
}

void answer(httplib::Response &res, int status, const std::string &code)
{
    res.status = status;
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code></Error>",
        "application/xml");
}

} // namespace

ObjectStoreStandIn::ObjectStoreStandIn(
    const QString &folder, const QString &accessKeyId, const QString &accessKeySecret)
    : m_folder(folder)
{
    setKeyPair(accessKeyId, accessKeySecret);
    // The first group is the bucket and the second the object, slashes included: "/photos/x/a.jpg"
    // gives "photos" and "x/a.jpg". At least one character must follow the bucket's slash, which
    // keeps this route apart from the listing.
    const std::string route = R"(/([^/]+)/(.+))";
    // On false the guard has already written the answer, so a handler must return at once. It is
    // captured by value because the handlers outlive this constructor.
    auto guard = [this](const httplib::Request &req, httplib::Response &res) {
        std::string why;
        if (!safeName(req.matches[2])) {
            answer(res, 400, "InvalidObjectName");
            return false;
        }
        // The photo bucket is public-read: pages show its objects by their plain address.
        if (req.method == "GET" && !req.has_header("Authorization"))
            return true;
        // authorised() takes m_mutex itself and the mutex is not recursive, so it must be called
        // before the lock below, not under it.
        if (!authorised(&req, &why)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_refused;
            answer(res, why == "InvalidDigest" ? 400 : 403, why);
            return false;
        }
        return true;
    };
    m_http.put(route, [this, guard](const httplib::Request &req, httplib::Response &res) {
        if (!guard(req, res))
            return;
        const QString path
            = objectFile(QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2]));
        // An object name may contain slashes, which become folders here; open() would not create
        // them.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            answer(res, 500, "InternalError");
            return;
        }
        file.write(req.body.data(), qint64(req.body.size()));
        res.status = 200;
    });
    m_http.get(route, [this, guard](const httplib::Request &req, httplib::Response &res) {
        if (!guard(req, res))
            return;
        QFile file(
            objectFile(QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2])));
        if (!file.open(QIODevice::ReadOnly)) {
            answer(res, 404, "NoSuchKey");
            return;
        }
        const QByteArray bytes = file.readAll();
        // The type given at upload is not stored, so each object comes back as plain bytes.
        res.set_content(bytes.toStdString(), "application/octet-stream");
    });
    // The listing of a bucket, in key order, a page of m_pageSize keys at a time.
    m_http.get(R"(/([^/]+)/)", [this](const httplib::Request &req, httplib::Response &res) {
        std::string why;
        if (!authorised(&req, &why)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_refused;
            answer(res, 403, why);
            return;
        }
        const QString bucket = QString::fromStdString(req.matches[1]);
        const QString prefix = QString::fromStdString(req.get_param_value("prefix"));
        const QString delimiter = QString::fromStdString(req.get_param_value("delimiter"));
        const QString marker = QString::fromStdString(req.get_param_value("marker"));
        const QDir root(QDir(m_folder).filePath(bucket));
        QStringList keys;
        QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            keys << root.relativeFilePath(it.next());
        // The iterator gives no fixed order, and paging needs one: the marker is compared with
        // keys in this same order.
        keys.sort();
        int pageSize = 0;
        {
            // The page size is copied so that the files are read without holding the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            pageSize = m_pageSize;
            ++m_listings;
        }
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>");
        int taken = 0;
        QString last;
        bool truncated = false;
        for (const QString &key : keys) {
            // The marker is the last key of the previous page, so it is itself skipped.
            if (!key.startsWith(prefix) || key <= marker)
                continue;
            // Keys with the delimiter after the prefix are left out, without a folder entry in
            // their place. With prefix "a/" and delimiter "/", "a/1.jpg" is listed and "a/b/2.jpg"
            // is not.
            if (!delimiter.isEmpty() && key.mid(prefix.size()).contains(delimiter))
                continue;
            // Tested only when a further matching key turns up, so a page that is exactly full at
            // the end is not marked truncated. With page size 2 and keys a, b, c, the first answer
            // holds a and b with NextMarker b; the second, from marker b, holds c and is final.
            if (taken == pageSize) {
                truncated = true;
                break;
            }
            const QFileInfo info(root.filePath(key));
            xml += QStringLiteral("<Contents><Key>%1</Key><LastModified>%2</LastModified><Size>%3</Size></Contents>")
                       .arg(key.toHtmlEscaped(),
                            info.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ")))
                       .arg(info.size());
            last = key;
            ++taken;
        }
        xml += QStringLiteral("<IsTruncated>%1</IsTruncated><NextMarker>%2</NextMarker></ListBucketResult>")
                   .arg(truncated ? "true" : "false", truncated ? last.toHtmlEscaped() : QString());
        res.set_content(xml.toStdString(), "application/xml");
    });
    m_http.del(route, [this, guard](const httplib::Request &req, httplib::Response &res) {
        if (!guard(req, res))
            return;
        {
            // Counts accepted requests, whether or not the object exists; refused ones have
            // returned above.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_deletes;
        }
        // As the real service: deleting a missing object succeeds too.
        QFile::remove(
            objectFile(QString::fromStdString(req.matches[1]), QString::fromStdString(req.matches[2])));
        res.status = 204;
    });
}

ObjectStoreStandIn::~ObjectStoreStandIn()
{
    // Joins the server thread while the members its handlers use still exist.
    stop();
}

void ObjectStoreStandIn::setKeyPair(const QString &accessKeyId, const QString &accessKeySecret)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_id = accessKeyId.toUtf8();
    m_secret = accessKeySecret.toUtf8();
}

bool ObjectStoreStandIn::authorised(const void *request, std::string *why) const
{
    // The pointer must refer to an httplib::Request whose route match is filled in, since the
    // bucket and object are read from it.
    const auto &req = *static_cast<const httplib::Request *>(request);
    const std::string md5 = req.get_header_value("Content-MD5");
    // The digest is optional; when sent, it must be the Base64 form of the body's raw MD5 bytes.
    // It is checked before the signature, so a damaged body is reported as InvalidDigest even if
    // the signature is wrong too.
    if (!md5.empty()) {
        const QByteArray actual
            = QCryptographicHash::hash(QByteArray::fromStdString(req.body), QCryptographicHash::Md5)
                  .toBase64();
        if (actual != QByteArray::fromStdString(md5)) {
            *why = "InvalidDigest";
            return false;
        }
    }
    // The signature covers these headers in lower case and sorted by name; the map does the
    // sorting. "X-Oss-Meta-A: 1" contributes the line "x-oss-meta-a:1".
    std::map<std::string, std::string> ossHeaders;
    for (const auto &h : req.headers) {
        const std::string name = QString::fromStdString(h.first).toLower().toStdString();
        if (name.rfind("x-oss-", 0) == 0)
            ossHeaders[name] = h.second;
    }
    // Method, MD5, type and date take one line each, and a header that was not sent still leaves
    // its empty line. The client must build exactly the same text.
    std::string text = req.method + "\n" + md5 + "\n" + req.get_header_value("Content-Type") + "\n"
        + req.get_header_value("Date") + "\n";
    for (const auto &h : ossHeaders)
        text += h.first + ":" + h.second + "\n";
    // The listing route has a single group; matches[2] is then an empty match, and the signed
    // resource is "/bucket/". Query parameters are not part of the signed text.
    text += "/" + std::string(req.matches[1]) + "/" + std::string(req.matches[2]);

    // Holding the lock over the whole computation keeps setKeyPair() from changing the id and
    // secret halfway.
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray expected = "OSS " + m_id + ':'
        + QMessageAuthenticationCode::hash(
            QByteArray::fromStdString(text), m_secret, QCryptographicHash::Sha1)
              .toBase64();
    if (QByteArray::fromStdString(req.get_header_value("Authorization")) != expected) {
        *why = "SignatureDoesNotMatch";
        return false;
    }
    return true;
}

bool ObjectStoreStandIn::start(int port)
{
    return m_http.start(port);
}

void ObjectStoreStandIn::stop()
{
    m_http.stop();
}

QString ObjectStoreStandIn::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_http.port());
}

QString ObjectStoreStandIn::objectFile(const QString &bucket, const QString &object) const
{
    // Does no checking of its own; the handlers call it only after the guard has accepted the
    // object name.
    return m_folder + QLatin1Char('/') + bucket + QLatin1Char('/') + object;
}

void ObjectStoreStandIn::setPageSize(int keys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect with the next listing; one that has already copied the size keeps it.
    m_pageSize = keys;
}

int ObjectStoreStandIn::listingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listings;
}

int ObjectStoreStandIn::refusedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Includes failed digests and signatures, listings among them, but not requests turned away
    // for their object name.
    return m_refused;
}

int ObjectStoreStandIn::deleteCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deletes;
}
