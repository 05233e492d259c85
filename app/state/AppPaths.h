#pragma once

#include <QString>

namespace AppPaths {

// The application directory: configuration, database, logs, dumps and pictures live under it.
// The environment variable TAV_APP_DIR overrides the executable's own directory (tests, the
// stand-in cloud set-up).
QString applicationDirectory();

// The program's picture folder, "img" under the application directory (g_strAppDirPath).
QString pictureFolder();

} // namespace AppPaths
