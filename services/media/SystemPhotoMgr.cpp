/*
 * Saves a picked picture or video in stages: a time-stamped name in the type's sub-folder, an
 * encoded or copied file on disk, then an upload whose answer fills the result. SavePhoto hands
 * .mp4 files to SaveVideo, and both finish in upload. Encoding is best effort: when it fails, the
 * original is copied instead. One mutex is held over file work and upload, so saves run one at a
 * time. DeletePhoto goes the other way, object first and local file second, without taking the
 * mutex.
 */
#include "services/media/SystemPhotoMgr.h"

#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/media/AliOssMgr.h"
#include "services/media/CompressedMgr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr double kRatioBase = 2097152.0;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Called separately for the final and the temporary name, so the two stamps may differ; the
// "Temp_" prefix is what keeps the names apart.
std::string stamp()
{
    return SystemClock::now().toString(TimeText::kDigitsMsecs).toStdString();
}

// The leading slash lets the result be appended directly to rootPath, folderName or an object key;
// the empty default adds nothing.
std::string subFolderOf(int type)
{
    switch (type) {
    case ProductHead:
        return "/product_head";
    case AssistantHead:
        return "/assistant_head";
    case AssistantLeaderHead:
        return "/assistant_leader_head";
    case LeaseHead:
        return "/lease_head";
    case AssistantVideo:
        return "/assistant_video";
    default:
        return "";
    }
}

bool copyFile(const std::string &from, const std::string &to)
{
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    QFile::remove(q(to));
    return QFile::copy(q(from), q(to));
}

} // namespace

SystemPhotoMgr::SystemPhotoMgr()
    : rootPath((AppPaths::applicationDirectory() + "/system_photo").toStdString())
{
}

int SystemPhotoMgr::getRatioByFileSize(const std::string &path)
{
    QLOG_INFO() << "SystemPhotoMgr::getRatioByFileSize: " << q(path);
    const QFileInfo info(q(path));
    if (!info.exists() || !info.isFile())
        return 100;
    // The fraction is cut off: 1 MiB gives 1048576 × 100 / 2097152 = 50, hence JPEG quality 50 or
    // PNG level 5; 3 MiB gives 150, capped to 100.
    const int ratio = int(double(info.size()) * 100.0 / kRatioBase);
    return ratio > 100 ? 100 : ratio;
}

std::string SystemPhotoMgr::getFileSuffix(const std::string &path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    // Lower case makes "clip.MP4" count as "mp4" in SavePhoto.
    return q(path.substr(dot + 1)).toLower().toStdString();
}

void SystemPhotoMgr::createSavePath(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failure is only logged; the caller is not told and carries on.
    if (!QDir(q(folder)).exists() && !QDir().mkpath(q(folder))) {
        QLOG_ERROR() << "SystemPhotoMgr::createSavePath - 创建文件夹失败: " << q(folder);
    }
}

std::pair<std::string, std::string> SystemPhotoMgr::getSavePath(int type)
{
    const std::string sub = subFolderOf(type);
    const std::string folder = rootPath + sub;
    createSavePath(folder);
    return { folder, sub };
}

PhotoSaveResult SystemPhotoMgr::SavePhoto(int type, const std::string &path, int ratio)
{
    QLOG_INFO() << "SystemPhotoMgr::SavePhoto: " << q(path) << ", 类型: " << type;
    if (ratio >= 100)
        ratio = getRatioByFileSize(path);
    // The ratio is already worked out here, so a 1 MiB video arrives with 50 and is transcoded,
    // while one of 2 MiB or more arrives with 100 and is copied.
    if (getFileSuffix(path) == "mp4")
        return SaveVideo(type, path, ratio);

    const auto [folder, sub] = getSavePath(type);
    auto has = [&path](const char *part) { return path.find(part) != std::string::npos; };
    std::string extension;
    if (has(".jpg") || has(".jpeg") || has(".JPG") || has(".JPEG"))
        extension = ".jpg";
    else if (has(".png") || has(".PNG"))
        extension = ".png";
    else
        return PhotoSaveResult();

    const std::string name = "IMG_" + stamp() + extension;
    const std::string stored = folder + "/" + name;
    const std::string temp = folder + "/Temp_" + stamp() + extension;

    // Locked only after getSavePath and the video hand-over, because both take m_mutex themselves
    // and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    copyFile(path, temp);
    const int value = extension == ".jpg" ? jpegQuality(ratio) : pngLevel(ratio);
    if (!CompressedMgr::GetInstance().CompressPngAndJpeg(temp, stored, value))
        copyFile(path, stored);
    QFile::remove(q(temp));
    return upload("SystemPhotoMgr::SavePhoto", sub, name, stored);
}

PhotoSaveResult SystemPhotoMgr::SaveVideo(int type, const std::string &path, int ratio)
{
    QLOG_INFO() << "SystemPhotoMgr::SaveVideo: " << q(path) << ", 类型: " << type;
    const auto [folder, sub] = getSavePath(type);
    const std::string name = "VIDEO_" + stamp() + ".mp4";
    const std::string stored = folder + "/" + name;
    const std::string temp = folder + "/Temp_Video_" + stamp() + ".mp4";

    std::lock_guard<std::mutex> lock(m_mutex);
    bool done = false;
    // Here 100 or more means a plain copy; the file size is not consulted.
    if (ratio >= 100)
        done = copyFile(path, temp);
    else
        done = transcode(path, temp, ratio);
    // The final name appears only once the temporary file is complete. QFile::rename does not
    // overwrite, hence the removal before it.
    if (done) {
        QFile::remove(q(stored));
        done = QFile::rename(q(temp), q(stored));
    }
    if (!done)
        copyFile(path, stored);
    // A failed transcoding or rename can leave the temporary file behind.
    if (QFile::exists(q(temp)))
        QFile::remove(q(temp));
    return upload("SystemPhotoMgr::SaveVideo", sub, name, stored);
}

// A higher ratio gives a lower rate factor, which means better quality and a larger file: ratio 50
// gives 18 + 850 / 100 = 26, ratio 0 gives 35.
std::pair<std::string, std::vector<std::string>> SystemPhotoMgr::transcodeCommand(
    const std::string &source, const std::string &target, int ratio)
{
    return { "ffmpeg",
        { "-nostdin", "-i", "file:" + source, "-c:v", "libx264", "-crf",
            std::to_string(videoRateFactor(ratio)), "-c:a", "aac", "-b:a", "128k", "-y", "file:" + target } };
}

bool SystemPhotoMgr::transcode(const std::string &source, const std::string &target, int ratio)
{
    const auto command = transcodeCommand(source, target, ratio);
    QStringList arguments;
    for (const std::string &a : command.second)
        arguments << q(a);
    QProcess process;
    // ffmpeg writes its messages to standard error; merging the channels lets readAll below pick
    // them up for the log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(q(command.first), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        QLOG_WARN() << "SystemPhotoMgr::SaveVideo - ffmpeg not started: " << process.errorString();
        return false;
    }
    // No time limit: the caller, and any save waiting for the mutex, is held until ffmpeg ends.
    process.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok) {
        QLOG_WARN() << "SystemPhotoMgr::SaveVideo - ffmpeg failed: " << process.exitCode() << " "
                    << QString::fromLocal8Bit(process.readAll().right(500));
    }
    return ok;
}

// Runs with m_mutex held by the caller, so it must not lock it again. For "/lease_head" and
// "a.jpg" the object key is "/lease_head/a.jpg" and localPath "/system_photo/lease_head/a.jpg".
PhotoSaveResult SystemPhotoMgr::upload(
    const char *caller, const std::string &subFolder, const std::string &name, const std::string &storedPath)
{
    PhotoSaveResult result;
    const OssUploadResult uploaded
        = AliOssMgr::GetInstance().uploadObject(subFolder + "/" + name, storedPath, "");
    if (!uploaded.ok) {
        // The caller keeps its old picture; a copy nobody refers to would only take room.
        QLOG_ERROR() << caller << " - 上传oss 失败:" << q(name);
        QFile::remove(q(storedPath));
        return result;
    }
    result.ossUrl = uploaded.url;
    result.localPath = folderName + subFolder + "/" + name;
    return result;
}

bool SystemPhotoMgr::DeletePhoto(const std::string &fullPath, const std::string &ossUrl)
{
    // Only files of this store are deleted, whatever the stored path says.
    const QFileInfo file(q(fullPath));
    // Canonical paths have links and ".." resolved, so the prefix test below compares real
    // locations; the added slash keeps out a sibling such as "system_photo2".
    const QString root = QFileInfo(q(rootPath)).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    if (!file.isFile() || root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return false;

    // The venue id is a whole path segment: venue 1 must not match an object of venue 12.
    const std::string marker = "/" + g_strStadiumId.toStdString() + "/";
    const size_t at = ossUrl.rfind(marker);
    if (at == std::string::npos)
        return false;
    // Minus one keeps the marker's closing slash: for venue 12, "…/12/lease_head/a.jpg" yields
    // "/lease_head/a.jpg", the form of key that upload used.
    const std::string key = ossUrl.substr(at + marker.size() - 1);
    // The object goes first: if that fails, the local file is still there.
    if (!AliOssMgr::GetInstance().deleteObject(key, ""))
        return false;
    return QFile::remove(canonical);
}
