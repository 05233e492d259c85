#pragma once

#include <QString>

// The photo store's files as the forms handle them: a form may store only a file the cashier
// picked on this computer (or one of the store's own copies), and only the store's own copies
// are ever deleted. A stored file is kept as its path relative to the application directory
// ("/system_photo/…") and its object-storage address.
namespace StoredPhotos {

struct StoredFile
{
    QString path;
    QString url;
};

// True when the cashier picked this file with the file chooser, or it lies in the store's own
// folder: no request can make the program copy and publish another file.
bool mayStore(const QString &path);

// Stores a picture or a video of that kind (a PhotoType) at full quality; empty when the store
// could not keep it.
StoredFile savePhoto(int kind, const QString &path);
StoredFile saveVideo(int kind, const QString &path);

// Deletes the local copy and the object-storage copy, only when the path lies under
// "/system_photo/"; any other path is left alone.
void deleteStored(const StoredFile &file);

} // namespace StoredPhotos
