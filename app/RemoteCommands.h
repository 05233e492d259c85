#pragma once

namespace Remote {
class CommandTable;
}

// The remote commands of the eighteen channels: which bridge object serves each channel and
// which of its operations each command runs.
namespace RemoteCommands {

void fill(Remote::CommandTable &table);

// Fills the program's table and puts desktop notices on screen; once, at start-up.
void install();

} // namespace RemoteCommands
