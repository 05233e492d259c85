#pragma once

#include <QString>

// Switches the light of one table, or of every table, on the configured light controller.
// Every operation that switches a light goes through `command`; it runs on the caller's
// connection and transaction and opens none of its own.
namespace TableLights {

// Table `number` (its id; 0: all tables) on (1) or off (0). The frame sent (the last one when
// a command takes several); empty when nothing was sent. A table whose channel cannot be
// addressed is refused before anything is sent or stored. A relay board's frames are written in
// turn without holding this thread (RelayPort::send); a terminal's command that switches a light
// is answered once the board answered or its time ran out. A frame that could not be written
// is logged and reported by a desktop notice, and the link is marked as down.
QString command(qint64 number, int type);

// The title and icon of the light controller's desktop notices.
constexpr const char *kNoticeTitle = "灯控器";
constexpr const char *kNoticeIcon = "://img/message.png";

} // namespace TableLights
