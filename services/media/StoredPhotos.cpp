/*
 * Bridges the forms and SystemPhotoMgr, converting between Qt and standard strings; deleteStored
 * checks its path itself, while the two saves do not call mayStore, so the caller has to ask it
 * first.
 */
#include "services/media/StoredPhotos.h"

#include "app/state/globals.h"
#include "services/FileChooser.h"
#include "services/media/SystemPhotoMgr.h"

#include <QFileInfo>

namespace {

// Stored as given to the store: the size decides how hard it compresses.
constexpr int kQuality = 100;

StoredPhotos::StoredFile stored(const PhotoSaveResult &saved)
{
    return { QString::fromStdString(saved.localPath), QString::fromStdString(saved.ossUrl) };
}

} // namespace

bool StoredPhotos::mayStore(const QString &path)
{
    if (FileChooser::wasChosen(path))
        return true;
    const QString root = QFileInfo(g_strAppDirPath + QStringLiteral("/system_photo")).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // Without the empty check a missing store folder would leave "/" as the prefix, which fits
    // every absolute Unix path.
    return !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

StoredPhotos::StoredFile StoredPhotos::savePhoto(int kind, const QString &path)
{
    return stored(SystemPhotoMgr::GetInstance().SavePhoto(kind, path.toStdString(), kQuality));
}

// At ratio 100 SaveVideo copies the file as it is, without transcoding.
StoredPhotos::StoredFile StoredPhotos::saveVideo(int kind, const QString &path)
{
    return stored(SystemPhotoMgr::GetInstance().SaveVideo(kind, path.toStdString(), kQuality));
}

void StoredPhotos::deleteStored(const StoredFile &file)
{
    if (!file.path.startsWith(QStringLiteral("/system_photo/")) || file.path.contains(QStringLiteral("/../")))
        return;
    // The answer of DeletePhoto is dropped, so the caller does not learn of a failure.
    SystemPhotoMgr::GetInstance().DeletePhoto(
        (g_strAppDirPath + file.path).toStdString(), file.url.toStdString());
}
