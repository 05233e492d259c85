#pragma once

#include <QJsonObject>

// The venue's settings row of table `stadium` as the settings screens read and change it.
//
// A change writes only the venue's own row. A receipt picture is taken only as the settings
// screen gives it: a picture file picked on this computer, copied under "img" and named by the
// time of the change; the stored picture sent back as it is, which keeps it; or empty, which
// clears it. A remote terminal cannot name a file of this computer.
//
// change() runs inside the caller's transaction scope and answers {"status": 200, …} only when
// the row, its cloud mirror and the picture copy are all done; any other answer means the caller
// must roll back. The program-wide copies are read again by db/VenueSettings afterwards.
namespace VenueSettingsChange {

// The settings row, with the logged-in account's erase limit under "eraseMaxLimit".
QJsonObject show();
QJsonObject change(QJsonObject request);

} // namespace VenueSettingsChange
