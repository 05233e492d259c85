#pragma once

#include <QJsonObject>
#include <QString>

// The two import templates the venue fills in, "vipImport.xlsx" (members) and "commodity.xlsx"
// (commodities): a title in row 1, the column headings in row 2, data from row 3.
namespace ImportTemplates {

// Writes each template that the folder lacks; false when one could not be written.
bool ensure(const QString &folder);

// {"type": 1 members, 2 commodities}: copies the template from the application folder onto the
// cashier's desktop, never over a copy already there, and opens the desktop's copy.
QJsonObject openOnDesktop(const QJsonObject &value);

} // namespace ImportTemplates
