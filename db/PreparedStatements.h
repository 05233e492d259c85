#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// Statements prepared once and run again with new values by work that runs the same statements
// many times (the cost pass over every open record, pass after pass). While a Keep lives, a
// Prepared gives back its query to be taken again by the next Prepared of the same text on the
// local connection; without one, every Prepared prepares its own. A text in use by one Prepared
// (a loop over its rows that prices another record) is prepared afresh for the next. The queries
// given back stay prepared for the next Keep, as long as the connection they were prepared on is
// open. Local connection, GUI thread.
namespace PreparedStatements {

// Lets the Prepared made while it lives take and give back kept statements (nested keeps share
// the outermost's). The outermost drops those whose connection was closed or replaced since.
class Keep
{
public:
    Keep();
    ~Keep();
    Keep(const Keep &) = delete;
    Keep &operator=(const Keep &) = delete;
};

class Prepared
{
public:
    explicit Prepared(const QString &text);
    ~Prepared();
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    // Binds `values` to the "?" placeholders in order and runs the statement.
    bool exec(const QVariantList &values);
    QSqlQuery &query() { return *m_query; }

    // For a statement that gives no rows (a write): as exec, with what it left answered here
    // rather than by query(). On SQLite the values are bound as the driver binds them, without
    // the driver's per-value bookkeeping.
    bool run(const QVariantList &values);
    QSqlError lastError() const { return m_error.value_or(QSqlError()); }
    int changed() const { return m_changed; }
    qint64 lastId() const { return m_lastId; }

private:
    bool prepare();
    // SQLite's run of the statement; nothing when it does not apply (left to the driver).
    std::optional<bool> runOnSqlite(const QVariantList &values);

    QString m_text;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_prepared = false;
    std::optional<QSqlError> m_error; // of a run that failed
    int m_changed = 0;
    qint64 m_lastId = 0;
};

} // namespace PreparedStatements
