#pragma once

#include "services/Singleton.h"

#include <memory>
#include <string>

class OssClient;

// Where photos and videos go in object storage. The key pair and addresses come from the
// configuration (section OSS, shipped defaults in the program); the secret is never logged.
struct AliOssWebUrlConfig
{
    AliOssWebUrlConfig();

    std::string accessKeyId;
    std::string accessKeySecret;
    std::string endpoint; // scheme and host of the service; https when it says so
    std::string bucketName; // the default bucket, "system-photo"
    std::string webUrlPrefix; // public address of the photo bucket, ending in "/"
    std::string stadiumId; // g_strStadiumId when the record is made
};

struct OssUploadResult
{
    std::string url; // webUrlPrefix + object name; empty unless the object was stored
    bool ok = false; // the service stored the object
};

// The program's one object-storage client for photos and videos. Every object name is the venue
// id followed by the caller's key. All calls block until the service answered.
class AliOssMgr : public Singleton<AliOssMgr>
{
    friend class Singleton<AliOssMgr>;

public:
    ~AliOssMgr() override;

    // An empty bucket name stands for the configured bucket.
    OssUploadResult uploadObject(
        const std::string &key, const std::string &localPath, const std::string &bucket);
    bool downloadObject(const std::string &key, const std::string &localPath, const std::string &bucket);
    bool deleteObject(const std::string &key, const std::string &bucket);

private:
    AliOssMgr();

    std::shared_ptr<OssClient> m_client;
    std::shared_ptr<AliOssWebUrlConfig> m_config;
};
