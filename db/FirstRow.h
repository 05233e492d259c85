#pragma once

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// The first row of a read on the local connection, with values bound to its "?" placeholders;
// nothing when there is none. A read that fails leaves an `error` row naming `function`.
std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values, const char *function);

// Every row of a read with bound values, handed on as it comes (long lists are not held twice).
// A read that fails is logged with `function`, gives no rows and answers false.
bool eachRow(const QString &sql, const QVariantList &values, const char *function,
    const std::function<void(const QSqlQuery &)> &fn);
