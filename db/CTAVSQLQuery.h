#pragma once

#include <QMutex>
#include <QSqlQuery>

// A query whose two execute operations hold a lock of the instance's own.
class CTAVSQLQuery : public QSqlQuery
{
public:
    explicit CTAVSQLQuery(const QSqlDatabase &database)
        : QSqlQuery(database)
    {
    }
    virtual ~CTAVSQLQuery() = default;

    bool exec(const QString &sql)
    {
        QMutexLocker lock(&m_mutex);
        return QSqlQuery::exec(sql);
    }
    bool execPrepared()
    {
        QMutexLocker lock(&m_mutex);
        return QSqlQuery::exec();
    }

private:
    QMutex m_mutex;
};
