#pragma once

#include "export/ImportRun.h"
#include "export/ImportSheet.h"

#include <QJsonObject>

// Members with their cards from the member template. Every row is checked before anything is
// written; then every member, card and opening refill record is written in one transaction, or
// none is. The file road also writes the serial number and the opening refill records; the
// automation road takes the card kind's id from column 14 and writes no refill record.
namespace MemberImport {

QJsonObject run(ImportSheet::Road road, const ImportRun::Pushes &pushes);

} // namespace MemberImport
