#pragma once

#include "billing/statements/ReportFrame.h"
#include "db/Database.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// One list of a table over the report period, the way the member-card journals and the
// chain-store, points and commission lists are paged: the request's further keys are equality
// filters on the columns the operation allows, their values bound, never written into the
// statement; the range column lies within the period; the count, the page and any sum are built
// from that one condition. A key the operation does not allow matches no row.
class RecordPage
{
public:
    // `filters`: the request's keys left after the operation took its own; `allowed`: the
    // columns they may name; `condition`: the operation's own condition text (program text).
    RecordPage(ReportFrame &frame, const QString &table, const QString &rangeColumn,
        const QJsonObject &filters, const QStringList &allowed, const QString &condition = QString());

    // Reads the rows through the index of the range column, not through one a filter's flags
    // (paid, not refunded) make the planner take although they match most of the history.
    void readByDate();

    // "table.column = ? and …", the range and the operation's condition with it; "0" when a key
    // was refused.
    const QString &where() const { return m_where; }
    const QVariantList &values() const { return m_values; }

    // Matching rows over all pages.
    qint64 total();
    // One window of the matching rows in `orderBy` order: every column of the table, and the
    // further `columns` ("expression as name, …") when given.
    QJsonObject rows(
        const QString &orderBy, const Database::PageWindow &window, const QString &columns = QString());
    // `expression` (an aggregate such as "sum(value)") over every matching row, 0 when none.
    double figure(const QString &expression);

    // The request without its period and paging keys ("page", "type", "startTime", "endTime"):
    // what is left filters.
    static QJsonObject filtersOf(QJsonObject request);
    // The rows a list asks for when a missing or zero "limit" is to list every row.
    static Database::PageWindow everyRowWithoutLimit(const QJsonObject &paging);

private:
    ReportFrame &m_frame;
    QString m_table;
    QString m_rangeColumn;
    QString m_from; // the table as the statements name it
    QString m_where;
    QVariantList m_values;
};
