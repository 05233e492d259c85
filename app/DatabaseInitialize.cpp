/*
 * Stores the application's directory in the global g_strAppDirPath.
 */
#include "app/AppPaths.h"
#include "app/globals.h"
#include "db/Database.h"

void Database::Initialize()
{
    g_strAppDirPath = AppPaths::applicationDirectory();
}
