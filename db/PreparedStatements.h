#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>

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

private:
    QString m_text;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_prepared = false;
};

} // namespace PreparedStatements
