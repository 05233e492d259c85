#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <optional>

// The first row of a read on the local connection, with values bound to its "?" placeholders;
// nothing when there is none. A read that fails leaves an `error` row naming `function`.
std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values, const char *function);
