#pragma once

namespace Ini {
class EasyIni;
}

// The data migrations of start-up reach into the engine (bills re-priced, statements rebuilt),
// which stands above the database floor. The program fills this hook before the database starts;
// start-up calls it inside its transaction once the venue settings are read, with the
// configuration file it holds open. Without it start-up only fills its lookup maps.
namespace MigrationHooks {

extern void (*runSeries)(Ini::EasyIni &ini);

} // namespace MigrationHooks
