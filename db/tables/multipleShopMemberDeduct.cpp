/*
 * Supplies the SQL that adds a deduction as pending and counts an order's pending ones, and itself
 * runs the lookup of the order's newest row.
 */
#include "db/tables/multipleShopMemberDeduct.h"

#include "app/state/globals.h"

#include <QSqlQuery>
#include <QVariant>

QString tables::multipleShopMemberDeduct::insert()
{
    return QStringLiteral(
        "insert into multipleShopMemberDeduct (data,type,order_id,status,ctime) values(?,?,?,0,?)");
}

QString tables::multipleShopMemberDeduct::pendingCount()
{
    return QStringLiteral("select count(*) from multipleShopMemberDeduct where order_id = ? and status = 0");
}

tables::multipleShopMemberDeduct::Newest tables::multipleShopMemberDeduct::newest(qint64 orderId)
{
    Newest out;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral(
        "select status, massage from multipleShopMemberDeduct where order_id = ? order by id desc limit 1"));
    q.addBindValue(orderId);
    out.read = q.exec();
    // With `read` true and `found` false the order has no deduction; `status` is then still its
    // default 0, so check `found` before taking 0 as waiting.
    if (out.read && q.next()) {
        out.found = true;
        out.status = q.value(0).toInt();
        out.massage = q.value(1).toString();
    }
    return out;
}
