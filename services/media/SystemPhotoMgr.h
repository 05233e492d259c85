#pragma once

#include "services/Singleton.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Sub-folder of a stored file; any other value stores it in the root folder itself.
enum PhotoType : int {
    ProductHead = 1,
    AssistantHead = 2,
    AssistantLeaderHead = 3,
    LeaseHead = 4,
    AssistantVideo = 5,
};

struct PhotoSaveResult
{
    std::string ossUrl; // public address of the uploaded object
    std::string localPath; // "/system_photo/<sub-folder>/<name>", under the application directory
};

// Keeps the pictures and videos staff attach to records: copies the picked file under
// "<application directory>/system_photo", re-encodes pictures at a quality that falls as the file
// grows, may transcode a video, and uploads the result to object storage. Synchronous, on the
// caller's thread. A save whose upload fails leaves nothing behind and answers two empty texts,
// so the caller keeps its old picture.
class SystemPhotoMgr : public Singleton<SystemPhotoMgr>
{
    friend class Singleton<SystemPhotoMgr>;

public:
    ~SystemPhotoMgr() override = default;

    // A ratio of 100 or more is worked out from the file size.
    PhotoSaveResult SavePhoto(int type, const std::string &path, int ratio);
    PhotoSaveResult SaveVideo(int type, const std::string &path, int ratio);
    // fullPath: the application directory followed by the stored relative path. True when the
    // object and then the local file were deleted; on any failure both stay.
    bool DeletePhoto(const std::string &fullPath, const std::string &ossUrl);

    // size × 100 / 2 MiB, capped at 100; 100 for a path that names no file.
    int getRatioByFileSize(const std::string &path);
    // rootPath + sub-folder, and the sub-folder alone; the folder is created on the way.
    std::pair<std::string, std::string> getSavePath(int type);
    void createSavePath(const std::string &folder);
    std::string getFileSuffix(const std::string &path);

    // The encoder parameters of a ratio.
    static int jpegQuality(int ratio) { return 100 - ratio; }
    static int pngLevel(int ratio) { return ratio / 10; }
    static int videoRateFactor(int ratio) { return 18 + (17 * (100 - ratio)) / 100; }

    // The transcoder's arguments (no shell): paths are passed as "file:" URLs so that no text of
    // a path is read as an option or a protocol.
    static std::pair<std::string, std::vector<std::string>> transcodeCommand(
        const std::string &source, const std::string &target, int ratio);

private:
    SystemPhotoMgr();
    bool transcode(const std::string &source, const std::string &target, int ratio);
    PhotoSaveResult upload(const char *caller, const std::string &subFolder, const std::string &name,
        const std::string &storedPath);

    std::mutex m_mutex;
    std::string rootPath;
    const std::string folderName = "/system_photo";
};
