/*
 * Stores, fetches and deletes objects through one OssClient built from the OSS section of the
 * configuration. Each operation picks the bucket, puts the venue id in front of the caller's key
 * and waits for the client's answer, so upload, download and delete must be given the same key to
 * reach the same object. Configuration and venue id are read once, when the manager is made; a
 * later change does not reach it.
 */
#include "services/media/AliOssMgr.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/ProcessLog.h"
#include "services/media/OssClient.h"

#include <QFile>

AliOssWebUrlConfig::AliOssWebUrlConfig()
{
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    const QString section = QStringLiteral("OSS");
    auto read
        = [&](const char *key) { return ini.value(section, QLatin1String(key)).toString().toStdString(); };
    accessKeyId = read("accessKeyId");
    accessKeySecret = read("accessKeySecret");
    endpoint = read("endpoint");
    bucketName = read("bucketName");
    webUrlPrefix = read("webUrlPrefix");
    stadiumId = g_strStadiumId.toStdString();
}

AliOssMgr::AliOssMgr()
    : m_config(std::make_shared<AliOssWebUrlConfig>())
{
    // The client is built from m_config, so the configuration has to be loaded first, in the
    // initializer list.
    m_client = std::make_shared<OssClient>(QString::fromStdString(m_config->endpoint),
        QString::fromStdString(m_config->accessKeyId), QString::fromStdString(m_config->accessKeySecret));
}

AliOssMgr::~AliOssMgr() = default;

OssUploadResult AliOssMgr::uploadObject(
    const std::string &key, const std::string &localPath, const std::string &bucket)
{
    OssUploadResult result;
    if (!m_client || !m_config) {
        QLOG_ERROR() << "[AliOss] Upload object failed, Ali OSS client is null.";
        return result;
    }
    const QString bucketName = QString::fromStdString(bucket.empty() ? m_config->bucketName : bucket);
    // No separator is added between the two: venue 12 with key /a.jpg gives 12/a.jpg, with key
    // a.jpg it gives 12a.jpg.
    const std::string objectName = m_config->stadiumId + key;
    const QString object = QString::fromStdString(objectName);

    QFile file(QString::fromStdString(localPath));
    OssClient::Outcome outcome;
    // The whole file is read into memory before sending. If it cannot be opened, no request is
    // made and the outcome stays as constructed.
    if (file.open(QIODevice::ReadOnly))
        outcome = m_client->PutObject(bucketName, object, file.readAll());
    if (outcome.ok) {
        // The url is filled in on success alone, so callers can rely on it being empty after a
        // failure.
        result.url = m_config->webUrlPrefix + objectName;
        result.ok = true;
        QLOG_INFO() << "[AliOss] Upload object success, bucket name: " << bucketName
                    << ", file name: " << object;
    } else {
        QLOG_ERROR() << "[AliOss] Upload object failed, bucket name: " << bucketName
                     << ", file name: " << object << ", status: " << outcome.httpStatus;
    }
    return result;
}

bool AliOssMgr::deleteObject(const std::string &key, const std::string &bucket)
{
    // With an empty key the object name would be the bare venue id, so such a call is refused
    // before any request.
    if (key.empty() || !m_client)
        return false;
    const QString bucketName = QString::fromStdString(bucket.empty() ? m_config->bucketName : bucket);
    const QString object = QString::fromStdString(m_config->stadiumId + key);
    const OssClient::Outcome outcome = m_client->DeleteObject(bucketName, object);
    if (outcome.ok) {
        QLOG_INFO() << "[AliOss] Delete object success, bucket name: " << bucketName
                    << ", file name: " << object;
        return true;
    }
    QLOG_ERROR() << "[AliOss] Delete object failed, bucket name: " << bucketName << ", file name: " << object
                 << ", status: " << outcome.httpStatus;
    return false;
}

// Fetches the object into memory first and opens the local file afterwards, so a failed request
// leaves an existing file at localPath as it was.
bool AliOssMgr::downloadObject(
    const std::string &key, const std::string &localPath, const std::string &bucket)
{
    if (!m_client)
        return false;
    const QString bucketName = QString::fromStdString(bucket.empty() ? m_config->bucketName : bucket);
    const QString object = QString::fromStdString(m_config->stadiumId + key);
    const OssClient::Outcome outcome = m_client->GetObject(bucketName, object);
    if (!outcome.ok) {
        QLOG_ERROR() << "[AliOss] Oss download object failed, bucket name: " << bucketName
                     << ", file name: " << object;
        return false;
    }
    QFile file(QString::fromStdString(localPath));
    // Truncate drops the old content, so a shorter download leaves no tail of a longer earlier
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QLOG_ERROR() << "[AliOss] Open output file failed, file name: " << QString::fromStdString(localPath);
        return false;
    }
    file.write(outcome.body);
    file.close();
    QLOG_INFO() << "[AliOss] Download object success, bucket name: " << bucketName
                << ", file name: " << object;
    return true;
}
