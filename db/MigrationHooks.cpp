#include "db/MigrationHooks.h"

namespace MigrationHooks {

void (*runSeries)(Ini::EasyIni &ini) = nullptr;

} // namespace MigrationHooks
