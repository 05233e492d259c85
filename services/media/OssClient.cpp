/*
 * Talks to an object storage service over HTTP with requests signed by HMAC-SHA1. PutObject,
 * GetObject, DeleteObject and ListObjects all go through send, which builds the address, signs the
 * request, waits for the reply and reduces it to status, body and ok. The signature covers the
 * date, and for uploads the MD5 and content type, so those values must be identical in the headers
 * and in the signed text. ListObjects repeats send page by page until the service says the listing
 * is complete.
 */
#include "services/media/OssClient.h"

#include "app/state/globals.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

OssClient::OssClient(const QString &endpoint, const QString &accessKeyId, const QString &accessKeySecret)
    : m_endpoint(endpoint)
    , m_accessKeyId(accessKeyId.toUtf8())
    , m_accessKeySecret(accessKeySecret.toUtf8())
{
    // objectUrl sets its own path, so an endpoint given with one or more trailing slashes is
    // reduced to scheme and host.
    while (m_endpoint.endsWith(QLatin1Char('/')))
        m_endpoint.chop(1);
}

// The service builds the same text from the request it receives, so order and line breaks must
// match exactly. Empty fields keep their line: a GET gives the verb, two empty lines, the date and
// then the resource. QMap yields the headers sorted by name, as signing requires. The object name
// goes in unencoded, unlike in the URL.
QByteArray OssClient::stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
    const QByteArray &contentType, const QByteArray &date, const QMap<QByteArray, QByteArray> &ossHeaders,
    const QString &bucket, const QString &object)
{
    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it)
        text += it.key() + ':' + it.value() + '\n';
    text += '/' + bucket.toUtf8() + '/' + object.toUtf8();
    return text;
}

QByteArray OssClient::signature(const QByteArray &secret, const QByteArray &text)
{
    // Qt takes the message first and the key second. The 20 raw bytes become 28 Base64 characters.
    return QMessageAuthenticationCode::hash(text, secret, QCryptographicHash::Sha1).toBase64();
}

QString OssClient::objectUrl(const QString &bucket, const QString &object) const
{
    const QUrl base(m_endpoint);
    const QString host = base.host();
    // Slashes stay as they are so that folders survive in the address, while other reserved
    // characters are escaped: 12/a b.jpg becomes 12/a%20b.jpg.
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(object, "/"));
    // A bucket cannot be put in front of an IP address as a subdomain, so for those and for
    // localhost it becomes the first part of the path.
    const bool pathStyle = !QHostAddress(host).isNull() || host == QLatin1String("localhost");
    QUrl url(base);
    if (pathStyle) {
        url.setPath(QLatin1Char('/') + bucket + QLatin1Char('/'));
    } else {
        url.setHost(bucket + QLatin1Char('.') + host);
        url.setPath(QStringLiteral("/"));
    }
    // The encoded name is appended as text, because passing it through setPath would encode its
    // percent signs again.
    return url.toString(QUrl::FullyEncoded) + path;
}

OssClient::Outcome OssClient::PutObject(
    const QString &bucket, const QString &object, const QByteArray &content)
{
    // Lowered so that .JPG gets the same content type as .jpg; an unknown ending goes as plain
    // bytes.
    const QString name = object.toLower();
    QByteArray type = "application/octet-stream";
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        type = "image/jpeg";
    else if (name.endsWith(QLatin1String(".png")))
        type = "image/png";
    else if (name.endsWith(QLatin1String(".mp4")))
        type = "video/mp4";
    return send("PUT", bucket, object, content, type);
}

OssClient::Outcome OssClient::GetObject(const QString &bucket, const QString &object)
{
    return send("GET", bucket, object, QByteArray(), QByteArray());
}

OssClient::Outcome OssClient::DeleteObject(const QString &bucket, const QString &object)
{
    return send("DELETE", bucket, object, QByteArray(), QByteArray());
}

OssClient::Outcome OssClient::send(const QByteArray &verb, const QString &bucket, const QString &object,
    const QByteArray &content, const QByteArray &contentType, const QString &query)
{
    // The C locale keeps day and month names English whatever the system language, and the time is
    // turned to UTC before the fixed GMT is added.
    const QByteArray date
        = QLocale::c()
              .toString(SystemClock::now().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
              .toLatin1()
        + " GMT";
    const bool hasBody = verb == "PUT";
    const QByteArray md5
        = hasBody ? QCryptographicHash::hash(content, QCryptographicHash::Md5).toBase64() : QByteArray();

    // Strict mode keeps QUrl from correcting the address, which is already fully encoded.
    QNetworkRequest request(QUrl(objectUrl(bucket, object) + query, QUrl::StrictMode));
    request.setRawHeader("Date", date);
    if (hasBody) {
        request.setRawHeader("Content-MD5", md5);
        request.setRawHeader("Content-Type", contentType);
    }
    // The query is not part of the signed text; ListObjects passes an empty object, so its
    // resource is just the bucket between slashes.
    const QByteArray text
        = stringToSign(verb, md5, hasBody ? contentType : QByteArray(), date, {}, bucket, object);
    request.setRawHeader("Authorization", "OSS " + m_accessKeyId + ':' + signature(m_accessKeySecret, text));

    auto manager = HttpMgr::GetThreadNetworkManager();
    QNetworkReply *reply = hasBody ? manager->sendCustomRequest(request, verb, content)
                                   : manager->sendCustomRequest(request, verb);
    HttpMgr::WaitForReply(reply, HttpMgr::RequestTimeoutMs(),
                          QEventLoop::AllEvents);

    Outcome outcome;
    // Without any HTTP answer the attribute is empty and gives 0, so ok is false. The body is kept
    // for error statuses too.
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.body = reply->readAll();
    outcome.ok = outcome.httpStatus >= 200 && outcome.httpStatus < 300;
    reply->deleteLater();
    return outcome;
}

// Appends to objects without clearing it, and entries from pages already read stay there when a
// later page fails and the answer is false. The pointer must not be null.
bool OssClient::ListObjects(const QString &bucket, const QString &prefix, const QString &delimiter,
                           QList<ObjectSummary> *objects)
{
    // Slashes are escaped here too, since these are query values: a/b becomes a%2Fb.
    auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QString marker;
    for (;;) {
        QString query = QStringLiteral("?prefix=") + encoded(prefix);
        if (!delimiter.isEmpty())
            query += QStringLiteral("&delimiter=") + encoded(delimiter);
        if (!marker.isEmpty())
            query += QStringLiteral("&marker=") + encoded(marker);
        const Outcome page = send("GET", bucket, QString(), QByteArray(), QByteArray(), query);
        if (!page.ok)
            return false;
        // <ListBucketResult><IsTruncated/><NextMarker/><Contents><Key/><LastModified/><Size/></Contents>…
        QXmlStreamReader xml(page.body);
        bool truncated = false;
        QString next;
        ObjectSummary current;
        bool inContents = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QStringRef name = xml.name();
                if (name == QLatin1String("Contents")) {
                    inContents = true;
                    // Starts from a blank entry, so a field absent from this one does not keep the
                    // previous object's value.
                    current = ObjectSummary();
                } else if (name == QLatin1String("IsTruncated")) {
                    truncated = xml.readElementText() == QLatin1String("true");
                } else if (name == QLatin1String("NextMarker")) {
                    next = xml.readElementText();
                } else if (inContents && name == QLatin1String("Key")) {
                    current.key = xml.readElementText();
                } else if (inContents && name == QLatin1String("LastModified")) {
                    current.lastModified = xml.readElementText();
                } else if (inContents && name == QLatin1String("Size")) {
                    current.size = xml.readElementText().toLongLong();
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("Contents")) {
                inContents = false;
                objects->append(current);
            }
        }
        // A reply cut short or not well formed ends the reading loop too, and must not pass for a
        // complete listing.
        if (xml.hasError())
            return false;
        if (!truncated)
            return true;
        // A page that ends truncated without a way on would be asked again for ever.
        const QString after = next.isEmpty() && !objects->isEmpty() ? objects->last().key : next;
        // The marker must move on with every page: after a page ending at k100 the next request
        // asks from k100, and getting k100 again ends the listing as failed.
        if (after.isEmpty() || after == marker)
            return false;
        marker = after;
    }
}
