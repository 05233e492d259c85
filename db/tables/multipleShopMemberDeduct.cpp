#include "db/tables/multipleShopMemberDeduct.h"

QString tables::multipleShopMemberDeduct::insert()
{
    return QStringLiteral(
        "insert into multipleShopMemberDeduct (data,type,order_id,status,ctime) values(?,?,?,0,?)");
}

QString tables::multipleShopMemberDeduct::pendingCount()
{
    return QStringLiteral("select count(*) from multipleShopMemberDeduct where order_id = ? and status = 0");
}
