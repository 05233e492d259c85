#include "db/PoolTableService.h"

#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

PoolTableItem itemOf(const QSqlQuery &q)
{
    PoolTableItem item;
    item.setId(q.value(QStringLiteral("id")).toInt());
    item.setNumber(q.value(QStringLiteral("number")).toInt());
    item.setUseType(q.value(QStringLiteral("use_type")).toInt());
    item.setStatus(q.value(QStringLiteral("status")).toInt());
    item.setPoolTableTypeId(q.value(QStringLiteral("pool_table_type_id")).toInt());
    item.setRemark(q.value(QStringLiteral("remark")).toString());
    return item;
}

} // namespace

const PoolTableItem &PoolTableItem::empty()
{
    static const PoolTableItem item;
    return item;
}

bool PoolTableService::InsertPoolTable(PoolTableItem &item)
{
    TransactionScope tx("PoolTableService::InsertPoolTable");
    QSqlQuery taken(g_dbLocal);
    if (taken.exec(QStringLiteral("select id from poolTable where number = ")
            + SqlQuote::integer(item.number()) + ';')
        && taken.next()) {
        item.setId(-1);
        return false;
    }
    const std::optional<qint64> id = Write::insert(
        Write::Statement(
            QStringLiteral("insert into poolTable (number,use_type,status,pool_table_type_id,remark) "
                           "values (?,0,?,?,?)"),
            { item.number(), item.status(), item.poolTableTypeId(), item.remark() }),
        QStringLiteral("poolTable"), "PoolTableService::InsertPoolTable", __LINE__);
    if (!id || !tx.commit())
        return false;
    item.setId(int(*id));
    return true;
}

bool PoolTableService::deletePoolTable(int id)
{
    TransactionScope tx("PoolTableService::deletePoolTable");
    return Write::run(QStringLiteral("delete from poolTable where id = ") + SqlQuote::integer(id) + ';',
               Mirror::Delete, "PoolTableService::deletePoolTable", __LINE__)
        && tx.commit();
}

QList<PoolTableItem> PoolTableService::getAllPoolTables(int poolTableTypeId)
{
    QList<PoolTableItem> items;
    QSqlQuery q(g_dbLocal);
    if (q.exec(poolTableTypeId < 1 ? QStringLiteral("select * from poolTable;")
                                   : QStringLiteral("select * from poolTable where pool_table_type_id = ")
                    + SqlQuote::integer(poolTableTypeId)))
        while (q.next())
            items << itemOf(q);
    return items;
}

int PoolTableService::getMaxId()
{
    QSqlQuery q(g_dbLocal);
    return q.exec(QStringLiteral("select Max(id) from poolTable")) && q.next() ? q.value(0).toInt() : 0;
}

PoolTableItem PoolTableService::loadPoolTableByNumber(int number)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select * from poolTable where number = ") + SqlQuote::integer(number) + ';')
        && q.next()) {
        qDebug() << "query.value(0).toInt()" << q.value(0).toInt();
        return itemOf(q);
    }
    return PoolTableItem();
}

void PoolTableService::usePoolTable(int id, int useType)
{
    // Without a table the statement would change every table.
    if (id == 0)
        return;
    TransactionScope tx("PoolTableService::usePoolTable");
    const QString idle = useType == 0 ? QStringLiteral(",fee_time = '',is_free = 0") : QString();
    if (Write::run(QStringLiteral("update poolTable set use_type = ") + SqlQuote::integer(useType) + idle
                + QStringLiteral(" where id=") + SqlQuote::integer(id),
            Mirror::Update, "PoolTableService::usePoolTable", __LINE__))
        tx.commit();
}
